// Graphic Pen: pen hatching in two tones. Random noise is smoothed by a rank along the chosen stroke
// direction into streaks, the streaks are added to the grey of the image, and the sum is cut at a
// percentile of its histogram: below the cut is ink (the host's foreground colour), above it paper
// (the background colour). Greyscale images come out black and white.
//
// Pass 0 draws one noise row per call, feeds it to the stroke window, and adds each streak row to
// the input row of the same index; the sum is parked in the output (the first W bytes of an RGB
// row) and counted. Pass 1 reads the parked rows back, cuts them and paints the two tones.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 15, 15},   // 202 "Stroke Length"
    .Slider2Range = {0, 3, 0},     // 203 "Stroke Direction": a list, entries 500..503
    .Slider3Range = {0, 100, 50},  // 204 "Light/Dark Balance"
    .SliderCount = 3,
    .HasList = 1,
    .EffectId = 10,
};

// Stroke Direction list entries.
enum Direction { kRightDiagonal = 0, kHorizontal = 1, kLeftDiagonal = 2, kVertical = 3 };

// Work rows: 0 the noise, then the streaks (pass 1: the parked sum, the cut, the mask); 1 the input
// row, its grey plus the streaks (pass 1, RGB: the background row and the result); 2 (pass 1, RGB)
// the foreground row.
enum WorkRow { kRowNoise = 0, kRowSum = 1, kRowFore = 2 };
constexpr int32_t kWorkRows = 3;

// Working values from GraphicPenDeriveParameters.
int32_t g_strokeRows = 1;  // k
int32_t g_diagonalColumns = 1;
int32_t g_slant = 0;
int32_t g_rank = 1;
int32_t g_percentile = 50;
int32_t g_straightRows = 1;
int32_t g_straightColumns = 1;
int32_t g_straightRank = 1;
int32_t g_direction = kRightDiagonal;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_diagonalWindow, g_straightWindow;

int32_t g_histogram[kHistogramSize] = {};
uint8_t g_thresholdLut[kLutSize] = {};
uint8_t g_invertLut[kLutSize] = {};

// k = Stroke Length with the lower median as rank; the diagonal window is k x 1, the straight
// window 1 x k (Horizontal), k x 1 (Vertical) or 1 x 1 (both diagonals).
void GraphicPenDeriveParameters(int16_t strokeLength, int16_t strokeDirection, int16_t balance, int32_t* k,
                                int32_t* diagonalColumns, int32_t* slant, int32_t* rank, int32_t* percentile,
                                int32_t* straightRows, int32_t* straightColumns, int32_t* straightRank) {
    if (strokeLength >= 1 && strokeLength <= 15) {
        *k = strokeLength;
        *rank = (strokeLength + 1) / 2;
    } else {
        *k = 15;
        *rank = 7;
    }
    *diagonalColumns = 1;
    *slant = strokeDirection == kLeftDiagonal ? 1 : 0;
    *percentile = balance;
    *straightRows = strokeDirection == kVertical ? *k : 1;
    *straightColumns = strokeDirection == kHorizontal ? *k : 1;
    *straightRank = *rank;
}

void GraphicPenPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_diagonalWindow.ring);
    ClearRows(g_straightWindow.ring);
    PrepareFrame(g_planes, g_width, g_height, 2);
    GraphicPenDeriveParameters(Slider1, Slider2, Slider3, &g_strokeRows, &g_diagonalColumns, &g_slant, &g_rank,
                               &g_percentile, &g_straightRows, &g_straightColumns, &g_straightRank);
    g_direction = Slider2;

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t k = static_cast<uint64_t>(g_strokeRows);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(k * (W + 2 * (k / 2)) +
                                                   static_cast<uint64_t>(g_straightRows) *
                                                       (W + static_cast<uint64_t>(g_straightColumns)) +
                                                   3 * W * P);
}

void GraphicPenFinish() {
    FreeRowArray(g_strokeRows, g_diagonalWindow.ring);
    FreeRowArray(kWorkRows, g_work);
    FreeRowArray(g_straightRows, g_straightWindow.ring);
}

void GraphicPenStart() {
    const bool failed =
        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
        AllocRowWindow(g_diagonalWindow, g_strokeRows, g_strokeRows / 2, g_width, 1) != 0 ||
        AllocRowWindow(g_straightWindow, g_straightRows, g_straightColumns / 2, g_width, 1) != 0;
    if (StartFailed(failed, GraphicPenFinish)) return;
    ClearHistogram(g_histogram);
    BuildInvertLut(g_invertLut);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    ResetRowWindow(g_diagonalWindow, pb.FilterRect.top);
    ResetRowWindow(g_straightWindow, pb.FilterRect.top);
}

// The streak row of this call: a noise row through the stroke window and its rank. Returns 1 when a
// streak row is ready in the noise row.
int32_t StreakStage(const Rect16* rect) {
    uint8_t* noise = g_work[kRowNoise];
    int32_t flag = FillRandomBytes(noise, g_width);
    if (g_direction == kHorizontal || g_direction == kVertical) {
        flag = AdvanceRowWindow(g_straightWindow, rect, noise, flag == 1);
        if (flag == 1)
            flag = RankFilterRow(g_straightRows, g_straightColumns, g_straightRank, g_width, noise,
                                 g_straightWindow.ring);
    } else {
        flag = AdvanceRowWindow(g_diagonalWindow, rect, noise, flag == 1);
        if (flag == 1)
            flag = DiagonalRankFilterRow(g_strokeRows, g_diagonalColumns, g_slant, g_rank, g_width, rect,
                                         &g_diagonalWindow.outRow, noise, g_diagonalWindow.ring);
    }
    return flag;
}

// Pass 0: streaks added to the grey, parked in the output and counted. The input row stays
// requested until its streak row is ready, so streak row i always meets input row i.
void StreakPass(HostParamBlock& pb) {
    const int32_t flag = StreakStage(&pb.FilterRect);
    if (flag == 1 && HaveInputRow(pb)) {
        uint8_t* sum = g_work[kRowSum];
        std::memcpy(sum, pb.InData, RowBytes(g_width, g_planes));
        if (g_planes == 3) RgbToGreyAverage(sum, g_width);
        AddRowsSaturated(g_work[kRowNoise], sum, g_width);
        AccumulateHistogram(g_histogram, g_width, sum);
        std::memcpy(pb.OutData, sum, static_cast<size_t>(g_width));
        const bool last = StepInputRow(pb);
        pb.OutRect = pb.InRect;
        StepProgress();
        if (last) {
            g_pass = 1;
            BuildPercentileThresholdLut(g_percentile, &pb.FilterRect, g_histogram, g_thresholdLut);
            RestartOutput(pb);
            pb.InRect = g_planes == 3 ? pb.OutRect : Rect16{0, 0, 0, 0};
        }
    }
}

// Pass 1: the parked sums cut at the percentile: ink and paper, or the two host colours.
void CutPass(HostParamBlock& pb) {
    uint8_t* cut = g_work[kRowNoise];
    std::memcpy(cut, pb.OutData, static_cast<size_t>(g_width));
    ApplyLutRow(cut, g_width, g_thresholdLut);
    if (g_planes == 3) {
        // The blend overwrites the background row, so both colour rows are filled for every row.
        ApplyLutRow(cut, g_width, g_invertLut);
        FillRowWithColor(g_work[kRowFore], g_width, pb.ForeRgb16);
        FillRowWithColor(g_work[kRowSum], g_width, pb.BackRgb16);
        BlendRgbRowsByMask(g_work[kRowFore], cut, g_work[kRowSum], g_width);
        std::memcpy(pb.OutData, g_work[kRowSum], RowBytes(g_width, g_planes));
    } else {
        std::memcpy(pb.OutData, cut, static_cast<size_t>(g_width));
    }
    // RGB keeps InRect on OutRect: the host delivers rows that this pass does not read.
    const bool last = StepOutputRow(pb);
    if (g_planes == 3) pb.InRect = pb.OutRect;
    StepProgress();
    if (last) ZeroRects(pb);
}

void GraphicPenContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0)
        StreakPass(pb);
    else
        CutPass(pb);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit10, GraphicPenPrepare, GraphicPenStart, GraphicPenContinue,
                            GraphicPenFinish, &kDescriptor};
