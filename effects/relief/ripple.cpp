// Ripple: the image as seen through rippled water. A random texture of blobs is built from noise,
// its gradient becomes coordinates, each pixel's own position is pulled a little toward them, and
// the output pixel is fetched from the stored image there, with mirrored edges. Three passes: store
// the image, measure the blob texture's levels, render. All planes of an RGB image move together.
#include <algorithm>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/coordmap.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 15, 9},    // 202 "Ripple Size": noise window
    .Slider2Range = {0, 20, 9},    // 203 "Ripple Magnitude": weight of the own position
    .Slider3Range = {0, 100, 50},  // no control
    .SliderCount = 2,
    .HasList = 0,
    .EffectId = 13,
};

// Weight of the pixel's own position for each Ripple Magnitude.
constexpr float kOwnWeights[21] = {1.0f,  0.995f, 0.9925f, 0.99f, 0.9875f, 0.985f, 0.9825f,
                                   0.98f, 0.975f, 0.97f,   0.965f, 0.96f,  0.95f,  0.94f,
                                   0.93f, 0.91f,  0.89f,   0.87f,  0.85f,  0.83f,  0.80f};
constexpr float kOutOfTableWeight = 0.97f;
constexpr int32_t kNoiseRank = 1;  // the minimum
constexpr int32_t kBlurSize = 3;
constexpr int32_t kCoordSize = 3;
constexpr float kClipDark = 1.0f, kClipLight = 1.0f;
constexpr int32_t kSlopeScale = 512;
constexpr int32_t kMinCoordRange = 512;

uint8_t* g_work[1] = {};    // a noise row, the blob stages, then the output row
uint8_t* g_coords[2] = {};  // 0: the gradient coordinates, blended and smoothed; 1: the identity row
uint8_t* g_image[1] = {};   // the input image, row i at i x P x W
RowWindow g_noise, g_blobA, g_blobB, g_gradient, g_coordA, g_coordB;
int16_t* g_ownWeights = nullptr;    // T1
int16_t* g_otherWeights = nullptr;  // T2
int32_t g_histogram[kHistogramSize] = {};
uint8_t g_levels[kLutSize] = {};
SlopeAngleTable g_slopes;

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_range = kMinCoordRange;  // n
int32_t g_noiseSize = 1;           // s
float g_ownWeight = 1.0f;          // m

int32_t g_pass = 0;
int32_t g_measuredRows = 0;
int32_t g_identityRow = 0;

void RippleDeriveParameters(int16_t size, int16_t magnitude, int32_t* noiseSize, float* ownWeight) {
    *noiseSize = size;
    *ownWeight = magnitude >= 0 && magnitude <= 20 ? kOwnWeights[magnitude] : kOutOfTableWeight;
}

void RipplePrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_coords);
    ClearRows(g_image);
    g_noise = g_blobA = g_blobB = g_gradient = g_coordA = g_coordB = RowWindow{};
    g_ownWeights = g_otherWeights = nullptr;
    PrepareFrame(g_planes, g_width, g_height, 3);
    g_range = std::max({g_width, g_height, kMinCoordRange});
    RippleDeriveParameters(Slider1, Slider2, &g_noiseSize, &g_ownWeight);
    const uint64_t W = static_cast<uint64_t>(g_width), H = static_cast<uint64_t>(g_height);
    const uint64_t P = static_cast<uint64_t>(g_planes), s = static_cast<uint64_t>(g_noiseSize);
    const uint64_t n = static_cast<uint64_t>(g_range);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(2 * 3 * (4 * W + 3) + s * (W + s) + 2 * 3 * (W + 3) +
                                                   (H + 3) * P * W + 4 * n + 10 * W + 4);
}

void RippleFinish() {
    FreeBuffer(g_ownWeights);
    FreeBuffer(g_otherWeights);
    g_ownWeights = g_otherWeights = nullptr;
    for (RowWindow* w : {&g_gradient, &g_coordA, &g_coordB, &g_blobA, &g_blobB, &g_noise}) FreeRowWindow(*w);
    FreeRowArray(1, g_work);
    FreeRowArray(2, g_coords);
    FreeRowArray(1, g_image);
}

void RippleStart() {
    const uint64_t tableBytes = 2 * static_cast<uint64_t>(g_range);
    bool failed = AllocRowArray(g_work, 1, 0, g_width, g_planes) != 0 || AllocRowArray(g_coords, 2, 0, g_width, 4) != 0 ||
                  AllocRowArray(g_image, 1, 0, g_width * g_height, g_planes) != 0 ||
                  AllocRowWindow(g_blobA, kBlurSize, kBlurSize / 2, g_width, 1) != 0 ||
                  AllocRowWindow(g_blobB, kBlurSize, kBlurSize / 2, g_width, 1) != 0 ||
                  AllocRowWindow(g_coordA, kCoordSize, kCoordSize / 2, g_width, 4) != 0 ||
                  AllocRowWindow(g_coordB, kCoordSize, kCoordSize / 2, g_width, 4) != 0 ||
                  AllocRowWindow(g_gradient, 2, 1, g_width, 1) != 0 ||
                  AllocRowWindow(g_noise, g_noiseSize, g_noiseSize / 2, g_width, 1) != 0;
    if (!failed) failed = (g_ownWeights = static_cast<int16_t*>(AllocBuffer(tableBytes))) == nullptr;
    if (!failed) failed = (g_otherWeights = static_cast<int16_t*>(AllocBuffer(tableBytes))) == nullptr;
    if (StartFailed(failed, RippleFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    ClearHistogram(g_histogram);
    BuildBlendWeightTables(g_ownWeight, g_range, g_ownWeights, g_otherWeights);
    BuildSlopeAngleTables(kSlopeScale, kSlopeScale, g_slopes.Tx, g_slopes.Ty);
    const int32_t top = pb.FilterRect.top;
    g_measuredRows = g_identityRow = top;
    for (RowWindow* w : {&g_noise, &g_blobA, &g_blobB, &g_gradient, &g_coordA, &g_coordB}) ResetRowWindow(*w, top);
}

// A fresh noise row through the s x s minimum; 1 when the window gave a row.
int32_t RippleNoiseRow() {
    FillRandomBytes(g_work[0], g_width);
    const int32_t flag = AdvanceRowWindow(g_noise, &ParamBlock->FilterRect, g_work[0], true);
    return flag == 1 ? RankFilterRow(g_noiseSize, g_noiseSize, kNoiseRank, g_width, g_work[0], g_noise.ring) : flag;
}

// Pass 1: the histogram of the blob noise, for the levels table of pass 2.
void RippleMeasure(HostParamBlock& pb) {
    if (RippleNoiseRow() != 1) return;
    AccumulateHistogram(g_histogram, g_width, g_work[0]);
    g_measuredRows += 1;
    StepProgress();
    if (g_measuredRows >= pb.FilterRect.bottom) {
        g_pass = 2;
        ResetRowWindow(g_noise, pb.FilterRect.top);
        BuildAutoLevelsLut(kClipDark, kClipLight, &pb.FilterRect, g_histogram, g_levels);
    }
}

// Pass 2: blobs, their gradient coordinates pulled toward the own positions and smoothed, and the
// stored image read there.
void RippleRender(HostParamBlock& pb) {
    auto* coords = reinterpret_cast<uint16_t*>(g_coords[0]);
    auto* identity = reinterpret_cast<uint16_t*>(g_coords[1]);
    const int32_t top = pb.FilterRect.top;
    int32_t flag = RippleNoiseRow();
    if (flag == 1) ApplyLutRow(g_work[0], g_width, g_levels);
    for (RowWindow* blob : {&g_blobA, &g_blobB}) {
        flag = AdvanceRowWindow(*blob, &ParamBlock->FilterRect, g_work[0], flag == 1);
        if (flag == 1) flag = BoxMeanRow(kBlurSize, kBlurSize, g_width, g_work[0], blob->ring);
    }
    flag = AdvanceRowWindow(g_gradient, &ParamBlock->FilterRect, g_work[0], flag == 1);
    if (flag == 1) {
        flag = GradientAngleRow(g_gradient.ring, coords, g_width, g_gradient.outRow, top, top, g_slopes.Tx, g_slopes.Ty);
        IdentityCoordRow(identity, g_identityRow - top, g_width);
        BlendCoordinateMaps(identity, coords, g_width, g_ownWeights, g_otherWeights);
        g_identityRow += 1;
    }
    for (RowWindow* smoothing : {&g_coordA, &g_coordB}) {
        flag = AdvanceRowWindow(*smoothing, &ParamBlock->FilterRect, g_coords[0], flag == 1);
        if (flag == 1) flag = BoxMeanPairRow(kCoordSize, kCoordSize, g_width, coords, smoothing->ring);
    }
    if (flag == 1) {
        SampleImageMirrored(coords, g_work[0], g_image[0], g_width, g_height, g_planes);
        PutOutputRow(pb, g_work[0], RowBytes(g_width, g_planes));
    }
}

void RippleContinue() {
    HostParamBlock& pb = *ParamBlock;
    switch (g_pass) {
        case 0:
            if (StoreInputRow(pb, g_image[0], g_planes * g_width)) g_pass = 1;
            break;
        case 1: RippleMeasure(pb); break;
        default: RippleRender(pb); break;
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, RipplePrepare, RippleStart, RippleContinue, RippleFinish,
                            &kDescriptor};
