// Paint Daubs: paints the image in daubs. Every pixel takes a high order statistic (about 80 %) of
// its Brush Size x Brush Size neighbourhood; the result then passes through the chain of sharpen
// and smoothing stages that the Brush Type selects. Every stage works on each channel by itself, so
// colours are never converted. One pass, one output row per input row, the stages' half windows
// late.
#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/relief.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 50, 8},  // 202 "Brush Size"
    .Slider2Range = {0, 5, 0},   // 203 "Brush Type": a list, entries 500 "Simple" .. 505 "Sparkle"
    .Slider3Range = {0, 40, 7},  // 204 "Sharpness"
    .SliderCount = 3,
    .HasList = 1,
    .EffectId = 9,
};

enum BrushType { kSimple = 0, kLightRough = 1, kDarkRough = 2, kWideSharp = 3, kWideBlurry = 4, kSparkle = 5 };

// The final rank window of each Brush Type: A rows and columns (0: none) and the rank in it.
struct FinalRank {
    int32_t rows;
    int32_t rank;
};
constexpr FinalRank kFinalRanks[6] = {{0, 0}, {5, 20}, {5, 5}, {0, 0}, {5, 13}, {3, 8}};

constexpr float kDaubRankFactor = 0.8f;   // the daub's rank as a share of the window
constexpr float kFirstSharpenGain = 1.0f;
constexpr float kSharpnessGain = 0.25f;   // second sharpen gain per step of Sharpness

// The 3 x 3 sharpen windows and the 2 x 2 box window (half window 1, margin 1 each).
constexpr int32_t kSharpenRows = 3;
constexpr int32_t kBoxRows = 2;
constexpr int32_t kSmallMargin = 1;

RowWindow g_daub;         // rank r1 of S x S
RowWindow g_finalRank;    // rank R of A x A
RowWindow g_secondDaub;   // rank r2 of S x S (Sparkle)
RowWindow g_firstSharpen;
RowWindow g_secondSharpen;
RowWindow g_box;          // the 2 x 2 mean (Wide Sharp)
uint8_t* g_work[1] = {};  // the row, processed in place by every stage
int16_t g_firstGain[kScaledSumTable1024Size] = {};
int16_t g_secondGain[kScaledSumTable1024Size] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_size = 1;       // S
int32_t g_brushType = kSimple;
int32_t g_daubRank = 1;   // r1
int32_t g_secondRank = 1; // r2
int32_t g_finalRows = 0;  // A
int32_t g_finalRankValue = 0;  // R
float g_secondSharpenGain = 0.0f;

void PaintDaubsDeriveParameters() {
    g_size = Slider1;
    g_brushType = Slider2;
    const int32_t area = g_size * g_size;
    const int32_t r1 = static_cast<int32_t>(static_cast<double>(kDaubRankFactor) * area);
    g_daubRank = r1 > 1 ? r1 : 1;
    g_secondRank = area - g_daubRank > 1 ? area - g_daubRank : 1;
    g_secondSharpenGain = static_cast<float>(static_cast<double>(kSharpnessGain) * Slider3);
    g_finalRows = kFinalRanks[g_brushType].rows;
    g_finalRankValue = kFinalRanks[g_brushType].rank;
}

void PaintDaubsPrepare() {
    g_work[0] = nullptr;
    for (RowWindow* window : {&g_daub, &g_finalRank, &g_secondDaub, &g_firstSharpen, &g_secondSharpen, &g_box})
        *window = RowWindow{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    PaintDaubsDeriveParameters();
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t S = static_cast<uint64_t>(g_size), A = static_cast<uint64_t>(g_finalRows);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(P * (2 * S * (W + S) + 2 * (W + 2) + A * (W + A) + 12) + 7 * P * W);
}

void PaintDaubsFinish() {
    FreeRowWindow(g_daub);
    FreeRowWindow(g_finalRank);
    FreeRowWindow(g_secondDaub);
    FreeRowWindow(g_firstSharpen);
    FreeRowWindow(g_secondSharpen);
    FreeRowWindow(g_box);
    FreeRowArray(1, g_work);
}

void PaintDaubsStart() {
    const bool failed = AllocRowWindow(g_daub, g_size, g_size / 2, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_finalRank, g_finalRows, g_finalRows / 2, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_secondDaub, g_size, g_size / 2, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_firstSharpen, kSharpenRows, kSmallMargin, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_secondSharpen, kSharpenRows, kSmallMargin, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_box, kBoxRows, kSmallMargin, g_width, g_planes) != 0 ||
                        AllocRowArray(g_work, 1, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, PaintDaubsFinish)) return;
    BuildScaledSumTable1024(kFirstSharpenGain, g_firstGain);
    BuildScaledSumTable1024(g_secondSharpenGain, g_secondGain);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    for (RowWindow* window : {&g_daub, &g_finalRank, &g_secondDaub, &g_firstSharpen, &g_secondSharpen, &g_box})
        ResetRowWindow(*window, pb.FilterRect.top);
}

// A rank stage on the work row: the window takes the row, and when it has a row ready the rank of
// its rows x rows window (each channel by itself) replaces it. Returns the stage's flag.
int32_t RankStage(RowWindow& window, const Rect16* area, int32_t rows, int32_t rank, int32_t flag) {
    flag = AdvanceRowWindow(window, area, g_work[0], flag == 1);
    if (flag != 1) return flag;
    return g_planes == 3 ? RankFilterRgbRow(rows, rows, rank, g_width, g_work[0], window.ring)
                         : RankFilterRow(rows, rows, rank, g_width, g_work[0], window.ring);
}

// A four-neighbour sharpen stage on the work row with the given gain table.
int32_t SharpenStage(RowWindow& window, const Rect16* area, const int16_t* table, int32_t flag) {
    flag = AdvanceRowWindow(window, area, g_work[0], flag == 1);
    if (flag != 1) return flag;
    return SharpenCrossRow(g_width, g_planes, area, &window.outRow, table, g_work[0], window.ring);
}

// The 2 x 2 mean of rows r and r + 1, columns x - 1 and x.
int32_t BoxStage(const Rect16* area, int32_t flag) {
    flag = AdvanceRowWindow(g_box, area, g_work[0], flag == 1);
    if (flag != 1) return flag;
    return g_planes == 3 ? BoxMeanRgbRow(kBoxRows, kBoxRows, g_width, g_work[0], g_box.ring)
                         : BoxMeanRow(kBoxRows, kBoxRows, g_width, g_work[0], g_box.ring);
}

void PaintDaubsContinue() {
    HostParamBlock& pb = *ParamBlock;
    const Rect16* area = &pb.FilterRect;
    const size_t rowBytes = RowBytes(g_width, g_planes);

    int32_t flag = TakeInputRow(pb, g_work[0], rowBytes);
    flag = RankStage(g_daub, area, g_size, g_daubRank, flag);
    if (g_brushType == kSparkle) flag = RankStage(g_secondDaub, area, g_size, g_secondRank, flag);
    if (g_brushType != kSimple) flag = SharpenStage(g_firstSharpen, area, g_firstGain, flag);
    flag = SharpenStage(g_secondSharpen, area, g_secondGain, flag);
    if (g_brushType == kWideSharp)
        flag = BoxStage(area, flag);
    else if (g_finalRows > 0)
        flag = RankStage(g_finalRank, area, g_finalRows, g_finalRankValue, flag);
    if (flag == 1) PutOutputRow(pb, g_work[0], rowBytes);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{MinSize26EffectInit, PaintDaubsPrepare, PaintDaubsStart, PaintDaubsContinue,
                            PaintDaubsFinish, &kDescriptor};
