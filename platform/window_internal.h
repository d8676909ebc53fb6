// Internal state of the window layer, shared by its source files (not for modules).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/window.h"

namespace ovwin {

// A 32-bit picture: 0x00RRGGBB per pixel, rows top-down.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    void Resize(int w, int h, uint32_t fill);
    uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

inline uint32_t ToPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
inline COLORREF ToColor(uint32_t p) {
    return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

struct WindowClass {
    std::string name;
    uint32_t style = 0;
    WNDPROC proc = nullptr;
    ModuleInstance module = nullptr;  // null: a class of the layer itself
    CursorHandle cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0;                  // live windows of the class
};

struct ComboItem {
    std::string text;
};

}  // namespace ovwin

struct Window {
    std::shared_ptr<ovwin::WindowClass> windowClass;
    WNDPROC proc = nullptr;
    Window* parent = nullptr;  // children only
    Window* owner = nullptr;   // top-level windows only
    std::vector<Window*> children;
    int id = 0;
    uint32_t style = 0;
    RECT rect;          // in the parent's client coordinates; screen coordinates for top-level windows
    RECT clientInset;   // frame widths: left, top, right, bottom
    std::string text;
    bool destroyed = false;

    // Painting.
    RECT update;        // client coordinates; empty: valid
    bool updateErase = false;
    ovwin::Surface frame;  // top-level windows: the whole window with its frame
    bool dirty = false;    // top-level windows: drawn into since the display last showed the frame

    // Dialogs.
    bool isDialog = false;
    DLGPROC dialogProc = nullptr;
    bool ended = false;
    INT_PTR endCode = 0;
    int defaultId = 1;
    Window* lastFocus = nullptr;
    ModuleInstance module = nullptr;
    bool hasCancel = false;
    bool isMessageBox = false;
    Window* focusBefore = nullptr;  // the focus when the dialog was made; it returns there at the end

    // Controls.
    int scrollMin = 0, scrollMax = 100, scrollPos = 0;
    std::vector<ovwin::ComboItem> items;
    int selection = -1;
    bool dropped = false;
    int dropHeight = 0;          // a combo box's height with its list open
    int hot = -1;                // the list item under the mouse
    Window* dropList = nullptr;  // the open list of a combo box
    Window* comboOwner = nullptr; // for a drop list: its combo box
    int editLimit = 0;           // 0: no limit beyond the layer's own
    int editAnchor = 0;          // an edit's selection runs from the anchor to the caret (equal: none)
    int editCaret = 0;
    int editScroll = 0;          // pixels of an edit's text scrolled out at its left
    int checked = 0;
    bool pressed = false;        // button held down
    bool tracking = false;       // button or scroll bar thumb under the mouse capture
    int trackPos = 0;
    int trackGrab = 0;
    int heldPart = -1;           // scroll bar part held down (kPart... in controls.cpp), -1: none
    void* extra = nullptr;       // per-window data of the layer's own windows (choosers, help)
    // The layer's message box and choosers take scripted answers while they are open.
    bool (*takesAnswer)(Window* self, int kind, const void* answer) = nullptr;
};

namespace ovwin {

// Live windows (for handle checks).
bool IsLive(const Window* w);
Window* TopLevelOf(Window* w);
// The client rectangle's origin within the top-level frame.
POINT ClientOriginInFrame(const Window* w);
RECT ClientRect(const Window* w);
// Clip of the window's client area within its top-level frame (frame coordinates).
RECT ClientClipInFrame(const Window* w);
bool RectEmpty(const RECT& r);
RECT Intersect(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);
bool PointIn(const RECT& r, int x, int y);

// Registers the layer's own classes (BUTTON, STATIC, SCROLLBAR, COMBOBOX, EDIT, the help and
// chooser helpers) once.
void RegisterSystemClasses();
LRESULT ButtonProc(WindowHandle, unsigned, WPARAM, LPARAM);
LRESULT StaticProc(WindowHandle, unsigned, WPARAM, LPARAM);
LRESULT ScrollBarProc(WindowHandle, unsigned, WPARAM, LPARAM);
LRESULT ComboProc(WindowHandle, unsigned, WPARAM, LPARAM);
LRESULT ComboListProc(WindowHandle, unsigned, WPARAM, LPARAM);
LRESULT EditProc(WindowHandle, unsigned, WPARAM, LPARAM);
LRESULT DialogWindowProc(WindowHandle, unsigned, WPARAM, LPARAM);
bool IsClass(const Window* w, const char* name);
bool IsPushButton(const Window* w);

// Drawing helpers for the standard controls.
inline constexpr COLORREF kFace = RGB(192, 192, 192);
inline constexpr COLORREF kShadow = RGB(128, 128, 128);
inline constexpr COLORREF kHighlight = RGB(255, 255, 255);
inline constexpr COLORREF kGrayText = RGB(128, 128, 128);
void Draw3dBox(HDC dc, const RECT& r, bool sunken);
void FillSolid(HDC dc, const RECT& r, COLORREF color);
void DrawFocusFrame(HDC dc, const RECT& r);
HBRUSH ControlBackground(Window* control, HDC dc);  // WM_CTLCOLORSTATIC of the parent, or the face

// The dialog manager: keyboard and mouse input of a modal dialog.
// A key for a dialog: `key` a virtual key or 0 with `character` the character typed.
void DialogKey(Window* dialog, unsigned key, bool shift, bool ctrl, bool alt, uint32_t character);
// The window menu of a top-level window with a caption (Alt+Space, or a click on its box).
void OpenWindowMenu(Window* top);
// Keys while the window menu is open or a window is moved with the keyboard: true when taken.
bool WindowMenuKey(unsigned key, uint32_t character);
void ClickControl(Window* control);  // a button's click: notify the parent
void Notify(Window* control, unsigned code);
Window* NextTabStop(Window* dialog, Window* from, bool backwards);
// The focus goes back to `before` when it can still take it, else to the owner's default button or
// first tab stop (unless the owner already has it).
void RestoreFocus(Window* owner, Window* before);
// The dialog that takes the keys typed now: the one holding the focus when it is enabled (the help
// window, which runs beside the modal dialogs, or the modal dialog itself), else the innermost
// modal dialog.
Window* KeyWindow();
void SetDefaultButton(Window* dialog, int id);

// Input from a backend or the script, in top-level frame coordinates.
enum class MouseEvent { Move, Down, Up };
void DeliverMouse(Window* top, MouseEvent event, int x, int y, unsigned keyFlags);
// Wheel notches (negative: away from the user) at x, y of a top-level frame.
void DeliverWheel(Window* top, int x, int y, int notches);
// A press on a caption starts dragging the window (or opens its window menu); true when the caption
// or a drag in progress took the event.
bool CaptionMouse(Window* top, MouseEvent event, POINT screen);
bool CaptionDragActive();

// Auto-repeat while a mouse button is held on a scroll arrow or page area: the window gets WM_TIMER
// when the delay has passed (a display waits for it; a script's "hold" delivers the ticks).
void ArmRepeat(Window* w, int delayMs);
void DisarmRepeat(Window* w);
Window* RepeatWindow();
int RepeatDueInMs();  // milliseconds until the armed repeat is due (0: due now), -1 when none
void FireRepeat();

// Modal loops and the backends.
INT_PTR RunModal(Window* dialog);
void PaintTree(Window* top);
// Frame coordinates of a top-level window's caption bar and of its window-menu box (empty if none).
RECT CaptionBar(const Window* top);
RECT WindowMenuBox(const Window* top);
void DrawNonClient(Window* top);
// Headless: performs the next scripted action for the modal dialog; false when none is left.
bool RunNextScriptAction(Window* dialog);
// Headless: the next action answers or acts on a message box ("answer ...", "box ...").
bool NextScriptActionIsForMessageBox();
// Headless: takes the next action when it answers a message box / chooser / file dialog.
enum class AnswerKind { Message, Color, File };
struct ScriptAnswer {
    bool cancel = false;
    int button = 0;
    COLORREF color = 0;
    std::string path;
};
bool TakeScriptAnswer(AnswerKind kind, ScriptAnswer* answer);

// The X11 backend (platform/x11_backend.cpp).
bool X11Open(const char* display);
bool X11Active();
void X11Show(Window* top);
void X11Hide(Window* top);
void X11Present(Window* top);
void X11CursorChanged(CursorHandle cursor);
// Gives the keyboard of the display to a top-level window.
void X11Focus(Window* top);
// Waits for and delivers one X event; false when the display went away. A signal or a stop
// (platform/stop.h) ends the wait without an event.
bool X11Wait();
void X11DropTypedKeys();
bool X11Capture(Window* top, Surface* out);
int X11ScreenWidth();
int X11ScreenHeight();

// A message box as a dialog of the layer (used on a display); returns the button pressed.
// `caption` null: the default caption; `preset` non-zero: the box closes at once with that answer.
int RunMessageBox(WindowHandle owner, std::string_view text, const char* caption, unsigned style, int preset);

// Decodes a device-independent bitmap file (8-bit with palette or 24-bit, uncompressed).
bool DecodeDib(std::span<const uint8_t> data, Surface* out);

bool WritePng(const Surface& surface, const std::string& path);

// Text.
void DrawTextAt(Surface& surface, const RECT& clip, int x, int y, std::string_view text, uint32_t color);
// Layer-built dialogs (message box, chooser, file dialog, help) share these helpers.
Window* CreateDialogWindow(ModuleInstance module, const std::vector<uint8_t>& templ, WindowHandle owner,
                           DLGPROC procedure, LPARAM initParam);

}  // namespace ovwin
