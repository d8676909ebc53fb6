// Poster Edges: reduces the image to a few flat brightness levels and draws dark lines along its
// edges. The edge map is the amount by which a K x K mean of the 3 x 3 mean exceeds that 3 x 3 mean
// (the dark sides of edges), stretched by a levels table made from its histogram; the result is the
// posterized 3 x 3 mean minus the stretched edge. All filtering works on one grey channel, the
// maximum of R, G and B for colour images, which finally receive the result as the value channel of
// their HSV form.
//
// Pass 0 writes the edge map into the output (the first W bytes of each row), pass 1 reads it back
// and writes the grey result over it, pass 2 (RGB only) puts that result into the input's HSV form.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 2},  // 202 "Edge Thickness"
    .Slider2Range = {0, 10, 1},  // 203 "Edge Intensity"
    .Slider3Range = {0, 6, 2},   // 204 "Posterization"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 12,
};

// The small mean's delay, K div 2 rows, by Edge Thickness.
constexpr int32_t kSmallMeanDelay[11] = {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
constexpr float kDarkClip = 1.0f;  // percent of the edge map clipped at the dark end

constexpr int32_t kWorkRows = 4;
// Row 0: the grey row and its means, then the posterized row, then the grey result read back;
// row 1: the delayed small mean and the edge, then the edge read back and the result, then the
// input row as HSV. Rows 2 and 3 are allocated with them and carry nothing.
enum WorkRow { kRow0 = 0, kRow1 = 1 };
constexpr int32_t kSmallMeanRows = 3;
constexpr int32_t kSmallMeanMargin = 1;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_smallMean;
RowWindow g_largeMean;
RowDelayLine g_delay;  // the small mean, as late as the large mean
uint8_t g_posterizeDown[kLutSize] = {};
uint8_t g_posterizeUp[kLutSize] = {};
uint8_t g_edgeLevels[kLutSize] = {};
int32_t g_histogram[kHistogramSize] = {};

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_largeRows = 5;  // K
int32_t g_delayRows = 2;  // d
float g_lightClip = 0.0f;
float g_gainDown = 0.0f;  // g1 = 2^Posterization / 128
float g_gainUp = 0.0f;    // g2 = 128 / 2^Posterization

void PosterEdgesDeriveParameters(int16_t edgeThickness, int16_t edgeIntensity, int16_t posterization) {
    g_largeRows = edgeThickness + 5;
    g_delayRows = kSmallMeanDelay[edgeThickness];
    g_lightClip = static_cast<float>(edgeIntensity);
    const int32_t levels = 1 << posterization;
    g_gainDown = static_cast<float>(levels / 128.0);
    g_gainUp = static_cast<float>(128.0 / levels);
}

void PosterEdgesPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    g_smallMean = RowWindow{};
    g_largeMean = RowWindow{};
    g_delay = RowDelayLine{};
    const bool rgb = ParamBlock->PlaneCount == 3;
    PrepareFrame(g_planes, g_width, g_height, rgb ? 3 : 2);
    PosterEdgesDeriveParameters(Slider1, Slider2, Slider3);
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t K = static_cast<uint64_t>(g_largeRows), d = static_cast<uint64_t>(g_delayRows);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(3 * (W + 3) + K * (W + K) + d * W + 4 * P * W);
}

void PosterEdgesFinish() {
    FreeRowWindow(g_smallMean);
    FreeRowWindow(g_largeMean);
    FreeDelayLine(g_delay);
    FreeRowArray(kWorkRows, g_work);
}

void PosterEdgesStart() {
    if (StartFailed(AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_smallMean, kSmallMeanRows, kSmallMeanMargin, g_width, 1) != 0 ||
                        AllocRowWindow(g_largeMean, g_largeRows, g_largeRows / 2, g_width, 1) != 0 ||
                        AllocDelayLine(g_delay, g_delayRows, g_width, 1) != 0,
                    PosterEdgesFinish))
        return;
    ClearHistogram(g_histogram);
    BuildGainLut(g_gainDown, g_posterizeDown);
    BuildGainLut(g_gainUp, g_posterizeUp);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    ResetRowWindow(g_smallMean, pb.FilterRect.top);
    ResetRowWindow(g_largeMean, pb.FilterRect.top);
    ResetDelayLine(g_delay, pb.FilterRect.top);
}

// The input side of passes 0 and 1: the grey row into row 0 and its 3 x 3 mean when the window has
// a row ready. Returns the small mean's flag.
int32_t SmallMeanStage(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    const int32_t input = TakeInputRow(pb, row0, RowBytes(g_width, g_planes));
    if (input == 1 && g_planes == 3) RgbToGreyMax(row0, g_width);
    const int32_t flag = AdvanceRowWindow(g_smallMean, &pb.FilterRect, row0, input == 1);
    if (flag != 1) return flag;
    return BoxMeanRow(kSmallMeanRows, kSmallMeanRows, g_width, row0, g_smallMean.ring);
}

// Pass 0: the edge map, max(large mean - small mean, 0), into the output and its histogram.
void EdgePass(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    uint8_t* row1 = g_work[kRow1];
    const int32_t small = SmallMeanStage(pb);
    const int32_t delayed = DelayRow(g_delay, &pb.FilterRect, row0, row1, small);
    int32_t large = AdvanceRowWindow(g_largeMean, &pb.FilterRect, row0, small == 1);
    if (large == 1) large = BoxMeanRow(g_largeRows, g_largeRows, g_width, row0, g_largeMean.ring);
    if (delayed != 1 || large != 1) return;
    SubtractRowsClamped(row0, row1, g_width);
    AccumulateHistogram(g_histogram, g_width, row1);
    std::memcpy(pb.OutData, row1, static_cast<size_t>(g_width));
    if (StepOutputRow(pb)) {
        g_pass = 1;
        ResetRowWindow(g_smallMean, pb.FilterRect.top);
        BuildAutoLevelsLut(kDarkClip, g_lightClip, &pb.FilterRect, g_histogram, g_edgeLevels);
        RestartOutput(pb);
        RestartInput(pb);
    }
    StepProgress();
}

// Pass 1: the posterized small mean minus the stretched edge of the same row, over the edge.
void PosterPass(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    uint8_t* row1 = g_work[kRow1];
    if (SmallMeanStage(pb) != 1) return;
    ApplyLutRow(row0, g_width, g_posterizeDown);
    ApplyLutRow(row0, g_width, g_posterizeUp);
    std::memcpy(row1, pb.OutData, static_cast<size_t>(g_width));
    ApplyLutRow(row1, g_width, g_edgeLevels);
    SubtractRowsClamped(row0, row1, g_width);
    std::memcpy(pb.OutData, row1, static_cast<size_t>(g_width));
    if (StepOutputRow(pb)) {
        if (g_planes == 3) {
            g_pass = 2;
            RestartOutput(pb);
            RestartInput(pb);
        } else {
            ZeroRects(pb);
        }
    }
    StepProgress();
}

// Pass 2 (RGB): the grey result becomes the value channel of the input row's HSV form.
void ValuePass(HostParamBlock& pb) { PutValueChannelRow(pb, g_work[kRow0], g_work[kRow1], g_width); }

void PosterEdgesContinue() { ContinuePass(g_pass, {EdgePass, PosterPass, ValuePass}); }

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, PosterEdgesPrepare, PosterEdgesStart, PosterEdgesContinue,
                            PosterEdgesFinish, &kDescriptor};
