// Mosaic: small square tiles separated by dark grout, with a slightly irregular grid and an embossed
// finish. The grout lines are the lines of a square grid drawn in coordinates that are nearly each
// pixel's own position, pulled a little by the gradient of smoothed noise; the grout darkens the
// grey, a share of the brightness is given back where the grey is light, and a relief raises the
// tiles.
//
// Pass 0 runs the noise through two 11 x 11 means, the gradient coordinates through two 5 x 5 means
// toward the identity, the grid mask through the grout minimum, and only then takes the input row
// of the same image row, so the host offers the first row until the first mask row is ready. Grey
// images end there; RGB images park the grey result in the first W bytes of each output row and
// put it back as the value channel of the input in pass 1.
#include <algorithm>
#include <cstdint>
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
    .Slider1Range = {2, 100, 12},  // 202 "Tile Size"
    .Slider2Range = {1, 15, 3},    // 203 "Grout Width"
    .Slider3Range = {0, 10, 9},    // 204 "Lighten Grout"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 11,
};

constexpr int32_t kNoiseBoxSize = 11;  // two 11 x 11 means of the noise
constexpr int32_t kPairBoxSize = 5;    // two 5 x 5 means of the coordinate pairs
constexpr int32_t kGradientRows = 2;
constexpr int32_t kGradientMargin = 1;
constexpr int32_t kReliefRows = 3;
constexpr int32_t kReliefMargin = 1;
constexpr int32_t kReliefDirection = 5;
constexpr float kReliefFactor = 1.0f;
constexpr int32_t kGroutRank = 1;  // the minimum: grout lines widen
constexpr float kIdentityWeight = 0.97f;
constexpr float kGroutAmount = 0.6f;
constexpr float kLightenStep = 0.1f;
constexpr int32_t kGridLine = 0;
constexpr int32_t kGridCell = 255;
constexpr int32_t kSlopeScale = 512;
constexpr int32_t kMinCoordRange = 512;

constexpr int32_t kWorkRows = 4;
// The tile row (noise, then mask, then the blended result) and the input row (its first W bytes
// become the grey); the last two are allocated with them and carry nothing.
enum WorkRow { kRowTile = 0, kRowInput = 1 };
// The noise angles (later the warped coordinates) and the identity coordinates.
enum PairRow { kPairAngles = 0, kPairIdentity = 1 };

uint8_t* g_work[kWorkRows] = {};
uint8_t* g_pairs[2] = {};
RowWindow g_noiseA, g_noiseB, g_pairA, g_pairB, g_gradient, g_grout, g_relief;
int16_t* g_identityWeights = nullptr;  // T1
int16_t* g_noiseWeights = nullptr;     // T2
SlopeAngleTable g_slopes;
int16_t g_reliefTable[kScaledSumTableSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_range = kMinCoordRange;  // m: entries of each weight table

// Derived from the controls.
int32_t g_period = 14;        // P = Tile Size + Grout Width, both axes
int32_t g_groutSize = 3;      // G: the minimum filter's window
float g_lightenAmount = 0.9f;

int32_t g_pass = 0;
int32_t g_identityRow = 0;

void MosaicDeriveParameters(int16_t tileSize, int16_t groutWidth, int16_t lightenGrout) {
    g_period = tileSize + groutWidth;
    g_groutSize = groutWidth;
    g_lightenAmount = static_cast<float>(lightenGrout * static_cast<double>(kLightenStep));
}

void MosaicPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_pairs);
    g_noiseA = g_noiseB = g_pairA = g_pairB = g_gradient = g_grout = g_relief = RowWindow{};
    g_identityWeights = g_noiseWeights = nullptr;
    PrepareFrame(g_planes, g_width, g_height, ParamBlock->PlaneCount == 3 ? 2 : 1);
    MosaicDeriveParameters(Slider1, Slider2, Slider3);
    g_range = std::max({g_width, g_height, kMinCoordRange});
    // The windows (row bytes + n) x k, the gradient and relief rings with the pair rows, and the work
    // rows; the weight tables are not counted.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t G = static_cast<uint64_t>(g_groutSize);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(2 * (W + 11) * 11 + 2 * (4 * W + 5) * 5 + (W + G) * G + 13 * W +
                                                   4 * W * P + 10);
}

void MosaicFinish() {
    FreeBuffer(g_identityWeights);
    FreeBuffer(g_noiseWeights);
    g_identityWeights = g_noiseWeights = nullptr;
    FreeRowArray(kWorkRows, g_work);
    FreeRowArray(2, g_pairs);
    for (RowWindow* w : {&g_noiseA, &g_noiseB, &g_pairA, &g_pairB, &g_gradient, &g_grout, &g_relief})
        FreeRowWindow(*w);
}

void MosaicStart() {
    const uint64_t tableBytes = 2 * static_cast<uint64_t>(g_range);
    bool failed = AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                  AllocRowArray(g_pairs, 2, 0, g_width, 4) != 0 ||
                  AllocRowWindow(g_noiseA, kNoiseBoxSize, kNoiseBoxSize / 2, g_width, 1) != 0 ||
                  AllocRowWindow(g_noiseB, kNoiseBoxSize, kNoiseBoxSize / 2, g_width, 1) != 0 ||
                  AllocRowWindow(g_pairA, kPairBoxSize, kPairBoxSize / 2, g_width, 4) != 0 ||
                  AllocRowWindow(g_pairB, kPairBoxSize, kPairBoxSize / 2, g_width, 4) != 0 ||
                  AllocRowWindow(g_gradient, kGradientRows, kGradientMargin, g_width, 1) != 0 ||
                  AllocRowWindow(g_grout, g_groutSize, g_groutSize / 2, g_width, 1) != 0 ||
                  AllocRowWindow(g_relief, kReliefRows, kReliefMargin, g_width, 1) != 0;
    if (!failed) failed = (g_identityWeights = static_cast<int16_t*>(AllocBuffer(tableBytes))) == nullptr;
    if (!failed) failed = (g_noiseWeights = static_cast<int16_t*>(AllocBuffer(tableBytes))) == nullptr;
    if (StartFailed(failed, MosaicFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    BuildBlendWeightTables(kIdentityWeight, g_range, g_identityWeights, g_noiseWeights);
    BuildSlopeAngleTables(kSlopeScale, kSlopeScale, g_slopes.Tx, g_slopes.Ty);
    BuildScaledSumTable(kReliefFactor, g_reliefTable);
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    g_identityRow = top;
    for (RowWindow* w : {&g_noiseA, &g_noiseB, &g_pairA, &g_pairB, &g_gradient, &g_grout, &g_relief})
        ResetRowWindow(*w, top);
}

// Pass 0: the warped grid mask, the grout blends over the grey of the same row, and the relief.
void TilePass(HostParamBlock& pb) {
    const Rect16* area = &pb.FilterRect;
    const int32_t top = area->top;
    uint8_t* tile = g_work[kRowTile];
    uint8_t* grey = g_work[kRowInput];
    auto* angles = reinterpret_cast<uint16_t*>(g_pairs[kPairAngles]);
    auto* identity = reinterpret_cast<uint16_t*>(g_pairs[kPairIdentity]);

    // Noise in every call; the windows stop taking rows after the last one and flush.
    int32_t flag = FillRandomBytes(tile, g_width);
    for (RowWindow* box : {&g_noiseA, &g_noiseB}) {
        flag = AdvanceRowWindow(*box, area, tile, flag == 1);
        if (flag == 1) flag = BoxMeanRow(kNoiseBoxSize, kNoiseBoxSize, g_width, tile, box->ring);
    }
    flag = AdvanceRowWindow(g_gradient, area, tile, flag == 1);
    if (flag == 1)
        flag = GradientAngleRow(g_gradient.ring, angles, g_width, g_gradient.outRow, top, top, g_slopes.Tx, g_slopes.Ty);
    for (RowWindow* box : {&g_pairA, &g_pairB}) {
        flag = AdvanceRowWindow(*box, area, g_pairs[kPairAngles], flag == 1);
        if (flag == 1) flag = BoxMeanPairRow(kPairBoxSize, kPairBoxSize, g_width, angles, box->ring);
    }
    if (flag == 1) {
        IdentityCoordRow(identity, g_identityRow - top, g_width);
        BlendCoordinateMaps(identity, angles, g_width, g_identityWeights, g_noiseWeights);
        g_identityRow += 1;
        GridMaskFromCoords(angles, tile, g_period, g_period, kGridLine, kGridCell, g_width);
    }
    flag = AdvanceRowWindow(g_grout, area, tile, flag == 1);
    if (flag == 1) {
        RankFilterRow(g_groutSize, g_groutSize, kGroutRank, g_width, tile, g_grout.ring);
        // The input row of the same image row, taken only now that its mask row is ready.
        if (TakeInputRow(pb, grey, RowBytes(g_width, g_planes)) == 1 && g_planes == 3) RgbToGreyMax(grey, g_width);
        BlendByValue(0, kGroutAmount, tile, grey, tile, g_width);
        BlendByValue(1, g_lightenAmount, grey, tile, tile, g_width);
    }
    flag = AdvanceRowWindow(g_relief, area, tile, flag == 1);
    if (flag == 1)
        flag = ReliefRow(kReliefDirection, g_reliefTable, g_width, 1, area, &g_relief.outRow, tile, g_relief.ring);
    if (flag == 1) {
        if (g_planes == 1) {
            PutOutputRow(pb, tile, RowBytes(g_width, 1));
        } else {
            // Parked in the first W bytes of the output row for pass 1.
            std::memcpy(pb.OutData, tile, static_cast<size_t>(g_width));
            if (StepOutputRow(pb)) {
                g_pass = 1;
                FirstRowRects(pb);
            }
            StepProgress();
        }
    }
}

void MosaicContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0)
        TilePass(pb);
    else
        PutValueChannelRow(pb, g_work[kRowTile], g_work[kRowInput], g_width);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, MosaicPrepare, MosaicStart, MosaicContinue, MosaicFinish,
                            &kDescriptor};
