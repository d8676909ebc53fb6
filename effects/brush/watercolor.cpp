// Watercolor: repaints the image with the painter stage (a fixed 7 x 7 median window, a rank window
// set by Brush Detail), darkens the painted brightness along edges by twice its 3 x 3 range, cleans
// it with the second largest of each 3 x 3 window, and deepens the shadows with a levels stretch.
//
// Pass 0 paints, darkens and cleans, and collects the histogram of the cleaned brightness. RGB
// images are painted in colour; the painted row goes to HSV and its value channel is darkened and
// cleaned while the HSV row waits two rows in delay lines; the rows are parked in the image as HSV.
// Pass 1 applies the levels table to the rows read back from the image (RGB: to the value channel,
// then back to RGB); it takes no input.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/painter.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 14, 9},  // 202 "Brush Detail"
    .Slider2Range = {0, 10, 1},  // 203 "Shadow Intensity"
    .Slider3Range = {1, 3, 1},   // 204 "Texture"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 16,
};

constexpr int32_t kMedianWindow = 7;     // painter median and mean windows, 7 x 7
constexpr int32_t kRankWindowBase = 16;  // painter rank window k = 16 - Brush Detail
constexpr double kDarkClipPerStep = 8.0;  // percent of dark clipping per step of Shadow Intensity
constexpr float kLightClip = 1.0f;
constexpr int32_t kRangeRows = 3;        // 3 x 3 local range
constexpr int32_t kCleanRows = 3;        // 3 x 3 cleaning rank
constexpr int32_t kCleanRank = 8;        // the second largest of nine

constexpr int32_t kWorkRows = 7;
// Work rows (see the header comment): the input; the median branch, then the darkened and cleaned
// value; the light branch, then the delayed painted row (value); the dark branch and painted
// result; the mean branch and mask, then the range; RGB: the grey copy, then the HSV row one row
// late; RGB: the HSV row two rows late, which is written out.
enum WorkRow { kRow0 = 0, kRow1 = 1, kRow2 = 2, kRow3 = 3, kRow4 = 4, kRow5 = 5, kRow6 = 6 };

PainterStage g_painter;
RowWindow g_rangeWindow, g_cleanWindow;
RowDelayLine g_firstDelay, g_secondDelay;
uint8_t* g_work[kWorkRows] = {};
uint8_t g_levelsLut[kLutSize] = {};
int32_t g_histogram[kHistogramSize] = {};

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
float g_darkClip = 0.0f;
float g_lightClip = 0.0f;

void WatercolorDeriveParameters(int16_t brushDetail, int16_t shadowIntensity, int16_t texture) {
    SetPainterWindows(g_painter, kMedianWindow, kRankWindowBase - brushDetail, texture);
    g_darkClip = static_cast<float>(kDarkClipPerStep * shadowIntensity);
    g_lightClip = kLightClip;
    g_firstDelay.rows = 1;
}

void WatercolorInit() { DefaultEffectInit(); }

void WatercolorPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearPainterStage(g_painter);
    for (RowWindow* window : {&g_rangeWindow, &g_cleanWindow}) ClearRows(window->ring);
    for (RowDelayLine* line : {&g_firstDelay, &g_secondDelay}) ClearRows(line->ring);
    PrepareFrame(g_planes, g_width, g_height, 2);
    WatercolorDeriveParameters(Slider1, Slider2, Slider3);
    g_secondDelay.rows = 1;
    g_painter.width = g_width;
    g_painter.bpp = g_planes;

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t k = static_cast<uint64_t>(g_painter.F);
    const uint64_t dE = static_cast<uint64_t>(g_painter.dE), dF = static_cast<uint64_t>(g_painter.dF);
    ParamBlock->MemoryWanted = ClampMemoryEstimate((2 * dF + 9) * P * W + 14 * (W + 7) + 2 * k * (P * W + k) +
                                                   6 * (W + 3) + 2 * dE * W);
}

void WatercolorFinish() {
    FreePainterBuffer(g_painter, PainterBuffer::MedianWindow);
    FreePainterBuffer(g_painter, PainterBuffer::LightWindow);
    FreePainterBuffer(g_painter, PainterBuffer::DarkWindow);
    FreeRowArray(kCleanRows, g_cleanWindow.ring);
    FreePainterBuffer(g_painter, PainterBuffer::MeanWindow);
    FreeRowArray(kRangeRows, g_rangeWindow.ring);
    FreeRowArray(g_firstDelay.rows, g_firstDelay.ring);
    FreePainterBuffer(g_painter, PainterBuffer::MedianDelay);
    FreePainterBuffer(g_painter, PainterBuffer::LightDelay);
    FreePainterBuffer(g_painter, PainterBuffer::DarkDelay);
    FreePainterBuffer(g_painter, PainterBuffer::MeanDelay);
    FreeRowArray(g_secondDelay.rows, g_secondDelay.ring);
    FreeRowArray(kWorkRows, g_work);
}

void WatercolorStart() {
    const bool failed = AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MedianWindow) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::LightWindow) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::DarkWindow) != 0 ||
                        AllocRowWindow(g_cleanWindow, kCleanRows, kCleanRows / 2, g_width, 1) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MeanWindow) != 0 ||
                        AllocRowWindow(g_rangeWindow, kRangeRows, kRangeRows / 2, g_width, 1) != 0 ||
                        AllocRowArray(g_firstDelay.ring, g_firstDelay.rows, 0, g_width, g_planes) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MedianDelay) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::LightDelay) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::DarkDelay) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MeanDelay) != 0 ||
                        AllocRowArray(g_secondDelay.ring, g_secondDelay.rows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, WatercolorFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    const int32_t top = pb.FilterRect.top;
    StartPainterStage(g_painter, top);
    ClearHistogram(g_histogram);
    FirstRowRects(pb);
    for (RowWindow* window : {&g_rangeWindow, &g_cleanWindow}) ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_firstDelay, &g_secondDelay}) ResetDelayLine(*line, top);
}

int32_t Delay(RowDelayLine& line, int32_t bytes, const uint8_t* source, uint8_t* row, int32_t have) {
    return DelayRow(line.rows, bytes, &ParamBlock->FilterRect, &line.fed, &line.handed, source, row, line.ring, have);
}

// The cleaned row is ready in `row` (W bytes of brightness): its histogram, then the row `out`
// (P x W bytes) into the image; after the last row the levels table for pass 1.
void PutCleanedRow(HostParamBlock& pb, const uint8_t* row, const uint8_t* out) {
    AccumulateHistogram(g_histogram, g_width, row);
    std::memcpy(pb.OutData, out, RowBytes(g_width, g_planes));
    if (StepOutputRow(pb)) {
        g_pass = 1;
        BuildAutoLevelsLut(g_darkClip, g_lightClip, &pb.FilterRect, g_histogram, g_levelsLut);
        RestartOutput(pb);
    }
    StepProgress();
}

void PaintGreyPass(HostParamBlock& pb) {
    uint8_t** r = g_work;
    const int32_t w = g_width;
    const int32_t input = TakeInputRow(pb, r[kRow0], static_cast<size_t>(w));
    const int32_t painted =
        PainterStageRow(g_painter, &pb.FilterRect, r[kRow0], r[kRow0], input, r[kRow1], r[kRow2], r[kRow3], r[kRow4]);

    int32_t range = AdvanceRowWindow(g_rangeWindow, &pb.FilterRect, r[kRow3], painted == 1);
    if (range == 1) range = RangeFilterRow(kRangeRows, kRangeRows, w, r[kRow4], g_rangeWindow.ring);
    const int32_t delayed = Delay(g_firstDelay, w, r[kRow3], r[kRow2], painted);

    const int32_t darkened = range == 1 && delayed == 1 ? 1 : 0;
    if (darkened == 1) {
        // row 1 = max(painted - 2 x range, 0), clamped after each subtraction.
        std::memcpy(r[kRow1], r[kRow4], static_cast<size_t>(w));
        SubtractRowsClamped(r[kRow2], r[kRow4], w);
        SubtractRowsClamped(r[kRow4], r[kRow1], w);
    }
    int32_t cleaned = AdvanceRowWindow(g_cleanWindow, &pb.FilterRect, r[kRow1], darkened == 1);
    if (cleaned == 1) cleaned = RankFilterRow(kCleanRows, kCleanRows, kCleanRank, w, r[kRow1], g_cleanWindow.ring);
    if (cleaned == 1) PutCleanedRow(pb, r[kRow1], r[kRow1]);
}

void PaintRgbPass(HostParamBlock& pb) {
    uint8_t** r = g_work;
    const int32_t w = g_width;
    const size_t rowBytes = RowBytes(w, g_planes);
    const int32_t input = TakeInputRow(pb, r[kRow0], rowBytes);
    if (input == 1) {
        std::memcpy(r[kRow5], r[kRow0], rowBytes);
        RgbToGreyAverage(r[kRow5], w);
    }
    const int32_t painted =
        PainterStageRow(g_painter, &pb.FilterRect, r[kRow5], r[kRow0], input, r[kRow1], r[kRow2], r[kRow3], r[kRow4]);
    if (painted == 1) {
        RgbToHsvRow(r[kRow3], w);
        ExtractChannel(r[kRow3], r[kRow4], 2, w);
    }

    int32_t range = AdvanceRowWindow(g_rangeWindow, &pb.FilterRect, r[kRow4], painted == 1);
    if (range == 1) range = RangeFilterRow(kRangeRows, kRangeRows, w, r[kRow4], g_rangeWindow.ring);
    const int32_t delayed = Delay(g_firstDelay, static_cast<int32_t>(rowBytes), r[kRow3], r[kRow5], painted);

    const int32_t darkened = range == 1 && delayed == 1 ? 1 : 0;
    if (darkened == 1) {
        // row 1 = max(value - 2 x range, 0), clamped after each subtraction.
        std::memcpy(r[kRow1], r[kRow4], static_cast<size_t>(w));
        ExtractChannel(r[kRow5], r[kRow2], 2, w);
        SubtractRowsClamped(r[kRow2], r[kRow4], w);
        SubtractRowsClamped(r[kRow4], r[kRow1], w);
    }
    const int32_t parked = Delay(g_secondDelay, static_cast<int32_t>(rowBytes), r[kRow5], r[kRow6], darkened);
    int32_t cleaned = AdvanceRowWindow(g_cleanWindow, &pb.FilterRect, r[kRow1], darkened == 1);
    if (cleaned == 1) cleaned = RankFilterRow(kCleanRows, kCleanRows, kCleanRank, w, r[kRow1], g_cleanWindow.ring);
    if (cleaned == 1 && parked == 1) {
        InsertChannel(r[kRow1], r[kRow6], 2, w);
        PutCleanedRow(pb, r[kRow1], r[kRow6]);
    }
}

// Pass 1: the levels table on the rows parked in the image.
void LevelsPass(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    uint8_t* row1 = g_work[kRow1];
    const size_t rowBytes = RowBytes(g_width, g_planes);
    if (g_planes == 3) {
        std::memcpy(row1, pb.OutData, rowBytes);
        ExtractChannel(row1, row0, 2, g_width);
        ApplyLutRow(row0, g_width, g_levelsLut);
        InsertChannel(row0, row1, 2, g_width);
        HsvToRgbRow(row1, g_width);
        PutOutputRow(pb, row1, rowBytes);
    } else {
        std::memcpy(row0, pb.OutData, rowBytes);
        ApplyLutRow(row0, g_width, g_levelsLut);
        PutOutputRow(pb, row0, rowBytes);
    }
}

void WatercolorContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 1)
        LevelsPass(pb);
    else if (g_planes == 3)
        PaintRgbPass(pb);
    else
        PaintGreyPass(pb);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{WatercolorInit, WatercolorPrepare, WatercolorStart, WatercolorContinue, WatercolorFinish,
                            &kDescriptor};
