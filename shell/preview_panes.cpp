// The three preview panes of dialog 400 and the drawing of the preview images through DrawDib:
// the proxy pane shows the whole captured area with the pan frame, the Before and After panes the
// crop 1:1.
#include <algorithm>

#include "shell/parameters_dialog.h"
#include "shell/runtime.h"

// Handles recorded at each pane's first paint; the Before and proxy panes use them to ask each
// other for repaints and the frame.
WindowHandle ProxyPane = nullptr, BeforePane = nullptr, AfterPane = nullptr;
HDRAWDIB DrawDibContext = nullptr;
CursorHandle SizeCursor = nullptr;

namespace {

// Proxy tile side in pixels, the fixed resolution written into the DIB header, and the pen width
// of the pan frame.
constexpr int32_t kTileSide = 128;
constexpr int32_t kPixelsPerMetre = 10000;
constexpr int32_t kFrameWidth = 3;

bool PointInRect(const PreviewRect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

PreviewRect ClientRect(WindowHandle window) {
    RECT r;
    GetClientRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

PreviewPoint MousePoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Draws the two strings of a pane without a preview, straight onto the pane's grey.
void DrawNoPreviewText(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    char text[256];
    // Strings 309 and 310 of the shell's table, drawn at 10,10 and 10,30.
    int length = LoadShellString(309, text, sizeof(text));
    TextOut(dc, 10, 10, text, length);
    length = LoadShellString(310, text, sizeof(text));
    TextOut(dc, 10, 30, text, length);
}

// Copies `rows` image rows into a bottom-up buffer from buffer row `firstBufferRow` on, last image
// row first, and turns them into BGR.
void CopyRowsBottomUp(uint8_t* buffer, int32_t stride, int32_t firstBufferRow, uint8_t* const* imageRows,
                      int32_t lastImageRow, int32_t rows, size_t byteOffset, int32_t pixels, int32_t planes) {
    for (int32_t i = 0; i < rows; ++i) {
        // Buffer row firstBufferRow+i takes image row lastImageRow-i, so the last image row lands
        // lowest, the order of a bottom-up DIB. Each row is then turned to BGR in place; for one
        // plane the buffer row must have room for three bytes per pixel.
        uint8_t* target = buffer + static_cast<size_t>(firstBufferRow + i) * stride;
        std::copy_n(imageRows[lastImageRow - i] + byteOffset, static_cast<size_t>(pixels) * planes, target);
        RowToBgr(target, pixels, planes);
    }
}

}  // namespace

int16_t OpenPreviewDrawing() {
    // Cleared first, so a failed open leaves no earlier context behind.
    DrawDibContext = nullptr;
    DrawDibContext = DrawDibOpen();
    return DrawDibContext == nullptr ? ShellOutOfMemory : ShellOk;
}

void ClosePreviewDrawing() {
    if (DrawDibContext == nullptr) return;
    DrawDibClose(DrawDibContext);
    DrawDibContext = nullptr;
}

unsigned RealizeDibPalette(HDC dc) { return DrawDibRealize(DrawDibContext, dc, false); }

void DrawDibClipped(HDRAWDIB drawDib, HDC dc, int x, int y, int dx, int dy, const BITMAPINFOHEADER* header,
                    const void* bits, int sourceX, int sourceY, int sourceDx, int sourceDy, unsigned flags) {
    if (dx % 4 == 0) {
        DrawDibDraw(drawDib, dc, x, y, dx, dy, header, bits, sourceX, sourceY, sourceDx, sourceDy, flags);
        return;
    }
    // Widths that are not a multiple of 4 are drawn larger and clipped back to the destination.
    const int r = dx % 4;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, x, y, x + dx, y + dy);
    // Worked: dx 101 gives r 1, so it is drawn 104 wide and dy+3 high, then clipped back to 101 by
    // dy; the saved DC state drops the clip afterwards.
    DrawDibDraw(drawDib, dc, x, y, dx - r + 4, dy - r + 4, header, bits, sourceX, sourceY, sourceDx, sourceDy, flags);
    RestoreDC(dc, saved);
}

void DrawPanFrame(HDC dc) {
    const PreviewRect frame = GrownPanFrame(PanFrame);
    // R2_NOT inverts what lies beneath, so drawing the same frame twice restores the pane; the
    // mouse handler erases the old frame this way.
    HPEN pen = CreatePen(PS_INSIDEFRAME, kFrameWidth, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    const int oldRop = SetROP2(dc, R2_NOT);
    Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    SetROP2(dc, oldRop);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void DrawPreviewImage(HDC dc, const PreviewRect& source, const PreviewRect& destination, int mode) {
    const int32_t planes = ParamBlock->PlaneCount;
    // Source converted to offsets within the captured image, whose rows start at PreviewArea.
    const PreviewRect s{source.left - PreviewArea.left, source.top - PreviewArea.top, source.right - PreviewArea.left,
                        source.bottom - PreviewArea.top};
    const int32_t width = destination.Width();
    const int32_t height = destination.Height();
    // The Before pane repaints during drags, so only the other modes show the wait cursor.
    if (mode != kDrawBefore) SetCursorShape(WaitCursor);
    BITMAPINFOHEADER header;
    // Before and After buffers are as wide as the destination rounded up to a multiple of 4
    // pixels, which makes each 24-bit row a multiple of 4 bytes. Worked: width 101 gives 104
    // pixels and a stride of 312 bytes. The proxy uses one 128x128 tile buffer.
    header.biWidth = mode == kDrawProxy ? kTileSide : (width + 3) / 4 * 4;
    header.biHeight = mode == kDrawProxy ? kTileSide : height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biXPelsPerMeter = header.biYPelsPerMeter = kPixelsPerMetre;
    const int32_t stride = 3 * header.biWidth;
    auto* buffer = static_cast<uint8_t*>(AllocBuffer(static_cast<uint64_t>(stride) * header.biHeight));
    if (buffer != nullptr && width > 0 && height > 0) {
        if (mode == kDrawAfter) {
            // The After image starts at the crop's top-left, so its rows are taken from 0 with no
            // byte offset.
            CopyRowsBottomUp(buffer, stride, 0, AfterRows, height - 1, height, 0, width, planes);
            DrawDibClipped(DrawDibContext, dc, destination.left, destination.top, width, height, &header, buffer, 0, 0,
                           width, height, 0);
        } else if (mode == kDrawBefore) {
            CopyRowsBottomUp(buffer, stride, 0, BeforeRows, s.bottom - 1, height, static_cast<size_t>(s.left) * planes,
                             width, planes);
            DrawDibClipped(DrawDibContext, dc, destination.left, destination.top, width, height, &header, buffer, 0, 0,
                           width, height, 0);
        } else {
            // f is the source-to-destination ratio, at least 1, so the proxy is shrunk but never
            // enlarged.
            float f = std::max(static_cast<float>(s.Width()) / static_cast<float>(width),
                               static_cast<float>(s.Height()) / static_cast<float>(height));
            if (f < 1.0f) f = 1.0f;
            for (int32_t y0 = s.top; y0 < s.bottom; y0 += kTileSide) {
                const int32_t h = std::min(kTileSide, s.bottom - y0);
                for (int32_t x0 = s.left; x0 < s.right; x0 += kTileSide) {
                    const int32_t w = std::min(kTileSide, s.right - x0);
                    // A tile of h rows fills the buffer's last h rows.
                    CopyRowsBottomUp(buffer, stride, kTileSide - h, BeforeRows, y0 + h - 1, h,
                                     static_cast<size_t>(x0) * planes, w, planes);
                    // Each tile's place and size are scaled by f, with one extra pixel so rounding
                    // leaves no gaps. Worked: f 5, tile 128 pixels from the left: x offset 26,
                    // width 128/5 = 25 plus 1 = 26.
                    const int x = destination.left + static_cast<int>(static_cast<float>(x0 - s.left) / f + 0.5f);
                    const int y = destination.top + static_cast<int>(static_cast<float>(y0 - s.top) / f + 0.5f);
                    DrawDibClipped(DrawDibContext, dc, x, y, static_cast<int>(static_cast<float>(w) / f) + 1,
                                   static_cast<int>(static_cast<float>(h) / f) + 1, &header, buffer, 0, 0, w, h, 0);
                }
            }
        }
    }
    FreeBuffer(buffer);
    if (mode != kDrawBefore) SetCursorShape(ArrowCursor);
}

LRESULT ProxyPictWndProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            if (PreviewAvailable) {
                // The first paint records the pane and fits the area into its client, which may
                // turn panning off.
                if (ProxyFirstPaint) {
                    ProxyPane = window;
                    SetupProxyGeometry(ClientRect(window));
                }
                DrawPreviewImage(dc, PreviewArea, ProxyImageRect, kDrawProxy);
                // At the first paint the Before pane has not placed the crop yet; it asks for the
                // frame itself.
                if (!ProxyFirstPaint && PanEnabled) DrawPanFrame(dc);
                ProxyFirstPaint = false;
            } else {
                DrawNoPreviewText(dc);
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!PanEnabled) return 0;
            const PreviewPoint point = MousePoint(lParam);
            if (Dragging) {
                HDC dc = GetDC(window);
                DrawPanFrame(dc);  // erase it at the old place
                MoveCropToProxyPoint(point);
                DrawPanFrame(dc);
                ReleaseDC(window, dc);
                // The Before pane repaints from the new crop without erasing its background.
                if (BeforePane != nullptr) InvalidateRect(BeforePane, nullptr, false);
            } else {
                // The proxy class has no cursor of its own, so the cursor is set on each move,
                // over the frame or not.
                SetCursorShape(PointInRect(PanFrame, point.x, point.y) ? SizeCursor : ArrowCursor);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const PreviewPoint point = MousePoint(lParam);
            if (PanEnabled && PointInRect(PanFrame, point.x, point.y)) {
                SetCursorShape(SizeCursor);
                Dragging = true;
                // Capture keeps the drag's mouse messages coming when the pointer leaves the pane.
                SetCapture(window);
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (PanEnabled && Dragging) {
                // A finished drag also enables the Preview button of dialog 400.
                Dragging = false;
                ReleaseCapture();
                if (BeforePane != nullptr) InvalidateRect(BeforePane, nullptr, false);
                EnableDialogButton(kIdPreview, true);
            }
            return 0;
        // Sent by the Before pane once it has placed the crop, so the frame is drawn for the first
        // time.
        case WM_USER:
            if (PanEnabled) {
                HDC dc = GetDC(window);
                DrawPanFrame(dc);
                ReleaseDC(window, dc);
            }
            return 0;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT BeforePictWndProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (PreviewAvailable) {
        if (BeforeFirstPaint) {
            BeforePane = window;
            BeforeFirstPaint = false;
            // Geometry is set once; with panning on the proxy pane is told to draw the frame it
            // skipped at its own first paint.
            if (SetupBeforeGeometry(ClientRect(window)) && ProxyPane != nullptr) SendMessage(ProxyPane, WM_USER, 0, 0);
        }
        DrawPreviewImage(dc, BeforeCrop, BeforePaneRect, kDrawBefore);
    }
    EndPaint(window, &paint);
    return 0;
}

LRESULT AfterPictWndProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        // Asks for a repaint with erase, only once an After image is valid.
        if (PreviewAvailable && AfterValid) InvalidateRect(window, nullptr, true);
        return 0;
    }
    if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (PreviewAvailable && AfterFirstPaint) {
        AfterPane = window;
        AfterFirstPaint = false;
        const PreviewRect client = ClientRect(window);
        // Limited like the Before pane; the After image is allocated once, at this size.
        AfterPaneRect = LimitPaneToArea(client);
        if (AreaTooSmallToPan(client)) PanEnabled = false;
        if (AllocAfterImage() != 0) {
            // The preview is off for the rest of the dialog. Nothing draws from the images any more,
            // so they are freed now: the shell frees them after the dialog only while a preview
            // is available.
            PreviewAvailable = false;
            FreePreviewImages();
        }
    }
    // Until AfterValid is set the pane shows only its grey background.
    if (PreviewAvailable && AfterValid) DrawPreviewImage(dc, BeforeCrop, AfterPaneRect, kDrawAfter);
    EndPaint(window, &paint);
    return 0;
}

namespace {

int32_t RegisterPaneClass(const char* name, WNDPROC procedure, CursorHandle cursor) {
    WNDCLASS windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ModuleHandle;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = name;
    // Each class gets the grey stock brush as background, which DrawNoPreviewText writes on; 8 is
    // returned when registration fails.
    return RegisterClass(windowClass) ? 0 : 8;
}

}  // namespace

// No class cursor: the proxy pane sets its cursor itself on each mouse move.
int32_t RegisterProxyPictClass() { return RegisterPaneClass("ProxyPict", ProxyPictWndProc, nullptr); }
int32_t RegisterBeforePictClass() {
    return RegisterPaneClass("BeforePict", BeforePictWndProc, LoadSystemCursor(SystemCursor::Arrow));
}
int32_t RegisterAfterPictClass() {
    return RegisterPaneClass("AfterPict", AfterPictWndProc, LoadSystemCursor(SystemCursor::Arrow));
}
void UnregisterProxyPictClass() { UnregisterClass("ProxyPict", ModuleHandle); }
void UnregisterBeforePictClass() { UnregisterClass("BeforePict", ModuleHandle); }
void UnregisterAfterPictClass() { UnregisterClass("AfterPict", ModuleHandle); }
