// The painter stage: median/mean decision on the grey stream, light and dark ranks of the image.
#include "toolkit/painter.h"

#include <array>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

// Median rank of an E x E window, E = 1..15: ceil(E^2 / 2).
constexpr std::array<int32_t, 15> kMedianRanks{1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};
constexpr int32_t kOtherMedianRank = 25;

// Light and dark ranks of an F x F window, F = 1..15, per texture 1..3.
constexpr std::array<std::array<int32_t, 15>, 3> kLightRanks{{
    {1, 3, 7, 13, 20, 29, 40, 51, 65, 80, 97, 115, 135, 157, 180},
    {1, 3, 8, 14, 22, 32, 45, 57, 73, 90, 109, 129, 152, 176, 202},
    {1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225},
}};
constexpr std::array<std::array<int32_t, 15>, 3> kDarkRanks{{
    {1, 2, 2, 3, 5, 7, 10, 13, 16, 20, 24, 29, 34, 39, 45},
    {1, 1, 2, 2, 3, 4, 5, 7, 9, 10, 13, 15, 18, 20, 23},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
}};
constexpr int32_t kOtherLightRank = 40;
constexpr int32_t kOtherDarkRank = 10;

bool InTable(int32_t size, int32_t texture) { return size >= 1 && size <= 15 && texture >= 1 && texture <= 3; }

RowWindow& WindowOf(PainterStage& stage, PainterBuffer buffer) {
    switch (buffer) {
        case PainterBuffer::MedianWindow: return stage.medianWindow;
        case PainterBuffer::LightWindow: return stage.lightWindow;
        case PainterBuffer::DarkWindow: return stage.darkWindow;
        default: return stage.meanWindow;
    }
}

RowDelayLine& DelayOf(PainterStage& stage, PainterBuffer buffer) {
    switch (buffer) {
        case PainterBuffer::MedianDelay: return stage.medianDelay;
        case PainterBuffer::LightDelay: return stage.lightDelay;
        case PainterBuffer::DarkDelay: return stage.darkDelay;
        default: return stage.meanDelay;
    }
}

bool IsWindow(PainterBuffer buffer) {
    return buffer == PainterBuffer::MedianWindow || buffer == PainterBuffer::LightWindow ||
           buffer == PainterBuffer::DarkWindow || buffer == PainterBuffer::MeanWindow;
}

// Grey branches (median, mean) work on E and 1 byte per pixel; image branches on F and bpp.
bool IsGreyBranch(PainterBuffer buffer) {
    return buffer == PainterBuffer::MedianWindow || buffer == PainterBuffer::MeanWindow ||
           buffer == PainterBuffer::MedianDelay || buffer == PainterBuffer::MeanDelay;
}

// A delay line of dE or dF rows in front of a window of E or F rows: the row handed out, or the
// input row itself when the line has no rows, is pushed into the window.
int32_t DelayedWindowRow(RowDelayLine& line, RowWindow& window, const Rect16* rect, const uint8_t* source,
                         uint8_t* row, int32_t input) {
    const int32_t delayed = DelayRow(line, rect, source, row, input);
    return AdvanceRowWindow(window, rect, row, delayed == 1);
}

}  // namespace

int32_t PainterMedianRank(int32_t E) {
    return E >= 1 && E <= 15 ? kMedianRanks[static_cast<size_t>(E - 1)] : kOtherMedianRank;
}

int32_t PainterLightRank(int32_t F, int32_t texture) {
    return InTable(F, texture) ? kLightRanks[static_cast<size_t>(texture - 1)][static_cast<size_t>(F - 1)]
                               : kOtherLightRank;
}

int32_t PainterDarkRank(int32_t F, int32_t texture) {
    return InTable(F, texture) ? kDarkRanks[static_cast<size_t>(texture - 1)][static_cast<size_t>(F - 1)]
                               : kOtherDarkRank;
}

void PainterBranchDelays(int32_t E, int32_t F, int32_t* dE, int32_t* dF) {
    const int32_t difference = F / 2 - E / 2;
    *dE = difference > 0 ? difference : 0;
    *dF = difference < 0 ? -difference : 0;
}

void SetPainterWindows(PainterStage& stage, int32_t E, int32_t F, int32_t texture) {
    stage.E = E;
    stage.F = F;
    stage.M = PainterMedianRank(E);
    stage.L = PainterLightRank(F, texture);
    stage.D = PainterDarkRank(F, texture);
    PainterBranchDelays(E, F, &stage.dE, &stage.dF);
}

void ClearPainterStage(PainterStage& stage) {
    for (RowWindow* window : {&stage.medianWindow, &stage.lightWindow, &stage.darkWindow, &stage.meanWindow})
        *window = RowWindow{};
    for (RowDelayLine* line : {&stage.medianDelay, &stage.lightDelay, &stage.darkDelay, &stage.meanDelay})
        *line = RowDelayLine{};
}

int32_t AllocPainterBuffer(PainterStage& stage, PainterBuffer buffer) {
    const bool grey = IsGreyBranch(buffer);
    const int16_t bpp = grey ? int16_t{1} : stage.bpp;
    if (IsWindow(buffer)) {
        const int32_t size = grey ? stage.E : stage.F;
        return AllocRowWindow(WindowOf(stage, buffer), size, size / 2, stage.width, bpp);
    }
    return AllocDelayLine(DelayOf(stage, buffer), grey ? stage.dE : stage.dF, stage.width, bpp);
}

void FreePainterBuffer(PainterStage& stage, PainterBuffer buffer) {
    if (IsWindow(buffer)) {
        FreeRowArray(IsGreyBranch(buffer) ? stage.E : stage.F, WindowOf(stage, buffer).ring);
        return;
    }
    FreeRowArray(IsGreyBranch(buffer) ? stage.dE : stage.dF, DelayOf(stage, buffer).ring);
}

void StartPainterStage(PainterStage& stage, int32_t top) {
    BuildThresholdLut(kPainterMaskLevel, stage.maskLut);
    for (RowWindow* window : {&stage.medianWindow, &stage.lightWindow, &stage.darkWindow, &stage.meanWindow})
        ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&stage.medianDelay, &stage.lightDelay, &stage.darkDelay, &stage.meanDelay})
        ResetDelayLine(*line, top);
}

int32_t PainterStageRow(PainterStage& stage, const Rect16* rect, const uint8_t* grey, const uint8_t* image,
                        int32_t input, uint8_t* medianRow, uint8_t* lightRow, uint8_t* darkRow, uint8_t* meanRow) {
    const int32_t w = stage.width;
    const bool rgb = stage.bpp == 3;

    int32_t median = DelayedWindowRow(stage.medianDelay, stage.medianWindow, rect, grey, medianRow, input);
    if (median == 1) median = RankFilterRow(stage.E, stage.E, stage.M, w, medianRow, stage.medianWindow.ring);

    // The light and dark branches are fed the same rows through delay lines and windows of the same
    // size, so their windows always hold the same rows: both ranks come from one slide over the
    // light window.
    int32_t light = DelayedWindowRow(stage.lightDelay, stage.lightWindow, rect, image, lightRow, input);
    int32_t dark = DelayedWindowRow(stage.darkDelay, stage.darkWindow, rect, image, darkRow, input);
    if (light == 1 && dark == 1) {
        light = dark = rgb ? RankPairFilterRgbRow(stage.F, stage.F, stage.L, stage.D, w, lightRow, darkRow,
                                                  stage.lightWindow.ring)
                           : RankPairFilterRow(stage.F, stage.F, stage.L, stage.D, w, lightRow, darkRow,
                                               stage.lightWindow.ring);
    } else {
        if (light == 1)
            light = rgb ? RankFilterRgbRow(stage.F, stage.F, stage.L, w, lightRow, stage.lightWindow.ring)
                        : RankFilterRow(stage.F, stage.F, stage.L, w, lightRow, stage.lightWindow.ring);
        if (dark == 1)
            dark = rgb ? RankFilterRgbRow(stage.F, stage.F, stage.D, w, darkRow, stage.darkWindow.ring)
                       : RankFilterRow(stage.F, stage.F, stage.D, w, darkRow, stage.darkWindow.ring);
    }

    int32_t mean = DelayedWindowRow(stage.meanDelay, stage.meanWindow, rect, grey, meanRow, input);
    if (mean == 1) mean = BoxMeanRow(stage.E, stage.E, w, meanRow, stage.meanWindow.ring);

    if (median != 1 || light != 1 || dark != 1 || mean != 1) return 0;
    // The mask: 255 where the median exceeds the mean, else 0; light where it is 255, dark elsewhere.
    SubtractRowsClamped(medianRow, meanRow, w);
    ApplyLutRow(meanRow, w, stage.maskLut);
    if (rgb)
        BlendRgbRowsByMask(lightRow, meanRow, darkRow, w);
    else
        BlendGreyRowsByMask(lightRow, meanRow, darkRow, w);
    return 1;
}
