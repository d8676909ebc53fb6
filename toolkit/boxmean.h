// Box means over the rows of a window ring (the row delay line is in shell/row_ring.h).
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
