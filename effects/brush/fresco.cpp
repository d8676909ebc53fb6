// Fresco: a rough, dark-edged painting of the brightness. The grey (the maximum channel of RGB
// images) is sharpened strongly, thickened toward dark by a 2 x 2 minimum, stretched in contrast,
// softened by a 5 x 5 mean and repainted by the painter stage; RGB images finally take that grey as
// the value channel of their HSV form.
//
// Pass 0 streams the input through the sharpen and minimum windows, writes the grey rows into the
// image and gathers their histogram. Passes 1 and 2 keep no image of their own: they read the rows
// written by the pass before back from the output strip a few rows ahead of the row they write
// (OutRect spans the row to be written and the rows read ahead below it). Pass 1 applies the
// levels table and the 5 x 5 mean, pass 2 the painter stage. Pass 3 (RGB) re-reads the input and
// puts the painted grey in as the value channel.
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
    .Slider1Range = {0, 10, 2},  // 202 "Brush Size"
    .Slider2Range = {0, 10, 8},  // 203 "Brush Detail"
    .Slider3Range = {1, 3, 1},   // 204 "Texture"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 9,
};

constexpr float kSharpenGain = 3.0f;
constexpr int32_t kSharpenRows = 3;
constexpr int32_t kMinimumRows = 2;  // 2 x 2 window, rank 1
constexpr int32_t kMinimumRank = 1;
constexpr int32_t kBoxRows = 5;      // 5 x 5 mean
constexpr float kDarkClip = 20.0f;
constexpr float kLightClip = 20.0f;

constexpr int32_t kWorkRows = 7;
// Work rows: the grey row (passes 0-2) and the pass-2 result read back (pass 3); the painter's
// median branch, and the input row as HSV in pass 3; the painter's light, dark (and result) and
// mean (then mask) rows; the last two are allocated with them and carry nothing.
enum WorkRow { kRow0 = 0, kRow1 = 1, kRow2 = 2, kRow3 = 3, kRow4 = 4 };

PainterStage g_painter;
RowWindow g_sharpenWindow, g_minimumWindow, g_boxWindow;
uint8_t* g_work[kWorkRows] = {};
int16_t g_sharpenTable[kScaledSumTable1024Size] = {};
int32_t g_histogram[kHistogramSize] = {};
uint8_t g_levelsLut[kLutSize] = {};

int32_t g_pass = 0;
int32_t g_readAhead = 0;  // rows read back from the output strip but not yet written
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

void FrescoDeriveParameters(int16_t brushSize, int16_t brushDetail, int16_t texture) {
    SetPainterWindows(g_painter, brushSize + 5, 15 - brushDetail, texture);
}

void FrescoInit() { DefaultEffectInit(); }

void FrescoPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearPainterStage(g_painter);
    for (RowWindow* window : {&g_sharpenWindow, &g_minimumWindow, &g_boxWindow}) ClearRows(window->ring);
    TakeAreaSize(g_planes, g_width, g_height);
    PrepareFrame(g_planes, g_width, g_height, g_planes == 3 ? 4 : 3);
    FrescoDeriveParameters(Slider1, Slider2, Slider3);
    g_painter.width = g_width;
    g_painter.bpp = 1;  // every painter branch works on the grey

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t E = static_cast<uint64_t>(g_painter.E), F = static_cast<uint64_t>(g_painter.F);
    const uint64_t dE = static_cast<uint64_t>(g_painter.dE), dF = static_cast<uint64_t>(g_painter.dF);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(2 * (W + 2) + 2 * E * (W + E) + 2 * F * (P * W + F) + 5 * (P * W + 5) +
                            (2 * dF + 7) * P * W + (2 * dE + 3) * W + 6);
}

void FrescoFinish() {
    FreePainterBuffer(g_painter, PainterBuffer::MedianWindow);
    FreePainterBuffer(g_painter, PainterBuffer::LightWindow);
    FreePainterBuffer(g_painter, PainterBuffer::DarkWindow);
    FreeRowArray(kMinimumRows, g_minimumWindow.ring);
    FreePainterBuffer(g_painter, PainterBuffer::MeanWindow);
    FreeRowArray(kBoxRows, g_boxWindow.ring);
    FreePainterBuffer(g_painter, PainterBuffer::MedianDelay);
    FreePainterBuffer(g_painter, PainterBuffer::LightDelay);
    FreePainterBuffer(g_painter, PainterBuffer::DarkDelay);
    FreePainterBuffer(g_painter, PainterBuffer::MeanDelay);
    FreeRowArray(kSharpenRows, g_sharpenWindow.ring);
    FreeRowArray(kWorkRows, g_work);
}

void FrescoStart() {
    const bool failed = AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MedianWindow) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::LightWindow) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::DarkWindow) != 0 ||
                        AllocRowWindow(g_minimumWindow, kMinimumRows, 1, g_width, 1) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MeanWindow) != 0 ||
                        AllocRowWindow(g_boxWindow, kBoxRows, kBoxRows / 2, g_width, 1) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MedianDelay) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::LightDelay) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::DarkDelay) != 0 ||
                        AllocPainterBuffer(g_painter, PainterBuffer::MeanDelay) != 0 ||
                        AllocRowWindow(g_sharpenWindow, kSharpenRows, kSharpenRows / 2, g_width, 1) != 0;
    if (StartFailed(failed, FrescoFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    const int32_t top = pb.FilterRect.top;
    BuildScaledSumTable1024(kSharpenGain, g_sharpenTable);
    ClearHistogram(g_histogram);
    StartPainterStage(g_painter, top);
    FirstRowRects(pb);
    for (RowWindow* window : {&g_sharpenWindow, &g_minimumWindow, &g_boxWindow}) ResetRowWindow(*window, top);
    g_readAhead = 0;
}

// Pass 0: sharpen and 2 x 2 minimum of the grey; the rows go into the image.
void GreyPass(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    int32_t flag = TakeInputRow(pb, row0, RowBytes(g_width, g_planes));
    if (flag == 1 && g_planes == 3) RgbToGreyMax(row0, g_width);
    flag = AdvanceRowWindow(g_sharpenWindow, &pb.FilterRect, row0, flag == 1);
    if (flag == 1)
        flag = SharpenCrossRow(g_width, 1, &pb.FilterRect, &g_sharpenWindow.outRow, g_sharpenTable, row0,
                               g_sharpenWindow.ring);
    flag = AdvanceRowWindow(g_minimumWindow, &pb.FilterRect, row0, flag == 1);
    if (flag == 1) flag = RankFilterRow(kMinimumRows, kMinimumRows, kMinimumRank, g_width, row0, g_minimumWindow.ring);
    if (flag != 1) return;
    AccumulateHistogram(g_histogram, g_width, row0);
    std::memcpy(pb.OutData, row0, static_cast<size_t>(g_width));
    if (StepOutputRow(pb)) {
        BuildAutoLevelsLut(kDarkClip, kLightClip, &pb.FilterRect, g_histogram, g_levelsLut);
        g_pass = 1;
        RestartOutput(pb);
        RestartInput(pb);
    }
    StepProgress();
}

// The read-ahead of passes 1 and 2: the next row below those already read back from the output
// strip goes into `row`, and OutRect grows by that row. Returns the row flag.
int32_t ReadAhead(HostParamBlock& pb, uint8_t* row) {
    if (pb.OutRect.top + g_readAhead >= pb.FilterRect.bottom) return 0;
    std::memcpy(row, pb.OutData + static_cast<ptrdiff_t>(g_readAhead) * pb.OutRowBytes, static_cast<size_t>(g_width));
    if (pb.OutRect.bottom < pb.FilterRect.bottom) pb.OutRect.bottom = static_cast<int16_t>(pb.OutRect.bottom + 1);
    ++g_readAhead;
    return 1;
}

// Writes the W bytes of `row` at OutRect.top and takes that row off OutRect; true after the last.
bool PutReadBackRow(HostParamBlock& pb, const uint8_t* row) {
    std::memcpy(pb.OutData, row, static_cast<size_t>(g_width));
    pb.OutRect.top = static_cast<int16_t>(pb.OutRect.top + 1);
    --g_readAhead;
    return pb.OutRect.top >= pb.FilterRect.bottom;
}

// Pass 1: levels and the 5 x 5 mean of the pass-0 rows.
void SoftenPass(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    int32_t flag = ReadAhead(pb, row0);
    if (flag == 1) ApplyLutRow(row0, g_width, g_levelsLut);
    flag = AdvanceRowWindow(g_boxWindow, &pb.FilterRect, row0, flag == 1);
    if (flag == 1) flag = BoxMeanRow(kBoxRows, kBoxRows, g_width, row0, g_boxWindow.ring);
    if (flag != 1) return;
    if (PutReadBackRow(pb, row0)) {
        g_pass = 2;
        g_readAhead = 0;
        pb.InRect = {0, 0, 0, 0};
        RestartOutput(pb);
    }
    StepProgress();
}

// Pass 2: the painter stage over the pass-1 rows.
void PaintPass(HostParamBlock& pb) {
    uint8_t** r = g_work;
    const int32_t input = ReadAhead(pb, r[kRow0]);
    const int32_t painted = PainterStageRow(g_painter, &pb.FilterRect, r[kRow0], r[kRow0], input, r[kRow1], r[kRow2], r[kRow3], r[kRow4]);
    if (painted != 1) return;
    if (PutReadBackRow(pb, r[kRow3])) {
        if (g_planes == 3) {
            g_pass = 3;
            FirstRowRects(pb);
        } else {
            ZeroRects(pb);
        }
    }
    StepProgress();
}

// Pass 3 (RGB): the painted grey becomes the value channel of the input row.
void ColourPass(HostParamBlock& pb) { PutValueChannelRow(pb, g_work[kRow0], g_work[kRow1], g_width); }

void FrescoContinue() { ContinuePass(g_pass, {GreyPass, SoftenPass, PaintPass, ColourPass}); }

}  // namespace

const EffectTable TheEffect{FrescoInit, FrescoPrepare, FrescoStart, FrescoContinue, FrescoFinish, &kDescriptor};
