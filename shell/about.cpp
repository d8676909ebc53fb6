// The About box (dialog 700) and the "BMP" picture controls shared with the settings dialog.
//
// A "BMP" window paints nothing itself: the dialog that owns it copies a bitmap over it with an AND
// operation. The small picture 442 of the settings dialog also turns the whole dialog's picture once
// around on a Shift- or Ctrl-click.
#include "shell/about.h"

#include "shell/runtime.h"

namespace {

// Controls of dialog 700.
constexpr int kAboutMark = 103;   // "TERVANE"
constexpr int kAboutImage = 104;  // "OV_IMAGE"
constexpr int kAboutLogo = 105;   // "OV_LOGO"
constexpr uint32_t kAboutDialog = 700;
// The picture of the settings dialog that reacts to clicks.
constexpr int kWrapPicture = 442;

// Sizes in pixels that WM_INITDIALOG gives the three pictures; the image and the logo share the
// banner width and are centred across the dialog.
constexpr int kMarkWidth = 36, kMarkHeight = 34;
constexpr int kBannerWidth = 488, kImageHeight = 98, kLogoHeight = 64;

// The white stock brush handed out for the dialog and its static controls, never deleted since it
// is a stock object; the three bitmaps live from WM_INITDIALOG until DeleteAboutBitmaps.
HBRUSH AboutBrush = nullptr;
HBITMAP AboutMark = nullptr;
HBITMAP AboutLogo = nullptr;
HBITMAP AboutImage = nullptr;

// The control's top-left corner in the dialog's client coordinates.
POINT ControlOrigin(WindowHandle dialog, WindowHandle control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    return p;
}

// Sets the control to the bitmap's size and keeps its top edge; with `centre` it is also centred
// across the client area, e.g. a client 520 wide and a width of 488 give x = 16.
void ResizePicture(WindowHandle dialog, int id, int width, int height, bool centre) {
    WindowHandle control = GetDlgItem(dialog, id);
    if (control == nullptr) return;
    POINT at = ControlOrigin(dialog, control);
    if (centre) {
        RECT client;
        GetClientRect(dialog, &client);
        at.x = (client.right - width) / 2;
    }
    MoveWindow(control, at.x, at.y, width, height, true);
}

void DeleteAboutBitmaps() {
    // Each pointer goes back to null, so a second call (RunAboutDialog after OK already freed
    // them) deletes nothing twice.
    for (HBITMAP* b : {&AboutMark, &AboutLogo, &AboutImage}) {
        if (*b != nullptr) DeleteObject(*b);
        *b = nullptr;
    }
}

}  // namespace

int32_t RegisterBmpClass(ModuleInstance module) {
    WNDCLASS windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DrawBMPProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = "BMP";
    return RegisterClass(windowClass) ? 0 : 1;
}

void UnregisterBmpClass(ModuleInstance module) { UnregisterClass("BMP", module); }

LRESULT DrawBMPProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Only validates the update region; the picture comes from the owning dialog's WM_PAINT.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            WindowHandle parent = GetParent(window);
            // Only picture 442 reacts: Shift turns the dialog's picture horizontally and Ctrl
            // vertically; with both held the horizontal turn runs first.
            if (GetDlgCtrlID(window) == kWrapPicture && parent != nullptr) {
                if (wParam & MK_SHIFT) WrapScrollDialog(parent, false);
                if (wParam & MK_CONTROL) WrapScrollDialog(parent, true);
            }
            return 0;
        }
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

void PaintBitmapInControl(WindowHandle dialog, HBITMAP bitmap, int id, uint32_t rop) {
    if (bitmap == nullptr) return;
    WindowHandle control = GetDlgItem(dialog, id);
    HDC dc = GetDC(control);
    if (dc == nullptr) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    RECT client;
    GetClientRect(control, &client);
    // Copies as much of the bitmap as fits the control's client area, from the bitmap's top-left
    // corner; with SRCAND white bitmap pixels leave the screen unchanged and darker ones darken
    // it.
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, rop);
    // The bitmap is selected out again before the memory context is deleted, so it can be painted
    // again on the next WM_PAINT.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(control, dc);
}

void WrapScrollDialog(WindowHandle window, bool vertical) {
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    HDC memory = CreateCompatibleDC(dc);
    // A one-pixel strip: a full-width row when vertical, else a full-height column.
    HBITMAP strip = CreateCompatibleBitmap(dc, vertical ? width : 1, vertical ? 1 : height);
    if (memory != nullptr && strip != nullptr) {
        HGDIOBJ previous = SelectObject(memory, strip);
        const int steps = vertical ? height : width;
        // Each step saves the first row (or column), scrolls the rest up (or left) by one pixel
        // and paints the saved line at the far edge; after `steps` steps the picture is back where
        // it began, e.g. rows A B C become B C A, then C A B, then A B C.
        for (int i = 0; i < steps; ++i) {
            if (vertical) {
                BitBlt(memory, 0, 0, width, 1, dc, 0, 0, SRCCOPY);
                ScrollWindowEx(window, 0, -1, nullptr, nullptr, nullptr, nullptr, 0);
                BitBlt(dc, 0, height - 1, width, 1, memory, 0, 0, SRCCOPY);
            } else {
                BitBlt(memory, 0, 0, 1, height, dc, 0, 0, SRCCOPY);
                ScrollWindowEx(window, -1, 0, nullptr, nullptr, nullptr, nullptr, 0);
                BitBlt(dc, width - 1, 0, 1, height, memory, 0, 0, SRCCOPY);
            }
        }
        SelectObject(memory, previous);
    }
    if (strip != nullptr) DeleteObject(strip);
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(window, dc);
}

INT_PTR AboutDialogProc(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            // A white background, over which the SRCAND copies show the bitmaps as they are, since
            // white AND a pixel gives that pixel.
            AboutBrush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            CenterDialog(dialog);
            ResizePicture(dialog, kAboutMark, kMarkWidth, kMarkHeight, false);
            ResizePicture(dialog, kAboutImage, kBannerWidth, kImageHeight, true);
            ResizePicture(dialog, kAboutLogo, kBannerWidth, kLogoHeight, true);
            AboutMark = LoadBitmap(ModuleHandle, "TERVANE");
            AboutLogo = LoadBitmap(ModuleHandle, "OV_LOGO");
            AboutImage = LoadBitmap(ModuleHandle, "OV_IMAGE");
            // True lets the system give the default control the focus.
            return true;
        case WM_PAINT:
            PaintBitmapInControl(dialog, AboutMark, kAboutMark, SRCAND);
            PaintBitmapInControl(dialog, AboutLogo, kAboutLogo, SRCAND);
            PaintBitmapInControl(dialog, AboutImage, kAboutImage, SRCAND);
            // False leaves the message to the default dialog handling.
            return false;
        case WM_COMMAND:
            // Only OK closes the box and frees its bitmaps; every other command is swallowed.
            if (LOWORD(wParam) == IDOK) {
                DeleteAboutBitmaps();
                EndDialog(dialog, 0);
            }
            return true;
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(AboutBrush);
        default: return false;
    }
}

int32_t RunAboutDialog(WindowHandle owner) {
    // The class exists only while the box runs and is removed again whatever the dialog returned.
    if (RegisterBmpClass(ModuleHandle) != 0) return 1;
    const INT_PTR result = DialogBoxParam(ModuleHandle, kAboutDialog, owner, AboutDialogProc, 0);
    // A box that never closed with OK (it failed to appear, or was abandoned) keeps its bitmaps.
    DeleteAboutBitmaps();
    UnregisterBmpClass(ModuleHandle);
    return static_cast<int32_t>(result);
}
