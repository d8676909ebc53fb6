// Rank engine: order statistics of a window of rows held by a RowWindow, one output row per call.
//
// Every stage slides a 256-bin histogram along the row: one column of the window leaves and one
// enters per output pixel, and the rank value moves a few bins from its last position instead of
// being searched again. Ranks are 1-based: rank 1 is the minimum, rank k x n the maximum.
//
// Windows have at most 50 rows (k). Ring rows must hold at least w + n - 1 elements from the first
// one read (the rectangle stages read every row from element 0), and w + k + n - 2 elements for the
// diagonal stages; a RowWindow of width w with margin n / 2 (rectangles) or k / 2 + n / 2
// (diagonals) satisfies this. Every routine returns 1 (the stage's ready flag).
#pragma once

#include <cstdint>

#include "shell/host_records.h"

// out[x] = rank-th smallest of ring columns x .. x + n - 1 over all k grey rows.
int32_t RankFilterRow(int32_t k, int32_t n, int32_t rank, int32_t w, uint8_t* out, uint8_t* const* ring);

// The same for RGB rows, each channel ranked by itself (out holds 3w bytes).
int32_t RankFilterRgbRow(int32_t k, int32_t n, int32_t rank, int32_t w, uint8_t* out, uint8_t* const* ring);

// Two ranks of the same windows at once, the same bytes as two RankFilterRow (RankFilterRgbRow) calls
// over the same ring, for half the histogram updates: out1 receives rank1, out2 rank2.
int32_t RankPairFilterRow(int32_t k, int32_t n, int32_t rank1, int32_t rank2, int32_t w, uint8_t* out1,
                          uint8_t* out2, uint8_t* const* ring);
int32_t RankPairFilterRgbRow(int32_t k, int32_t n, int32_t rank1, int32_t rank2, int32_t w, uint8_t* out1,
                             uint8_t* out2, uint8_t* const* ring);

// out[x] = maximum - minimum of the same window as RankFilterRow.
int32_t RangeFilterRow(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring);

// Rank over a slanted k x n window along the rising diagonal (slant 0: one column further right for
// each row up) or the falling one (any other slant). The ring must be the one AdvanceRowWindow
// fills with ring size k over rect (image row r in slot (r - rect.top) mod k); counter is the
// window's output counter after it reported row *counter - 1 ready.
int32_t DiagonalRankFilterRow(int32_t k, int32_t n, int32_t slant, int32_t rank, int32_t w, const Rect16* rect,
                              const int32_t* counter, uint8_t* out, uint8_t* const* ring);

// The same for RGB rows, each channel ranked by itself.
int32_t DiagonalRankFilterRgbRow(int32_t k, int32_t n, int32_t slant, int32_t rank, int32_t w, const Rect16* rect,
                                 const int32_t* counter, uint8_t* out, uint8_t* const* ring);
