// Row rings: the row window that feeds the window stages and the delay line that re-aligns
// pipeline branches. Both keep image row r in ring slot RingSlot(r - top, ring size), with top the
// top of the filter area, and both take that area from the caller in every call.
#pragma once

#include <cstdint>

#include "shell/host_records.h"

// The ring slot of an offset from the area's top: the non-negative remainder, also for the virtual
// rows above the area.
constexpr int32_t RingSlot(int64_t offset, int32_t size) {
    const int64_t r = offset % size;
    return static_cast<int32_t>(r < 0 ? r + size : r);
}

// ---- Row window ---------------------------------------------------------------------------------

// Pushes at most one row (width pixels of bpp bytes, mirrored into margin pixels on each side) into a
// ring of ringSize rows over rect; returns 1 when the window of output row *outRow - 1 is complete.
int32_t AdvanceRowWindow(int32_t halfRows, int32_t margin, int32_t ringSize, int32_t width, const Rect16* rect,
                         int32_t* inRow, int32_t* outRow, int16_t bpp, const uint8_t* source, uint8_t** ring,
                         int32_t haveInput);

// Windows hold at most this many rows.
inline constexpr int32_t kMaxWindowRows = 50;

// One window stage: the ring and its counters with the stage's constants.
struct RowWindow {
    uint8_t* ring[kMaxWindowRows] = {};
    int32_t inRow = 0;
    int32_t outRow = 0;
    int32_t halfRows = 0;
    int32_t margin = 0;
    int32_t ringSize = 0;
    int32_t width = 0;
    int16_t bpp = 1;
};
// Sets the constants and allocates the ring (halfRows = rows / 2). Returns 0 or 1 like AllocRowArray.
int32_t AllocRowWindow(RowWindow& window, int32_t rows, int32_t margin, int32_t width, int16_t bpp);
void FreeRowWindow(RowWindow& window);
// Starts the counters at the filter area's top.
void ResetRowWindow(RowWindow& window, int32_t top);
// AdvanceRowWindow with the window's own ring, counters and constants over `rect`.
int32_t AdvanceRowWindow(RowWindow& window, const Rect16* rect, const uint8_t* source, bool haveInput);
// Ring row of image row y (virtual rows beyond the edges included) of a window over an area whose
// top is `top`: the padded row, pixel x at element margin + x.
uint8_t* WindowRow(const RowWindow& window, int32_t top, int32_t y);

// ---- Delay line ---------------------------------------------------------------------------------

// Delays rows by n rows of len bytes each. fed and handed are the caller's counters of rows stored
// and rows handed out, both starting at rect->top; ring holds n rows of len bytes. have is 1 when src
// holds a row in this call. Returns 1 when dst was filled, else 0. Once a row has been offered, every
// call up to the one that offers the row at rect->bottom - 1 must offer one.
int32_t DelayRow(int32_t n, int32_t len, const Rect16* rect, int32_t* fed, int32_t* handed, const uint8_t* src,
                 uint8_t* dst, uint8_t* const* ring, int32_t have);

// The state of one delay line: its ring of `rows` row buffers of `len` bytes and the two counters
// of DelayRow.
inline constexpr int32_t kMaxDelayLineRows = 100;
struct RowDelayLine {
    uint8_t* ring[kMaxDelayLineRows] = {};
    int32_t rows = 0;
    int32_t len = 0;
    int32_t fed = 0;
    int32_t handed = 0;
};
// Sets the length and allocates `rows` rows of width pixels of bpp bytes (AllocRowArray, margin 0).
// Returns 0 or 1 like AllocRowArray.
int32_t AllocDelayLine(RowDelayLine& line, int32_t rows, int32_t width, int16_t bpp);
void FreeDelayLine(RowDelayLine& line);
// Starts both counters at the filter area's top.
inline void ResetDelayLine(RowDelayLine& line, int32_t top) {
    line.fed = top;
    line.handed = top;
}
// DelayRow with the line's own ring, length and counters over `rect`.
inline int32_t DelayRow(RowDelayLine& line, const Rect16* rect, const uint8_t* src, uint8_t* dst, int32_t have) {
    return DelayRow(line.rows, line.len, rect, &line.fed, &line.handed, src, dst, line.ring, have);
}
