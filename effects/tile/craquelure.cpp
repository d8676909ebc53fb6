// Craquelure: a net of fine cracks over the image, like the crazed varnish of an old painting,
// embossed. The cracks are the lines of a square grid drawn in warped coordinates: each pixel's
// position pulled about by the slopes of smoothed noise and of the smoothed image. They darken a
// median-smoothed copy of the grey, part of the brightness is given back, and a relief raises them.
// Grey images take one pass. RGB images take two: the first parks the grey result (from the
// brightest channel) in the output rows, the second puts it into the value channel of the input.
#include <algorithm>
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/coordmap.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/relief.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {2, 100, 15},  // 202 "Crack Spacing": grid period in warped coordinates
    .Slider2Range = {0, 10, 6},    // 203 "Crack Depth": darkening of the cracks, 0.1 x value
    .Slider3Range = {0, 10, 9},    // 204 "Crack Brightness": brightness given back, 0.1 x value
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 4,
};

constexpr int32_t kNoiseDelayRows = 2;
constexpr int32_t kNoiseBox = 11;
constexpr int32_t kImageBox = 9;
constexpr int32_t kPairBox = 5;
constexpr int32_t kMaskRank = 2;  // 2 x 2 windows
constexpr int32_t kMaskRanks[3] = {1, 3, 3};
constexpr int32_t kBaseDelayRows = 14;
constexpr int32_t kMedian = 5;
constexpr int32_t kMedianRank = 13;
constexpr int32_t kReliefDirection = 5;
constexpr float kReliefFactor = 1.0f;
constexpr float kNoiseWeight = 0.8f;  // identity against noise
constexpr float kImageWeight = 0.9f;  // that result against the image
constexpr int32_t kSlopeSize = 512;
constexpr int32_t kMinWeightEntries = 512;
constexpr int32_t kGridLine = 0;
constexpr int32_t kGridCell = 255;

// Work rows: the crack row (noise, then mask, then the blended result), the input row (its first
// W bytes become the grey), the noise row, the base source row and the delayed base row.
constexpr int32_t kWorkRows = 5;
enum WorkRow { kRowCrack = 0, kRowInput, kRowNoise, kRowBase, kRowDelayedBase };
// Coordinate pair rows: noise angles, image angles (then the warped coordinates), identity.
constexpr int32_t kPairRows = 3;
enum PairRow { kPairNoise = 0, kPairImage, kPairIdentity };

uint8_t* g_work[kWorkRows] = {};
uint8_t* g_pairs[kPairRows] = {};
RowWindow g_noiseBox[2], g_imageBox[2], g_pairBox[2], g_gradient[2], g_maskRank[3], g_median, g_relief;
RowDelayLine g_noiseDelay, g_baseDelay;
int16_t* g_noiseT1 = nullptr;  // weight tables of 0.8
int16_t* g_noiseT2 = nullptr;
int16_t* g_imageT1 = nullptr;  // weight tables of 0.9
int16_t* g_imageT2 = nullptr;
SlopeAngleTable g_slopes;
int16_t g_reliefTable[kScaledSumTableSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_weightEntries = kMinWeightEntries;  // m
int32_t g_spacing = 15;
float g_depth = 0.0f;
float g_brightness = 0.0f;
int32_t g_pass = 0;
int32_t g_identityRow = 0;

// The window stages in allocation order.
RowWindow* const kWindows[] = {&g_noiseBox[0], &g_noiseBox[1], &g_imageBox[0], &g_imageBox[1], &g_pairBox[0],
                               &g_pairBox[1],  &g_gradient[0], &g_gradient[1], &g_maskRank[0], &g_maskRank[1],
                               &g_maskRank[2], &g_median,      &g_relief};
int16_t** const kWeightTables[] = {&g_noiseT1, &g_noiseT2, &g_imageT1, &g_imageT2};

void CraquelureDeriveParameters(int16_t spacing, int16_t depth, int16_t brightness) {
    g_spacing = spacing;
    g_depth = static_cast<float>(static_cast<double>(depth) * static_cast<double>(0.1f));
    g_brightness = static_cast<float>(static_cast<double>(brightness) * static_cast<double>(0.1f));
}

void CraquelurePrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_pairs);
    for (RowWindow* window : kWindows) *window = RowWindow{};
    g_noiseDelay = g_baseDelay = RowDelayLine{};
    for (int16_t** table : kWeightTables) *table = nullptr;
    const int16_t passes = ParamBlock->PlaneCount == 3 ? 2 : 1;
    PrepareFrame(g_planes, g_width, g_height, passes);
    CraquelureDeriveParameters(Slider1, Slider2, Slider3);
    g_weightEntries = std::max({g_width, g_height, kMinWeightEntries});
    // The ten filter windows at (row bytes + n) x k, the two delay lines and 15 more rows of W, and
    // the five work rows: 122 W + 5 W P + 505.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(122 * W + 5 * W * P + 505);
}

void CraquelureFinish() {
    for (int16_t** table : kWeightTables) {
        FreeBuffer(*table);
        *table = nullptr;
    }
    for (RowWindow* window : kWindows) FreeRowWindow(*window);
    FreeDelayLine(g_noiseDelay);
    FreeDelayLine(g_baseDelay);
    FreeRowArray(kPairRows, g_pairs);
    FreeRowArray(kWorkRows, g_work);
}

void CraquelureStart() {
    const int32_t W = g_width;
    bool failed = AllocRowArray(g_work, kWorkRows, 0, W, g_planes) != 0 || AllocRowArray(g_pairs, kPairRows, 0, W, 4) != 0 ||
                  AllocRowWindow(g_noiseBox[0], kNoiseBox, kNoiseBox / 2, W, 1) != 0 ||
                  AllocRowWindow(g_noiseBox[1], kNoiseBox, kNoiseBox / 2, W, 1) != 0 ||
                  AllocRowWindow(g_imageBox[0], kImageBox, kImageBox / 2, W, 1) != 0 ||
                  AllocRowWindow(g_imageBox[1], kImageBox, kImageBox / 2, W, 1) != 0 ||
                  AllocRowWindow(g_pairBox[0], kPairBox, kPairBox / 2, W, 4) != 0 ||
                  AllocRowWindow(g_pairBox[1], kPairBox, kPairBox / 2, W, 4) != 0 ||
                  AllocRowWindow(g_gradient[0], 2, 1, W, 1) != 0 || AllocRowWindow(g_gradient[1], 2, 1, W, 1) != 0 ||
                  AllocRowWindow(g_maskRank[0], kMaskRank, kMaskRank / 2, W, 1) != 0 ||
                  AllocRowWindow(g_maskRank[1], kMaskRank, kMaskRank / 2, W, 1) != 0 ||
                  AllocRowWindow(g_maskRank[2], kMaskRank, kMaskRank / 2, W, 1) != 0 ||
                  AllocRowWindow(g_median, kMedian, kMedian / 2, W, 1) != 0 ||
                  AllocRowWindow(g_relief, 3, 1, W, 1) != 0 || AllocDelayLine(g_noiseDelay, kNoiseDelayRows, W, 1) != 0 ||
                  AllocDelayLine(g_baseDelay, kBaseDelayRows, W, 1) != 0;
    const uint64_t tableBytes = 2 * static_cast<uint64_t>(g_weightEntries);
    for (int16_t** table : kWeightTables)
        if (!failed) failed = (*table = static_cast<int16_t*>(AllocBuffer(tableBytes))) == nullptr;
    if (StartFailed(failed, CraquelureFinish)) return;
    BuildBlendWeightTables(kNoiseWeight, g_weightEntries, g_noiseT1, g_noiseT2);
    BuildBlendWeightTables(kImageWeight, g_weightEntries, g_imageT1, g_imageT2);
    BuildSlopeAngleTables(kSlopeSize, kSlopeSize, g_slopes.Tx, g_slopes.Ty);
    BuildScaledSumTable(kReliefFactor, g_reliefTable);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : kWindows) ResetRowWindow(*window, top);
    ResetDelayLine(g_noiseDelay, top);
    ResetDelayLine(g_baseDelay, top);
    g_identityRow = top;
}

// One window stage: feeds the row, and runs the stage when its window is ready. Returns the
// stage's ready flag.
template <class Stage>
int32_t WindowStage(RowWindow& window, const uint8_t* row, int32_t flag, Stage stage) {
    flag = AdvanceRowWindow(window, &ParamBlock->FilterRect, row, flag == 1);
    return flag == 1 ? stage(window) : flag;
}

// Two box means of n x n over a grey row, in place.
int32_t TwoBoxMeans(RowWindow (&windows)[2], int32_t n, uint8_t* row, int32_t flag) {
    for (RowWindow& window : windows)
        flag = WindowStage(window, row, flag, [&](RowWindow& w) { return BoxMeanRow(n, n, g_width, row, w.ring); });
    return flag;
}

// The gradient of a smoothed grey row as coordinate pairs.
int32_t GradientStage(RowWindow& window, const uint8_t* row, uint8_t* pairs, int32_t flag) {
    const int32_t top = ParamBlock->FilterRect.top;
    return WindowStage(window, row, flag, [&](RowWindow& w) {
        return GradientAngleRow(w.ring, reinterpret_cast<uint16_t*>(pairs), g_width, w.outRow, top, top, g_slopes.Tx,
                                g_slopes.Ty);
    });
}

// Pass 0: the grey crack image, one row per call once the pipeline is full.
void CrackPass(HostParamBlock& pb) {
    uint8_t* const* w = g_work;
    auto* noisePairs = reinterpret_cast<uint16_t*>(g_pairs[kPairNoise]);
    auto* warped = reinterpret_cast<uint16_t*>(g_pairs[kPairImage]);
    auto* identity = reinterpret_cast<uint16_t*>(g_pairs[kPairIdentity]);
    const Rect16* area = &pb.FilterRect;

    // The noise branch: 2 + 5 + 5 + 1 rows late.
    FillRandomBytes(w[kRowNoise], g_width);
    int32_t noise = DelayRow(g_noiseDelay, area, w[kRowNoise], w[kRowCrack], 1);
    noise = TwoBoxMeans(g_noiseBox, kNoiseBox, w[kRowCrack], noise);
    noise = GradientStage(g_gradient[0], w[kRowCrack], g_pairs[kPairNoise], noise);

    // The image branch: 4 + 4 + 1 + 2 + 2 rows late.
    int32_t image = TakeInputRow(pb, w[kRowInput], RowBytes(g_width, g_planes));
    if (image == 1) {
        if (g_planes == 3) RgbToGreyMax(w[kRowInput], g_width);
        std::memcpy(w[kRowBase], w[kRowInput], static_cast<size_t>(g_width));
    }
    const int32_t basePresent = image;
    image = TwoBoxMeans(g_imageBox, kImageBox, w[kRowInput], image);
    image = GradientStage(g_gradient[1], w[kRowInput], g_pairs[kPairImage], image);
    for (RowWindow& window : g_pairBox)
        image = WindowStage(window, g_pairs[kPairImage], image,
                            [&](RowWindow& r) { return BoxMeanPairRow(kPairBox, kPairBox, g_width, warped, r.ring); });

    // The warped grid and its mask, 3 rows more.
    int32_t mask = 0;
    if (noise == 1 && image == 1) {
        IdentityCoordRow(identity, g_identityRow - area->top, g_width);
        BlendCoordinateMaps(identity, noisePairs, g_width, g_noiseT1, g_noiseT2);
        BlendCoordinateMaps(noisePairs, warped, g_width, g_imageT1, g_imageT2);
        g_identityRow += 1;
        mask = GridMaskFromCoords(warped, w[kRowCrack], g_spacing, g_spacing, kGridLine, kGridCell, g_width);
    }
    for (int i = 0; i < 3; ++i)
        mask = WindowStage(g_maskRank[i], w[kRowCrack], mask, [&](RowWindow& r) {
            return RankFilterRow(kMaskRank, kMaskRank, kMaskRanks[i], g_width, w[kRowCrack], r.ring);
        });

    // The base: the grey 14 rows late through a 5 x 5 median, 16 rows in all.
    int32_t base = DelayRow(g_baseDelay, area, w[kRowBase], w[kRowDelayedBase], basePresent);
    base = WindowStage(g_median, w[kRowDelayedBase], base, [&](RowWindow& r) {
        return RankFilterRow(kMedian, kMedian, kMedianRank, g_width, w[kRowDelayedBase], r.ring);
    });

    int32_t blended = 0;
    if (mask == 1 && base == 1) {
        BlendByValue(0, g_depth, w[kRowCrack], w[kRowDelayedBase], w[kRowCrack], g_width);
        blended = BlendByValue(1, g_brightness, w[kRowDelayedBase], w[kRowCrack], w[kRowCrack], g_width);
    }
    const int32_t relief = WindowStage(g_relief, w[kRowCrack], blended, [&](RowWindow& r) {
        return ReliefRow(kReliefDirection, g_reliefTable, g_width, 1, area, &r.outRow, w[kRowCrack], r.ring);
    });

    if (relief == 1) {
        if (g_planes != 3) {
            PutOutputRow(pb, w[kRowCrack], static_cast<size_t>(g_width));
            return;
        }
        // RGB: the grey is parked in the first W bytes of the output row for pass 1.
        std::memcpy(pb.OutData, w[kRowCrack], static_cast<size_t>(g_width));
        StepProgress();
        if (StepOutputRow(pb)) {
            g_pass = 1;
            FirstRowRects(pb);
        }
    }
}

void CraquelureContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0) {
        CrackPass(pb);
    } else {
        // Pass 1 (RGB): the parked grey becomes the value channel of the input's colours.
        PutValueChannelRow(pb, g_work[kRowCrack], g_work[kRowInput], g_width);
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, CraquelurePrepare, CraquelureStart, CraquelureContinue,
                            CraquelureFinish, &kDescriptor};
