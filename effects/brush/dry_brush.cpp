// Dry Brush: repaints the image in flat dabs of light and dark with the painter stage.
//
// Brush Size sets the median window E = Brush Size + 5 of the grey image, Brush Detail the rank
// window F = 15 - Brush Detail of the image, Texture how far toward the extremes the light and dark
// ranks lie. One pass, one output row per input row, max(E / 2, F / 2) rows late.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"
#include "toolkit/painter.h"
#include "toolkit/presets.h"
#include "toolkit/rowops.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 2},  // 202 "Brush Size"
    .Slider2Range = {0, 10, 8},  // 203 "Brush Detail"
    .Slider3Range = {1, 3, 1},   // 204 "Texture"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 6,
};

constexpr int32_t kWorkRows = 7;
// Work rows: the input, the painter's median, light, dark (and result) and mean (and mask) rows,
// the grey copy of an RGB input; the seventh is allocated with them and carries nothing.
enum WorkRow { kInputRow = 0, kMedianRow = 1, kLightRow = 2, kDarkRow = 3, kMeanRow = 4, kGreyRow = 5 };

PainterStage g_painter;
uint8_t* g_work[kWorkRows] = {};
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

// The painter's buffers in the order they are allocated and freed.
constexpr PainterBuffer kPainterBuffers[] = {
    PainterBuffer::MedianWindow, PainterBuffer::LightWindow, PainterBuffer::DarkWindow, PainterBuffer::MeanWindow,
    PainterBuffer::MedianDelay,  PainterBuffer::LightDelay,  PainterBuffer::DarkDelay,  PainterBuffer::MeanDelay,
};

void DryBrushDeriveParameters(int16_t brushSize, int16_t brushDetail, int16_t texture) {
    SetPainterWindows(g_painter, brushSize + 5, 15 - brushDetail, texture);
}

void DryBrushInit() { DefaultEffectInit(); }

void DryBrushPrepare() {
    ClearRows(g_work);
    ClearPainterStage(g_painter);
    PrepareFrame(g_planes, g_width, g_height, 1);
    DryBrushDeriveParameters(Slider1, Slider2, Slider3);
    g_painter.width = g_width;
    g_painter.bpp = g_planes;

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t E = static_cast<uint64_t>(g_painter.E), F = static_cast<uint64_t>(g_painter.F);
    const uint64_t dE = static_cast<uint64_t>(g_painter.dE), dF = static_cast<uint64_t>(g_painter.dF);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(2 * E * (W + E) + 2 * F * (P * W + F) + (2 * dF + 7) * P * W + 2 * dE * W);
}

void DryBrushFinish() {
    for (PainterBuffer buffer : kPainterBuffers) FreePainterBuffer(g_painter, buffer);
    FreeRowArray(kWorkRows, g_work);
}

void DryBrushStart() {
    bool failed = AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    for (PainterBuffer buffer : kPainterBuffers)
        if (!failed) failed = AllocPainterBuffer(g_painter, buffer) != 0;
    if (StartFailed(failed, DryBrushFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    StartPainterStage(g_painter, pb.FilterRect.top);
    FirstRowRects(pb);
}

void DryBrushContinue() {
    HostParamBlock& pb = *ParamBlock;
    const size_t rowBytes = RowBytes(g_width, g_planes);

    const int32_t input = TakeInputRow(pb, g_work[kInputRow], rowBytes);
    if (input == 1 && g_planes == 3) {
        std::memcpy(g_work[kGreyRow], g_work[kInputRow], rowBytes);
        RgbToGreyAverage(g_work[kGreyRow], g_width);
    }
    const uint8_t* grey = g_planes == 3 ? g_work[kGreyRow] : g_work[kInputRow];
    const int32_t output = PainterStageRow(g_painter, &pb.FilterRect, grey, g_work[kInputRow], input,
                                           g_work[kMedianRow], g_work[kLightRow], g_work[kDarkRow], g_work[kMeanRow]);
    if (output == 1) PutOutputRow(pb, g_work[kDarkRow], rowBytes);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{DryBrushInit, DryBrushPrepare, DryBrushStart, DryBrushContinue, DryBrushFinish,
                            &kDescriptor};
