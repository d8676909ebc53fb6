// Windows, window classes, messages, geometry, focus, capture, invalidation and painting.
#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

#include "platform/charset.h"
#include "platform/window_internal.h"

namespace ovwin {

namespace {

// Every window created and not yet destroyed; IsLive checks membership here, so a handle to a
// deleted window reads as dead without being dereferenced.
std::set<const Window*>& Live() {
    static std::set<const Window*> live;
    return live;
}
// Registration order; FindClass walks it to prefer a module's class over a system class of the
// same name.
std::vector<std::shared_ptr<WindowClass>>& Classes() {
    static std::vector<std::shared_ptr<WindowClass>> classes;
    return classes;
}
// Raw pointers; the getters check IsLive before returning them.
Window* g_focus = nullptr;
Window* g_capture = nullptr;

// Frame width and caption height in pixels, also reported by GetSystemMetrics; the headless sizes
// stand for the screen when no X11 display is active.
constexpr int kDialogFrame = 3;
constexpr int kCaption = 18;
constexpr int kHeadlessScreenWidth = 1024;
constexpr int kHeadlessScreenHeight = 768;

// Names compare case-insensitively. A class of the given module wins; otherwise a system class
// (module null) is returned. With a null module only system classes match. Example: "Button"
// registered by the layer and by module M resolves to M's class for M and to the layer's for any
// other module.
std::shared_ptr<WindowClass> FindClass(const char* name, ModuleInstance module) {
    if (name == nullptr) return nullptr;
    std::shared_ptr<WindowClass> system;
    for (const auto& c : Classes()) {
        if (strcasecmp(c->name.c_str(), name) != 0) continue;
        if (c->module == module && module != nullptr) return c;
        if (c->module == nullptr) system = c;
    }
    return system;  // null when neither the module nor the layer has the class
}

// Insets of the client area inside the window rect. Example: a top-level with the full WS_CAPTION
// bits gets frame 3 and caption 18, so {3,21,3,3}; WS_BORDER alone gives {1,1,1,1}; DS_MODALFRAME
// without a caption gives {3,3,3,3}; a child gets 1 on each side only with WS_BORDER.
RECT FrameInsets(uint32_t style, bool child) {
    if (child) return (style & WS_BORDER) ? RECT{1, 1, 1, 1} : RECT{};
    int f = 0;
    if ((style & DS_MODALFRAME) || (style & WS_CAPTION) == WS_CAPTION) f = kDialogFrame;
    else if (style & WS_BORDER) f = 1;
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
    return RECT{f, f + caption, f, f};
}

// Keeps one rectangle per window: the part inside the client area is merged into the update rect
// as a bounding box, and erase is sticky until consumed. Visible children get the part that
// overlaps them, moved into their client coordinates. Example: part {0,0,100,100}, child rect
// {10,20,60,50} with inset 1 gives {-1,-1,49,29}, which the child's own client clip then cuts to
// {0,0,48,28}.
void InvalidateTree(Window* w, const RECT& r, bool erase) {
    const RECT client = ClientRect(w);
    const RECT part = Intersect(r, client);
    if (RectEmpty(part)) return;
    // The empty check comes first because Union with an all-zero rect would stretch the box to the
    // origin.
    w->update = RectEmpty(w->update) ? part : Union(w->update, part);
    w->updateErase = w->updateErase || erase;
    for (Window* c : w->children) {
        if (!(c->style & WS_VISIBLE)) continue;
        RECT sub = Intersect(part, c->rect);
        if (RectEmpty(sub)) continue;
        const int ox = c->rect.left + c->clientInset.left;
        const int oy = c->rect.top + c->clientInset.top;
        sub = RECT{sub.left - ox, sub.top - oy, sub.right - ox, sub.bottom - oy};
        InvalidateTree(c, sub, erase);
    }
}

// A child's one-pixel border (WS_BORDER) lies outside its client area, on its parent: it is drawn
// whenever the child or its parent is painted.
void DrawChildBorder(Window* c) {
    // Top-levels draw their frame in DrawNonClient; borderless or hidden children have nothing
    // here.
    if (c->parent == nullptr || !(c->style & WS_BORDER) || !(c->style & WS_VISIBLE)) return;
    Window* top = TopLevelOf(c);
    Surface& s = top->frame;
    const POINT o = ClientOriginInFrame(c);
    // The child's whole rect in frame coordinates: its client origin less its inset, plus its full
    // width and height.
    const RECT r{o.x - c->clientInset.left, o.y - c->clientInset.top, o.x - c->clientInset.left + (c->rect.right - c->rect.left),
                 o.y - c->clientInset.top + (c->rect.bottom - c->rect.top)};
    // Dots outside the parent's visible client area or the surface are skipped.
    const RECT clip = Intersect(ClientClipInFrame(c->parent), RECT{0, 0, s.width, s.height});
    auto dot = [&](int x, int y) {
        if (PointIn(clip, x, y)) s.Row(y)[x] = 0;
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
    // Marks the frame for the next X11 present.
    top->dirty = true;
}

// Erases first with a DC clipped to the update rect, then sends WM_PAINT, then redraws the borders
// that painting may have covered, then descends. Liveness is checked after each send because a
// procedure may destroy the window; the child list is copied because painting may change it.
void PaintOne(Window* w) {
    if (!IsLive(w) || !(w->style & WS_VISIBLE)) return;
    if (!RectEmpty(w->update)) {
        if (w->updateErase) {
            HDC dc = GetDC(w);
            IntersectClipRect(dc, w->update.left, w->update.top, w->update.right, w->update.bottom);
            // Cleared before sending, so a BeginPaint called while erasing does not erase again.
            w->updateErase = false;
            SendMessage(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(w, dc);
        }
        if (!IsLive(w)) return;
        SendMessage(w, WM_PAINT, 0, 0);
        if (!IsLive(w)) return;
        w->update = RECT{};  // a procedure that did not paint still counts as painted
        DrawChildBorder(w);
        for (Window* c : w->children) DrawChildBorder(c);
    }
    const std::vector<Window*> children = w->children;
    for (Window* c : children)
        if (IsLive(c)) PaintOne(c);
}

// A hidden window and everything below it count as valid even with an update rect, so they never
// keep the paint rounds going.
bool AnyInvalid(const Window* w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!RectEmpty(w->update)) return true;
    return std::any_of(w->children.begin(), w->children.end(), AnyInvalid);
}

}  // namespace

std::vector<Window*>& TopLevels() {
    static std::vector<Window*> tops;
    return tops;
}

bool IsLive(const Window* w) { return w != nullptr && Live().count(w) != 0; }

Window* TopLevelOf(Window* w) {
    while (w != nullptr && w->parent != nullptr) w = w->parent;
    return w;
}

// Adds each ancestor's offset up to the top-level. Example: top inset {3,21,3,3}, child at (10,20)
// with inset 1: (1,1) + (10+3, 20+21) = (14,42).
POINT ClientOriginInFrame(const Window* w) {
    POINT p{w->clientInset.left, w->clientInset.top};
    for (const Window* c = w; c->parent != nullptr; c = c->parent) {
        p.x += c->rect.left + c->parent->clientInset.left;
        p.y += c->rect.top + c->parent->clientInset.top;
    }
    return p;
}

// Width and height clamp to 0 when the insets exceed the window.
RECT ClientRect(const Window* w) {
    return RECT{0, 0, std::max(0, w->rect.right - w->rect.left - w->clientInset.left - w->clientInset.right),
                std::max(0, w->rect.bottom - w->rect.top - w->clientInset.top - w->clientInset.bottom)};
}

RECT ClientClipInFrame(const Window* w) {
    // Starts from a huge rectangle and keeps what lies inside the client areas of the window and
    // every ancestor, in frame coordinates.
    RECT clip{-1 << 20, -1 << 20, 1 << 20, 1 << 20};
    for (const Window* c = w; c != nullptr; c = c->parent) {
        const POINT o = ClientOriginInFrame(c);
        const RECT cr = ClientRect(c);
        clip = Intersect(clip, RECT{o.x, o.y, o.x + cr.right, o.y + cr.bottom});
    }
    return clip;
}

bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Every empty intersection becomes the all-zero rect, so the equality test in ValidateRect
    // sees one empty value.
    if (RectEmpty(r)) return RECT{};
    return r;
}
RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
// Half-open: right and bottom edges are outside.
bool PointIn(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool IsClass(const Window* w, const char* name) {
    return w != nullptr && w->windowClass && strcasecmp(w->windowClass->name.c_str(), name) == 0;
}

// Painting may invalidate again, so up to 8 rounds run while anything visible is invalid; the
// frame goes to the display only when something drew into it.
void PaintTree(Window* top) {
    for (int round = 0; round < 8 && IsLive(top) && AnyInvalid(top); ++round) PaintOne(top);
    if (IsLive(top) && X11Active() && top->dirty) X11Present(top);
}

// In frame coordinates, from the outer frame to one pixel above the client area. Example: insets
// {3,21,3,3} and width 200 give {3,3,197,20}; children and windows without the full caption get an
// empty rect.
RECT CaptionBar(const Window* top) {
    const RECT in = top->clientInset;
    if (top->parent != nullptr || (top->style & WS_CAPTION) != WS_CAPTION) return RECT{};
    const int f = in.left;
    return RECT{f, f, (top->rect.right - top->rect.left) - f, in.top - 1};
}

// A square at the bar's left, one pixel in. Example: bar {3,3,197,20} gives side 15 and box
// {4,4,19,19}.
RECT WindowMenuBox(const Window* top) {
    if (!(top->style & WS_SYSMENU)) return RECT{};
    const RECT bar = CaptionBar(top);
    if (RectEmpty(bar)) return RECT{};
    const int side = bar.bottom - bar.top - 2;
    return RECT{bar.left + 1, bar.top + 1, bar.left + 1 + side, bar.top + 1 + side};
}

// Paints the frame and caption of a top-level into its surface; it marks the surface dirty even
// when there is no frame to draw.
void DrawNonClient(Window* top) {
    if (top->parent != nullptr) return;
    Surface& s = top->frame;
    top->dirty = true;
    const RECT in = top->clientInset;
    if (in.left == 0 && in.top == 0) return;
    auto fill = [&](int l, int t, int r, int b, uint32_t c) {
        for (int y = std::max(0, t); y < std::min(s.height, b); ++y)
            for (int x = std::max(0, l); x < std::min(s.width, r); ++x) s.Row(y)[x] = c;
    };
    const int w = s.width, h = s.height;
    const int f = in.left;
    // Outer dark line, then the face-coloured frame with a light inner edge. The client area keeps
    // its pixels: the children drawn there stay.
    fill(0, 0, w, in.top, ToPixel(kFace));
    fill(0, h - in.bottom, w, h, ToPixel(kFace));
    fill(0, 0, in.left, h, ToPixel(kFace));
    fill(w - in.right, 0, w, h, ToPixel(kFace));
    fill(0, 0, w, 1, ToPixel(kHighlight));
    fill(0, 0, 1, h, ToPixel(kHighlight));
    fill(0, h - 1, w, h, 0);
    fill(w - 1, 0, w, h, 0);
    // The inner shadow line fits only in a frame at least three pixels wide.
    if (f >= 3) {
        fill(1, h - 2, w - 1, h - 1, ToPixel(kShadow));
        fill(w - 2, 1, w - 1, h - 1, ToPixel(kShadow));
    }
    // A top inset larger than the frame means there is a caption bar.
    if (in.top > f) {
        const RECT bar = CaptionBar(top);
        fill(bar.left, bar.top, bar.right, bar.bottom, ToPixel(RGB(0, 0, 128)));
        int textLeft = bar.left + 4;
        const RECT menu = WindowMenuBox(top);
        if (!RectEmpty(menu)) {
            // The window menu's box: a raised square with a bar, as on every dialog with a menu.
            fill(menu.left, menu.top, menu.right, menu.bottom, ToPixel(kFace));
            fill(menu.left, menu.top, menu.right, menu.top + 1, ToPixel(kHighlight));
            fill(menu.left, menu.top, menu.left + 1, menu.bottom, ToPixel(kHighlight));
            fill(menu.left, menu.bottom - 1, menu.right, menu.bottom, ToPixel(kShadow));
            fill(menu.right - 1, menu.top, menu.right, menu.bottom, ToPixel(kShadow));
            const int cy = (menu.top + menu.bottom) / 2;
            fill(menu.left + 3, cy - 1, menu.right - 3, cy + 1, 0);
            textLeft = menu.right + 4;
        }
        // The title starts after the menu box, when there is one, and is centred vertically in the
        // bar.
        DrawTextAt(s, bar, textLeft, bar.top + (bar.bottom - bar.top - GetTextHeight()) / 2, top->text,
                   ToPixel(RGB(255, 255, 255)));
    }
}

// Asks the parent with WM_CTLCOLORSTATIC; a nonzero answer is used as the brush, otherwise the
// light gray stock brush.
HBRUSH ControlBackground(Window* control, HDC dc) {
    Window* parent = control->parent;
    if (parent != nullptr) {
        const LRESULT r = SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
        if (r != 0) return reinterpret_cast<HBRUSH>(r);
    }
    return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

// Only children of a dialog qualify; each push button of that dialog is invalidated without erase,
// so all of them redraw after the focus moves.
void RepaintButtonsOf(Window* w) {
    if (w == nullptr) return;
    Window* dialog = w->parent;
    if (dialog == nullptr || !dialog->isDialog) return;
    for (Window* c : dialog->children)
        if (IsPushButton(c)) InvalidateRect(c, nullptr, false);
}

}  // namespace ovwin

using namespace ovwin;

// Refuses an empty name, a null procedure or a name (case-insensitive) the same module already
// has; the same name under another module is allowed, and FindClass sorts them out.
bool RegisterClass(const WNDCLASS& wc) {
    if (wc.lpszClassName == nullptr || wc.lpszClassName[0] == 0 || wc.lpfnWndProc == nullptr) return false;
    for (const auto& c : Classes())
        if (c->module == wc.hInstance && strcasecmp(c->name.c_str(), wc.lpszClassName) == 0) return false;
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->module = wc.hInstance;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    Classes().push_back(std::move(c));
    return true;
}

// The module must match exactly, so a null module removes a system class; a class with live
// windows stays.
bool UnregisterClass(const char* className, ModuleInstance module) {
    if (className == nullptr) return false;
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if ((*it)->module == module && strcasecmp((*it)->name.c_str(), className) == 0) {
            if ((*it)->windows > 0) return false;
            classes.erase(it);
            return true;
        }
    }
    return false;
}

WindowHandle CreateWindowEx(uint32_t /*exStyle*/, const char* className, const char* text, uint32_t style, int x, int y,
                            int width, int height, WindowHandle parent, int id, ModuleInstance module, void* param) {
    RegisterSystemClasses();
    auto cls = FindClass(className, module);
    if (!cls) return nullptr;
    const bool child = (style & WS_CHILD) != 0;
    // A child needs a live parent; a top-level may have none.
    if (child && !IsLive(parent)) return nullptr;
    auto* w = new Window;
    w->windowClass = cls;
    w->proc = cls->proc;
    w->style = style;
    // Only children keep their id.
    w->id = child ? id : 0;
    w->text = text != nullptr ? text : "";
    // Negative sizes clamp to zero.
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->clientInset = FrameInsets(style, child);
    w->module = module;
    if (child) {
        w->parent = parent;
        parent->children.push_back(w);
    } else {
        // The owner is always a top-level, even when a child was passed.
        w->owner = IsLive(parent) ? TopLevelOf(parent) : nullptr;
        // The surface is at least 1x1 and starts filled with the face colour.
        w->frame.Resize(std::max(1, width), std::max(1, height), ToPixel(kFace));
        TopLevels().push_back(w);
    }
    // Live and counted before WM_CREATE, so the procedure can use the window; a -1 answer destroys
    // it again.
    Live().insert(w);
    ++cls->windows;
    if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!child) DrawNonClient(w);
    if (style & WS_VISIBLE) {
        // Cleared so that ShowWindow, which returns early for a visible window, does the showing.
        w->style &= ~WS_VISIBLE;
        ShowWindow(w, SW_SHOW);
    }
    return w;
}

bool DestroyWindow(WindowHandle w) {
    // The destroyed flag stops a second destroy of the same window from WM_DESTROY or a chain of
    // owners.
    if (!IsLive(w) || w->destroyed) return false;
    w->destroyed = true;
    // Hidden on the display before WM_DESTROY, while the window is still live for the procedure.
    if (w->parent == nullptr && (w->style & WS_VISIBLE) && X11Active()) X11Hide(w);
    SendMessage(w, WM_DESTROY, 0, 0);
    // Copied because each recursive destroy erases itself from the list.
    const std::vector<Window*> children = w->children;
    for (Window* c : children) DestroyWindow(c);
    // Windows owned by this one go with it.
    const std::vector<Window*> tops = TopLevels();
    for (Window* t : tops)
        if (t->owner == w && IsLive(t)) DestroyWindow(t);
    // Focus, capture and the active window must not keep the deleted pointer.
    if (g_focus == w) g_focus = nullptr;
    if (g_capture == w) g_capture = nullptr;
    if (GetActiveWindowHandle() == w) SetActiveWindowHandle(nullptr);
    if (w->parent != nullptr) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
        for (Window* s : siblings)
            if (s->lastFocus == w) s->lastFocus = nullptr;
        if (w->parent->lastFocus == w) w->parent->lastFocus = nullptr;
    } else {
        auto& tops2 = TopLevels();
        tops2.erase(std::remove(tops2.begin(), tops2.end(), w), tops2.end());
    }
    // Lets UnregisterClass remove the class once its last window is gone.
    --w->windowClass->windows;
    Live().erase(w);
    delete w;
    return true;
}

bool IsWindow(WindowHandle w) { return IsLive(w); }

LRESULT SendMessage(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    // A dead window or one without a procedure answers 0.
    if (!IsLive(w) || w->proc == nullptr) return 0;
    return w->proc(w, message, wParam, lParam);
}

LRESULT DefWindowProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(w)) return 0;
    switch (message) {
        // Validates by begin and end paint, so an unhandled WM_PAINT does not leave the window
        // invalid.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Returns 0 without a class brush, which BeginPaint reports as still needing erase.
            if (!w->windowClass->background) return 0;
            const RECT r = ClientRect(w);
            FillRect(reinterpret_cast<HDC>(wParam), &r, w->windowClass->background);
            return 1;
        }
        case WM_SETTEXT:
            w->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
            // A top-level shows its text in the caption, drawn and presented at once; a child is
            // repainted instead.
            if (w->parent == nullptr) {
                DrawNonClient(w);
                if ((w->style & WS_VISIBLE) && X11Active()) X11Present(w);
            } else {
                InvalidateRect(w, nullptr, true);
            }
            return 1;
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<char*>(lParam);
            const auto size = static_cast<size_t>(wParam);
            if (buffer == nullptr || size == 0) return 0;
            // Copies at most size-1 bytes and always terminates. Example: text "Hello" with size 4
            // gives "Hel" and returns 3.
            const size_t n = std::min(size - 1, w->text.size());
            std::memcpy(buffer, w->text.data(), n);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_CLOSE: return 0;
        default: return 0;
    }
}

WindowHandle GetParent(WindowHandle w) {
    if (!IsLive(w)) return nullptr;
    // A top-level answers with its owner.
    return w->parent != nullptr ? w->parent : w->owner;
}
int GetDlgCtrlID(WindowHandle w) { return IsLive(w) ? w->id : 0; }
uint32_t GetWindowStyle(WindowHandle w) { return IsLive(w) ? w->style : 0; }
std::string GetClassName(WindowHandle w) { return IsLive(w) ? w->windowClass->name : std::string(); }

bool GetClientRect(WindowHandle w, RECT* rect) {
    if (!IsLive(w) || rect == nullptr) return false;
    *rect = ClientRect(w);
    return true;
}

bool GetWindowRect(WindowHandle w, RECT* rect) {
    if (!IsLive(w) || rect == nullptr) return false;
    POINT p{0, 0};
    if (w->parent != nullptr) {
        // A child's rect is relative to its parent's client area, so it goes through
        // ClientToScreen; a top-level's rect is already in screen terms.
        p = POINT{w->rect.left, w->rect.top};
        ClientToScreen(w->parent, &p);
    } else {
        p = POINT{w->rect.left, w->rect.top};
    }
    *rect = RECT{p.x, p.y, p.x + (w->rect.right - w->rect.left), p.y + (w->rect.bottom - w->rect.top)};
    return true;
}

bool ClientToScreen(WindowHandle w, POINT* p) {
    if (!IsLive(w) || p == nullptr) return false;
    const POINT o = ClientOriginInFrame(w);
    const Window* top = TopLevelOf(w);
    // Screen point = top-level position + client origin in the frame + the client point.
    p->x += o.x + top->rect.left;
    p->y += o.y + top->rect.top;
    return true;
}

bool ScreenToClient(WindowHandle w, POINT* p) {
    if (!IsLive(w) || p == nullptr) return false;
    const POINT o = ClientOriginInFrame(w);
    const Window* top = TopLevelOf(w);
    p->x -= o.x + top->rect.left;
    p->y -= o.y + top->rect.top;
    return true;
}

bool SetWindowPos(WindowHandle w, WindowHandle /*insertAfter*/, int x, int y, int width, int height, unsigned flags) {
    // insertAfter is ignored. SWP_NOMOVE keeps left and top, SWP_NOSIZE keeps width and height.
    if (!IsLive(w)) return false;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, width);
        r.bottom = r.top + std::max(0, height);
    }
    const bool visible = (w->style & WS_VISIBLE) != 0;
    Window* parent = w->parent;
    // The old area of a child is invalidated in its parent before it moves; the new area after.
    if (parent != nullptr && visible && !(flags & SWP_NOREDRAW)) InvalidateRect(parent, &w->rect, true);
    const bool resized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (parent == nullptr) {
        if (resized) {
            // A resized top-level gets a new surface and its frame redrawn before WM_SIZE.
            w->frame.Resize(r.right - r.left, r.bottom - r.top, ToPixel(kFace));
            DrawNonClient(w);
        }
        if (visible && X11Active()) X11Show(w);
    }
    if (resized) {
        const RECT c = ClientRect(w);
        // WM_SIZE carries the new client size, not the window size.
        SendMessage(w, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
    }
    if (visible && !(flags & SWP_NOREDRAW)) {
        if (parent != nullptr) InvalidateRect(parent, &w->rect, true);
        else InvalidateRect(w, nullptr, true);
    }
    return true;
}

bool MoveWindow(WindowHandle w, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0u : SWP_NOREDRAW));
}

bool ShowWindow(WindowHandle w, int command) {
    // Returns the visibility before the call; any command other than SW_HIDE shows.
    if (!IsLive(w)) return false;
    const bool was = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
        if (!was) return false;
        w->style &= ~WS_VISIBLE;
        if (w->parent != nullptr) InvalidateRect(w->parent, &w->rect, true);
        else if (X11Active()) X11Hide(w);
        if (g_focus != nullptr) {
            // Focus inside the hidden window or any of its children is dropped.
            for (Window* f = g_focus; f != nullptr; f = f->parent)
                if (f == w) g_focus = nullptr;
        }
        return true;
    }
    if (was) return true;
    w->style |= WS_VISIBLE;
    if (w->parent == nullptr) {
        DrawNonClient(w);
        if (X11Active()) X11Show(w);
    }
    InvalidateRect(w, nullptr, true);
    return false;
}

bool IsWindowVisible(WindowHandle w) {
    // Visible only when the window and every ancestor have WS_VISIBLE.
    for (Window* c = IsLive(w) ? w : nullptr; c != nullptr; c = c->parent)
        if (!(c->style & WS_VISIBLE)) return false;
    return IsLive(w);
}

bool EnableWindow(WindowHandle w, bool enable) {
    // Returns whether the window was disabled before; an unchanged state sends no message.
    if (!IsLive(w)) return false;
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable == !wasDisabled) return wasDisabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // A disabled window keeps neither the focus nor the mouse.
        if (g_focus == w) {
            g_focus = nullptr;
            SendMessage(w, WM_KILLFOCUS, 0, 0);
            RepaintButtonsOf(w);
        }
        if (g_capture == w) g_capture = nullptr;
    }
    SendMessage(w, WM_ENABLE, enable ? 1 : 0, 0);
    // Controls show their state; a top-level window (the owner of a modal dialog) looks the same.
    if (w->parent != nullptr) InvalidateRect(w, nullptr, true);
    return wasDisabled;
}

bool IsWindowEnabled(WindowHandle w) { return IsLive(w) && !(w->style & WS_DISABLED); }

bool SetWindowText(WindowHandle w, const char* text) {
    // A null text is sent as empty.
    return SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0;
}
int GetWindowText(WindowHandle w, char* buffer, int size) {
    // A size of 0 or less copies nothing.
    if (size <= 0) return 0;
    return static_cast<int>(SendMessage(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLength(WindowHandle w) { return static_cast<int>(SendMessage(w, WM_GETTEXTLENGTH, 0, 0)); }

WindowHandle SetFocus(WindowHandle w) {
    // Null clears the focus; a dead or disabled window is refused with null.
    if (w != nullptr && (!IsLive(w) || (w->style & WS_DISABLED))) return nullptr;
    Window* old = g_focus;
    if (old == w) return old;
    // Set before the messages, so handlers of WM_KILLFOCUS and WM_SETFOCUS see the new focus.
    g_focus = w;
    if (IsLive(old)) {
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(w), 0);
        RepaintButtonsOf(old);
    }
    if (IsLive(w)) {
        // The parent remembers its last focused child.
        if (w->parent != nullptr) w->parent->lastFocus = w;
        SendMessage(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        RepaintButtonsOf(w);
    }
    return IsLive(old) ? old : nullptr;
}
WindowHandle GetFocus() { return IsLive(g_focus) ? g_focus : nullptr; }

WindowHandle SetCapture(WindowHandle w) {
    Window* old = g_capture;
    // A dead window clears the capture.
    g_capture = IsLive(w) ? w : nullptr;
    return IsLive(old) ? old : nullptr;
}
bool ReleaseCapture() {
    g_capture = nullptr;
    return true;
}
WindowHandle GetCapture() { return IsLive(g_capture) ? g_capture : nullptr; }

bool InvalidateRect(WindowHandle w, const RECT* rect, bool erase) {
    if (!IsLive(w)) return false;
    InvalidateTree(w, rect != nullptr ? *rect : ClientRect(w), erase);
    return true;
}

bool ValidateRect(WindowHandle w, const RECT* rect) {
    // A null rect validates everything and drops a pending erase.
    if (!IsLive(w)) return false;
    if (rect == nullptr) {
        w->update = RECT{};
        w->updateErase = false;
    } else if (!RectEmpty(w->update)) {
        // Validating a part that covers the whole update area validates it; a partial part leaves the
        // (rectangular) update area as it is.
        const RECT in = Intersect(w->update, *rect);
        // The update area is one rectangle, so only a part covering all of it can clear it.
        if (in == w->update) w->update = RECT{};
    }
    return true;
}

// The erase argument is ignored; the result says whether anything is invalid.
bool GetUpdateRect(WindowHandle w, RECT* rect, bool /*erase*/) {
    if (!IsLive(w)) return false;
    if (rect != nullptr) *rect = w->update;
    return !RectEmpty(w->update);
}

bool UpdateWindow(WindowHandle w) {
    if (!IsLive(w)) return false;
    // The same rounds as PaintTree, starting at w and presenting its top-level.
    for (int round = 0; round < 8 && IsLive(w) && AnyInvalid(w); ++round) PaintOne(w);
    if (IsLive(w) && X11Active() && TopLevelOf(w)->dirty) X11Present(TopLevelOf(w));
    return true;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return X11Active() ? X11ScreenWidth() : kHeadlessScreenWidth;
        case SM_CYSCREEN: return X11Active() ? X11ScreenHeight() : kHeadlessScreenHeight;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return kDialogFrame;
        case SM_CYCAPTION: return kCaption;
        case SM_CXBORDER: return 1;
        // Unknown indices give 0.
        default: return 0;
    }
}

// Clips the DC to the update rect, erases if an erase is pending and clears the update rect.
// fErase ends true when WM_ERASEBKGND answered 0, that is, the background was not erased.
HDC BeginPaint(WindowHandle w, PAINTSTRUCT* ps) {
    if (!IsLive(w) || ps == nullptr) return nullptr;
    HDC dc = GetDC(w);
    ps->hdc = dc;
    ps->rcPaint = w->update;
    ps->fErase = w->updateErase;
    if (!RectEmpty(w->update)) IntersectClipRect(dc, w->update.left, w->update.top, w->update.right, w->update.bottom);
    if (w->updateErase) {
        w->updateErase = false;
        ps->fErase = SendMessage(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    }
    w->update = RECT{};
    return dc;
}

bool EndPaint(WindowHandle w, const PAINTSTRUCT* ps) {
    if (ps == nullptr) return false;
    ReleaseDC(w, ps->hdc);
    return true;
}

void PaintPendingWindows() {
    // Copied because painting may create or destroy top-levels.
    const std::vector<Window*> tops = TopLevels();
    for (Window* t : tops)
        if (IsLive(t) && (t->style & WS_VISIBLE)) PaintTree(t);
}

char* CharLower(char* text) {
    if (text == nullptr) return text;
    for (char* p = text; *p != 0; ++p) {
        *p = static_cast<char>(cp1252::ToLower(static_cast<unsigned char>(*p)));
    }
    return text;
}
