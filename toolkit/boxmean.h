// Box means over the rows of a window ring, and the row delay line that re-aligns pipeline branches.
//
// A ring row holds the pixels of one image row with mirrored margins; the box means read every ring
// row from its first element, so out[x] is the mean of ring columns x .. x + n - 1 over all k rows.
#pragma once

#include <cstdint>

#include "shell/host_records.h"

// Truncated mean over a k x n window of grey bytes (k 1..50 rows, n >= 1 columns), w output bytes.
// Every ring row must hold at least w + n - 1 bytes. Returns 1.
int32_t BoxMeanRow(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring);
// The same sum divided with signed division; gives the same bytes.
int32_t BoxMeanRowSigned(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring);
// RGB rows: one sum per channel, out holds 3w bytes.
int32_t BoxMeanRgbRow(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring);
int32_t BoxMeanRgbRowSigned(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring);
// Coordinate pairs (x then y, two unsigned 16-bit values per element, 4 bytes): out holds w pairs.
// k x n must stay below 32768.
int32_t BoxMeanPairRow(int32_t k, int32_t n, int32_t w, uint16_t* out, uint8_t* const* ring);

// Delays rows by n rows of len bytes each. fed and handed are the caller's counters of rows stored
// and rows handed out, both starting at rect->top; ring holds n rows of len bytes. have is 1 when src
// holds a row in this call. Returns 1 when dst was filled, else 0. Once a row has been offered, every
// call up to the one that offers the row at rect->bottom - 1 must offer one.
int32_t DelayRow(int32_t n, int32_t len, const Rect16* rect, int32_t* fed, int32_t* handed, const uint8_t* src,
                 uint8_t* dst, uint8_t* const* ring, int32_t have);

// The state of one delay line: its ring of row buffers (the caller allocates `rows` of them) and the
// two counters of DelayRow.
inline constexpr int32_t kMaxDelayLineRows = 100;
struct RowDelayLine {
    uint8_t* ring[kMaxDelayLineRows] = {};
    int32_t rows = 0;
    int32_t fed = 0;
    int32_t handed = 0;
};
// Starts both counters at the filter area's top.
inline void ResetDelayLine(RowDelayLine& line, int32_t top) {
    line.fed = top;
    line.handed = top;
}
