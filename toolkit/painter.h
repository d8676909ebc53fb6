// The painter stage: repaints an image row by row in flat dabs of light and dark.
//
// Four branches run side by side. The median and the mean of an E x E window of the grey stream
// decide per pixel whether it takes the light rank L or the dark rank D of the F x F window of the
// image stream (light where the median exceeds the mean). Delay lines of dE rows on the grey
// branches and dF rows on the image branches bring windows of different height level, so that all
// four branches hand out the same image row in the same call: max(E / 2, F / 2) rows after its input.
//
// The effect owns the work rows and decides the order of the allocations; the stage owns its four
// windows, its four delay lines and the mask table.
#pragma once

#include <cstdint>

#include "shell/row_ring.h"

struct PainterStage {
    int32_t E = 0;   // median window (grey branches): E x E
    int32_t F = 0;   // rank window (image branches): F x F
    int32_t M = 0;   // median rank of the E x E window
    int32_t L = 0;   // light rank of the F x F window
    int32_t D = 0;   // dark rank of the F x F window
    int32_t dE = 0;  // delay of the grey branches
    int32_t dF = 0;  // delay of the image branches
    int32_t width = 0;
    int16_t bpp = 1;  // bytes per pixel of the image branches: 1 grey, 3 RGB
    RowWindow medianWindow, lightWindow, darkWindow, meanWindow;
    RowDelayLine medianDelay, lightDelay, darkDelay, meanDelay;
    uint8_t maskLut[256] = {};
};

// The mask table: 0 where the median does not exceed the mean, 255 elsewhere.
inline constexpr int32_t kPainterMaskLevel = 1;

// Ranks from the painter's tables (rank 1 is the smallest value of the window).
int32_t PainterMedianRank(int32_t E);
int32_t PainterLightRank(int32_t F, int32_t texture);
int32_t PainterDarkRank(int32_t F, int32_t texture);
// The delays that bring the smaller window level with the larger one.
void PainterBranchDelays(int32_t E, int32_t F, int32_t* dE, int32_t* dF);

// Sets the windows E and F and from them the ranks M(E), L(F, texture), D(F, texture) and the delays.
void SetPainterWindows(PainterStage& stage, int32_t E, int32_t F, int32_t texture);

// Clears every row pointer so that FreePainterBuffer is safe before any allocation.
void ClearPainterStage(PainterStage& stage);

// The stage's buffers, allocated one at a time in the order an effect chooses.
enum class PainterBuffer { MedianWindow, LightWindow, DarkWindow, MeanWindow, MedianDelay, LightDelay, DarkDelay, MeanDelay };
// Allocates one buffer for stage.width pixels (windows as RowWindows, delay lines with margin 0);
// returns 0 or 1 like AllocRowArray.
int32_t AllocPainterBuffer(PainterStage& stage, PainterBuffer buffer);
// Frees one buffer (E, F or delay rows); null-safe and repeatable.
void FreePainterBuffer(PainterStage& stage, PainterBuffer buffer);

// Builds the mask table and starts every window and delay counter at the filter area's top.
void StartPainterStage(PainterStage& stage, int32_t top);

// One call of the stage over the filter area `rect`. grey (W bytes) feeds the median and mean
// branches, image (bpp x W bytes) the light and dark branches, both when input is 1. The work rows
// receive the branches (each bpp x W bytes for light and dark, W for median and mean). Returns 1
// when the painted row for one image row is ready in darkRow.
int32_t PainterStageRow(PainterStage& stage, const Rect16* rect, const uint8_t* grey, const uint8_t* image,
                        int32_t input, uint8_t* medianRow, uint8_t* lightRow, uint8_t* darkRow, uint8_t* meanRow);
