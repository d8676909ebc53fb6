// The effect frame: the steps that every effect's hooks share, and the house rules for writing one.
//
// HOUSE RULES (read before adding an effect; effects/relief/emboss.cpp is the model to copy)
//
// Shape of an effect
//   One source file with its descriptor, its module state (plain globals in an unnamed namespace),
//   its DeriveParameters function and five hooks (Init, Prepare, Start, Continue, Finish) that take
//   no arguments and reach the host record through ParamBlock. Plain functions over module state;
//   nothing virtual, nothing allocated or called virtually inside a per-pixel loop.
//
// Prepare, in this order
//   1. Clear every row pointer (ClearRows) and the pass number, so that Finish is safe whatever
//      Start managed to allocate.
//   2. PrepareFrame(planes, width, height, passes): P, W and H from FilterRect, the progress total
//      H x passes (BeginRowProgress), then LoadControls (LoadParams unless a preview render runs,
//      then ClampSliderValues).
//   3. The effect's DeriveParameters from Slider1..3, then its own derived lengths.
//   4. MemoryWanted: exactly the bytes Start allocates, no more and no less (row arrays are
//      count x (W + 2 margin) x bpp). Form the sum in uint64_t and store it through
//      ClampMemoryEstimate; an int32 product overflows on large images.
//   Prepare allocates nothing: it runs again for every preview render and for the preview area.
//
// Start
//   Allocate every buffer in the effect's order, testing each (AllocRowArray for work rows,
//   AllocRowWindow, AllocDelayLine); on the first failure
//   `if (StartFailed(failed, EffectFinish)) return;` calls the effect's own Finish and sets
//   ShellResult = ShellOutOfMemory. Then build the tables, FirstRowRects(pb), and set every window
//   and delay-line counter to FilterRect.top (ResetRowWindow, ResetDelayLine).
//
// One continue call
//   - Read the pass number once, at the start of the call. A step that sets the next pass does not
//     start it in the same call.
//   - At most one input row in (TakeInputRow: copies InData, moves InRect, gives the input flag) and
//     at most one output row out (PutOutputRow: copies into OutData, moves OutRect, StepProgress).
//   - Stage flags live for one call (local variables). Every row window
//     (AdvanceRowWindow(window, &pb.FilterRect, row, flag == 1)) and delay line
//     (DelayRow(line, &pb.FilterRect, src, dst, flag)) is called in every call, with the flag of the
//     stage before it as its input flag, so that the pipeline flushes its last rows in the calls
//     after the input has ended. Only the steps written "if a row is ready" (the window's stage
//     routine, the output) are skipped while the flag is 0; the stage's result replaces the flag.
//   - OutData is written and OutRect moved only in a call in which a row is ready.
//   - InData always holds the source image as it was before the run, also in a later pass that
//     re-reads it; OutData arrives pre-filled with what earlier calls and passes wrote there.
//   - EndContinue() comes last: ReportProgress, and ShellResult = ShellStopped when the user stopped.
//
// Rings (shell/row_ring.h)
//   A RowWindow or RowDelayLine of k rows keeps image row r in ring slot RingSlot(r - top, k), the
//   non-negative remainder, with top = FilterRect.top. WindowRow(window, top, r) gives that row; a
//   window row holds W + 2 margin pixels, pixel x at element margin + x, the margins mirrored. The
//   diagonal rank and the 3 x 3 stages rely on this slot order. Toolkit routines take the area as an
//   argument (pass &pb.FilterRect); none reads ParamBlock itself.
//
// Passes
//   - Common pattern: the pass ends when OutRect passes the last row (StepOutputRow returns true);
//     NextOutputRow does this for the last pass and sets both rectangles to zeros (ZeroRects).
//   - A reading pass (histograms) writes nothing: OutRect stays on the first row and the pass ends
//     when StepInputRow returns true; RestartInput puts InRect back for a pass that re-reads InData.
//   - A pass that reads back what an earlier pass parked in the image reads OutData (it arrives
//     pre-filled) and takes no input row; RestartOutput puts OutRect back on the first row.
//   - Progress: one StepProgress per row that a pass completes, read or written, so the total of
//     prepare is H x passes.
//   - The continue hook of an effect in passes is ContinuePass(g_pass, {one step per pass}).
//
// Random numbers
//   ModuleRand is the module's own generator, per module and per process, never seeded by the
//   effect. Draw values in exactly the order the effect's algorithm states (row by row, pixel by
//   pixel, FillRandomBytes for whole rows); a preview render in the same process moves it on.
//
// Work rows
//   AllocRowArray leaves row contents undefined. Clear a work row (std::memset) where a stage may
//   read bytes no earlier step wrote (tails beyond W x P, a row read before its first write), so no
//   output byte depends on leftover memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>

#include "shell/runtime.h"
#include "toolkit/coordmap.h"
#include "toolkit/rowops.h"

// ---- Prepare ----------------------------------------------------------------------------------

// Loads the control values from the parameter record (except during a preview render, which uses the
// dialog's current values) and clamps them to the effect's ranges.
inline void LoadControls() {
    if (!PreviewRendering) LoadParams();
    const EffectDescriptor& d = Descriptor();
    ClampSliderValues(&Slider1, &Slider2, &Slider3, d.Slider1Range.Min, d.Slider2Range.Min, d.Slider3Range.Min,
                      d.Slider1Range.Max, d.Slider2Range.Max, d.Slider3Range.Max);
}

// Progress total: `passes` steps for each of `height` rows.
inline void BeginRowProgress(int32_t height, int16_t passes) {
    int32_t high = 0, low = 0;
    MultiplyCounts(static_cast<int16_t>(height), passes, &high, &low);
    BeginProgress(low);
}

// Planes, width and height of FilterRect.
inline void TakeAreaSize(int16_t& planes, int32_t& width, int32_t& height) {
    const HostParamBlock& pb = *ParamBlock;
    planes = pb.PlaneCount;
    width = pb.FilterRect.right - pb.FilterRect.left;
    height = pb.FilterRect.bottom - pb.FilterRect.top;
}

// The common head of every prepare hook: the area's size, the progress total for `passes` passes
// over its rows, and the loaded and clamped controls.
inline void PrepareFrame(int16_t& planes, int32_t& width, int32_t& height, int16_t passes) {
    TakeAreaSize(planes, width, height);
    BeginRowProgress(height, passes);
    LoadControls();
}

// Bytes of one image row of `width` pixels with `planes` bytes each.
inline size_t RowBytes(int32_t width, int16_t planes) {
    return static_cast<size_t>(width) * static_cast<size_t>(planes);
}

// Clears row pointers so that freeing them is safe before (or without) allocation.
inline void ClearRows(std::span<uint8_t*> rows) {
    for (uint8_t*& row : rows) row = nullptr;
}

// ---- Start ------------------------------------------------------------------------------------

// The failure ending of a start hook: when `failed`, frees what was allocated through the effect's
// own finish hook and reports out of memory. Returns `failed`.
inline bool StartFailed(bool failed, EffectHook finish) {
    if (failed) {
        finish();
        ShellResult = ShellOutOfMemory;
    }
    return failed;
}

// ---- Rectangles -------------------------------------------------------------------------------

// The first row of `area`.
inline Rect16 FirstRowOf(const Rect16& area) {
    Rect16 row = area;
    row.bottom = static_cast<int16_t>(row.top + 1);
    return row;
}

// InRect and OutRect on the first row of FilterRect.
inline void FirstRowRects(HostParamBlock& pb) {
    pb.InRect = FirstRowOf(pb.FilterRect);
    pb.OutRect = pb.InRect;
}

// InRect back on the first row, for a pass that reads the input again.
inline void RestartInput(HostParamBlock& pb) { pb.InRect = FirstRowOf(pb.FilterRect); }

// OutRect back on the first row, for a pass that writes (or reads back) the output again.
inline void RestartOutput(HostParamBlock& pb) { pb.OutRect = FirstRowOf(pb.FilterRect); }

// Both rectangles all zeros: the run is complete.
inline void ZeroRects(HostParamBlock& pb) {
    pb.InRect = {0, 0, 0, 0};
    pb.OutRect = {0, 0, 0, 0};
}

// Moves a one-row rectangle down one row; true when it has passed the last row of `area`.
inline bool StepRowDown(Rect16& row, const Rect16& area) {
    row.top += 1;
    row.bottom += 1;
    return row.top >= area.bottom;
}

// Moves InRect down one row; true when the pass has read its last row (InRect is left past it).
inline bool StepInputRow(HostParamBlock& pb) { return StepRowDown(pb.InRect, pb.FilterRect); }

// Moves OutRect down one row; true when the pass has written its last row (OutRect is left past it).
inline bool StepOutputRow(HostParamBlock& pb) { return StepRowDown(pb.OutRect, pb.FilterRect); }

// Moves InRect to the next row; past the last row of FilterRect it becomes empty at FilterRect.bottom.
inline void NextInputRow(HostParamBlock& pb) {
    if (StepInputRow(pb)) {
        pb.InRect.top = pb.FilterRect.bottom;
        pb.InRect.bottom = pb.FilterRect.bottom;
    }
}

// Moves OutRect to the next row; after the last row of FilterRect both rectangles become all zeros.
inline void NextOutputRow(HostParamBlock& pb) {
    if (StepOutputRow(pb)) ZeroRects(pb);
}

// ---- Continue ---------------------------------------------------------------------------------

// True while InRect still lies on a row of FilterRect.
inline bool HaveInputRow(const HostParamBlock& pb) { return pb.InRect.top < pb.FilterRect.bottom; }

// The input side of a call: when a row is left, copies `bytes` of InData into `row`, moves InRect on
// (NextInputRow) and returns the input flag 1; otherwise returns 0.
inline int32_t TakeInputRow(HostParamBlock& pb, uint8_t* row, size_t bytes) {
    if (!HaveInputRow(pb)) return 0;
    std::memcpy(row, pb.InData, bytes);
    NextInputRow(pb);
    return 1;
}

// An output row written in place into OutData: moves OutRect on (NextOutputRow) and steps the
// progress count.
inline void OutputRowDone(HostParamBlock& pb) {
    NextOutputRow(pb);
    StepProgress();
}

// The output side of a call in which a row is ready: copies `bytes` of `row` into OutData, then
// OutputRowDone.
inline void PutOutputRow(HostParamBlock& pb, const uint8_t* row, size_t bytes) {
    std::memcpy(pb.OutData, row, bytes);
    OutputRowDone(pb);
}

// The output side of an effect that works on a grey value: a greyscale image receives `value`
// itself; an RGB image the HSV row `hsv` with `value` as its value channel, turned back to RGB in
// place.
inline void PutValueRow(HostParamBlock& pb, const uint8_t* value, uint8_t* hsv, int32_t width, int16_t planes) {
    if (planes != 3) {
        PutOutputRow(pb, value, RowBytes(width, planes));
        return;
    }
    InsertChannel(value, hsv, 2, width);
    HsvToRgbRow(hsv, width);
    PutOutputRow(pb, hsv, RowBytes(width, planes));
}

// The last step of every continue call: reports progress; when the user stopped, the run ends.
inline void EndContinue() {
    if (ReportProgress() == 1) ShellResult = ShellStopped;
}

// One continue call of an effect in passes: runs the step of pass `pass` (the last step for any
// later pass number), then EndContinue.
inline void ContinuePass(int32_t pass, std::initializer_list<void (*)(HostParamBlock&)> steps) {
    const size_t last = steps.size() - 1;
    steps.begin()[std::min(static_cast<size_t>(pass), last)](*ParamBlock);
    EndContinue();
}

// ---- Stored images ----------------------------------------------------------------------------

// The store pass of an effect that keeps the whole area: puts the InData row into the stored image
// (rows of rowBytes) at its row of the area, moves InRect on and steps the progress count. Returns
// true when the last row is stored; InRect is then all zeros, so no more input is asked for.
inline bool StoreInputRow(HostParamBlock& pb, uint8_t* image, int32_t rowBytes) {
    PutBufferRow(pb.InData, pb.InRect.top - pb.FilterRect.top, rowBytes, image);
    const bool last = StepInputRow(pb);
    StepProgress();
    if (last) pb.InRect = {0, 0, 0, 0};
    return last;
}

// ---- Value channel ----------------------------------------------------------------------------

// One call of the last pass of an RGB effect that filtered a grey value and parked it in the first
// `width` bytes of each output row: the InData row in HSV form (in `hsv`, width x 3 bytes) takes the
// parked row (read into `value`) as its value channel and goes back to RGB into OutData. OutRect
// moves down one row and InRect follows it; after the last row both become all zeros.
inline void PutValueChannelRow(HostParamBlock& pb, uint8_t* value, uint8_t* hsv, int32_t width) {
    const size_t rowBytes = RowBytes(width, 3);
    std::memcpy(hsv, pb.InData, rowBytes);
    std::memcpy(value, pb.OutData, static_cast<size_t>(width));
    RgbToHsvRow(hsv, width);
    InsertChannel(value, hsv, 2, width);
    HsvToRgbRow(hsv, width);
    std::memcpy(pb.OutData, hsv, rowBytes);
    if (StepOutputRow(pb))
        ZeroRects(pb);
    else
        pb.InRect = pb.OutRect;
    StepProgress();
}
