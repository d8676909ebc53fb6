// Smudge Stick: short dark diagonal strokes and brightened highlights. The value of each pixel is
// mixed with a little noise, a stretched and scaled copy of the value is added as highlight, and a
// low rank along a "\" band smears the dark tones.
//
// Pass 0 collects the histogram of the value (the grey, or the maximum channel of RGB) for the
// levels table of the highlight. Pass 1 mixes the value 0.8 : 0.2 with noise bytes, adds the value
// through the levels and the highlight gain, and takes the rank r of a k x 3 "\" band. RGB images
// are worked in the value channel of their HSV form; the HSV row waits in a delay line as long as
// the band lags, so the new value meets the hue and saturation of its own row.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 2},   // 202 "Stroke Length"
    .Slider2Range = {0, 20, 0},   // 203 "Highlight Area"
    .Slider3Range = {0, 10, 10},  // 204 "Highlight Intensity"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 14,
};

// Rank of the k x 3 band by Stroke Length (k = Stroke Length + 3); other lengths take rank 2.
constexpr int32_t kStrokeRank[11] = {1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5};
constexpr int32_t kOtherLengthRank = 2;
constexpr float kMixWeight = 0.8f;
constexpr float kDarkClipBase = 60.0f;
constexpr float kClipPerArea = 2.75f;
constexpr float kClipSum = 65.0f;
constexpr float kGainPerIntensity = 0.1f;
constexpr int32_t kWorkRows = 4;

// Work rows: 0 the input grey (pass 0), the noise row, then the noisy mix; 1 the value, its
// highlight, the sum and the stroke result; 2 the input row as HSV (RGB); 3 the delayed HSV row and
// the output row (RGB).
enum WorkRow { kMix = 0, kValue = 1, kHsv = 2, kDelayedHsv = 3 };

// Working values from SmudgeStickDeriveParameters.
float g_mixWeight = 0.0f;
float g_darkClip = 0.0f;
float g_lightClip = 0.0f;
int32_t g_strokeRows = 0;  // k
int32_t g_strokeColumns = 0;
int32_t g_strokeSlant = 0;
int32_t g_strokeRank = 0;
float g_highlightGain = 0.0f;
int32_t g_valueDelayRows = 0;  // k div 2

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

RowWindow g_strokeWindow;
RowDelayLine g_hsvDelay;
uint8_t* g_work[kWorkRows] = {};

int32_t g_histogram[kHistogramSize] = {};
uint8_t g_levelsLut[kLutSize] = {};
uint8_t g_highlightLut[kLutSize] = {};
uint8_t g_mixValueWeights[kLutSize] = {};  // T1[i] = trunc(0.8 i + 0.5)
uint8_t g_mixNoiseWeights[kLutSize] = {};  // T2[i] = i - T1[i]

void SmudgeStickDeriveParameters(int16_t strokeLength, int16_t highlightArea, int16_t highlightIntensity,
                                 float* mixWeight, float* darkClip, float* lightClip, int32_t* rows,
                                 int32_t* columns, int32_t* slant, int32_t* rank, float* highlightGain) {
    *mixWeight = kMixWeight;
    *darkClip = static_cast<float>(kDarkClipBase - static_cast<double>(kClipPerArea) * highlightArea);
    *lightClip = kClipSum - *darkClip;
    *rows = strokeLength + 3;
    *columns = 3;
    *slant = 1;
    *rank = strokeLength >= 0 && strokeLength <= 10 ? kStrokeRank[strokeLength] : kOtherLengthRank;
    *highlightGain = static_cast<float>(highlightIntensity * static_cast<double>(kGainPerIntensity));
}

void SmudgeStickInit() { DefaultEffectInit(); }

void SmudgeStickPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_strokeWindow.ring);
    g_hsvDelay = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 2);
    SmudgeStickDeriveParameters(Slider1, Slider2, Slider3, &g_mixWeight, &g_darkClip, &g_lightClip, &g_strokeRows,
                                &g_strokeColumns, &g_strokeSlant, &g_strokeRank, &g_highlightGain);
    g_valueDelayRows = g_strokeRows / 2;

    // The stroke window, the delay line and the work rows exactly.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t k = static_cast<uint64_t>(g_strokeRows);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(k * (W + 2 + 2 * (k / 2)) + (k / 2 + 4) * W * P);
}

void SmudgeStickFinish() {
    FreeRowArray(kWorkRows, g_work);
    FreeRowWindow(g_strokeWindow);
    FreeDelayLine(g_hsvDelay);
}

void SmudgeStickStart() {
    const bool failed =
        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
        AllocRowWindow(g_strokeWindow, g_strokeRows, g_strokeRows / 2 + g_strokeColumns / 2, g_width, 1) != 0 ||
        AllocDelayLine(g_hsvDelay, g_valueDelayRows, g_width, g_planes) != 0;
    if (StartFailed(failed, SmudgeStickFinish)) return;
    ClearHistogram(g_histogram);
    BuildGainLut(g_highlightGain, g_highlightLut);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    ResetRowWindow(g_strokeWindow, pb.FilterRect.top);
    ResetDelayLine(g_hsvDelay, pb.FilterRect.top);
}

// Pass 0: the histogram of the value; nothing is written and OutRect stays on the first row.
void HistogramPass(HostParamBlock& pb) {
    uint8_t* row = g_work[kMix];
    std::memcpy(row, pb.InData, RowBytes(g_width, g_planes));
    if (g_planes == 3) RgbToGreyMax(row, g_width);
    AccumulateHistogram(g_histogram, g_width, row);
    const bool last = StepInputRow(pb);
    StepProgress();
    if (last) {
        g_pass = 1;
        BuildAutoLevelsLut(g_darkClip, g_lightClip, &pb.FilterRect, g_histogram, g_levelsLut);
        BuildByteBlendWeightTables(g_mixWeight, g_mixValueWeights, g_mixNoiseWeights);
        RestartInput(pb);
    }
}

// Pass 1: the noisy mix plus the highlight, smeared by the band, written as the value.
void StrokePass(HostParamBlock& pb) {
    const Rect16* rect = &pb.FilterRect;
    const bool rgb = g_planes == 3;
    uint8_t** row = g_work;

    int32_t flag = 0;
    if (HaveInputRow(pb)) {
        FillRandomBytes(row[kMix], g_width);
        if (rgb) {
            std::memcpy(row[kHsv], pb.InData, RowBytes(g_width, g_planes));
            RgbToHsvRow(row[kHsv], g_width);
            ExtractChannel(row[kHsv], row[kValue], 2, g_width);
        } else {
            std::memcpy(row[kValue], pb.InData, RowBytes(g_width, g_planes));
        }
        BlendRowsByTables(row[kValue], row[kMix], g_width, g_mixValueWeights, g_mixNoiseWeights);
        ApplyLutRow(row[kValue], g_width, g_levelsLut);
        ApplyLutRow(row[kValue], g_width, g_highlightLut);
        AddRowsSaturated(row[kMix], row[kValue], g_width);
        NextInputRow(pb);
        flag = 1;
    }
    if (rgb) DelayRow(g_hsvDelay, rect, row[kHsv], row[kDelayedHsv], flag);

    flag = AdvanceRowWindow(g_strokeWindow, rect, row[kValue], flag == 1);
    if (flag == 1)
        flag = DiagonalRankFilterRow(g_strokeRows, g_strokeColumns, g_strokeSlant, g_strokeRank, g_width, rect,
                                     &g_strokeWindow.outRow, row[kValue], g_strokeWindow.ring);
    if (flag != 1) return;
    PutValueRow(pb, row[kValue], row[kDelayedHsv], g_width, g_planes);
}

void SmudgeStickContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0)
        HistogramPass(pb);
    else
        StrokePass(pb);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{SmudgeStickInit, SmudgeStickPrepare, SmudgeStickStart, SmudgeStickContinue,
                            SmudgeStickFinish, &kDescriptor};
