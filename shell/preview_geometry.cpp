// Geometry of the three preview panes: the scaled proxy image, the crop shown 1:1 in the Before and
// After panes, the pan frame that marks the crop in the proxy pane and the limits of dragging it.
#include <algorithm>
#include <cmath>

#include "shell/preview.h"
#include "shell/runtime.h"

// Pane coordinates, set at the panes' first paints; ResetPaneState prepares a new run.
PreviewRect ProxyImageRect = {};
PreviewRect BeforePaneRect = {};
PreviewRect AfterPaneRect = {};
PreviewRect PanFrame = {};
PreviewRect DragLimit = {};
bool PanEnabled = false;
bool Dragging = false;
bool ProxyFirstPaint = true, BeforeFirstPaint = true, AfterFirstPaint = true;
bool AfterValid = false;

namespace {

// The plus-4 rule: an area must exceed the pane by this much in both directions to be panned.
constexpr int32_t kPanMargin = 4;

// Keeps only the low 16 bits of the truncated value, as Rect16 coordinates do.
int32_t Trunc16(double value) { return static_cast<int16_t>(static_cast<int32_t>(value)); }

}  // namespace

// Scales by the larger ratio so the whole area fits. Worked: area 1000x500 in a 200x200 client
// gives ratios 5 and 2.5, so a 200x100 image. An area smaller than the client (factor below 1) is
// shown unscaled at the client's top-left.
void FitPreviewInPane(const PreviewRect& area, const PreviewRect& client, PreviewRect* out) {
    const float sW = static_cast<float>(area.Width()) / static_cast<float>(client.Width());
    const float sH = static_cast<float>(area.Height()) / static_cast<float>(client.Height());
    float factor = 0;
    if (sW > sH) {
        factor = sW;
        *out = {client.left, client.top, client.right,
                client.top + static_cast<int32_t>(static_cast<float>(area.Height()) / sW)};
    } else {
        factor = sH;
        *out = {client.left, client.top, client.left + static_cast<int32_t>(static_cast<float>(area.Width()) / sH),
                client.bottom};
    }
    if (factor < 1.0f) *out = {client.left, client.top, client.left + area.Width(), client.top + area.Height()};
}

// Scales the offset from from's corner and rounds to nearest. Worked: from width 1000, to width
// 200, offset 503: 0.2*503+0.5 = 101.1, so to.left+101. Sizes and offsets are cut to 16 bits
// first.
void MapPointBetweenRects(PreviewPoint* point, const PreviewRect& from, const PreviewRect& to) {
    const auto fromWidth = static_cast<int16_t>(from.Width());
    const auto fromHeight = static_cast<int16_t>(from.Height());
    const auto toWidth = static_cast<int16_t>(to.Width());
    const auto toHeight = static_cast<int16_t>(to.Height());
    const auto dx = static_cast<int16_t>(point->x - from.left);
    const auto dy = static_cast<int16_t>(point->y - from.top);
    // A rectangle without width or height maps everything onto the other's corner.
    const double x = fromWidth != 0 ? (static_cast<double>(toWidth) / fromWidth) * dx + 0.5 : 0.0;
    const double y = fromHeight != 0 ? toHeight * (static_cast<double>(dy) / fromHeight) + 0.5 : 0.0;
    point->x = to.left + Trunc16(x);
    point->y = to.top + Trunc16(y);
}

void MapRectBetweenRects(PreviewRect* rect, const PreviewRect& from, const PreviewRect& to) {
    PreviewPoint topLeft{rect->left, rect->top};
    PreviewPoint bottomRight{rect->right, rect->bottom};
    MapPointBetweenRects(&topLeft, from, to);
    MapPointBetweenRects(&bottomRight, from, to);
    *rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void ClampPointToRect(PreviewPoint* point, const PreviewRect& rect) {
    point->x = std::min(std::max(point->x, rect.left), rect.right);
    point->y = std::min(std::max(point->y, rect.top), rect.bottom);
}

// Grows by half the shortfall on each side. Worked: a 10x30 frame grows by 2 to 14x34; a frame of
// 15 or more on its smaller side is returned unchanged.
PreviewRect GrownPanFrame(const PreviewRect& frame) {
    PreviewRect grown = frame;
    const auto m = static_cast<int16_t>(std::min(frame.Height(), frame.Width()));
    if (m < kMinFrameSide) {
        const int32_t by = (kMinFrameSide - m) / 2;
        grown = {frame.left - by, frame.top - by, frame.right + by, frame.bottom + by};
    }
    return grown;
}

// Three bytes per pixel: R and B are swapped in place. One byte: each grey is spread into three
// bytes, walking backwards so no grey is overwritten before it is read; the row must hold 3*count
// bytes. Other sizes are left alone.
void RowToBgr(uint8_t* row, int32_t count, int32_t bytesPerPixel) {
    if (bytesPerPixel == 3) {
        for (int32_t i = 0; i < count; ++i) std::swap(row[3 * i], row[3 * i + 2]);
    } else if (bytesPerPixel == 1) {
        for (int32_t i = count - 1; i >= 0; --i) {
            const uint8_t grey = row[i];
            row[3 * i] = row[3 * i + 1] = row[3 * i + 2] = grey;
        }
    }
}

void ResetPaneState() {
    ProxyFirstPaint = BeforeFirstPaint = AfterFirstPaint = true;
    Dragging = false;
    AfterValid = false;
    // Panning starts on only when a preview exists; the first paints may still turn it off.
    PanEnabled = PreviewAvailable;
}

void SetupProxyGeometry(const PreviewRect& client) {
    FitPreviewInPane(PreviewArea, client, &ProxyImageRect);
    // Worked: a proxy image 18 pixels high or wide turns panning off.
    if (ProxyImageRect.Height() < kMinPanSide || ProxyImageRect.Width() < kMinPanSide) PanEnabled = false;
}

PreviewRect LimitPaneToArea(const PreviewRect& client) {
    return {client.left, client.top, client.left + std::min(client.Width(), PreviewArea.Width()),
            client.top + std::min(client.Height(), PreviewArea.Height())};
}

bool AreaTooSmallToPan(const PreviewRect& client) {
    return PreviewArea.Height() < client.Height() + kPanMargin || PreviewArea.Width() < client.Width() + kPanMargin;
}

PreviewRect CropCentredAt(PreviewPoint centre) {
    // (left - right)/2 is minus half the width. Worked: pane width 201, centre x 500: left 400,
    // right 601.
    const int32_t left = centre.x + (BeforePaneRect.left - BeforePaneRect.right) / 2;
    const int32_t top = centre.y + (BeforePaneRect.top - BeforePaneRect.bottom) / 2;
    return {left, top, left + BeforePaneRect.Width(), top + BeforePaneRect.Height()};
}

bool SetupBeforeGeometry(const PreviewRect& client) {
    BeforePaneRect = LimitPaneToArea(client);
    // Without panning the crop is the area's top-left part, as large as the client allows.
    if (AreaTooSmallToPan(client)) {
        PanEnabled = false;
        BeforeCrop = {PreviewArea.left, PreviewArea.top, std::min(PreviewArea.left + client.Width(), PreviewArea.right),
                      std::min(PreviewArea.top + client.Height(), PreviewArea.bottom)};
        return false;
    }
    BeforeCrop = CropCentredAt({PreviewArea.left + PreviewArea.Width() / 2, PreviewArea.top + PreviewArea.Height() / 2});
    if (!PanEnabled) return false;
    PanFrame = BeforeCrop;
    MapRectBetweenRects(&PanFrame, PreviewArea, ProxyImageRect);
    const PreviewRect grown = GrownPanFrame(PanFrame);
    // DragLimit keeps the frame's centre half the grown frame plus one pixel inside
    // ProxyImageRect, so the drawn frame stays on the proxy image. Worked: grown 40x30 in a proxy
    // of 0..200 by 0..100: limit 21..179 by 16..84.
    const int32_t dx = static_cast<int16_t>(grown.Width()) / 2 + 1;
    const int32_t dy = static_cast<int16_t>(grown.Height()) / 2 + 1;
    DragLimit = {ProxyImageRect.left + dx, ProxyImageRect.top + dy, ProxyImageRect.right - dx,
                 ProxyImageRect.bottom - dy};
    return true;
}

void MoveCropToProxyPoint(PreviewPoint point) {
    // Clamped in proxy coordinates before mapping, so the crop's centre can only reach what
    // DragLimit allows.
    ClampPointToRect(&point, DragLimit);
    MapPointBetweenRects(&point, ProxyImageRect, PreviewArea);
    BeforeCrop = CropCentredAt(point);
    PanFrame = BeforeCrop;
    MapRectBetweenRects(&PanFrame, PreviewArea, ProxyImageRect);
}
