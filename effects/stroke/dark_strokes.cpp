// Dark Strokes: short dark strokes along the falling diagonal in the darker part of the image,
// long strokes along the rising diagonal in the lighter part, then a levels stretch.
//
// Pass 0 reads every row and collects the grey histogram for the percentile threshold. Pass 1
// paints: a soft mask from the thresholded grey picks between the minimum of a 5 x 1 "\" line
// and rank 16 of a 15 x 2 "/" band; its result's histogram gives the levels table. RGB rows are
// parked in the image as HSV between the passes. Pass 2 applies the levels to the parked rows
// (to the value channel for RGB) without input.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 5},  // 202 "Balance"
    .Slider2Range = {0, 10, 6},  // 203 "Black Intensity"
    .Slider3Range = {0, 10, 2},  // 204 "White Intensity"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 5,
};

constexpr double kClipPerStep = 4.9;  // percent of clipping per step of Black or White Intensity

// Work rows: A the source row, then the long strokes (pass 2: the row read back); B the delayed
// grey, then the mask (pass 2: the value channel); C the delayed source, then the short strokes and
// the blended result; D the grey copy of an RGB source.
enum WorkRow { kRowA = 0, kRowB = 1, kRowC = 2, kRowD = 3 };
constexpr int32_t kWorkRows = 4;

// Working values from DarkStrokesDeriveParameters.
int32_t g_percentile = 0;
float g_lightClip = 0.0f;
float g_darkClip = 0.0f;
int32_t g_maskDelayRows = 0, g_shortDelayRows = 0;
int32_t g_longRows = 0, g_longColumns = 0, g_longSlant = 0, g_longRank = 0;
int32_t g_shortRows = 0, g_shortColumns = 0, g_shortSlant = 0, g_shortRank = 0;
int32_t g_maskRows = 0, g_maskColumns = 0;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

RowWindow g_longWindow, g_shortWindow, g_maskWindow;
RowDelayLine g_maskDelay, g_sourceDelay;
uint8_t* g_work[kWorkRows] = {};

int32_t g_greyHistogram[kHistogramSize] = {};
int32_t g_resultHistogram[kHistogramSize] = {};
uint8_t g_thresholdLut[kLutSize] = {};
uint8_t g_levelsLut[kLutSize] = {};

void DarkStrokesDeriveParameters(int16_t balance, int16_t blackIntensity, int16_t whiteIntensity, int32_t* percentile,
                                 float* lightClip, float* darkClip, int32_t* maskDelay, int32_t* shortDelay,
                                 int32_t* longRows, int32_t* longColumns, int32_t* longSlant, int32_t* longRank,
                                 int32_t* shortRows, int32_t* shortColumns, int32_t* shortSlant, int32_t* shortRank,
                                 int32_t* maskRows, int32_t* maskColumns) {
    *percentile = 10 * balance;
    *lightClip = static_cast<float>(whiteIntensity * kClipPerStep);
    *darkClip = static_cast<float>(blackIntensity * kClipPerStep);
    *maskDelay = 6;
    *shortDelay = 5;
    *longRows = 15;
    *longColumns = 2;
    *longSlant = 0;
    *longRank = 16;
    *shortRows = 5;
    *shortColumns = 1;
    *shortSlant = 1;
    *shortRank = 1;
    *maskRows = 3;
    *maskColumns = 3;
}

void DarkStrokesInit() { DefaultEffectInit(); }

void DarkStrokesPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    for (RowWindow* window : {&g_longWindow, &g_shortWindow, &g_maskWindow}) ClearRows(window->ring);
    for (RowDelayLine* line : {&g_maskDelay, &g_sourceDelay}) *line = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 3);
    DarkStrokesDeriveParameters(Slider1, Slider2, Slider3, &g_percentile, &g_lightClip, &g_darkClip, &g_maskDelayRows,
                                &g_shortDelayRows, &g_longRows, &g_longColumns, &g_longSlant, &g_longRank,
                                &g_shortRows, &g_shortColumns, &g_shortSlant, &g_shortRank, &g_maskRows,
                                &g_maskColumns);

    // The two stroke windows, the mask window, the source delay line with the four work rows, and
    // the mask delay line.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(5 * (W + 4) * P + 15 * (W + 16) * P + 3 * (W + 3) + 9 * W * P + 6 * W);
}

void DarkStrokesFinish() {
    FreeRowArray(g_longRows, g_longWindow.ring);
    FreeRowArray(g_shortRows, g_shortWindow.ring);
    FreeRowArray(g_maskRows, g_maskWindow.ring);
    FreeDelayLine(g_maskDelay);
    FreeDelayLine(g_sourceDelay);
    FreeRowArray(kWorkRows, g_work);
}

// A diagonal window needs a margin of k / 2 + n / 2 columns.
int32_t AllocDiagonalWindow(RowWindow& window, int32_t rows, int32_t columns) {
    return AllocRowWindow(window, rows, rows / 2 + columns / 2, g_width, g_planes);
}

void DarkStrokesStart() {
    const bool failed = AllocDiagonalWindow(g_longWindow, g_longRows, g_longColumns) != 0 ||
                        AllocDiagonalWindow(g_shortWindow, g_shortRows, g_shortColumns) != 0 ||
                        AllocRowWindow(g_maskWindow, g_maskRows, g_maskColumns / 2, g_width, 1) != 0 ||
                        AllocDelayLine(g_maskDelay, g_maskDelayRows, g_width, 1) != 0 ||
                        AllocDelayLine(g_sourceDelay, g_shortDelayRows, g_width, g_planes) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, DarkStrokesFinish)) return;
    ClearHistogram(g_greyHistogram);
    ClearHistogram(g_resultHistogram);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_longWindow, &g_shortWindow, &g_maskWindow}) ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_maskDelay, &g_sourceDelay}) ResetDelayLine(*line, top);
}

// Pass 0: the grey histogram of every input row; nothing is written.
void HistogramPass(HostParamBlock& pb) {
    uint8_t* a = g_work[kRowA];
    std::memcpy(a, pb.InData, RowBytes(g_width, g_planes));
    if (g_planes == 3) RgbToGreyAverage(a, g_width);
    AccumulateHistogram(g_greyHistogram, g_width, a);
    const bool last = StepInputRow(pb);
    StepProgress();
    if (last) {
        BuildPercentileThresholdLut(g_percentile, &pb.FilterRect, g_greyHistogram, g_thresholdLut);
        g_pass = 1;
        RestartInput(pb);
    }
}

// Pass 1: the mask, the short and the long strokes, blended; RGB results are parked as HSV.
void StrokePass(HostParamBlock& pb) {
    const Rect16* rect = &pb.FilterRect;
    const size_t rowBytes = RowBytes(g_width, g_planes);
    uint8_t* a = g_work[kRowA];
    uint8_t* b = g_work[kRowB];
    uint8_t* c = g_work[kRowC];
    uint8_t* d = g_work[kRowD];
    const bool rgb = g_planes == 3;

    const int32_t input = TakeInputRow(pb, a, rowBytes);
    if (input == 1 && rgb) {
        std::memcpy(d, a, rowBytes);
        RgbToGreyAverage(d, g_width);
    }

    // Mask: the thresholded grey, 6 rows late, softened by a 3 x 3 mean (one more row).
    int32_t mask = DelayRow(g_maskDelay, rect, rgb ? d : a, b, input);
    if (mask == 1) ApplyLutRow(b, g_width, g_thresholdLut);
    mask = AdvanceRowWindow(g_maskWindow, rect, b, mask == 1);
    if (mask == 1) mask = BoxMeanRow(g_maskRows, g_maskColumns, g_width, b, g_maskWindow.ring);

    // Short strokes: the source 5 rows late, then the minimum along a falling line (two more rows).
    int32_t shortStrokes = DelayRow(g_sourceDelay, rect, a, c, input);
    shortStrokes = AdvanceRowWindow(g_shortWindow, rect, c, shortStrokes == 1);
    if (shortStrokes == 1)
        shortStrokes = (rgb ? DiagonalRankFilterRgbRow : DiagonalRankFilterRow)(
            g_shortRows, g_shortColumns, g_shortSlant, g_shortRank, g_width, rect, &g_shortWindow.outRow, c,
            g_shortWindow.ring);

    // Long strokes: a rank near the median along a rising band (seven rows late).
    int32_t longStrokes = AdvanceRowWindow(g_longWindow, rect, a, input == 1);
    if (longStrokes == 1)
        longStrokes = (rgb ? DiagonalRankFilterRgbRow : DiagonalRankFilterRow)(
            g_longRows, g_longColumns, g_longSlant, g_longRank, g_width, rect, &g_longWindow.outRow, a,
            g_longWindow.ring);

    if (mask != 1 || shortStrokes != 1 || longStrokes != 1) return;
    if (rgb)
        BlendRgbRowsByMask(a, b, c, g_width);
    else
        BlendGreyRowsByMask(a, b, c, g_width);

    if (rgb) {
        RgbToHsvRow(c, g_width);
        ExtractChannel(c, b, 2, g_width);
        AccumulateHistogram(g_resultHistogram, g_width, b);
    } else {
        AccumulateHistogram(g_resultHistogram, g_width, c);
    }
    std::memcpy(pb.OutData, c, rowBytes);
    if (StepOutputRow(pb)) {
        g_pass = 2;
        BuildAutoLevelsLut(g_darkClip, g_lightClip, rect, g_resultHistogram, g_levelsLut);
        RestartOutput(pb);
    }
    StepProgress();
}

// Pass 2: the levels on the rows written by pass 1, read back from the image.
void LevelsPass(HostParamBlock& pb) {
    const size_t rowBytes = RowBytes(g_width, g_planes);
    uint8_t* a = g_work[kRowA];
    uint8_t* b = g_work[kRowB];
    std::memcpy(a, pb.OutData, rowBytes);
    if (g_planes == 3) {
        ApplyLutToValueChannel(a, b, g_width, g_levelsLut);
    } else {
        ApplyLutRow(a, g_width, g_levelsLut);
    }
    PutOutputRow(pb, a, rowBytes);
}

void DarkStrokesContinue() { ContinuePass(g_pass, {HistogramPass, StrokePass, LevelsPass}); }

}  // namespace

const EffectTable TheEffect{DarkStrokesInit, DarkStrokesPrepare, DarkStrokesStart, DarkStrokesContinue,
                            DarkStrokesFinish, &kDescriptor};
