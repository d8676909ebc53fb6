#include "platform/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/charset.h"
#include "platform/stop.h"

namespace x11 {

namespace {

Display* g_display = nullptr;
Atom g_deleteWindow = 0;
Atom g_motifHints = 0;
Cursor g_cursor = 0;
std::vector<::Window> g_windows;
// The connection broke: nothing is sent to it or read from it any more.
bool g_lost = false;
std::unique_ptr<Composer> g_composer;

// The display while it can be used.
Display* Live() { return g_lost ? nullptr : g_display; }

// Xlib calls these when the connection breaks. Its own handlers print a line and end the program;
// here the loss is noted and the program goes on (Xlib makes every later call on the connection
// return at once), so that the dialogs can end as Cancel and the host report the loss itself.
int OnIoError(Display*) { return 0; }
void OnConnectionLost(Display*, void*) {
    if (g_lost) return;
    g_lost = true;
}

// The Windows-1252 byte of a character that a key types, or -1 (control characters and characters
// the encoding cannot hold type nothing).
int TypedByte(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return -1;
    return cp1252::FromUnicode(c);
}

// Tab, Enter and Escape move through a dialog and end it. Where one of them fits no sequence after a
// dead key or the Compose key (the system's tables have none that go on with them), it ends the
// sequence and acts, as a shortcut does, rather than being swallowed with it.
bool EndsASequenceAndActs(unsigned keysym) {
    switch (keysym) {
        case XK_Tab:
        case XK_ISO_Left_Tab:
        case XK_Return:
        case XK_KP_Enter:
        case XK_Escape: return true;
        default: return false;
    }
}

int Shift(unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

Bool IsMapNotify(Display*, XEvent* e, XPointer arg) {
    return e->type == MapNotify && e->xmap.window == *reinterpret_cast<::Window*>(arg) ? True : False;
}

}  // namespace

bool Open(const char* display) {
    if (g_display != nullptr) return true;
    g_display = XOpenDisplay(display);
    if (g_display == nullptr) return false;
    XSetIOErrorHandler(OnIoError);
    XSetIOErrorExitHandler(g_display, OnConnectionLost, nullptr);
    g_composer = std::make_unique<Composer>(ComposeLocale());
    g_deleteWindow = XInternAtom(g_display, "WM_DELETE_WINDOW", False);
    g_motifHints = XInternAtom(g_display, "_MOTIF_WM_HINTS", False);
    return true;
}

bool IsOpen() { return g_display != nullptr; }
bool Lost() { return g_lost; }
// The screen's size stays known after a loss (the connection's setup data is kept).
int ScreenWidth() { return g_display != nullptr ? DisplayWidth(g_display, DefaultScreen(g_display)) : 0; }
int ScreenHeight() { return g_display != nullptr ? DisplayHeight(g_display, DefaultScreen(g_display)) : 0; }

uint64_t Create(uint64_t transientFor, int x, int y, int width, int height, const std::string& title, bool popup) {
    if (Live() == nullptr) return 0;
    const int screen = DefaultScreen(g_display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(g_display, screen);
    attributes.override_redirect = popup ? True : False;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            StructureNotifyMask | FocusChangeMask;
    attributes.cursor = g_cursor;
    const ::Window w = XCreateWindow(g_display, RootWindow(g_display, screen), x, y, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWOverrideRedirect | CWEventMask | (g_cursor != 0 ? CWCursor : 0),
                                     &attributes);
    XSetWMProtocols(g_display, w, &g_deleteWindow, 1);
    // No decorations: the layer draws the frame and the caption itself.
    const long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(g_display, w, g_motifHints, g_motifHints, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    if (transientFor != 0) XSetTransientForHint(g_display, w, static_cast<::Window>(transientFor));
    XSizeHints size{};
    size.flags = PPosition | PSize | USPosition;
    size.x = x;
    size.y = y;
    size.width = width;
    size.height = height;
    XSetWMNormalHints(g_display, w, &size);
    XStoreName(g_display, w, title.c_str());
    g_windows.push_back(w);
    return w;
}

void Configure(uint64_t window, int x, int y, int width, int height, const std::string& title) {
    if (Live() == nullptr || window == 0) return;
    XMoveResizeWindow(g_display, static_cast<::Window>(window), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XStoreName(g_display, static_cast<::Window>(window), title.c_str());
}

void Map(uint64_t window, bool takeFocus) {
    if (Live() == nullptr || window == 0) return;
    ::Window w = static_cast<::Window>(window);
    XMapRaised(g_display, w);
    // Waits until the server shows the window (nothing else needs its MapNotify). A connection that
    // breaks meanwhile ends the wait.
    XEvent e;
    while (!g_lost && XCheckIfEvent(g_display, &e, IsMapNotify, reinterpret_cast<XPointer>(&w)) == False) {
        pollfd p{ConnectionNumber(g_display), POLLIN, 0};
        poll(&p, 1, -1);
    }
    if (g_lost) return;
    // A new dialog or help window takes the keyboard (open lists leave it where it is).
    if (takeFocus) XSetInputFocus(g_display, w, RevertToParent, CurrentTime);
}

void Focus(uint64_t window) {
    if (Live() == nullptr || window == 0) return;
    XSetInputFocus(g_display, static_cast<::Window>(window), RevertToParent, CurrentTime);
    XFlush(g_display);
}

void Destroy(uint64_t window) {
    if (g_display == nullptr || window == 0) return;
    if (Live() != nullptr) {
        XDestroyWindow(g_display, static_cast<::Window>(window));
        XFlush(g_display);
    }
    for (auto it = g_windows.begin(); it != g_windows.end(); ++it)
        if (*it == window) {
            g_windows.erase(it);
            break;
        }
}

void Put(uint64_t window, const uint32_t* pixels, int width, int height) {
    if (Live() == nullptr || window == 0 || width <= 0 || height <= 0) return;
    const int screen = DefaultScreen(g_display);
    Visual* visual = DefaultVisual(g_display, screen);
    const int depth = DefaultDepth(g_display, screen);
    auto* data = static_cast<char*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (data == nullptr) return;
    XImage* image = XCreateImage(g_display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) {
        std::free(data);
        return;
    }
    const int rs = Shift(visual->red_mask), gs = Shift(visual->green_mask), bs = Shift(visual->blue_mask);
    const bool direct = image->bits_per_pixel == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                        visual->blue_mask == 0xFF && image->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (direct) {
            std::memcpy(image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line, row, static_cast<size_t>(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const unsigned long v = ((static_cast<unsigned long>((p >> 16) & 0xFF) << rs) & visual->red_mask) |
                                    ((static_cast<unsigned long>((p >> 8) & 0xFF) << gs) & visual->green_mask) |
                                    ((static_cast<unsigned long>(p & 0xFF) << bs) & visual->blue_mask);
            XPutPixel(image, x, y, v);
        }
    }
    XPutImage(g_display, static_cast<::Window>(window), DefaultGC(g_display, screen), image, 0, 0, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    XDestroyImage(image);
    XFlush(g_display);
}

bool Capture(uint64_t window, int width, int height, std::vector<uint32_t>* pixels) {
    if (Live() == nullptr || window == 0) return false;
    XSync(g_display, False);
    XImage* image = XGetImage(g_display, static_cast<::Window>(window), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    Visual* visual = DefaultVisual(g_display, DefaultScreen(g_display));
    const int rs = Shift(visual->red_mask), gs = Shift(visual->green_mask), bs = Shift(visual->blue_mask);
    pixels->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            const uint32_t r = static_cast<uint32_t>((v & visual->red_mask) >> rs) & 0xFF;
            const uint32_t g = static_cast<uint32_t>((v & visual->green_mask) >> gs) & 0xFF;
            const uint32_t b = static_cast<uint32_t>((v & visual->blue_mask) >> bs) & 0xFF;
            (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = (r << 16) | (g << 8) | b;
        }
    XDestroyImage(image);
    return true;
}

namespace {
void UseCursor(Cursor c) {
    if (g_cursor != 0) XFreeCursor(g_display, g_cursor);
    g_cursor = c;
    for (::Window w : g_windows) XDefineCursor(g_display, w, c);
    XFlush(g_display);
}
}  // namespace

void SetNamedCursor(const std::string& name) {
    if (Live() == nullptr) return;
    const unsigned shape = name == "wait" ? XC_watch : name == "sizeall" ? XC_fleur : XC_left_ptr;
    UseCursor(XCreateFontCursor(g_display, shape));
}

void SetPictureCursor(const std::vector<uint8_t>& cells, int width, int height, int hotX, int hotY) {
    if (Live() == nullptr || width <= 0 || height <= 0) return;
    const int stride = (width + 7) / 8;
    std::vector<char> source(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    std::vector<char> mask(source.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t c = cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x / 8);
            if (c != 0) mask[at] = static_cast<char>(mask[at] | (1 << (x % 8)));
            if (c == 1) source[at] = static_cast<char>(source[at] | (1 << (x % 8)));  // set bits take the foreground (black)
        }
    const ::Window root = DefaultRootWindow(g_display);
    Pixmap s = XCreateBitmapFromData(g_display, root, source.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    Pixmap m = XCreateBitmapFromData(g_display, root, mask.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    UseCursor(XCreatePixmapCursor(g_display, s, m, &black, &white, static_cast<unsigned>(hotX), static_cast<unsigned>(hotY)));
    XFreePixmap(g_display, s);
    XFreePixmap(g_display, m);
}

namespace {
// The connection's queue as TakeMerged reads it: empty() takes in what the server has sent so far
// without waiting; front() waits for an event when none is queued.
struct ConnectionQueue {
    bool empty() const { return XPending(g_display) == 0; }
    XEvent front() const {
        XEvent e;
        XPeekEvent(g_display, &e);
        return e;
    }
    void pop_front() {
        XEvent e;
        XNextEvent(g_display, &e);
    }
};
uint64_t MotionWindow(const XEvent& e) { return e.type == MotionNotify ? e.xmotion.window : 0; }
}  // namespace

bool Next(Event* out, int timeoutMs) {
    *out = Event{};
    if (Live() == nullptr) return false;
    XFlush(g_display);
    if (!g_lost && XPending(g_display) == 0) {
        if (g_lost) return true;
        // The stop's descriptor stays readable while a stop is asked for; poll skips it when there
        // is none.
        pollfd p[2] = {{ConnectionNumber(g_display), POLLIN, 0}, {StopWakeDescriptor(), POLLIN, 0}};
        const int ready = poll(p, 2, timeoutMs);
        if (ready == 0) {
            out->timedOut = true;
            return true;
        }
        // A signal or a stop: the caller looks at what asked for it.
        if (ready < 0 || (p[1].revents & POLLIN) != 0) return true;
        // The connection has news: whole events, part of one, an error, or its end. Only queued
        // events are taken, so that no call below waits on a connection that broke.
        if (XPending(g_display) == 0) return true;
    }
    // A broken connection gives one event of kind Other; the caller asks Lost().
    if (g_lost) return true;
    ConnectionQueue queue;
    XEvent e = TakeMerged(queue, MotionWindow);
    *out = Event{};
    switch (e.type) {
        case Expose:
            if (e.xexpose.count != 0) return true;
            out->kind = Event::Kind::Repaint;
            out->window = e.xexpose.window;
            return true;
        case MotionNotify:
            out->kind = Event::Kind::Motion;
            out->window = e.xmotion.window;
            out->x = e.xmotion.x;
            out->y = e.xmotion.y;
            out->rootX = e.xmotion.x_root;
            out->rootY = e.xmotion.y_root;
            out->shift = (e.xmotion.state & ShiftMask) != 0;
            out->control = (e.xmotion.state & ControlMask) != 0;
            out->button1 = (e.xmotion.state & Button1Mask) != 0;
            return true;
        case ButtonPress:
        case ButtonRelease:
            out->window = e.xbutton.window;
            out->x = e.xbutton.x;
            out->y = e.xbutton.y;
            out->rootX = e.xbutton.x_root;
            out->rootY = e.xbutton.y_root;
            if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
                if (e.type == ButtonPress) {
                    out->kind = Event::Kind::Wheel;
                    out->wheel = e.xbutton.button == Button4 ? -1 : 1;
                }
                return true;
            }
            if (e.xbutton.button != Button1) return true;
            // A click ends a pending dead key or Compose sequence, as a shortcut does: the next key
            // types as it would have before the dead key.
            if (e.type == ButtonPress && g_composer) g_composer->Reset();
            out->kind = e.type == ButtonPress ? Event::Kind::ButtonDown : Event::Kind::ButtonUp;
            out->shift = (e.xbutton.state & ShiftMask) != 0;
            out->control = (e.xbutton.state & ControlMask) != 0;
            return true;
        case KeyPress: {
            char text[8] = {};
            KeySym sym = 0;
            const int n = XLookupString(&e.xkey, text, sizeof(text), &sym, nullptr);
            const unsigned state = e.xkey.state;
            if (MapKey(*g_composer, static_cast<unsigned>(sym), n == 1 ? static_cast<unsigned char>(text[0]) : 0,
                       (state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0, out))
                out->window = e.xkey.window;
            else
                *out = Event{};
            return true;
        }
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.data.l[0]) == g_deleteWindow) {
                out->kind = Event::Kind::Close;
                out->window = e.xclient.window;
            }
            return true;
        default: return true;
    }
}

void DropKeys() {
    if (Live() == nullptr) return;
    XSync(g_display, False);
    XEvent e;
    while (!g_lost && XCheckMaskEvent(g_display, KeyPressMask | KeyReleaseMask, &e) == True) {
    }
    if (g_composer) g_composer->Reset();
}

void Composer::Free::operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }

Composer::Composer(const std::string& locale) {
    xkb_context* context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (context == nullptr) return;
    // A locale without a table, or a faulty ~/.XCompose, leaves the keys as they are; the library's
    // own lines about it would land among the host's.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    if (xkb_compose_table* table = xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS)) {
        state_.reset(xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS));  // holds its table
        xkb_compose_table_unref(table);
    }
    xkb_context_unref(context);  // the table holds its context
}

Composer::~Composer() = default;

Composer::Step Composer::Feed(unsigned keysym, std::string* utf8) {
    // Modifier keys (Shift for a capital after a dead key) leave a sequence as it is.
    if (!state_ || xkb_compose_state_feed(state_.get(), keysym) == XKB_COMPOSE_FEED_IGNORED) return Step::Pass;
    switch (xkb_compose_state_get_status(state_.get())) {
        case XKB_COMPOSE_COMPOSING: return Step::Swallow;
        case XKB_COMPOSE_CANCELLED: return EndsASequenceAndActs(keysym) ? Step::Pass : Step::Swallow;
        case XKB_COMPOSE_COMPOSED: {
            char text[64] = {};
            const int n = xkb_compose_state_get_utf8(state_.get(), text, sizeof(text));
            utf8->assign(text, n > 0 && static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : 0);
            xkb_compose_state_reset(state_.get());
            return Step::Composed;
        }
        default: return Step::Pass;
    }
}

void Composer::Reset() {
    if (state_) xkb_compose_state_reset(state_.get());
}

std::string ComposeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return "C";
}

bool MapKey(Composer& composer, unsigned keysym, unsigned char text, bool shift, bool control, bool alt, Event* out) {
    out->kind = Event::Kind::Key;
    out->keysym = keysym;
    out->shift = shift;
    out->control = control;
    out->alt = alt;
    out->character = 0;
    std::string composed;
    Composer::Step step = Composer::Step::Pass;
    if (control || alt) composer.Reset();
    else step = composer.Feed(keysym, &composed);
    if (step == Composer::Step::Swallow) return false;
    if (step == Composer::Step::Composed) {
        // One character of the encoding is typed; any other text types nothing.
        std::string bytes;
        if (!cp1252::FromUtf8(composed, &bytes) || bytes.size() != 1) return false;
        const auto byte = static_cast<unsigned char>(bytes[0]);
        if (TypedByte(cp1252::ToUnicode(byte)) < 0) return false;
        out->keysym = 0;  // the character alone, not the key that ended the sequence
        out->character = byte;
        return true;
    }
    // The control characters of Ctrl with a letter (Ctrl+A: 1); else the printable character of the
    // key symbol, as its Windows-1252 byte.
    const int byte = TypedByte(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)));
    if (control && text >= 0x01 && text <= 0x1A) out->character = text;
    else if (byte >= 0) out->character = static_cast<uint32_t>(byte);
    return true;
}

}  // namespace x11
