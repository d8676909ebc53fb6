// Sponge: dabs the image as with a sponge. One fifth noise is mixed into the brightness, which is
// blurred 3 x 3 and sharpened by Definition into a mottled texture; the image is rebuilt with that
// brightness (RGB: as the value channel of its HSV form, the HSV row held back two rows to meet its
// texture), repainted by the painter stage with a fixed 7 x 7 rank window, and smoothed by the
// median of a Smoothness x Smoothness window. One pass, one output row per input row.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/painter.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/relief.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 2},   // 202 "Brush Size"
    .Slider2Range = {0, 25, 12},  // 203 "Definition"
    .Slider3Range = {1, 15, 5},   // 204 "Smoothness"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 14,
};

constexpr int32_t kRankWindow = 7;      // painter rank window with light rank 40 and dark rank 10
constexpr int32_t kRankTexture = 1;
constexpr float kGainPerStep = 0.1f;    // sharpen gain per step of Definition
constexpr float kBrightnessWeight = 0.8f;
constexpr int32_t kBlurRows = 3;
constexpr int32_t kSharpenRows = 3;
constexpr int32_t kHsvDelayRows = 2;

constexpr int32_t kWorkRows = 10;
// Work rows: 0 the rebuilt image row; 1-4 the painter's median, light, dark (painted, smoothed)
// and mean rows; 5 the painter's grey stream; 6 the input brightness; 7 (RGB) the input as HSV;
// 8 the noise, then the mixed, blurred and sharpened brightness; 9 (RGB) the HSV row two rows late.
enum WorkRow { kRow0 = 0, kRow1, kRow2, kRow3, kRow4, kRow5, kRow6, kRow7, kRow8, kRow9 };

PainterStage g_painter;
RowWindow g_blurWindow, g_sharpenWindow, g_smoothWindow;
RowDelayLine g_hsvDelay;
uint8_t* g_work[kWorkRows] = {};
int16_t g_sharpenTable[kScaledSumTable1024Size] = {};
uint8_t g_weightT1[kLutSize] = {};
uint8_t g_weightT2[kLutSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_smoothSize = 1;  // c
int32_t g_smoothRank = 1;  // ceil(c^2 / 2)
float g_gain = 0.0f;

void SpongeDeriveParameters() {
    SetPainterWindows(g_painter, Slider1 + 5, kRankWindow, kRankTexture);
    g_smoothSize = Slider3;
    g_smoothRank = PainterMedianRank(g_smoothSize);
    g_gain = static_cast<float>(Slider2 * static_cast<double>(kGainPerStep));
    g_hsvDelay.rows = kHsvDelayRows;
}

void SpongeInit() { MinSize8EffectInit(); }

void SpongePrepare() {
    ClearRows(g_work);
    ClearPainterStage(g_painter);
    for (RowWindow* window : {&g_blurWindow, &g_sharpenWindow, &g_smoothWindow}) ClearRows(window->ring);
    ClearRows(g_hsvDelay.ring);
    PrepareFrame(g_planes, g_width, g_height, 1);
    SpongeDeriveParameters();
    g_painter.width = g_width;
    g_painter.bpp = g_planes;

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t E = static_cast<uint64_t>(g_painter.E), c = static_cast<uint64_t>(g_smoothSize);
    const uint64_t dE = static_cast<uint64_t>(g_painter.dE), dF = static_cast<uint64_t>(g_painter.dF);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(P * (c * (W + c) + 14 * (W + 7)) + (2 * dF + 12) * P * W +
                                                   2 * E * (W + E) + 3 * (W + 3) + (2 * dE + 3) * W + 6);
}

void SpongeFinish() {
    FreePainterBuffer(g_painter, PainterBuffer::MedianWindow);
    FreePainterBuffer(g_painter, PainterBuffer::LightWindow);
    FreePainterBuffer(g_painter, PainterBuffer::DarkWindow);
    FreeRowArray(g_smoothSize, g_smoothWindow.ring);
    FreePainterBuffer(g_painter, PainterBuffer::MeanWindow);
    FreeRowArray(kBlurRows, g_blurWindow.ring);
    FreePainterBuffer(g_painter, PainterBuffer::MedianDelay);
    FreePainterBuffer(g_painter, PainterBuffer::LightDelay);
    FreePainterBuffer(g_painter, PainterBuffer::DarkDelay);
    FreePainterBuffer(g_painter, PainterBuffer::MeanDelay);
    FreeRowArray(kHsvDelayRows, g_hsvDelay.ring);
    FreeRowArray(kSharpenRows, g_sharpenWindow.ring);
    FreeRowArray(kWorkRows, g_work);
}

void SpongeStart() {
    const bool failed =
        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::MedianWindow) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::LightWindow) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::DarkWindow) != 0 ||
        AllocRowWindow(g_smoothWindow, g_smoothSize, g_smoothSize / 2, g_width, g_planes) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::MeanWindow) != 0 ||
        AllocRowWindow(g_blurWindow, kBlurRows, kBlurRows / 2, g_width, 1) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::MedianDelay) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::LightDelay) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::DarkDelay) != 0 ||
        AllocPainterBuffer(g_painter, PainterBuffer::MeanDelay) != 0 ||
        AllocRowArray(g_hsvDelay.ring, kHsvDelayRows, 0, g_width, g_planes) != 0 ||
        AllocRowWindow(g_sharpenWindow, kSharpenRows, kSharpenRows / 2, g_width, 1) != 0;
    if (StartFailed(failed, SpongeFinish)) return;
    // Grey images never fill the HSV row that passes through the delay line.
    std::memset(g_work[kRow7], 0, RowBytes(g_width, g_planes));
    HostParamBlock& pb = *ParamBlock;
    const int32_t top = pb.FilterRect.top;
    StartPainterStage(g_painter, top);
    BuildScaledSumTable1024(g_gain, g_sharpenTable);
    BuildByteBlendWeightTables(kBrightnessWeight, g_weightT1, g_weightT2);
    FirstRowRects(pb);
    for (RowWindow* window : {&g_blurWindow, &g_sharpenWindow, &g_smoothWindow}) ResetRowWindow(*window, top);
    ResetDelayLine(g_hsvDelay, top);
}

void SpongeContinue() {
    HostParamBlock& pb = *ParamBlock;
    uint8_t** r = g_work;
    const int32_t w = g_width;
    const bool rgb = g_planes == 3;
    const size_t rowBytes = RowBytes(w, g_planes);

    // The texture: 0.8 x brightness + 0.2 x noise, blurred and sharpened.
    int32_t flag = 0;
    if (HaveInputRow(pb)) {
        if (rgb) {
            std::memcpy(r[kRow7], pb.InData, rowBytes);
            RgbToHsvRow(r[kRow7], w);
            ExtractChannel(r[kRow7], r[kRow6], 2, w);
        } else {
            std::memcpy(r[kRow6], pb.InData, rowBytes);
        }
        FillRandomBytes(r[kRow8], w);
        BlendRowsByTables(r[kRow6], r[kRow8], w, g_weightT1, g_weightT2);
        NextInputRow(pb);
        flag = 1;
    }
    DelayRow(kHsvDelayRows, static_cast<int32_t>(rowBytes), &pb.FilterRect, &g_hsvDelay.fed, &g_hsvDelay.handed,
             r[kRow7], r[kRow9], g_hsvDelay.ring, flag);
    flag = AdvanceRowWindow(g_blurWindow, &pb.FilterRect, r[kRow8], flag == 1);
    if (flag == 1) flag = BoxMeanRow(kBlurRows, kBlurRows, w, r[kRow8], g_blurWindow.ring);
    flag = AdvanceRowWindow(g_sharpenWindow, &pb.FilterRect, r[kRow8], flag == 1);
    if (flag == 1) {
        flag = SharpenCrossRow(w, 1, &pb.FilterRect, &g_sharpenWindow.outRow, g_sharpenTable, r[kRow8],
                               g_sharpenWindow.ring);
        if (rgb) {
            InsertChannel(r[kRow8], r[kRow9], 2, w);
            HsvToRgbRow(r[kRow9], w);
            std::memcpy(r[kRow0], r[kRow9], rowBytes);
        } else {
            std::memcpy(r[kRow0], r[kRow8], rowBytes);
        }
    }

    // The painting of the rebuilt row.
    if (flag == 1) {
        std::memcpy(r[kRow5], r[kRow0], rowBytes);
        if (rgb) RgbToGreyAverage(r[kRow5], w);
    }
    flag = PainterStageRow(g_painter, &pb.FilterRect, r[kRow5], r[kRow0], flag, r[kRow1], r[kRow2], r[kRow3], r[kRow4]);

    // The smoothing median.
    flag = AdvanceRowWindow(g_smoothWindow, &pb.FilterRect, r[kRow3], flag == 1);
    if (flag == 1)
        flag = rgb ? RankFilterRgbRow(g_smoothSize, g_smoothSize, g_smoothRank, w, r[kRow3], g_smoothWindow.ring)
                   : RankFilterRow(g_smoothSize, g_smoothSize, g_smoothRank, w, r[kRow3], g_smoothWindow.ring);
    if (flag == 1) PutOutputRow(pb, r[kRow3], rowBytes);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{SpongeInit, SpongePrepare, SpongeStart, SpongeContinue, SpongeFinish, &kDescriptor};
