// The preview of the settings dialog: the captured area, the Before and After images, the render
// that runs the effect's hooks over the crop, and the geometry of the three preview panes.
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "shell/host_records.h"

// Rectangles of the dialog and preview code: left, top, right, bottom; right and bottom exclusive.
struct PreviewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const PreviewRect&) const = default;
};

struct PreviewPoint {
    int32_t x;
    int32_t y;
    bool operator==(const PreviewPoint&) const = default;
};

// ---- Area, capture and render -----------------------------------------------------------------
extern PreviewRect PreviewArea;  // image coordinates; empty when there is none
extern PreviewRect BeforeCrop;   // image coordinates: the part shown in the Before and After panes
extern MemHandle BeforeImage, AfterImage;
extern uint8_t* BeforeImageData;
extern uint8_t* AfterImageData;
extern MemHandle BeforeRowTable, AfterRowTable;
extern uint8_t** BeforeRows;  // row addresses of the locked Before image
extern uint8_t** AfterRows;

// Rows the render offers the effect at once in OutData.
inline constexpr int32_t kRenderOutRows = 50;

void ClearPreviewImages();
// Makes the After image (the size of AfterPaneRect) and its row table. 0, or -108.
int16_t AllocAfterImage();
void FreePreviewImages();
void RenderPreview();
void ClipToFilterRect(PreviewRect* rect);
bool IsEmptyRect16(const Rect16& rect);

// ---- Pane geometry ------------------------------------------------------------------------------
extern PreviewRect ProxyImageRect;  // proxy pane: where the whole area is drawn
extern PreviewRect BeforePaneRect;  // Before pane client, limited to the area's size
extern PreviewRect AfterPaneRect;   // After pane client, limited the same way
extern PreviewRect PanFrame;        // proxy pane: BeforeCrop mapped into ProxyImageRect
extern PreviewRect DragLimit;       // proxy pane: range of the frame's centre while dragging
extern bool PanEnabled;
extern bool Dragging;
extern bool ProxyFirstPaint, BeforeFirstPaint, AfterFirstPaint;
extern bool AfterValid;

// Frames smaller than this on their smaller side are drawn grown to it.
inline constexpr int32_t kMinFrameSide = 15;
// A proxy image smaller than this in either direction cannot be panned.
inline constexpr int32_t kMinPanSide = 19;

void FitPreviewInPane(const PreviewRect& area, const PreviewRect& client, PreviewRect* out);
void MapPointBetweenRects(PreviewPoint* point, const PreviewRect& from, const PreviewRect& to);
void MapRectBetweenRects(PreviewRect* rect, const PreviewRect& from, const PreviewRect& to);
void ClampPointToRect(PreviewPoint* point, const PreviewRect& rect);
// The frame as drawn: grown on every side when its smaller side is under kMinFrameSide.
PreviewRect GrownPanFrame(const PreviewRect& frame);
void RowToBgr(uint8_t* row, int32_t count, int32_t bytesPerPixel);

// The state of a new dialog run: first-paint flags set, no drag, no After image shown.
void ResetPaneState();
// Proxy pane, first paint: ProxyImageRect from the pane's client rectangle; panning off when small.
void SetupProxyGeometry(const PreviewRect& client);
// A pane's client rectangle limited to the area's size (top-left kept).
PreviewRect LimitPaneToArea(const PreviewRect& client);
// True when the area is less than the client plus 4 pixels in either direction (no panning).
bool AreaTooSmallToPan(const PreviewRect& client);
// Before pane, first paint: BeforePaneRect, BeforeCrop, and with panning PanFrame and DragLimit.
// Returns true when the proxy pane should draw the frame.
bool SetupBeforeGeometry(const PreviewRect& client);
// Centres the crop on a proxy-pane point while dragging (clamped into DragLimit), and its frame.
void MoveCropToProxyPoint(PreviewPoint point);
// The crop of BeforePaneRect's size centred on an image point.
PreviewRect CropCentredAt(PreviewPoint centre);
