// Ink Outlines: two families of diagonal strokes chosen pixel by pixel by a local-contrast edge
// map, the outlines inked darker, the result sharpened and stretched by a final levels table.
//
// Pass 0 measures the edge map (the 3 x 3 range of the grey, softened by a 3 x 3 mean) and its
// histogram, which gives the edge levels. Pass 1 paints: stroke A (rank L of an L x 2 "\" band)
// where the edges are strong, stroke B (the same along "/") where the image is flat, the blend
// darkened by taking the mask twice; a four-neighbour sharpen follows and the result's histogram
// gives the final levels. RGB rows are parked in the image as HSV between the passes. Pass 2
// applies the final levels to the parked rows (to the value channel for RGB) without input.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/relief.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 50, 4},   // 202 "Stroke Length"
    .Slider2Range = {0, 50, 20},  // 203 "Dark Intensity"
    .Slider3Range = {0, 50, 10},  // 204 "Light Intensity"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 4,
};

constexpr int32_t kEdgeRows = 3;     // range and box windows: 3 x 3
constexpr int32_t kSharpenRows = 3;  // four-neighbour sharpen: 3 x 3
constexpr int32_t kStrokeColumns = 2;
constexpr int32_t kWorkRows = 7;
constexpr float kEdgeDarkClip = 40.0f;
constexpr float kEdgeLightClip = 10.0f;
constexpr float kSharpenFactor = 1.0f;

// Work rows: 0 the input row and its grey (pass 0: the edge map; pass 2: the value channel);
// 1 the delayed grey, its edge map, then the mask (pass 2: the HSV row read back); 2 the delayed
// source; 3 stroke A; 4 stroke B, then the blended row; 5 zeros, the ink, then the sharpened
// result; 6 the untouched copy of the input row.
enum WorkRow { kGrey = 0, kEdge = 1, kSource = 2, kStrokeA = 3, kStrokeB = 4, kResult = 5, kCopy = 6 };

// Working values from InkOutlinesDeriveParameters.
int32_t g_strokeRows = 0;   // L
int32_t g_strokeRank = 0;   // L of 2L
int32_t g_edgeDelayRows = 0;
int32_t g_sourceDelayRows = 0;
float g_darkClip = 0.0f;
float g_lightClip = 0.0f;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

RowWindow g_rangeWindow, g_boxWindow, g_windowA, g_windowB, g_sharpenWindow;
RowDelayLine g_edgeDelay, g_sourceDelay;
uint8_t* g_work[kWorkRows] = {};

int32_t g_edgeHistogram[kHistogramSize] = {};
int32_t g_resultHistogram[kHistogramSize] = {};
uint8_t g_edgeLevels[kLutSize] = {};
uint8_t g_finalLevels[kLutSize] = {};
int16_t g_sharpenTable[kScaledSumTable1024Size] = {};

// The edge branch is ed + 2 rows late and the stroke branches sd + L div 2; the delays make both
// max(2, L div 2).
void InkOutlinesDeriveParameters() {
    g_strokeRows = Slider1;
    g_strokeRank = Slider1;
    const int32_t half = Slider1 / 2;
    g_edgeDelayRows = half < 2 ? 0 : half - 2;
    g_sourceDelayRows = half < 2 ? 2 - half : 0;
    g_darkClip = static_cast<float>(Slider2);
    g_lightClip = static_cast<float>(Slider3);
}

void InkOutlinesInit() { MinSize26EffectInit(); }

void InkOutlinesPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    for (RowWindow* window : {&g_rangeWindow, &g_boxWindow, &g_windowA, &g_windowB, &g_sharpenWindow})
        ClearRows(window->ring);
    for (RowDelayLine* line : {&g_edgeDelay, &g_sourceDelay}) ClearRows(line->ring);
    PrepareFrame(g_planes, g_width, g_height, 3);
    InkOutlinesDeriveParameters();

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t L = static_cast<uint64_t>(g_strokeRows), half = L / 2;
    const uint64_t sd = static_cast<uint64_t>(g_sourceDelayRows), ed = static_cast<uint64_t>(g_edgeDelayRows);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(2 * L * (W + 2 + 2 * half) * P + 6 * (W + 3) + (sd + 10) * W * P + ed * W + 6 * P);
}

void InkOutlinesFinish() {
    FreeRowArray(kEdgeRows, g_rangeWindow.ring);
    FreeRowArray(g_strokeRows, g_windowA.ring);
    FreeRowArray(g_strokeRows, g_windowB.ring);
    FreeRowArray(kEdgeRows, g_boxWindow.ring);
    FreeRowArray(kSharpenRows, g_sharpenWindow.ring);
    FreeRowArray(g_edgeDelayRows, g_edgeDelay.ring);
    FreeRowArray(g_sourceDelayRows, g_sourceDelay.ring);
    FreeRowArray(kWorkRows, g_work);
}

void InkOutlinesStart() {
    const int32_t strokeMargin = g_strokeRows / 2 + kStrokeColumns / 2;
    const bool failed = AllocRowWindow(g_rangeWindow, kEdgeRows, 1, g_width, 1) != 0 ||
                        AllocRowWindow(g_windowA, g_strokeRows, strokeMargin, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_windowB, g_strokeRows, strokeMargin, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_boxWindow, kEdgeRows, 1, g_width, 1) != 0 ||
                        AllocRowArray(g_edgeDelay.ring, g_edgeDelayRows, 0, g_width, 1) != 0 ||
                        AllocRowArray(g_sourceDelay.ring, g_sourceDelayRows, 0, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_sharpenWindow, kSharpenRows, 1, g_width, g_planes) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, InkOutlinesFinish)) return;
    ClearHistogram(g_edgeHistogram);
    ClearHistogram(g_resultHistogram);
    BuildScaledSumTable1024(kSharpenFactor, g_sharpenTable);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_rangeWindow, &g_boxWindow, &g_windowA, &g_windowB, &g_sharpenWindow})
        ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_edgeDelay, &g_sourceDelay}) ResetDelayLine(*line, top);
}

// The edge map of the grey row in `row`: the 3 x 3 range, then its 3 x 3 mean (two rows late).
int32_t EdgeStages(uint8_t* row, int32_t flag) {
    flag = AdvanceRowWindow(g_rangeWindow, &ParamBlock->FilterRect, row, flag == 1);
    if (flag == 1) flag = RangeFilterRow(kEdgeRows, kEdgeRows, g_width, row, g_rangeWindow.ring);
    flag = AdvanceRowWindow(g_boxWindow, &ParamBlock->FilterRect, row, flag == 1);
    if (flag == 1) flag = BoxMeanRow(kEdgeRows, kEdgeRows, g_width, row, g_boxWindow.ring);
    return flag;
}

// Pass 0: the histogram of the edge map; nothing is written.
void EdgePass(HostParamBlock& pb) {
    uint8_t* grey = g_work[kGrey];
    const int32_t input = TakeInputRow(pb, grey, RowBytes(g_width, g_planes));
    if (input == 1 && g_planes == 3) RgbToGreyAverage(grey, g_width);
    if (EdgeStages(grey, input) != 1) return;
    AccumulateHistogram(g_edgeHistogram, g_width, grey);
    const bool last = StepOutputRow(pb);
    StepProgress();
    if (last) {
        g_pass = 1;
        const int32_t top = pb.FilterRect.top;
        ResetRowWindow(g_rangeWindow, top);
        ResetRowWindow(g_boxWindow, top);
        BuildAutoLevelsLut(kEdgeDarkClip, kEdgeLightClip, &pb.FilterRect, g_edgeHistogram, g_edgeLevels);
        RestartOutput(pb);
        pb.InRect = pb.OutRect;
    }
}

// One stroke branch: the L x 2 diagonal rank of the delayed source into `out`.
int32_t StrokeStage(RowWindow& window, int32_t slant, const uint8_t* source, uint8_t* out, int32_t flag) {
    flag = AdvanceRowWindow(window, &ParamBlock->FilterRect, source, flag == 1);
    if (flag == 1)
        flag = (g_planes == 3 ? DiagonalRankFilterRgbRow : DiagonalRankFilterRow)(
            g_strokeRows, kStrokeColumns, slant, g_strokeRank, g_width, &ParamBlock->FilterRect, &window.outRow, out,
            window.ring);
    return flag;
}

// Pass 1: strokes chosen by the edge mask, inked and sharpened; RGB results are parked as HSV.
void StrokePass(HostParamBlock& pb) {
    const Rect16* rect = &pb.FilterRect;
    const size_t rowBytes = RowBytes(g_width, g_planes);
    const bool rgb = g_planes == 3;
    uint8_t** row = g_work;

    const int32_t input = TakeInputRow(pb, row[kGrey], rowBytes);
    if (input == 1) {
        std::memcpy(row[kCopy], row[kGrey], rowBytes);
        if (rgb) RgbToGreyAverage(row[kGrey], g_width);
    }

    int32_t edge = DelayRow(g_edgeDelayRows, g_width, rect, &g_edgeDelay.fed, &g_edgeDelay.handed, row[kGrey],
                            row[kEdge], g_edgeDelay.ring, input);
    edge = EdgeStages(row[kEdge], edge);

    const int32_t source = DelayRow(g_sourceDelayRows, static_cast<int32_t>(rowBytes), rect, &g_sourceDelay.fed,
                                    &g_sourceDelay.handed, row[kCopy], row[kSource], g_sourceDelay.ring, input);
    const int32_t strokeA = StrokeStage(g_windowA, 1, row[kSource], row[kStrokeA], source);
    const int32_t strokeB = StrokeStage(g_windowB, 0, row[kSource], row[kStrokeB], source);

    int32_t blended = 0;
    if (edge != 0 && strokeA != 0 && strokeB != 0) {
        // Row 5 = A x m div 255, then row 4 = (B (255 - m) + row 5 x m) div 255: the mask taken twice
        // darkens the mixed pixels, which inks the outlines.
        ApplyLutRow(row[kEdge], g_width, g_edgeLevels);
        FillRow(row[kResult], static_cast<int32_t>(rowBytes), 0);
        const auto blend = rgb ? BlendRgbRowsByMask : BlendGreyRowsByMask;
        blend(row[kStrokeA], row[kEdge], row[kResult], g_width);
        blend(row[kResult], row[kEdge], row[kStrokeB], g_width);
        blended = 1;
    }

    blended = AdvanceRowWindow(g_sharpenWindow, rect, row[kStrokeB], blended == 1);
    if (blended == 1)
        blended = SharpenCrossRow(g_width, g_planes, rect, &g_sharpenWindow.outRow, g_sharpenTable, row[kResult],
                                  g_sharpenWindow.ring);
    if (blended != 1) return;

    if (rgb) {
        RgbToHsvRow(row[kResult], g_width);
        std::memcpy(pb.OutData, row[kResult], rowBytes);
        ExtractChannel(row[kResult], row[kGrey], 2, g_width);
        AccumulateHistogram(g_resultHistogram, g_width, row[kGrey]);
    } else {
        AccumulateHistogram(g_resultHistogram, g_width, row[kResult]);
        std::memcpy(pb.OutData, row[kResult], rowBytes);
    }
    if (StepOutputRow(pb)) {
        RestartOutput(pb);
        pb.InRect = {0, 0, 0, 0};
        BuildAutoLevelsLut(g_darkClip, g_lightClip, rect, g_resultHistogram, g_finalLevels);
        g_pass = 2;
    }
    StepProgress();
}

// Pass 2: the final levels on the rows parked by pass 1, read back from the image.
void LevelsPass(HostParamBlock& pb) {
    uint8_t* out = pb.OutData;
    if (g_planes == 3) {
        uint8_t* hsv = g_work[kEdge];
        uint8_t* value = g_work[kGrey];
        std::memcpy(hsv, out, RowBytes(g_width, g_planes));
        ApplyLutToValueChannel(hsv, value, g_width, g_finalLevels);
        PutOutputRow(pb, hsv, RowBytes(g_width, g_planes));
    } else {
        ApplyLutRow(out, g_width, g_finalLevels);
        OutputRowDone(pb);
    }
}

void InkOutlinesContinue() { ContinuePass(g_pass, {EdgePass, StrokePass, LevelsPass}); }

}  // namespace

const EffectTable TheEffect{InkOutlinesInit, InkOutlinesPrepare, InkOutlinesStart, InkOutlinesContinue,
                            InkOutlinesFinish, &kDescriptor};
