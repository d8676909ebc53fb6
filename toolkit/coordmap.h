// Coordinate maps and resampling: slopes of a smoothed grey row turned into per-pixel coordinates,
// coordinate rows blended, masked and folded, and the gathers that read a stored image at them.
//
// The gradient-coordinate chain every user follows:
//   1. a grey row (image grey, value channel or noise) is smoothed by box means over their windows;
//   2. the smoothed row feeds a two-row RowWindow (half window 1, margin 1, ring size 2);
//   3. when that window reports a row ready, GradientAngleRow (or GradientAngleRowAt) turns it into a
//      coordinate pair row through the slope-angle tables built in the start hook;
//   4. the coordinate rows feed RowWindows of 4-byte elements smoothed by BoxMeanPairRow;
//   5. the smoothed coordinates are blended toward an identity row, turned into a grid mask, folded,
//      or used to read the stored image (DisplaceRow, SampleImageMirrored).
// Row parity: the gradient picks its two rows by the window's own slot rule, (counter - top) mod 2,
// whatever origin the caller measures its coordinates from; the origin enters only the fallback y.
//
// A coordinate pair row holds per pixel two 16-bit values, x (column) first, then y (row). A stored
// image is one contiguous block of H rows of W x bpp bytes, row r at r x W x bpp (64-bit offsets).
#pragma once

#include <cstdint>

#include "shell/host_records.h"

// Entries of each slope-angle table: one per byte difference -255..255, at difference + 255.
inline constexpr int32_t kSlopeAngleTableSize = 511;

// Tx maps a difference to a column coordinate 0..cols - 1, Ty to a row coordinate 0..rows - 1.
struct SlopeAngleTable {
    int16_t Tx[kSlopeAngleTableSize] = {};
    int16_t Ty[kSlopeAngleTableSize] = {};
};

// T[i] = trunc(atan(1 / (255 - i)) x (size - 1) / pi + 0.5), plus size - 1 when negative; T[255] = 0.
void BuildSlopeAngleTables(int32_t rows, int32_t cols, int16_t* Tx, int16_t* Ty);

// One coordinate pair row from a two-row window (half window 1, margin 1, ring of 2) in a call in
// which it reported a row ready; counter is its output counter, top the filter area's top, origin
// the row that counts as 0 for the fallback y. Where the horizontal difference is 0 the pair takes
// x, where the vertical one is 0 it takes counter - origin - 1. Returns 1.
int32_t GradientAngleRow(uint8_t* const* ring, uint16_t* out, int32_t n, int32_t counter, int32_t top, int32_t origin,
                         const int16_t* Tx, const int16_t* Ty);
// The same with the fallback x running x0 .. x0 + n - 1.
int32_t GradientAngleRowAt(uint8_t* const* ring, uint16_t* out, int32_t x0, int32_t n, int32_t counter, int32_t top,
                           int32_t origin, const int16_t* Tx, const int16_t* Ty);

// out[i] = (i, y) with the low 16 bits of y. Returns 1.
int32_t IdentityCoordRow(uint16_t* out, int32_t y, int32_t n);

// Each of the 2n values of b becomes T2[b] + T1[a] (16-bit sum); the tables need more entries than
// the largest coordinate. Returns 1.
int32_t BlendCoordinateMaps(const uint16_t* a, uint16_t* b, int32_t n, const int16_t* T1, const int16_t* T2);

// out[i] = cell when y mod sy >= 2 and x mod sx >= 2, else line: grid lines two units wide. Returns 1.
int32_t GridMaskFromCoords(const uint16_t* coords, uint8_t* out, int32_t sy, int32_t sx, int32_t line, int32_t cell,
                           int32_t n);

// A triangle wave between 0 and d (d >= 1): c below d stays; beyond it, c mod d counted up from 0 on
// even periods and down from d on odd ones.
uint16_t FoldCoordinate(uint16_t c, uint16_t d);

// Reads n pixels of the stored image at the signed pairs in coords: coordinates beyond the far edge
// fold back and forth with period 2 (size - 1), negative ones clamp to 0. W and H at least 2.
int32_t DisplaceRow(const uint16_t* coords, uint8_t* out, const uint8_t* image, int32_t n, int32_t W, int32_t H,
                    int32_t bpp);

// Reads W pixels of the stored image at the signed pairs in coords: a pair outside the image has
// each coordinate reflected once about the edge pixel, and one more than an image size beyond it
// takes the edge pixel it left from.
int32_t SampleImageMirrored(const uint16_t* coords, uint8_t* out, const uint8_t* image, int32_t W, int32_t H,
                            int32_t bpp);

// Copies bpp bytes of pixel (x, y) of src (rows of rowBytes bytes) to dst.
void CopyPixel(uint8_t* dst, int32_t y, int32_t x, int32_t rowBytes, int32_t bpp, const uint8_t* src);

// 1 when the packed point (row in the low 16 bits, column in the high 16 bits) lies in rect.
int32_t PointInRect(int32_t point, const Rect16* rect);

// Row r of a stored image of rows of len bytes: copied out (returns 1), or written.
int32_t GetBufferRow(uint8_t* dst, int32_t r, int32_t len, const uint8_t* base);
void PutBufferRow(const uint8_t* src, int32_t r, int32_t len, uint8_t* base);
