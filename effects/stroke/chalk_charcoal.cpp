// Chalk & Charcoal: the image redrawn on a mid-grey ground with two kinds of random diagonal
// strokes, chalk in the background colour where the image is light and charcoal in the foreground
// colour where it is dark. Greyscale images get white chalk and black charcoal on grey 128.
//
// Pass 0 reads every row and collects the histograms of the grey and of the inverted grey, which
// give the chalk and charcoal levels tables; nothing is written. Pass 1 reads the image again: each
// path is levelled, scattered with random zeros, boxed and spread by the maximum of a diagonal
// window; the two masks pull the ground toward their colours. Both paths lag the input by 5 rows.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 20, 6},  // 202 "Charcoal Area"
    .Slider2Range = {0, 20, 6},  // 203 "Chalk Area"
    .Slider3Range = {0, 5, 1},   // 204 "Stroke Pressure"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 1,
};

// The working values of one stroke path; windows are rows x columns.
struct PathParameters {
    float darkClip = 0.0f;   // percent clipped at the dark end of the levels table
    float lightClip = 0.0f;  // percent clipped at the light end
    int32_t scatterPercent = 0;
    int32_t scatterValue = 0;
    int32_t delayRows = 0;
    int32_t boxRows = 0, boxColumns = 0;
    int32_t strokeRows = 0, strokeColumns = 0, strokeSlant = 0, strokeRank = 0;
    float gain = 0.0f;
};

// Work rows: A the input, its grey, the chalk path, later the foreground row (RGB) or zeros (grey);
// B the copy of the grey, the charcoal path, then the composite; C the delayed charcoal path;
// D the background row (RGB) or 255 (grey).
enum WorkRow { kRowA = 0, kRowB = 1, kRowC = 2, kRowD = 3 };
constexpr int32_t kWorkRows = 4;
constexpr uint16_t kGroundChannel = 0x8000;  // mid grey 128 once the high byte is taken

PathParameters g_chalk, g_charcoal;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_chalkStrokeWindow, g_charcoalStrokeWindow, g_chalkBoxWindow, g_charcoalBoxWindow;
RowDelayLine g_charcoalDelay;

uint8_t g_invertLut[kLutSize] = {};
uint8_t g_chalkGainLut[kLutSize] = {};
uint8_t g_charcoalGainLut[kLutSize] = {};
uint8_t g_chalkLevelsLut[kLutSize] = {};
uint8_t g_charcoalLevelsLut[kLutSize] = {};
int32_t g_greyHistogram[kHistogramSize] = {};
int32_t g_invertedHistogram[kHistogramSize] = {};
int32_t g_chalkScatterThreshold = 0;
int32_t g_charcoalScatterThreshold = 0;
uint16_t g_groundColour[3] = {};

// The clip percents are -3 x area + 80 and the gain 0.5 x pressure + 0.5, each formed in double
// and stored as a float.
void ChalkCharcoalDeriveParameters(int16_t charcoalArea, int16_t chalkArea, int16_t strokePressure,
                                   PathParameters* chalk, PathParameters* charcoal) {
    const float gain = static_cast<float>(0.5 * strokePressure + 0.5);
    *chalk = PathParameters{.darkClip = static_cast<float>(-3.0 * chalkArea + 80.0),
                            .lightClip = 5.0f,
                            .scatterPercent = 40,
                            .scatterValue = 0,
                            .delayRows = 0,
                            .boxRows = 3,
                            .boxColumns = 3,
                            .strokeRows = 9,
                            .strokeColumns = 3,
                            .strokeSlant = 0,
                            .strokeRank = 27,
                            .gain = gain};
    *charcoal = PathParameters{.darkClip = static_cast<float>(-3.0 * charcoalArea + 80.0),
                               .lightClip = 5.0f,
                               .scatterPercent = 40,
                               .scatterValue = 0,
                               .delayRows = 2,
                               .boxRows = 2,
                               .boxColumns = 2,
                               .strokeRows = 5,
                               .strokeColumns = 3,
                               .strokeSlant = 1,
                               .strokeRank = 15,
                               .gain = gain};
}

void ChalkCharcoalPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    for (RowWindow* window : {&g_chalkStrokeWindow, &g_charcoalStrokeWindow, &g_chalkBoxWindow, &g_charcoalBoxWindow})
        ClearRows(window->ring);
    g_charcoalDelay = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 2);
    ChalkCharcoalDeriveParameters(Slider1, Slider2, Slider3, &g_chalk, &g_charcoal);

    // Chalk stroke ring, charcoal stroke ring, charcoal box ring, chalk box ring, delay line, work rows.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(9 * (W + 10) + 5 * (W + 6) + 2 * (W + 2) + 3 * (W + 3) + 2 * W + 4 * W * P);
}

void ChalkCharcoalFinish() {
    FreeRowWindow(g_chalkStrokeWindow);
    FreeRowWindow(g_charcoalStrokeWindow);
    FreeRowWindow(g_chalkBoxWindow);
    FreeRowWindow(g_charcoalBoxWindow);
    FreeDelayLine(g_charcoalDelay);
    FreeRowArray(kWorkRows, g_work);
}

// A diagonal window needs a margin of k / 2 + n / 2 columns, a box window one of n / 2.
int32_t AllocStrokeWindow(RowWindow& window, const PathParameters& path) {
    return AllocRowWindow(window, path.strokeRows, path.strokeRows / 2 + path.strokeColumns / 2, g_width, 1);
}
int32_t AllocBoxWindow(RowWindow& window, const PathParameters& path) {
    return AllocRowWindow(window, path.boxRows, path.boxColumns / 2, g_width, 1);
}

void ChalkCharcoalStart() {
    const bool failed = AllocStrokeWindow(g_chalkStrokeWindow, g_chalk) != 0 ||
                        AllocStrokeWindow(g_charcoalStrokeWindow, g_charcoal) != 0 ||
                        AllocBoxWindow(g_chalkBoxWindow, g_chalk) != 0 ||
                        AllocBoxWindow(g_charcoalBoxWindow, g_charcoal) != 0 ||
                        AllocDelayLine(g_charcoalDelay, g_charcoal.delayRows, g_width, 1) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, ChalkCharcoalFinish)) return;
    BuildInvertLut(g_invertLut);
    BuildGainLut(g_chalk.gain, g_chalkGainLut);
    BuildGainLut(g_charcoal.gain, g_charcoalGainLut);
    ClearHistogram(g_greyHistogram);
    ClearHistogram(g_invertedHistogram);
    PercentToRandThreshold(g_chalk.scatterPercent, &g_chalkScatterThreshold);
    PercentToRandThreshold(g_charcoal.scatterPercent, &g_charcoalScatterThreshold);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_chalkStrokeWindow, &g_charcoalStrokeWindow, &g_chalkBoxWindow, &g_charcoalBoxWindow})
        ResetRowWindow(*window, top);
    ResetDelayLine(g_charcoalDelay, top);
    for (uint16_t& channel : g_groundColour) channel = kGroundChannel;
}

// Pass 0: the histograms of the grey and of the inverted grey; nothing is written.
void MeasurePass(HostParamBlock& pb) {
    uint8_t* grey = g_work[kRowA];
    std::memcpy(grey, pb.InData, RowBytes(g_width, g_planes));
    if (g_planes == 3) RgbToGreyAverage(grey, g_width);
    AccumulateHistogram(g_greyHistogram, g_width, grey);
    ApplyLutRow(grey, g_width, g_invertLut);
    AccumulateHistogram(g_invertedHistogram, g_width, grey);
    const bool last = StepInputRow(pb);
    StepProgress();
    if (last) {
        g_pass = 1;
        BuildAutoLevelsLut(g_chalk.darkClip, g_chalk.lightClip, &pb.FilterRect, g_greyHistogram, g_chalkLevelsLut);
        BuildAutoLevelsLut(g_charcoal.darkClip, g_charcoal.lightClip, &pb.FilterRect, g_invertedHistogram,
                           g_charcoalLevelsLut);
        RestartInput(pb);
    }
}

// A box window followed by a diagonal stroke window of one path, on `row` in place.
int32_t StrokePath(RowWindow& box, RowWindow& stroke, const PathParameters& path, uint8_t* row, int32_t flag) {
    const Rect16* rect = &ParamBlock->FilterRect;
    flag = AdvanceRowWindow(box, rect, row, flag == 1);
    if (flag == 1) flag = BoxMeanRow(path.boxRows, path.boxColumns, g_width, row, box.ring);
    flag = AdvanceRowWindow(stroke, rect, row, flag == 1);
    if (flag == 1)
        flag = DiagonalRankFilterRow(path.strokeRows, path.strokeColumns, path.strokeSlant, path.strokeRank, g_width,
                                     rect, &stroke.outRow, row, stroke.ring);
    return flag;
}

// Pass 1: both paths from the input, the strokes, and the composite written five rows later.
void StrokePass(HostParamBlock& pb) {
    uint8_t* a = g_work[kRowA];
    uint8_t* b = g_work[kRowB];
    uint8_t* c = g_work[kRowC];
    uint8_t* d = g_work[kRowD];

    const int32_t input = TakeInputRow(pb, a, RowBytes(g_width, g_planes));
    if (input == 1) {
        if (g_planes == 3) RgbToGreyAverage(a, g_width);
        std::memcpy(b, a, static_cast<size_t>(g_width));
        ApplyLutRow(a, g_width, g_chalkLevelsLut);
        ScatterValue(a, g_width, g_chalk.scatterValue, g_chalkScatterThreshold);
        ApplyLutRow(b, g_width, g_invertLut);
        ApplyLutRow(b, g_width, g_charcoalLevelsLut);
        ScatterValue(b, g_width, g_charcoal.scatterValue, g_charcoalScatterThreshold);
    }

    const int32_t chalk = StrokePath(g_chalkBoxWindow, g_chalkStrokeWindow, g_chalk, a, input);
    const int32_t delayed = DelayRow(g_charcoalDelay, &pb.FilterRect, b, c, input);
    const int32_t charcoal = StrokePath(g_charcoalBoxWindow, g_charcoalStrokeWindow, g_charcoal, c, delayed);
    if (chalk != 1 || charcoal != 1) return;

    ApplyLutRow(a, g_width, g_chalkGainLut);
    ApplyLutRow(c, g_width, g_charcoalGainLut);
    if (g_planes == 3) {
        FillRowWithColor(b, g_width, g_groundColour);
        FillRowWithColor(d, g_width, pb.BackRgb16);
        BlendRgbRowsByMask(d, a, b, g_width);
        FillRowWithColor(a, g_width, pb.ForeRgb16);
        BlendRgbRowsByMask(a, c, b, g_width);
    } else {
        FillRow(b, g_width, 128);
        FillRow(d, g_width, 255);
        BlendGreyRowsByMask(d, a, b, g_width);
        FillRow(a, g_width, 0);
        BlendGreyRowsByMask(a, c, b, g_width);
    }
    PutOutputRow(pb, b, RowBytes(g_width, g_planes));
}

void ChalkCharcoalContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0)
        MeasurePass(pb);
    else
        StrokePass(pb);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit10, ChalkCharcoalPrepare, ChalkCharcoalStart, ChalkCharcoalContinue,
                            ChalkCharcoalFinish, &kDescriptor};
