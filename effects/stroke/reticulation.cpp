// Reticulation: the clumped grain of reticulated film. A 9 x 9 median of the grey, stretched by a
// levels table, is mixed with blurred random specks through blends whose weights follow the grey,
// filtered by a 3 x 3 rank, sharpened twice with 2 x 2 means between, and painted with the
// foreground colour (dark) on the background colour (light); greyscale images get the grey result.
//
// Pass 0 reads every row and collects the histogram of the median-filtered grey; nothing is written.
// Pass 1 reads every row again and writes the result, 9 rows behind its input.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/relief.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 50, 12},  // 202 "Density"
    .Slider2Range = {0, 50, 40},  // 203 "Black Level"
    .Slider3Range = {0, 50, 5},   // 204 "White Level"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 12,
};

constexpr uint8_t kSpeckValue = 255;
constexpr int32_t kSpeckBoxRows = 3;
constexpr int32_t kSpeckDelayRows = 3;
constexpr int32_t kMedianRows = 9;
constexpr int32_t kMedianRank = 41;
constexpr int32_t kValueDelayRows = 1;
constexpr int32_t kDetailRows = 3;
constexpr int32_t kDetailRank = 8;
constexpr int32_t kSharpenRows = 3;
constexpr int32_t kBoxRows = 2;
constexpr float kFirstBlend = 0.75f;   // mode 0: the specks weigh more where the grey is dark
constexpr float kSecondBlend = 0.5f;   // mode 1
constexpr float kThirdBlend = 0.75f;   // mode 0
constexpr float kGain = 1.2f;
constexpr float kFirstSharpen = 1.0f;
constexpr float kSecondSharpen = 2.0f;

// A: the grey, the median, the value path and the result; B: the speck row, later the delayed
// value row, later the background colour row; C: the delayed boxed specks, later the foreground
// colour row.
enum WorkRow { kRowA = 0, kRowB = 1, kRowC = 2 };
constexpr int32_t kWorkRows = 3;

// Working values from ReticulationDeriveParameters.
int32_t g_speckThreshold = 0;
float g_blackLevel = 0.0f;
float g_whiteLevel = 0.0f;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_median, g_detail, g_sharpen1, g_sharpen2, g_speckBox, g_box1, g_box2;
RowDelayLine g_speckDelay, g_valueDelay;

int16_t g_sharpenTable1[kScaledSumTable1024Size] = {};
int16_t g_sharpenTable2[kScaledSumTable1024Size] = {};
uint8_t g_gainLut[kLutSize] = {};  // both gain steps use the same 1.2 table
uint8_t g_levelsLut[kLutSize] = {};
int32_t g_histogram[kHistogramSize] = {};

void ReticulationDeriveParameters(int16_t density, int16_t blackLevel, int16_t whiteLevel) {
    PercentToRandThreshold(2 * density, &g_speckThreshold);
    g_blackLevel = static_cast<float>(blackLevel);
    g_whiteLevel = static_cast<float>(whiteLevel);
}

void ReticulationPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    for (RowWindow* window : {&g_median, &g_detail, &g_sharpen1, &g_sharpen2, &g_speckBox, &g_box1, &g_box2})
        *window = RowWindow{};
    for (RowDelayLine* line : {&g_speckDelay, &g_valueDelay}) *line = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 2);
    ReticulationDeriveParameters(Slider1, Slider2, Slider3);
    // The speck-box ring, box ring 2, the median ring, the detail-rank ring, box ring 1, the two
    // delay lines with six rows for the sharpen rings, the work rows, and 12.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(3 * (W + 3) + 2 * (W + 2) + 9 * (W + 9) + 3 * (W + 3) +
                                                   2 * (W + 2) + 10 * W + 3 * W * P + 12);
}

void ReticulationFinish() {
    FreeRowArray(kWorkRows, g_work);
    for (RowWindow* window : {&g_median, &g_detail, &g_sharpen1, &g_sharpen2, &g_speckBox, &g_box1, &g_box2})
        FreeRowWindow(*window);
    FreeDelayLine(g_speckDelay);
    FreeDelayLine(g_valueDelay);
}

void ReticulationStart() {
    const int32_t w = g_width;
    const bool failed = AllocRowArray(g_work, kWorkRows, 0, w, g_planes) != 0 ||
                        AllocRowWindow(g_median, kMedianRows, kMedianRows / 2, w, 1) != 0 ||
                        AllocRowWindow(g_detail, kDetailRows, kDetailRows / 2, w, 1) != 0 ||
                        AllocRowWindow(g_sharpen1, kSharpenRows, 1, w, 1) != 0 ||
                        AllocRowWindow(g_sharpen2, kSharpenRows, 1, w, 1) != 0 ||
                        AllocRowWindow(g_speckBox, kSpeckBoxRows, kSpeckBoxRows / 2, w, 1) != 0 ||
                        AllocRowWindow(g_box1, kBoxRows, 1, w, 1) != 0 ||
                        AllocRowWindow(g_box2, kBoxRows, 1, w, 1) != 0 ||
                        AllocDelayLine(g_speckDelay, kSpeckDelayRows, w, 1) != 0 ||
                        AllocDelayLine(g_valueDelay, kValueDelayRows, w, 1) != 0;
    if (StartFailed(failed, ReticulationFinish)) return;
    // No stage reads a work row before writing it, but the rows start cleared all the same, so that
    // no output byte could depend on what the memory held.
    for (uint8_t* row : g_work) std::memset(row, 0, RowBytes(w, g_planes));
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildScaledSumTable1024(kFirstSharpen, g_sharpenTable1);
    BuildScaledSumTable1024(kSecondSharpen, g_sharpenTable2);
    BuildGainLut(kGain, g_gainLut);
    ClearHistogram(g_histogram);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_median, &g_detail, &g_sharpen1, &g_sharpen2, &g_speckBox, &g_box1, &g_box2})
        ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_speckDelay, &g_valueDelay}) ResetDelayLine(*line, top);
}

// The input row's grey into A; returns the input flag.
int32_t TakeGreyRow(HostParamBlock& pb, uint8_t* a) {
    const int32_t input = TakeInputRow(pb, a, RowBytes(g_width, g_planes));
    if (input == 1 && g_planes == 3) RgbToGreyAverage(a, g_width);
    return input;
}

// The 9 x 9 median of the grey into A, four rows late.
int32_t MedianStage(const HostParamBlock& pb, uint8_t* a, int32_t input) {
    int32_t flag = AdvanceRowWindow(g_median, &pb.FilterRect, a, input == 1);
    if (flag == 1) flag = RankFilterRow(kMedianRows, kMedianRows, kMedianRank, g_width, a, g_median.ring);
    return flag;
}

// A window stage over `row` gated by `flag`: a 3 x 3 sharpen with `table`, or a 2 x 2 mean.
int32_t SharpenStage(const HostParamBlock& pb, RowWindow& window, const int16_t* table, uint8_t* row, int32_t flag) {
    flag = AdvanceRowWindow(window, &pb.FilterRect, row, flag == 1);
    if (flag == 1) flag = SharpenCrossRow(g_width, 1, &pb.FilterRect, &window.outRow, table, row, window.ring);
    return flag;
}

int32_t BoxStage(const HostParamBlock& pb, RowWindow& window, uint8_t* row, int32_t flag) {
    flag = AdvanceRowWindow(window, &pb.FilterRect, row, flag == 1);
    if (flag == 1) flag = BoxMeanRow(kBoxRows, kBoxRows, g_width, row, window.ring);
    return flag;
}

// Pass 0: the histogram of the median rows; OutRect follows them without writing.
void HistogramPass(HostParamBlock& pb) {
    uint8_t* a = g_work[kRowA];
    const int32_t input = TakeGreyRow(pb, a);
    if (MedianStage(pb, a, input) != 1) return;
    AccumulateHistogram(g_histogram, g_width, a);
    const bool last = StepOutputRow(pb);
    StepProgress();
    if (last) {
        g_pass = 1;
        ResetRowWindow(g_median, pb.FilterRect.top);
        BuildAutoLevelsLut(g_blackLevel, g_whiteLevel, &pb.FilterRect, g_histogram, g_levelsLut);
        RestartOutput(pb);
        pb.InRect = pb.OutRect;
    }
}

// Pass 1: specks and levelled median mixed, the detail rank, the sharpens and means, the colours.
void GrainPass(HostParamBlock& pb) {
    const Rect16* rect = &pb.FilterRect;
    const int32_t w = g_width;
    uint8_t* a = g_work[kRowA];
    uint8_t* b = g_work[kRowB];
    uint8_t* c = g_work[kRowC];

    const int32_t input = TakeGreyRow(pb, a);
    if (input == 1) {
        FillRow(b, w, 0);
        ScatterValue(b, w, kSpeckValue, g_speckThreshold);
    }

    // Specks: a 3 x 3 mean, then three rows of delay, to meet the median four rows late.
    int32_t specks = AdvanceRowWindow(g_speckBox, rect, b, input == 1);
    if (specks == 1) specks = BoxMeanRow(kSpeckBoxRows, kSpeckBoxRows, w, b, g_speckBox.ring);
    specks = DelayRow(g_speckDelay, rect, b, c, specks);

    const int32_t median = MedianStage(pb, a, input);

    int32_t value = 0;
    if (median == 1 && specks == 1) {
        ApplyLutRow(a, w, g_levelsLut);
        BlendByValue(0, kFirstBlend, a, c, c, w);
        value = BlendByValue(1, kSecondBlend, a, c, a, w);
    }

    const int32_t delayed = DelayRow(g_valueDelay, rect, a, b, value);
    int32_t detail = AdvanceRowWindow(g_detail, rect, a, value == 1);
    if (detail == 1) detail = RankFilterRow(kDetailRows, kDetailRows, kDetailRank, w, a, g_detail.ring);

    int32_t out = 0;
    if (detail == 1 && delayed == 1) {
        BlendByValue(0, kThirdBlend, a, b, a, w);
        out = ApplyLutRow(a, w, g_gainLut);
    }

    out = SharpenStage(pb, g_sharpen1, g_sharpenTable1, a, out);
    out = BoxStage(pb, g_box1, a, out);
    out = SharpenStage(pb, g_sharpen2, g_sharpenTable2, a, out);
    if (out == 1) ApplyLutRow(a, w, g_gainLut);
    out = BoxStage(pb, g_box2, a, out);
    if (out != 1) return;

    if (g_planes == 3) {
        // 255 gives the background colour, 0 the foreground colour.
        FillRowWithColor(b, w, pb.BackRgb16);
        FillRowWithColor(c, w, pb.ForeRgb16);
        BlendRgbRowsByMask(b, a, c, w);
        PutOutputRow(pb, c, RowBytes(w, 3));
    } else {
        PutOutputRow(pb, a, RowBytes(w, 1));
    }
}

void ReticulationContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0)
        HistogramPass(pb);
    else
        GrainPass(pb);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit8, ReticulationPrepare, ReticulationStart, ReticulationContinue,
                            ReticulationFinish, &kDescriptor};
