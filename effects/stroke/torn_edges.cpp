// Torn Edges: the image as two flat areas, as if cut from paper of the foreground colour and laid on
// the background colour, with ragged, fibrous borders. The grey is thresholded and blurred twice;
// where the blur is dark or grey it takes noise, the contrast tables push it back to hard edges, a
// 2 x 2 rank frays them, and the result is painted in the host's two colours (greyscale images
// receive the grey result). One pass; output rows trail the input by 2 (s div 2) + 1 rows.
#include <cstdint>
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
    .Slider1Range = {0, 50, 25},  // 202 "Image Balance"
    .Slider2Range = {1, 15, 11},  // 203 "Smoothness"
    .Slider3Range = {1, 25, 17},  // 204 "Contrast"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 16,
};

constexpr float kLevelStep = 5.1f;  // threshold level per Image Balance step
constexpr int32_t kBlurLimit = 16;  // blur window = 16 - Smoothness
constexpr float kNoiseBlend = 1.0f;
constexpr float kMaskBlend = 0.75f;
constexpr int32_t kEdgeRows = 2;  // 2 x 2 rank filter, rank 2
constexpr int32_t kEdgeMargin = 1;
constexpr int32_t kEdgeRank = 2;
// Contrast factor for each Contrast value 1..25; any other value takes kOutOfTableContrast.
constexpr float kContrastFactors[25] = {1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f, 1.35f, 1.4f,
                                        1.45f, 1.5f, 1.6f, 1.7f, 1.8f, 2.0f, 2.25f, 2.5f, 2.75f,
                                        3.0f, 3.5f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
constexpr float kOutOfTableContrast = 2.5f;

constexpr int32_t kWorkRows = 3;
// A: grey, mask, result; B: noise, later the foreground colour row; C: the background colour row.
enum WorkRow { kRowA = 0, kRowB = 1, kRowC = 2 };

uint8_t* g_work[kWorkRows] = {};
RowWindow g_edge, g_blur1, g_blur2;
uint8_t g_inverseGainLut[kLutSize] = {};
uint8_t g_gainLut[kLutSize] = {};
uint8_t g_thresholdLut[kLutSize] = {};
uint8_t g_invertLut[kLutSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

// Derived from the controls.
int32_t g_level = 127;    // threshold level
int32_t g_blurSize = 5;   // s
float g_contrast = 2.5f;  // c

void TornEdgesDeriveParameters(int16_t balance, int16_t smoothness, int16_t contrast) {
    g_level = static_cast<int32_t>(balance * static_cast<double>(kLevelStep));
    g_blurSize = kBlurLimit - smoothness;
    g_contrast = contrast >= 1 && contrast <= 25 ? kContrastFactors[contrast - 1] : kOutOfTableContrast;
}

// lut[i] = 255 - min(255, trunc((255 - i) x factor + 0.5)): dark values pushed to 0, the light end
// rising with slope factor to 255.
void BuildInverseGainLut(float factor, uint8_t* lut) {
    for (int32_t i = 0; i < kLutSize; ++i) {
        const auto v = static_cast<int32_t>(static_cast<double>(255 - i) * static_cast<double>(factor) + 0.5);
        lut[i] = static_cast<uint8_t>(255 - (v < 255 ? v : 255));
    }
}

void TornEdgesPrepare() {
    ClearRows(g_work);
    g_edge = g_blur1 = g_blur2 = RowWindow{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    TornEdgesDeriveParameters(Slider1, Slider2, Slider3);
    // Both blur rings and the edge ring counted once per plane, and four rows of W x P.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t s = static_cast<uint64_t>(g_blurSize);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(P * (s * (W + s) + s * (W + s) + 2 * (W + 2)) + 4 * W * P);
}

void TornEdgesFinish() {
    FreeRowWindow(g_edge);
    FreeRowWindow(g_blur1);
    FreeRowWindow(g_blur2);
    FreeRowArray(kWorkRows, g_work);
}

void TornEdgesStart() {
    if (StartFailed(AllocRowWindow(g_edge, kEdgeRows, kEdgeMargin, g_width, 1) != 0 ||
                        AllocRowWindow(g_blur1, g_blurSize, g_blurSize / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_blur2, g_blurSize, g_blurSize / 2, g_width, 1) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0,
                    TornEdgesFinish))
        return;
    // No output depends on what fresh memory held.
    for (uint8_t* row : g_work) std::memset(row, 0, RowBytes(g_width, g_planes));
    BuildInverseGainLut(g_contrast, g_inverseGainLut);
    BuildGainLut(g_contrast, g_gainLut);
    BuildThresholdLut(g_level, g_thresholdLut);
    BuildInvertLut(g_invertLut);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    for (RowWindow* w : {&g_edge, &g_blur1, &g_blur2}) ResetRowWindow(*w, pb.FilterRect.top);
}

void TornEdgesContinue() {
    HostParamBlock& pb = *ParamBlock;
    const Rect16* area = &pb.FilterRect;
    uint8_t* a = g_work[kRowA];
    uint8_t* b = g_work[kRowB];
    uint8_t* c = g_work[kRowC];

    int32_t flag = TakeInputRow(pb, a, RowBytes(g_width, g_planes));
    if (flag == 1) {
        if (g_planes == 3) RgbToGreyAverage(a, g_width);
        ApplyLutRow(a, g_width, g_thresholdLut);
    }
    for (RowWindow* blur : {&g_blur1, &g_blur2}) {
        flag = AdvanceRowWindow(*blur, area, a, flag == 1);
        if (flag == 1) flag = BoxMeanRow(g_blurSize, g_blurSize, g_width, a, blur->ring);
    }
    if (flag == 1) {
        // Noise where the soft mask is dark or grey, then pulled back toward the mask; only the W
        // grey bytes carry data.
        FillRandomBytes(b, g_width);
        BlendByValue(1, kNoiseBlend, a, b, b, g_width);
        BlendByValue(0, kMaskBlend, a, b, a, g_width);
        ApplyLutRow(a, g_width, g_gainLut);
        ApplyLutRow(a, g_width, g_inverseGainLut);
    }
    flag = AdvanceRowWindow(g_edge, area, a, flag == 1);
    if (flag == 1) flag = RankFilterRow(kEdgeRows, kEdgeRows, kEdgeRank, g_width, a, g_edge.ring);
    if (flag == 1) {
        if (g_planes == 3) {
            // 255 gives the background colour, 0 the foreground colour.
            ApplyLutRow(a, g_width, g_invertLut);
            FillRowWithColor(b, g_width, pb.ForeRgb16);
            FillRowWithColor(c, g_width, pb.BackRgb16);
            BlendRgbRowsByMask(b, a, c, g_width);
            PutOutputRow(pb, c, RowBytes(g_width, 3));
        } else {
            PutOutputRow(pb, a, RowBytes(g_width, 1));
        }
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit8, TornEdgesPrepare, TornEdgesStart, TornEdgesContinue, TornEdgesFinish,
                            &kDescriptor};
