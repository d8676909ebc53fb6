// Charcoal: the image as a charcoal sketch. The dark detail of the grey (a box mean above the grey,
// amplified) is spread along a "/" band into a mask; the masked grey is laid over mid grey, boxed,
// smeared by two crossed diagonal stroke ranks and averaged, sharpened, cut by a steep ramp and
// boxed again. RGB images are painted with the foreground colour (dark) on the background colour
// (light); greyscale images receive the grey result itself.
//
// One pass, one input row in and at most one output row out per call; the output runs T + 14 rows
// behind the input, and the delay lines keep the grey aligned with the detail box and the mask.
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
    .Slider1Range = {1, 7, 1},     // 202 "Charcoal Thickness"
    .Slider2Range = {0, 5, 5},     // 203 "Detail"
    .Slider3Range = {0, 100, 50},  // 204 "Light/Dark Balance"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 2,
};

constexpr int32_t kMaskRows = 9, kMaskColumns = 3, kMaskRank = 20;
constexpr int32_t kStrokeRows = 15, kStrokeColumns = 2, kStrokeRank = 16;
constexpr int32_t kMidGreyRows = 3;
constexpr int32_t kSharpenRows = 3;
constexpr int32_t kFinalBoxRows = 2;
constexpr float kSharpenFactor = 2.0f;
constexpr float kDetailGain = 65.0f;
constexpr float kBalanceStep = 0.73f;
constexpr int32_t kRampWidth[6] = {5, 15, 25, 35, 50, 65};  // by Detail
constexpr int16_t kRampTop = 128;

// Work rows: A the input and its grey, then the detail box; B the short-delayed grey, then the
// mask, later the background colour row; C the long-delayed grey, later the foreground colour row;
// D the composite; E stroke A.
enum WorkRow { kRowA = 0, kRowB = 1, kRowC = 2, kRowD = 3, kRowE = 4 };
constexpr int32_t kWorkRows = 5;

// Working values from CharcoalDeriveParameters.
int32_t g_thickness = 1;  // T
int32_t g_boxSide = 3;    // 2T + 1
int32_t g_shortDelayRows = 1;
int32_t g_longDelayRows = 5;
int16_t g_rampLow = 0;
int16_t g_rampHigh = 0;

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_maskWindow, g_strokeWindowA, g_strokeWindowB, g_detailWindow, g_midGreyWindow, g_finalBoxWindow,
    g_sharpenWindow;
RowDelayLine g_shortDelay, g_longDelay;

int16_t g_sharpenTable[kScaledSumTable1024Size] = {};
uint8_t g_gainLut[kLutSize] = {};
uint8_t g_invertLut[kLutSize] = {};
uint8_t g_rampLut[kLutSize] = {};

void CharcoalDeriveParameters(int16_t thickness, int16_t detail, int16_t balance) {
    g_thickness = thickness;
    g_boxSide = 2 * thickness + 1;
    g_shortDelayRows = thickness;
    g_longDelayRows = thickness + 4;
    g_rampLow = static_cast<int16_t>(50 + static_cast<int32_t>(balance * static_cast<double>(kBalanceStep)));
    const int32_t high = g_rampLow + kRampWidth[detail];
    g_rampHigh = static_cast<int16_t>(high > kRampTop ? kRampTop : high);
}

// The ramp: 0 up to lo, linear between, 255 from hi on (signed division truncating toward zero).
void BuildRampLut(int16_t lo, int16_t hi, uint8_t* table) {
    for (int32_t i = 0; i < kLutSize; ++i) {
        const int32_t v = (255 * i - 255 * lo) / (hi - lo);
        table[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void CharcoalPrepare() {
    ClearRows(g_work);
    for (RowWindow* window : {&g_maskWindow, &g_strokeWindowA, &g_strokeWindowB, &g_detailWindow, &g_midGreyWindow,
                              &g_finalBoxWindow, &g_sharpenWindow})
        ClearRows(window->ring);
    for (RowDelayLine* line : {&g_shortDelay, &g_longDelay}) *line = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    CharcoalDeriveParameters(Slider1, Slider2, Slider3);

    // The two stroke rings, the mask ring, the mid-grey ring, the final-box ring, the two delay
    // lines with three rows for the sharpen ring, the detail-box ring, the work rows, and 6.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t T = static_cast<uint64_t>(g_thickness);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(15 * (W + 16) + 15 * (W + 16) + 9 * (W + 10) + 3 * (W + 3) + 2 * (W + 2) +
                            (2 * T + 7) * W + (2 * T + 1) * (W + 2 * T + 1) + 5 * W * P + 6);
}

void CharcoalFinish() {
    FreeRowWindow(g_maskWindow);
    FreeRowWindow(g_strokeWindowA);
    FreeRowWindow(g_strokeWindowB);
    FreeRowWindow(g_detailWindow);
    FreeRowWindow(g_midGreyWindow);
    FreeRowWindow(g_finalBoxWindow);
    FreeRowWindow(g_sharpenWindow);
    FreeDelayLine(g_shortDelay);
    FreeDelayLine(g_longDelay);
    FreeRowArray(kWorkRows, g_work);
}

// A diagonal window needs a margin of k / 2 + n / 2 columns.
int32_t AllocDiagonalWindow(RowWindow& window, int32_t rows, int32_t columns) {
    return AllocRowWindow(window, rows, rows / 2 + columns / 2, g_width, 1);
}

void CharcoalStart() {
    const bool failed = AllocDiagonalWindow(g_maskWindow, kMaskRows, kMaskColumns) != 0 ||
                        AllocDiagonalWindow(g_strokeWindowA, kStrokeRows, kStrokeColumns) != 0 ||
                        AllocDiagonalWindow(g_strokeWindowB, kStrokeRows, kStrokeColumns) != 0 ||
                        AllocRowWindow(g_detailWindow, g_boxSide, g_thickness, g_width, 1) != 0 ||
                        AllocRowWindow(g_midGreyWindow, kMidGreyRows, 1, g_width, 1) != 0 ||
                        AllocRowWindow(g_finalBoxWindow, kFinalBoxRows, 1, g_width, 1) != 0 ||
                        AllocDelayLine(g_shortDelay, g_shortDelayRows, g_width, 1) != 0 ||
                        AllocDelayLine(g_longDelay, g_longDelayRows, g_width, 1) != 0 ||
                        AllocRowWindow(g_sharpenWindow, kSharpenRows, 1, g_width, 1) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, CharcoalFinish)) return;
    BuildScaledSumTable1024(kSharpenFactor, g_sharpenTable);
    BuildGainLut(kDetailGain, g_gainLut);
    BuildInvertLut(g_invertLut);
    BuildRampLut(g_rampLow, g_rampHigh, g_rampLut);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_maskWindow, &g_strokeWindowA, &g_strokeWindowB, &g_detailWindow, &g_midGreyWindow,
                              &g_finalBoxWindow, &g_sharpenWindow})
        ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_shortDelay, &g_longDelay}) ResetDelayLine(*line, top);
}

// A window stage: the row into the window, and when the window is ready the filter into `out`.
template <typename Filter>
int32_t WindowStage(RowWindow& window, const uint8_t* source, int32_t flag, Filter filter) {
    flag = AdvanceRowWindow(window, &ParamBlock->FilterRect, source, flag == 1);
    return flag == 1 ? filter() : flag;
}

int32_t StrokeStage(RowWindow& window, int32_t slant, const uint8_t* source, uint8_t* out, int32_t flag) {
    return WindowStage(window, source, flag, [&] {
        return DiagonalRankFilterRow(kStrokeRows, kStrokeColumns, slant, kStrokeRank, g_width, &ParamBlock->FilterRect,
                                     &window.outRow, out, window.ring);
    });
}

void CharcoalContinue() {
    HostParamBlock& pb = *ParamBlock;
    const Rect16* rect = &pb.FilterRect;
    uint8_t* const* row = g_work;
    uint8_t* a = row[kRowA];
    uint8_t* b = row[kRowB];
    uint8_t* c = row[kRowC];
    uint8_t* d = row[kRowD];
    uint8_t* e = row[kRowE];

    const int32_t input = TakeInputRow(pb, a, RowBytes(g_width, g_planes));
    if (input == 1 && g_planes == 3) RgbToGreyAverage(a, g_width);

    const int32_t shortDelayed = DelayRow(g_shortDelay, rect, a, b, input);
    const int32_t longDelayed = DelayRow(g_longDelay, rect, a, c, input);
    const int32_t detail =
        WindowStage(g_detailWindow, a, input, [&] { return BoxMeanRow(g_boxSide, g_boxSide, g_width, a, g_detailWindow.ring); });

    // The mask: the detail above the grey, amplified and spread along the rising diagonal.
    int32_t mask = 0;
    if (detail == 1 && shortDelayed == 1) {
        mask = SubtractRowsClamped(a, b, g_width);
        ApplyLutRow(b, g_width, g_gainLut);
    }
    mask = WindowStage(g_maskWindow, b, mask, [&] {
        return DiagonalRankFilterRow(kMaskRows, kMaskColumns, 0, kMaskRank, g_width, rect, &g_maskWindow.outRow, b,
                                     g_maskWindow.ring);
    });

    // The composite: the long-delayed grey laid over mid grey by the mask, then boxed.
    int32_t midGrey = 0;
    if (longDelayed == 1 && mask == 1) {
        FillRow(d, g_width, 128);
        midGrey = BlendGreyRowsByMask(c, b, d, g_width);
    }
    midGrey = WindowStage(g_midGreyWindow, d, midGrey,
                          [&] { return BoxMeanRow(kMidGreyRows, kMidGreyRows, g_width, d, g_midGreyWindow.ring); });

    // Two crossed stroke ranks, averaged.
    const int32_t strokeA = StrokeStage(g_strokeWindowA, 0, d, e, midGrey);
    const int32_t strokeB = StrokeStage(g_strokeWindowB, 1, d, d, midGrey);
    int32_t final = 0;
    if (strokeA == 1 && strokeB == 1) final = AverageRows(e, d, g_width);

    final = WindowStage(g_sharpenWindow, d, final, [&] {
        const int32_t ready =
            SharpenCrossRow(g_width, 1, rect, &g_sharpenWindow.outRow, g_sharpenTable, d, g_sharpenWindow.ring);
        ApplyLutRow(d, g_width, g_rampLut);
        return ready;
    });
    final = WindowStage(g_finalBoxWindow, d, final,
                        [&] { return BoxMeanRow(kFinalBoxRows, kFinalBoxRows, g_width, d, g_finalBoxWindow.ring); });

    if (final == 1) {
        if (g_planes == 3) {
            // Value 255 gives the background colour, 0 the foreground colour.
            ApplyLutRow(d, g_width, g_invertLut);
            FillRowWithColor(c, g_width, pb.ForeRgb16);
            FillRowWithColor(b, g_width, pb.BackRgb16);
            BlendRgbRowsByMask(c, d, b, g_width);
            PutOutputRow(pb, b, RowBytes(g_width, g_planes));
        } else {
            PutOutputRow(pb, d, static_cast<size_t>(g_width));
        }
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit10, CharcoalPrepare, CharcoalStart, CharcoalContinue, CharcoalFinish,
                            &kDescriptor};
