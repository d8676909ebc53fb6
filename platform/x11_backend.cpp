// The X11 display backend (filled in below the headless default).
#include "platform/window_internal.h"

namespace ovwin {
bool X11Open(const char*) { return false; }
bool X11Active() { return false; }
void X11Show(Window*) {}
void X11Hide(Window*) {}
void X11Present(Window*) {}
void X11CursorChanged(CursorHandle) {}
bool X11Wait() { return false; }
bool X11Capture(Window*, Surface*) { return false; }
int X11ScreenWidth() { return 0; }
int X11ScreenHeight() { return 0; }
}  // namespace ovwin

bool SelectDisplayBackend(DisplayBackend backend, const char* display) {
    if (backend == DisplayBackend::Headless) return true;
    return ovwin::X11Open(display);
}
DisplayBackend CurrentDisplayBackend() { return ovwin::X11Active() ? DisplayBackend::X11 : DisplayBackend::Headless; }
