// The X11 display backend: every visible top-level window of the layer is an X window showing the
// window's framebuffer; the X server's mouse and keyboard events become the layer's input.
#include <X11/keysym.h>

#include <map>

#include "platform/window_internal.h"
#include "platform/x11_display.h"

namespace ovwin {

namespace {

std::map<const Window*, uint64_t>& XIds() {
    static std::map<const Window*, uint64_t> ids;
    return ids;
}

Window* FromXId(uint64_t id) {
    for (const auto& [w, x] : XIds())
        if (x == id && IsLive(w)) return const_cast<Window*>(w);
    return nullptr;
}

unsigned VirtualKey(unsigned keysym, bool* shift) {
    switch (keysym) {
        case XK_Tab: return VK_TAB;
        case XK_ISO_Left_Tab: *shift = true; return VK_TAB;
        case XK_Return:
        case XK_KP_Enter: return VK_RETURN;
        case XK_Escape: return VK_ESCAPE;
        case XK_space: return VK_SPACE;
        case XK_Left: return VK_LEFT;
        case XK_Right: return VK_RIGHT;
        case XK_Up: return VK_UP;
        case XK_Down: return VK_DOWN;
        case XK_Prior: return VK_PRIOR;
        case XK_Next: return VK_NEXT;
        case XK_Home: return VK_HOME;
        case XK_End: return VK_END;
        case XK_BackSpace: return VK_BACK;
        case XK_Delete: return VK_DELETE;
        case XK_F4: return VK_F4;
        default: return 0;
    }
}

// The dialog that takes the keys typed into a top-level window: an open list's dialog, else the
// dialog holding the focus (the help window while it has it) or the modal dialog.
Window* KeyDialog(Window* top) {
    if (top->comboOwner != nullptr && IsLive(top->comboOwner)) return TopLevelOf(top->comboOwner);
    return KeyWindow();
}

}  // namespace

// A display that goes away (the server ended, a remote session closed) ends every dialog as Cancel
// (DisplayLost, asked by the modal loops), and nothing is shown from then on.
bool X11Open(const char* display) { return x11::Open(display); }
bool X11Active() { return x11::IsOpen(); }
int X11ScreenWidth() { return x11::ScreenWidth(); }
int X11ScreenHeight() { return x11::ScreenHeight(); }

void X11Show(Window* top) {
    const int w = top->rect.right - top->rect.left, h = top->rect.bottom - top->rect.top;
    auto it = XIds().find(top);
    if (it != XIds().end()) {
        x11::Configure(it->second, top->rect.left, top->rect.top, w, h, top->text);
        top->dirty = true;
        return;
    }
    const uint64_t owner = top->owner != nullptr && XIds().count(top->owner) ? XIds()[top->owner] : 0;
    // Open lists and menus: windows without caption that belong to another window.
    const bool popup = (top->style & WS_CAPTION) != WS_CAPTION && top->owner != nullptr && !top->isDialog;
    const uint64_t id = x11::Create(owner, top->rect.left, top->rect.top, w, h, top->text.empty() ? "Orvanta" : top->text, popup);
    XIds()[top] = id;
    x11::Map(id, top->isDialog);
    top->dirty = true;
    X11Present(top);
}

void X11Focus(Window* top) {
    auto it = XIds().find(top);
    if (it != XIds().end()) x11::Focus(it->second);
}

void X11Hide(Window* top) {
    auto it = XIds().find(top);
    if (it == XIds().end()) return;
    x11::Destroy(it->second);
    XIds().erase(it);
}

void X11Present(Window* top) {
    auto it = XIds().find(top);
    if (it == XIds().end()) return;
    x11::Put(it->second, top->frame.pixels.data(), top->frame.width, top->frame.height);
    top->dirty = false;
}

void X11CursorChanged(CursorHandle cursor) {
    if (cursor == nullptr || !X11Active()) return;
    if (cursor->image.empty()) {
        x11::SetNamedCursor(cursor->name);
        return;
    }
    // A module's cursor picture: magenta is transparent, dark pixels black, the rest white.
    Surface s;
    if (!DecodeDib(cursor->image, &s)) return;
    std::vector<uint8_t> cells(s.pixels.size());
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        const uint32_t p = s.pixels[i];
        const int sum = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
        cells[i] = p == 0xFF00FF ? 0 : sum < 384 ? 1 : 2;
    }
    x11::SetPictureCursor(cells, s.width, s.height, s.width / 2, s.height / 2);
}

void X11DropTypedKeys() {
    if (X11Active()) x11::DropKeys();
}

bool X11Wait() {
    x11::Event e;
    const int due = RepeatDueInMs();
    if (!x11::Next(&e, due)) return false;
    if (e.timedOut) {
        FireRepeat();
        return true;
    }
    Window* top = FromXId(e.window);
    if (top == nullptr) return true;
    const unsigned flags = (e.shift ? MK_SHIFT : 0u) | (e.control ? MK_CONTROL : 0u);
    // While a caption drag moves the window, positions come from the screen coordinates (the
    // window's own lag behind its moves); otherwise from the window's.
    const bool moving = CaptionDragActive();
    const int x = moving ? e.rootX - top->rect.left : e.x, y = moving ? e.rootY - top->rect.top : e.y;
    switch (e.kind) {
        case x11::Event::Kind::Repaint: X11Present(top); break;
        case x11::Event::Kind::Motion:
            DeliverMouse(top, MouseEvent::Move, x, y, flags | (e.button1 ? MK_LBUTTON : 0u));
            break;
        case x11::Event::Kind::ButtonDown: DeliverMouse(top, MouseEvent::Down, x, y, flags); break;
        case x11::Event::Kind::ButtonUp: DeliverMouse(top, MouseEvent::Up, x, y, flags); break;
        case x11::Event::Kind::Wheel: DeliverWheel(top, x, y, e.wheel); break;
        case x11::Event::Kind::Key: {
            Window* dialog = KeyDialog(top);
            if (dialog == nullptr) break;
            bool shift = e.shift;
            const unsigned key = VirtualKey(e.keysym, &shift);
            DialogKey(dialog, key, shift, e.control, e.alt, key == VK_SPACE ? ' ' : (key == 0 ? e.character : 0));
            break;
        }
        case x11::Event::Kind::Close: SendMessage(top, WM_CLOSE, 0, 0); break;
        case x11::Event::Kind::Other: break;
    }
    return true;
}

bool X11Capture(Window* top, Surface* out) {
    auto it = XIds().find(top);
    if (it == XIds().end()) return false;
    out->Resize(top->frame.width, top->frame.height, 0);
    return x11::Capture(it->second, out->width, out->height, &out->pixels);
}

}  // namespace ovwin

bool SelectDisplayBackend(DisplayBackend backend, const char* display) {
    if (backend == DisplayBackend::Headless) return !ovwin::X11Active();
    return ovwin::X11Open(display);
}
bool DisplayLost() { return ovwin::X11Active() && x11::Lost(); }
DisplayBackend CurrentDisplayBackend() { return ovwin::X11Active() ? DisplayBackend::X11 : DisplayBackend::Headless; }
