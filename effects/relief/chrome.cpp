// Chrome: the image as polished metal in grey. The first pass stores a twice-blurred grey copy of the
// whole filter area; the second turns its gradient into coordinates, smooths them, and fetches every
// output pixel from the stored grey at its coordinate, so that the image reflects itself. RGB images
// receive the same grey in all three channels.
#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/coordmap.h"
#include "toolkit/presets.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 4},  // 202 "Detail": blur window 15 - Detail
    .Slider2Range = {0, 10, 7},  // 203 "Smoothness": coordinate window 5 + Smoothness
    .Slider3Range = {0, 10, 5},  // no control
    .SliderCount = 2,
    .HasList = 0,
    .EffectId = 3,
};

constexpr int32_t kOutOfTableWindow = 11;

constexpr int32_t kWorkRows = 2;
// 0: the grey row, the stage outputs and the grey result; 1: the RGB result.
enum WorkRow { kRow0 = 0, kRow1 = 1 };
constexpr int32_t kCoordRows = 2;  // the pipeline works in the first

uint8_t* g_block[1] = {};  // the blurred grey of the whole area, row i at i x W
uint8_t* g_work[kWorkRows] = {};
uint8_t* g_coords[kCoordRows] = {};
RowWindow g_blurA, g_blurB, g_gradient, g_coordA, g_coordB;
SlopeAngleTable g_slopes;

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_blur = kOutOfTableWindow;    // bw
int32_t g_smooth = kOutOfTableWindow;  // pw

int32_t g_pass = 0;
int32_t g_storeCounter = 0;
int32_t g_readCounter = 0;

// bw = 15 - Detail and pw = 5 + Smoothness within 0..10, 11 for any other value; both blur stages use
// bw x bw and both coordinate stages pw x pw.
void ChromeDeriveParameters(int16_t detail, int16_t smoothness, int32_t* pwRows, int32_t* pwColumns,
                            int32_t* bwRows, int32_t* bwColumns) {
    const int32_t bw = detail >= 0 && detail <= 10 ? 15 - detail : kOutOfTableWindow;
    const int32_t pw = smoothness >= 0 && smoothness <= 10 ? 5 + smoothness : kOutOfTableWindow;
    *bwRows = *bwColumns = bw;
    *pwRows = *pwColumns = pw;
}

void ChromePrepare() {
    g_pass = 0;
    ClearRows(g_block);
    ClearRows(g_work);
    ClearRows(g_coords);
    g_blurA = g_blurB = g_gradient = g_coordA = g_coordB = RowWindow{};
    PrepareFrame(g_planes, g_width, g_height, 2);
    int32_t pwColumns = 0, bwColumns = 0;
    ChromeDeriveParameters(Slider1, Slider2, &g_smooth, &pwColumns, &g_blur, &bwColumns);
    const uint64_t W = static_cast<uint64_t>(g_width), H = static_cast<uint64_t>(g_height);
    const uint64_t P = static_cast<uint64_t>(g_planes);
    const uint64_t bw = static_cast<uint64_t>(g_blur), pw = static_cast<uint64_t>(g_smooth);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(2 * (W + bw) * bw + 2 * (4 * W + pw) * pw + (H + 10) * W + 4 * P * W + 4);
}

void ChromeFinish() {
    FreeRowWindow(g_gradient);
    FreeRowWindow(g_coordA);
    FreeRowWindow(g_coordB);
    FreeRowWindow(g_blurA);
    FreeRowWindow(g_blurB);
    FreeRowArray(kWorkRows, g_work);
    FreeRowArray(kCoordRows, g_coords);
    FreeRowArray(1, g_block);
}

void ChromeStart() {
    if (StartFailed(AllocRowArray(g_block, 1, 0, g_width * g_height, 1) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocRowArray(g_coords, kCoordRows, 0, g_width, 4) != 0 ||
                        AllocRowWindow(g_blurA, g_blur, g_blur / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_blurB, g_blur, g_blur / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_coordA, g_smooth, g_smooth / 2, g_width, 4) != 0 ||
                        AllocRowWindow(g_coordB, g_smooth, g_smooth / 2, g_width, 4) != 0 ||
                        AllocRowWindow(g_gradient, 2, 1, g_width, 1) != 0,
                    ChromeFinish))
        return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildSlopeAngleTables(g_height, g_width, g_slopes.Tx, g_slopes.Ty);
    const int32_t top = pb.FilterRect.top;
    g_storeCounter = g_readCounter = top;
    for (RowWindow* w : {&g_blurA, &g_blurB, &g_gradient, &g_coordA, &g_coordB}) ResetRowWindow(*w, top);
}

// Pass 0: blur the grey of each input row twice and store it.
void ChromeStore(HostParamBlock& pb) {
    int32_t flag = TakeInputRow(pb, g_work[kRow0], RowBytes(g_width, g_planes));
    if (flag == 1 && g_planes == 3) RgbToGreyAverage(g_work[kRow0], g_width);
    for (RowWindow* blur : {&g_blurA, &g_blurB}) {
        flag = AdvanceRowWindow(*blur, &ParamBlock->FilterRect, g_work[kRow0], flag == 1);
        if (flag == 1) flag = BoxMeanRow(g_blur, g_blur, g_width, g_work[kRow0], blur->ring);
    }
    if (flag == 1) {
        PutBufferRow(g_work[kRow0], g_storeCounter - pb.FilterRect.top, g_width, g_block[0]);
        g_storeCounter += 1;
        StepProgress();
        if (g_storeCounter >= pb.FilterRect.bottom) {
            g_pass = 1;
            pb.InRect = {0, 0, 0, 0};
        }
    }
}

// Pass 1: gradient coordinates of the stored grey, smoothed, and the stored grey read at them.
void ChromeRender(HostParamBlock& pb) {
    auto* coords = reinterpret_cast<uint16_t*>(g_coords[0]);
    const int32_t top = pb.FilterRect.top;
    int32_t flag = 0;
    if (g_readCounter < pb.FilterRect.bottom) {
        flag = GetBufferRow(g_work[kRow0], g_readCounter - top, g_width, g_block[0]);
        g_readCounter += 1;
    }
    flag = AdvanceRowWindow(g_gradient, &ParamBlock->FilterRect, g_work[kRow0], flag == 1);
    if (flag == 1)
        flag = GradientAngleRow(g_gradient.ring, coords, g_width, g_gradient.outRow, top, top, g_slopes.Tx, g_slopes.Ty);
    for (RowWindow* smoothing : {&g_coordA, &g_coordB}) {
        flag = AdvanceRowWindow(*smoothing, &ParamBlock->FilterRect, g_coords[0], flag == 1);
        if (flag == 1) flag = BoxMeanPairRow(g_smooth, g_smooth, g_width, coords, smoothing->ring);
    }
    if (flag == 1) flag = DisplaceRow(coords, g_work[kRow0], g_block[0], g_width, g_width, g_height, 1);
    if (flag == 1) {
        if (g_planes == 3) {
            GreyToRgbRow(g_work[kRow0], g_work[kRow1], g_width);
            PutOutputRow(pb, g_work[kRow1], RowBytes(g_width, 3));
        } else {
            PutOutputRow(pb, g_work[kRow0], RowBytes(g_width, 1));
        }
    }
}

void ChromeContinue() { ContinuePass(g_pass, {ChromeStore, ChromeRender}); }

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, ChromePrepare, ChromeStart, ChromeContinue, ChromeFinish,
                            &kDescriptor};
