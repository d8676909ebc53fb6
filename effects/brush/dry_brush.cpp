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

constexpr EffectDescriptor kDescriptor{{0, 10, 2}, {0, 10, 8}, {1, 3, 1}, 3, 0, 6};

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
    PainterStage& p = g_painter;
    p.E = brushSize + 5;
    p.F = 15 - brushDetail;
    p.M = PainterMedianRank(p.E);
    p.L = PainterLightRank(p.F, texture);
    p.D = PainterDarkRank(p.F, texture);
    PainterBranchDelays(p.E, p.F, &p.dE, &p.dF);
}

void DryBrushInit() { DefaultEffectInit(); }

void DryBrushPrepare() {
    for (uint8_t*& row : g_work) row = nullptr;
    ClearPainterStage(g_painter);
    const HostParamBlock& pb = *ParamBlock;
    g_planes = pb.PlaneCount;
    g_width = pb.FilterRect.right - pb.FilterRect.left;
    g_height = pb.FilterRect.bottom - pb.FilterRect.top;
    BeginRowProgress(g_height, 1);
    LoadControls();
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
    if (failed) {
        DryBrushFinish();
        ShellResult = ShellOutOfMemory;
        return;
    }
    HostParamBlock& pb = *ParamBlock;
    StartPainterStage(g_painter, pb.FilterRect.top);
    FirstRowRects(pb);
}

void DryBrushContinue() {
    HostParamBlock& pb = *ParamBlock;
    const size_t rowBytes = static_cast<size_t>(g_width) * static_cast<size_t>(g_planes);

    int32_t input = 0;
    if (pb.InRect.top < pb.FilterRect.bottom) {
        std::memcpy(g_work[kInputRow], pb.InData, rowBytes);
        pb.InRect.top += 1;
        pb.InRect.bottom += 1;
        if (pb.InRect.top >= pb.FilterRect.bottom) {
            pb.InRect.top = pb.FilterRect.bottom;
            pb.InRect.bottom = pb.FilterRect.bottom;
        }
        if (g_planes == 3) {
            std::memcpy(g_work[kGreyRow], g_work[kInputRow], rowBytes);
            RgbToGreyAverage(g_work[kGreyRow], g_width);
        }
        input = 1;
    }
    const uint8_t* grey = g_planes == 3 ? g_work[kGreyRow] : g_work[kInputRow];
    const int32_t output = PainterStageRow(g_painter, grey, g_work[kInputRow], input, g_work[kMedianRow],
                                           g_work[kLightRow], g_work[kDarkRow], g_work[kMeanRow]);
    if (output == 1) {
        std::memcpy(pb.OutData, g_work[kDarkRow], rowBytes);
        pb.OutRect.top += 1;
        pb.OutRect.bottom += 1;
        if (pb.OutRect.top >= pb.FilterRect.bottom) {
            pb.InRect = {0, 0, 0, 0};
            pb.OutRect = {0, 0, 0, 0};
        }
        StepProgress();
    }
    if (ReportProgress() == 1) ShellResult = ShellStopped;
}

}  // namespace

const EffectTable TheEffect{DryBrushInit, DryBrushPrepare, DryBrushStart, DryBrushContinue, DryBrushFinish,
                            &kDescriptor};
