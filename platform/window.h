// The window layer: windows and window classes, messages, dialogs built from templates, the standard
// controls, drawing over 32-bit framebuffers, the colour chooser, the file-open dialog and help.
//
// Everything runs on the caller's thread and every message is delivered synchronously: SendMessage
// calls the window procedure at once. A modal dialog runs its own loop, which repaints what was
// invalidated and then waits for the next user action from the display backend:
//   - headless (the default): actions come from a script (platform/headless.h) and any window can be
//     saved as a PNG file;
//   - X11 (SelectDisplayBackend(DisplayBackend::X11)): each top-level window is a real X window and
//     the mouse and keyboard of the X server drive the same messages.
//
// Geometry: dialog templates are in dialog units; the layer uses fixed dialog base units of
// kDialogBaseX x kDialogBaseY pixels (a template x of 4 units is kDialogBaseX pixels, a y of 8 units
// kDialogBaseY pixels), whatever font the template names, so layouts are the same everywhere. Text is
// drawn with DejaVu Sans standing in for "Helv" 8 point.
//
// Painting: InvalidateRect collects an update rectangle per window (a parent's invalidation reaches
// the children it covers). Before a modal loop waits for input it paints, parent before children and
// children in creation order: the background is erased first (WM_ERASEBKGND; a window whose class has
// no brush is not erased), then WM_PAINT is sent. A parent's device context is not clipped by its
// children; a child's device context is clipped to the child and its ancestors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/module.h"
#include "platform/ui.h"
#include "platform/stop.h"

struct FileTarget;  // platform/replace_file.h
enum class Committed;

// ---- Basic types ---------------------------------------------------------------------------------
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
    int32_t x = 0, y = 0;
};

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }
constexpr LPARAM MAKELPARAM(int32_t low, int32_t high) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
// Signed coordinates packed into an LPARAM by the mouse messages.
constexpr int32_t GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
constexpr int32_t GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

using WNDPROC = LRESULT (*)(WindowHandle, unsigned, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(WindowHandle, unsigned, WPARAM, LPARAM);

inline constexpr int kDialogBaseX = 7;
inline constexpr int kDialogBaseY = 14;

// ---- Messages ------------------------------------------------------------------------------------
enum : unsigned {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ERASEBKGND = 0x0014,
    WM_DRAWITEM = 0x002B,
    WM_QUERYNEWPALETTE = 0x030F,
    WM_PALETTECHANGED = 0x0311,
    WM_KEYDOWN = 0x0100,
    WM_CHAR = 0x0102,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_HSCROLL = 0x0114,
    WM_CTLCOLORDLG = 0x0136,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_MOUSEWHEEL = 0x020A,  // HIWORD(wParam): the signed distance, 120 per notch away from the user
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
};

// Key state flags of the mouse messages (wParam).
enum : unsigned { MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// Virtual keys of WM_KEYDOWN.
enum : unsigned {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_F4 = 0x73,
};

// Window styles.
enum : uint32_t {
    WS_POPUP = 0x80000000u,
    WS_CHILD = 0x40000000u,
    WS_VISIBLE = 0x10000000u,
    WS_DISABLED = 0x08000000u,
    WS_CAPTION = 0x00C00000u,
    WS_BORDER = 0x00800000u,
    WS_VSCROLL = 0x00200000u,
    WS_SYSMENU = 0x00080000u,
    WS_GROUP = 0x00020000u,
    WS_TABSTOP = 0x00010000u,
    DS_SETFONT = 0x0040u,
    DS_MODALFRAME = 0x0080u,
    // Buttons (the low four bits are the kind).
    BS_PUSHBUTTON = 0x0000u,
    BS_DEFPUSHBUTTON = 0x0001u,
    BS_AUTOCHECKBOX = 0x0003u,
    BS_GROUPBOX = 0x0007u,
    BS_OWNERDRAW = 0x000Bu,
    BS_TYPEMASK = 0x000Fu,
    // Static texts.
    SS_LEFT = 0x0000u,
    SS_CENTER = 0x0001u,
    // Scroll bars.
    SBS_HORZ = 0x0000u,
    // Combo boxes.
    CBS_DROPDOWNLIST = 0x0003u,
    CBS_SORT = 0x0100u,
    // Edits.
    ES_LEFT = 0x0000u,
    ES_AUTOHSCROLL = 0x0080u,
    ES_NUMBER = 0x2000u,  // digits only: any other character typed is refused
};

// Class styles.
enum : uint32_t { CS_VREDRAW = 0x0001u, CS_HREDRAW = 0x0002u };

// ---- Controls: messages and notifications ---------------------------------------------------------
enum : unsigned {
    BN_CLICKED = 0,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    CBN_SELCHANGE = 1,
    CBN_DROPDOWN = 7,  // the list is about to open
    CBN_SELENDOK = 9,  // the open list closed on a chosen item
};
enum : unsigned {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,
    EM_GETSEL = 0x00B0,  // wParam, lParam: uint32_t* for the start and the end (or 0); returns both
    EM_SETSEL = 0x00B1,
    EM_LIMITTEXT = 0x00C5,
    SBM_SETPOS = 0x00E0,
    SBM_GETPOS = 0x00E1,
    SBM_SETRANGE = 0x00E2,
    SBM_GETRANGE = 0x00E3,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_GETLBTEXTLEN = 0x0149,
    CB_RESETCONTENT = 0x014B,
    CB_SETCURSEL = 0x014E,
    CB_SHOWDROPDOWN = 0x014F,
    CB_FINDSTRINGEXACT = 0x0158,
    CB_ADDSTRING = 0x0143,
    CB_GETDROPPEDSTATE = 0x0157,
    DM_GETDEFID = 0x0400,
    DM_SETDEFID = 0x0401,
};
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1 };
enum : int { CB_ERR = -1 };
// Scroll codes of WM_HSCROLL (low word of wParam; the high word carries the thumb position).
enum : unsigned {
    SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2, SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_LEFT = 6, SB_RIGHT = 7, SB_ENDSCROLL = 8,
};
enum : int { SB_CTL = 2 };

// WM_DRAWITEM data (lParam points to it).
enum : unsigned { ODT_BUTTON = 4 };
enum : unsigned { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : unsigned { ODS_SELECTED = 1, ODS_DISABLED = 4, ODS_FOCUS = 0x10 };
struct DeviceContext;
using HDC = DeviceContext*;
struct DRAWITEMSTRUCT {
    unsigned CtlType = ODT_BUTTON;
    unsigned CtlID = 0;
    unsigned itemID = 0;
    unsigned itemAction = 0;
    unsigned itemState = 0;
    WindowHandle hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    uintptr_t itemData = 0;
};

// ---- Window classes and windows ------------------------------------------------------------------
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HBITMAP = GdiObject*;

struct WNDCLASS {
    uint32_t style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    ModuleInstance hInstance = nullptr;
    CursorHandle hCursor = nullptr;   // shown while the mouse is over the window; null: left alone
    HBRUSH hbrBackground = nullptr;   // erases the background; null: not erased
    const char* lpszClassName = nullptr;
};
// False when the name is empty, has no procedure, or is already registered by the same module.
bool RegisterClass(const WNDCLASS& windowClass);
// False when the class is not registered by that module or windows of it still exist.
bool UnregisterClass(const char* className, ModuleInstance module);

WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* text, uint32_t style, int x, int y,
                            int width, int height, WindowHandle parent, int id, ModuleInstance module, void* param);
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
LRESULT SendMessage(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
WindowHandle GetParent(WindowHandle window);
int GetDlgCtrlID(WindowHandle window);
uint32_t GetWindowStyle(WindowHandle window);
std::string GetClassName(WindowHandle window);

bool GetClientRect(WindowHandle window, RECT* rect);
bool GetWindowRect(WindowHandle window, RECT* rect);  // screen coordinates
bool ClientToScreen(WindowHandle window, POINT* point);
bool ScreenToClient(WindowHandle window, POINT* point);
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
enum : unsigned { SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008 };
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height, unsigned flags);
enum : int { SW_HIDE = 0, SW_SHOW = 5 };
bool ShowWindow(WindowHandle window, int command);
bool IsWindowVisible(WindowHandle window);
bool EnableWindow(WindowHandle window, bool enable);  // returns true when it was disabled before
bool IsWindowEnabled(WindowHandle window);
bool SetWindowText(WindowHandle window, const char* text);
int GetWindowText(WindowHandle window, char* buffer, int size);
int GetWindowTextLength(WindowHandle window);

WindowHandle SetFocus(WindowHandle window);  // returns the window that had the focus
WindowHandle GetFocus();
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

bool InvalidateRect(WindowHandle window, const RECT* rect, bool erase);  // null rect: whole client area
bool ValidateRect(WindowHandle window, const RECT* rect);
bool GetUpdateRect(WindowHandle window, RECT* rect, bool erase);
// Paints now whatever of the window and its children is invalid.
bool UpdateWindow(WindowHandle window);

enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYCAPTION = 4, SM_CXBORDER = 5 };
int GetSystemMetrics(int index);

// ---- Painting and device contexts -----------------------------------------------------------------
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool fErase = false;
    RECT rcPaint;
};
HDC BeginPaint(WindowHandle window, PAINTSTRUCT* paint);
bool EndPaint(WindowHandle window, const PAINTSTRUCT* paint);
HDC GetDC(WindowHandle window);
int ReleaseDC(WindowHandle window, HDC dc);
HDC CreateCompatibleDC(HDC dc);  // a memory context; null dc is fine
bool DeleteDC(HDC dc);
int SaveDC(HDC dc);              // returns the saved level (1, 2, ...), 0 on failure
bool RestoreDC(HDC dc, int level);  // level -1: the last saved state
enum : int { NULLREGION = 1, SIMPLEREGION = 2, ERROR_REGION = 0 };
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);

// Pens, brushes and stock objects.
enum : int { PS_SOLID = 0, PS_NULL = 5, PS_INSIDEFRAME = 6 };
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
enum : int {
    WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
    HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
};
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // returns the previous object of the same kind
bool DeleteObject(HGDIOBJ object);             // stock objects are never deleted

// Binary raster operations for pens (SetROP2) and ternary ones for BitBlt.
enum : int { R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_COPYPEN = 13, R2_WHITE = 16 };
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
enum : uint32_t {
    SRCCOPY = 0x00CC0020u, SRCPAINT = 0x00EE0086u, SRCAND = 0x008800C6u, SRCINVERT = 0x00660046u,
    DSTINVERT = 0x00550009u, BLACKNESS = 0x00000042u, WHITENESS = 0x00FF0062u,
};

bool Rectangle(HDC dc, int left, int top, int right, int bottom);  // outline with the pen, inside with the brush
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
bool DrawFocusRect(HDC dc, const RECT* rect);  // the dotted focus frame (inverts; twice takes it off)
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the context's surface or clip
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Text (DejaVu Sans, the layer's stand-in for "Helv" 8 point).
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
bool TextOut(HDC dc, int x, int y, const char* text, int length);  // x, y: top-left of the text cell
int GetTextWidth(std::string_view text);
int GetTextHeight();
enum : unsigned {
    DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_SINGLELINE = 0x20, DT_WORDBREAK = 0x10, DT_CALCRECT = 0x400,
};
// Draws text in a rectangle; '&' marks the next character as a mnemonic (underlined), "&&" is one '&'.
// Returns the height of the text. DT_CALCRECT draws nothing: it sets the rectangle's right and bottom
// to those of the text as it would be drawn (the widest line, the lines' height).
int DrawText(HDC dc, const char* text, int length, RECT* rect, unsigned format);

// Bitmaps.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A "BITMAP" resource of the module (a device-independent bitmap file, 8 or 24 bits); null if missing.
HBITMAP LoadBitmap(ModuleInstance module, resblob::ResName name);
bool GetBitmapSize(HBITMAP bitmap, int* width, int* height);
bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, uint32_t rop);

enum : unsigned { SW_SCROLLCHILDREN = 0x0001, SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004 };
// Moves the pixels of the client area (within scroll, clipped to clip; null: the whole client area)
// by dx, dy. With SW_INVALIDATE the uncovered part is invalidated; with SW_SCROLLCHILDREN children move.
int ScrollWindowEx(WindowHandle window, int dx, int dy, const RECT* scroll, const RECT* clip, void* updateRegion,
                   RECT* update, unsigned flags);

// Device-independent bitmaps and the DrawDib drawing subset.
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: bottom-up rows
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
enum : uint32_t { BI_RGB = 0 };
struct DrawDibState;
using HDRAWDIB = DrawDibState*;
HDRAWDIB DrawDibOpen();
bool DrawDibClose(HDRAWDIB drawDib);
// Draws the source part of a 24-bit bottom-up DIB (rows padded to 4 bytes) stretched to the
// destination rectangle, through the context's clipping. dxDst/dyDst of -1 mean the source size.
bool DrawDibDraw(HDRAWDIB drawDib, HDC dc, int xDst, int yDst, int dxDst, int dyDst, const BITMAPINFOHEADER* header,
                 const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc, unsigned flags);
// Realizes the drawing palette: the layer draws in true colour, so no colours ever change (0).
unsigned DrawDibRealize(HDRAWDIB drawDib, HDC dc, bool background);

// ---- Dialogs ---------------------------------------------------------------------------------------
// Runs dialog `templateName` (a "DIALOG" resource of the module, platform/dlgtemplate.h) modally.
// Returns the EndDialog code, or -1 when the template is missing or the dialog cannot be created.
INT_PTR DialogBoxParam(ModuleInstance module, resblob::ResName templateName, WindowHandle owner, DLGPROC procedure,
                       LPARAM initParam);
// Same from template bytes in memory.
INT_PTR DialogBoxIndirectParam(ModuleInstance module, const uint8_t* templateData, size_t size, WindowHandle owner,
                               DLGPROC procedure, LPARAM initParam);
bool EndDialog(WindowHandle dialog, INT_PTR result);
// Stopping from outside, as a host's Ctrl-C does (RequestStop, platform/stop.h): every modal loop
// ends its dialog as Cancel (WM_COMMAND IDCANCEL, then EndDialog(IDCANCEL) if the dialog did not end;
// a message box with its cautious answer), the innermost first, and dialogs opened later end at
// once, until ClearStopRequest. A lost X display (DisplayLost) ends them the same way.
WindowHandle GetDlgItem(WindowHandle dialog, int id);
LRESULT SendDlgItemMessage(WindowHandle dialog, int id, unsigned message, WPARAM wParam, LPARAM lParam);
bool SetDlgItemText(WindowHandle dialog, int id, const char* text);
int GetDlgItemText(WindowHandle dialog, int id, char* buffer, int size);
bool SetDlgItemInt(WindowHandle dialog, int id, int value, bool isSigned);
bool CheckDlgButton(WindowHandle dialog, int id, int check);
int IsDlgButtonChecked(WindowHandle dialog, int id);
bool MapDialogRect(WindowHandle dialog, RECT* rect);  // dialog units to pixels
bool IsDialog(WindowHandle window);
// Scroll bar controls (bar must be SB_CTL).
int SetScrollPos(WindowHandle window, int bar, int position, bool redraw);
int GetScrollPos(WindowHandle window, int bar);
bool SetScrollRange(WindowHandle window, int bar, int minimum, int maximum, bool redraw);
bool GetScrollRange(WindowHandle window, int bar, int* minimum, int* maximum);

// ---- Colour chooser ---------------------------------------------------------------------------------
using LPCCHOOKPROC = uintptr_t (*)(WindowHandle, unsigned, WPARAM, LPARAM);
enum : uint32_t { CC_RGBINIT = 0x0001, CC_FULLOPEN = 0x0002, CC_ENABLEHOOK = 0x0010 };
struct CHOOSECOLOR {
    uint32_t lStructSize = sizeof(CHOOSECOLOR);
    WindowHandle hwndOwner = nullptr;
    ModuleInstance hInstance = nullptr;
    COLORREF rgbResult = 0;
    COLORREF* lpCustColors = nullptr;  // 16 colours, read and updated
    uint32_t Flags = 0;
    LPARAM lCustData = 0;
    LPCCHOOKPROC lpfnHook = nullptr;   // called with the chooser's messages first (WM_INITDIALOG, ...)
};
// True when the user pressed OK (rgbResult holds the colour).
bool ChooseColor(CHOOSECOLOR* choose);

// ---- File-open dialog --------------------------------------------------------------------------------
enum : uint32_t { OFN_HIDEREADONLY = 0x0004, OFN_PATHMUSTEXIST = 0x0800, OFN_FILEMUSTEXIST = 0x1000 };
struct OPENFILENAME {
    uint32_t lStructSize = sizeof(OPENFILENAME);
    WindowHandle hwndOwner = nullptr;
    ModuleInstance hInstance = nullptr;
    const char* lpstrFilter = nullptr;  // pairs of NUL-terminated texts, ended by an empty one
    char* lpstrCustomFilter = nullptr;
    uint32_t nMaxCustFilter = 0;
    uint32_t nFilterIndex = 0;
    char* lpstrFile = nullptr;          // in: initial name; out: full path
    uint32_t nMaxFile = 0;
    char* lpstrFileTitle = nullptr;
    uint32_t nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    uint32_t Flags = 0;
};
bool GetOpenFileName(OPENFILENAME* open);
// Why the last colour chooser or file-open dialog returned false: 0 after a cancel.
uint32_t CommDlgExtendedError();
enum : uint32_t {
    CDERR_DIALOGFAILURE = 0xFFFF, CDERR_STRUCTSIZE = 0x0001, CDERR_INITIALIZATION = 0x0002,
    CDERR_LOADRESFAILURE = 0x0006, CDERR_MEMALLOCFAILURE = 0x0009,
    FNERR_SUBCLASSFAILURE = 0x3001, FNERR_INVALIDFILENAME = 0x3002, FNERR_BUFFERTOOSMALL = 0x3003,
};

// ---- Help ----------------------------------------------------------------------------------------------
// HELP_CONTEXT opens the help file (a text file of sections "[N] Title", platform/help.cpp) at
// context `data` in a help window beside `owner` (or the modal dialog), which takes the keyboard
// until it closes (Escape, Enter, Space or Close) or a click gives it to another dialog; HELP_QUIT
// closes the window of that file. False when the file cannot be read.
enum : unsigned { HELP_CONTEXT = 0x0001, HELP_QUIT = 0x0002 };
bool WinHelp(WindowHandle owner, const char* helpFile, unsigned command, uintptr_t data);

// Lower-cases a text in place (the letters of Windows-1252, platform/charset.h); returns it.
char* CharLower(char* text);

// ---- Display backends --------------------------------------------------------------------------------
enum class DisplayBackend { Headless, X11 };
// X11 needs a display (DISPLAY or `display`); false when none can be opened (the layer stays headless).
bool SelectDisplayBackend(DisplayBackend backend, const char* display = nullptr);
DisplayBackend CurrentDisplayBackend();
// True once the X display went away (its server ended, a remote session closed): from then on
// nothing is shown, and every dialog ends as Cancel, as after RequestStop. It matters only while a
// dialog is open: an effect applied before the loss runs to its end.
bool DisplayLost();
// Saves a window (with its frame) as a PNG file, after painting what is pending. With the X11 backend
// the picture is read back from the X server. The file is written as every output is
// (platform/replace_file.h), to the target CheckWritable found. False when it cannot be, with the
// reason in `error` and how far it went in `done` when given.
bool SaveWindowPng(WindowHandle window, const FileTarget& target, std::string* error = nullptr, Committed* done = nullptr);
// Top-level window that has the user's attention: the innermost modal dialog, or null.
WindowHandle GetModalWindow();
