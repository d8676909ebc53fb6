// Plastic Wrap: glossy highlights laid over the image. The gradient of a blurred grey copy becomes
// coordinates, the coordinates are smoothed and rated by how close they lie to the centre of the
// whole filter area, and that highlight brightens the delayed source row in proportion to itself.
// One pass, one output row per input row, D = 2 (b div 2 + S div 2) + 1 rows late.
#include <cstdlib>
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/coordmap.h"
#include "toolkit/presets.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 20, 15},  // 202 "Highlight Strength"
    .Slider2Range = {1, 15, 9},   // 203 "Detail": blur window 16 - Detail
    .Slider3Range = {1, 15, 7},   // 204 "Smoothness": coordinate smoothing window
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 11,
};

constexpr float kStrengthStep = 0.05f;
constexpr int32_t kBlendMode = 1;  // pulls toward light values

constexpr int32_t kWorkRows = 3;
// 0: the grey row and every stage output, then the result; 1: a copy of the input row, then (RGB)
// the highlight spread to three channels; 2: the delayed source row.
enum WorkRow { kRow0 = 0, kRow1 = 1, kRow2 = 2 };

uint8_t* g_work[kWorkRows] = {};
uint8_t* g_coords[1] = {};
RowWindow g_blurA, g_blurB, g_gradient, g_coordA, g_coordB;
RowDelayLine g_source;
SlopeAngleTable g_slopes;

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_blur = 1;    // b
int32_t g_smooth = 1;  // S
float g_strength = 0.0f;
int32_t g_delay = 1;   // D

void PlasticWrapDeriveParameters() {
    g_blur = 16 - Slider2;
    g_smooth = Slider3;
    g_strength = static_cast<float>(static_cast<double>(Slider1) * static_cast<double>(kStrengthStep));
    g_delay = 2 * (g_blur / 2 + g_smooth / 2) + 1;
}

// Highlight of each coordinate pair: 255 at the centre of the whole W' x H' area, falling off
// linearly with the octagonal distance ux + uy - min(ux, uy) / 2 to 0 at min(W', H') / 2.
int32_t PlasticWrapHighlight(const uint16_t* pairs, uint8_t* out, int32_t n, int32_t areaWidth, int32_t areaHeight) {
    const int32_t cx = areaWidth / 2, cy = areaHeight / 2;
    const int32_t m = cx < cy ? cx : cy;
    const auto foldX = static_cast<uint16_t>(areaWidth - 1), foldY = static_cast<uint16_t>(areaHeight - 1);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t ux = std::abs(FoldCoordinate(pairs[2 * i], foldX) - cx);
        const int32_t uy = std::abs(FoldCoordinate(pairs[2 * i + 1], foldY) - cy);
        const int32_t nearer = ux < uy ? ux : uy;
        const int32_t h = 255 + ((nearer >> 1) - ux - uy) * 255 / m;
        out[i] = static_cast<uint8_t>(h < 0 ? 0 : h);
    }
    return 1;
}

void PlasticWrapPrepare() {
    ClearRows(g_work);
    ClearRows(g_coords);
    g_blurA = g_blurB = g_gradient = g_coordA = g_coordB = RowWindow{};
    g_source = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    PlasticWrapDeriveParameters();
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t S = static_cast<uint64_t>(g_smooth), b = static_cast<uint64_t>(g_blur);
    const uint64_t D = static_cast<uint64_t>(g_delay);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(2 * (4 * W + S) * S + 2 * (W + b) * b + (D + 3) * P * W + 6 * W + 4);
}

void PlasticWrapFinish() {
    FreeRowWindow(g_gradient);
    FreeRowWindow(g_coordA);
    FreeRowWindow(g_coordB);
    FreeRowWindow(g_blurA);
    FreeRowWindow(g_blurB);
    FreeRowArray(g_source.rows, g_source.ring);
    FreeRowArray(kWorkRows, g_work);
    FreeRowArray(1, g_coords);
}

void PlasticWrapStart() {
    g_source.rows = g_delay;
    if (StartFailed(AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocRowArray(g_coords, 1, 0, g_width, 4) != 0 ||
                        AllocRowWindow(g_blurA, g_blur, g_blur / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_blurB, g_blur, g_blur / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_coordA, g_smooth, g_smooth / 2, g_width, 4) != 0 ||
                        AllocRowWindow(g_coordB, g_smooth, g_smooth / 2, g_width, 4) != 0 ||
                        AllocRowArray(g_source.ring, g_delay, 0, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_gradient, 2, 1, g_width, 1) != 0,
                    PlasticWrapFinish))
        return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildSlopeAngleTables(GetFilterHeight(), GetFilterWidth(), g_slopes.Tx, g_slopes.Ty);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* w : {&g_blurA, &g_blurB, &g_gradient, &g_coordA, &g_coordB}) ResetRowWindow(*w, top);
    ResetDelayLine(g_source, top);
}

void PlasticWrapContinue() {
    HostParamBlock& pb = *ParamBlock;
    const size_t rowBytes = RowBytes(g_width, g_planes);
    auto* coords = reinterpret_cast<uint16_t*>(g_coords[0]);

    // The row flag: a row was taken, then each stage's result; the delay flag: the source row is out.
    int32_t flag = TakeInputRow(pb, g_work[kRow0], rowBytes);
    if (flag == 1) {
        std::memcpy(g_work[kRow1], g_work[kRow0], rowBytes);
        if (g_planes == 3) RgbToGreyAverage(g_work[kRow0], g_width);
    }
    const int32_t delayFlag = DelayRow(g_delay, static_cast<int32_t>(rowBytes), &pb.FilterRect, &g_source.fed,
                                       &g_source.handed, g_work[kRow1], g_work[kRow2], g_source.ring, flag);

    for (RowWindow* blur : {&g_blurA, &g_blurB}) {
        flag = AdvanceRowWindow(*blur, &ParamBlock->FilterRect, g_work[kRow0], flag == 1);
        if (flag == 1) flag = BoxMeanRow(g_blur, g_blur, g_width, g_work[kRow0], blur->ring);
    }
    flag = AdvanceRowWindow(g_gradient, &ParamBlock->FilterRect, g_work[kRow0], flag == 1);
    if (flag == 1) {
        // Coordinates of the whole filter area: a preview crop reads them where the final image does.
        const int32_t x0 = pb.FilterRect.left - GetFilterRectEdge(1);
        flag = GradientAngleRowAt(g_gradient.ring, coords, x0, g_width, g_gradient.outRow, pb.FilterRect.top,
                                  GetFilterRectEdge(0), g_slopes.Tx, g_slopes.Ty);
    }
    for (RowWindow* smoothing : {&g_coordA, &g_coordB}) {
        flag = AdvanceRowWindow(*smoothing, &ParamBlock->FilterRect, g_coords[0], flag == 1);
        if (flag == 1) flag = BoxMeanPairRow(g_smooth, g_smooth, g_width, coords, smoothing->ring);
    }
    if (flag == 1) flag = PlasticWrapHighlight(coords, g_work[kRow0], g_width, GetFilterWidth(), GetFilterHeight());

    if (flag == 1 && delayFlag == 1) {
        if (g_planes == 3) {
            GreyToRgbRow(g_work[kRow0], g_work[kRow1], g_width);
            BlendByValue(kBlendMode, g_strength, g_work[kRow1], g_work[kRow2], g_work[kRow0], 3 * g_width);
        } else {
            BlendByValue(kBlendMode, g_strength, g_work[kRow0], g_work[kRow2], g_work[kRow0], g_width);
        }
        PutOutputRow(pb, g_work[kRow0], rowBytes);
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{MinSize8EffectInit, PlasticWrapPrepare, PlasticWrapStart, PlasticWrapContinue,
                            PlasticWrapFinish, &kDescriptor};
