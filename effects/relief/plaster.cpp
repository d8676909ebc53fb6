// Plaster: the image cast in plaster lit from one of eight directions, in the host's foreground and
// background colours. A thresholded, dilated and softened mask decides where plaster stands; the
// plaster is shaded by a ramp toward the light, read through coordinates from the gradient of a
// blurred copy of the mask. One pass, one output row per input row, S div 2 + 12 rows late.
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
    .Slider1Range = {0, 50, 20},  // 202 "Image Balance": threshold level
    .Slider2Range = {0, 7, 4},    // 203 "Light Position": a list, entries 500 "Bottom" .. 507 "Bot. Right"
    .Slider3Range = {1, 15, 2},   // 204 "Smoothness": first box mean
    .SliderCount = 3,
    .HasList = 1,
    .EffectId = 10,
};

constexpr float kBalanceFactor = 5.1f;
constexpr int32_t kRankRows = 2, kRankColumns = 2, kRankMaximum = 4;
constexpr int32_t kBlurSize = 3;
constexpr int32_t kReliefSize = 5;
constexpr int32_t kCoordSize = 5;
constexpr int32_t kMaskDelay = 9;
constexpr int32_t kMinCoordScale = 256;
constexpr int32_t kBlendMode = 0;
constexpr float kBlendFactor = 1.0f;

constexpr int32_t kWorkRows = 3;
// 0: the grey row and every stage output; 1: the plaster mask M, then the foreground colour row;
// 2: the background colour row and the RGB result.
enum WorkRow { kRow0 = 0, kRow1 = 1, kRow2 = 2 };

uint8_t* g_work[kWorkRows] = {};
uint8_t* g_coords[1] = {};
RowWindow g_smoothing, g_rank, g_blurA, g_blurB, g_reliefA, g_reliefB, g_gradient, g_coordA, g_coordB;
RowDelayLine g_mask;
SlopeAngleTable g_slopes;
uint8_t g_thresholdLut[kLutSize] = {};
uint8_t g_invertLut[kLutSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_level = 0;
int32_t g_light = 0;   // L
int32_t g_smooth = 1;  // S
int32_t g_scaleX = kMinCoordScale, g_scaleY = kMinCoordScale;  // CW, CH

void PlasterDeriveParameters() {
    g_level = static_cast<int32_t>(static_cast<double>(Slider1) * static_cast<double>(kBalanceFactor));
    g_light = (Slider2 + 4) % 8;
    g_smooth = Slider3;
}

// Shade bytes from coordinate pairs: a ramp over the folded coordinates that is brightest toward
// light index L (0 top, then clockwise to 7 top left). Any other L writes nothing.
int32_t ShadeCoordsByLight(const uint16_t* pairs, uint8_t* out, int32_t L, int32_t n, int32_t CW, int32_t CH) {
    const uint32_t a = static_cast<uint32_t>(CW - 1), b = static_cast<uint32_t>(CH - 1), c = a + b;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t X = FoldCoordinate(pairs[2 * i], static_cast<uint16_t>(a));
        const uint32_t Y = FoldCoordinate(pairs[2 * i + 1], static_cast<uint16_t>(b));
        uint32_t numerator = 0, denominator = 1;
        switch (L) {
            case 0: numerator = b - Y; denominator = b; break;
            case 1: numerator = X + b - Y; denominator = c; break;
            case 2: numerator = X; denominator = a; break;
            case 3: numerator = X + Y; denominator = c; break;
            case 4: numerator = Y; denominator = b; break;
            case 5: numerator = Y + a - X; denominator = c; break;
            case 6: numerator = a - X; denominator = a; break;
            case 7: numerator = a + b - X - Y; denominator = c; break;
            default: continue;
        }
        out[i] = static_cast<uint8_t>(255 * numerator / denominator);
    }
    return 1;
}

void PlasterPrepare() {
    ClearRows(g_work);
    ClearRows(g_coords);
    g_smoothing = g_rank = g_blurA = g_blurB = g_reliefA = g_reliefB = g_gradient = g_coordA = g_coordB = RowWindow{};
    g_mask = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    PlasterDeriveParameters();
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t S = static_cast<uint64_t>(g_smooth);
    ParamBlock->MemoryWanted = ClampMemoryEstimate((73 + S + 3 * P) * W + S * S + 126);
}

void PlasterFinish() {
    for (RowWindow* w : {&g_smoothing, &g_rank, &g_blurA, &g_blurB, &g_reliefA, &g_reliefB, &g_gradient, &g_coordA,
                         &g_coordB})
        FreeRowWindow(*w);
    FreeRowArray(g_mask.rows, g_mask.ring);
    FreeRowArray(kWorkRows, g_work);
    FreeRowArray(1, g_coords);
}

void PlasterStart() {
    g_mask.rows = kMaskDelay;
    if (StartFailed(AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocRowArray(g_coords, 1, 0, g_width, 4) != 0 ||
                        AllocRowWindow(g_rank, kRankRows, kRankColumns / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_reliefA, kReliefSize, kReliefSize / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_reliefB, kReliefSize, kReliefSize / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_smoothing, g_smooth, g_smooth / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_blurA, kBlurSize, kBlurSize / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_blurB, kBlurSize, kBlurSize / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_coordA, kCoordSize, kCoordSize / 2, g_width, 4) != 0 ||
                        AllocRowWindow(g_coordB, kCoordSize, kCoordSize / 2, g_width, 4) != 0 ||
                        AllocRowArray(g_mask.ring, kMaskDelay, 0, g_width, 1) != 0 ||
                        AllocRowWindow(g_gradient, 2, 1, g_width, 1) != 0,
                    PlasterFinish))
        return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildThresholdLut(g_level, g_thresholdLut);
    BuildInvertLut(g_invertLut);
    g_scaleX = GetFilterWidth() > kMinCoordScale ? GetFilterWidth() : kMinCoordScale;
    g_scaleY = GetFilterHeight() > kMinCoordScale ? GetFilterHeight() : kMinCoordScale;
    BuildSlopeAngleTables(g_scaleY, g_scaleX, g_slopes.Tx, g_slopes.Ty);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* w : {&g_smoothing, &g_rank, &g_blurA, &g_blurB, &g_reliefA, &g_reliefB, &g_gradient, &g_coordA,
                         &g_coordB})
        ResetRowWindow(*w, top);
    ResetDelayLine(g_mask, top);
}

// One box-mean stage over a grey window, in place in row; returns the stage's flag.
int32_t BoxStage(RowWindow& window, int32_t size, uint8_t* row, int32_t flag) {
    flag = AdvanceRowWindow(window, &ParamBlock->FilterRect, row, flag == 1);
    return flag == 1 ? BoxMeanRow(size, size, g_width, row, window.ring) : flag;
}

// One box-mean stage over a coordinate window, in place in the coordinate row.
int32_t PairBoxStage(RowWindow& window, int32_t size, int32_t flag) {
    flag = AdvanceRowWindow(window, &ParamBlock->FilterRect, g_coords[0], flag == 1);
    return flag == 1 ? BoxMeanPairRow(size, size, g_width, reinterpret_cast<uint16_t*>(g_coords[0]), window.ring)
                     : flag;
}

void PlasterContinue() {
    HostParamBlock& pb = *ParamBlock;
    auto* coords = reinterpret_cast<uint16_t*>(g_coords[0]);
    uint8_t* row0 = g_work[kRow0];

    // The row flag: a row was taken, then each stage's result.
    int32_t flag = TakeInputRow(pb, row0, RowBytes(g_width, g_planes));
    if (flag == 1 && g_planes == 3) RgbToGreyAverage(row0, g_width);
    // The mask: smoothed and thresholded, dilated by the maximum of 2 x 2, softened twice.
    flag = BoxStage(g_smoothing, g_smooth, row0, flag);
    if (flag == 1) ApplyLutRow(row0, g_width, g_thresholdLut);
    flag = AdvanceRowWindow(g_rank, &ParamBlock->FilterRect, row0, flag == 1);
    if (flag == 1) flag = RankFilterRow(kRankRows, kRankColumns, kRankMaximum, g_width, row0, g_rank.ring);
    flag = BoxStage(g_blurA, kBlurSize, row0, flag);
    flag = BoxStage(g_blurB, kBlurSize, row0, flag);
    // M waits in the delay line while its blurred copy passes the relief branch.
    const int32_t delayFlag = DelayRow(kMaskDelay, g_width, &pb.FilterRect, &g_mask.fed, &g_mask.handed, row0,
                                       g_work[kRow1], g_mask.ring, flag);
    flag = BoxStage(g_reliefA, kReliefSize, row0, flag);
    flag = BoxStage(g_reliefB, kReliefSize, row0, flag);
    flag = AdvanceRowWindow(g_gradient, &ParamBlock->FilterRect, row0, flag == 1);
    if (flag == 1) {
        // Coordinates of the whole filter area: a preview crop reads them where the final image does.
        const int32_t x0 = pb.FilterRect.left - GetFilterRectEdge(1);
        flag = GradientAngleRowAt(g_gradient.ring, coords, x0, g_width, g_gradient.outRow, pb.FilterRect.top,
                                  GetFilterRectEdge(0), g_slopes.Tx, g_slopes.Ty);
    }
    flag = PairBoxStage(g_coordA, kCoordSize, flag);
    flag = PairBoxStage(g_coordB, kCoordSize, flag);
    if (flag == 1) flag = ShadeCoordsByLight(coords, row0, g_light, g_width, g_scaleX, g_scaleY);

    if (flag == 1 && delayFlag == 1) {
        BlendByValue(kBlendMode, kBlendFactor, g_work[kRow1], row0, row0, g_width);
        if (g_planes == 3) {
            // Light values take the background colour, dark values the foreground colour.
            ApplyLutRow(row0, g_width, g_invertLut);
            FillRowWithColor(g_work[kRow1], g_width, pb.ForeRgb16);
            FillRowWithColor(g_work[kRow2], g_width, pb.BackRgb16);
            BlendRgbRowsByMask(g_work[kRow1], row0, g_work[kRow2], g_width);
            PutOutputRow(pb, g_work[kRow2], RowBytes(g_width, 3));
        } else {
            PutOutputRow(pb, row0, RowBytes(g_width, 1));
        }
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit8, PlasterPrepare, PlasterStart, PlasterContinue, PlasterFinish,
                            &kDescriptor};
