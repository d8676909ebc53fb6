// 3 x 3 window stages over a three-row window ring (half window 1, margin 1 pixel): the four-neighbour
// sharpen and the directional relief. Both take their gain from a scaled-sum table and are called in a
// call in which the window has just reported a row ready; counter is the window's output counter.
#pragma once

#include <cstdint>

#include "shell/host_records.h"

// out[i] = clamp(c + T[4c] - T[up + down + left + right], 0, 255); T has 1024 entries.
int32_t SharpenCrossRow(int32_t n, int32_t bpp, const Rect16* rect, const int32_t* counter, const int16_t* table,
                        uint8_t* out, uint8_t* const* ring);
// out = clamp(c + T[s1] - T[s2], 0, 255) with the neighbour sums of light direction 0..7; T has 766
// entries. Any other direction leaves out untouched.
int32_t ReliefRow(int32_t direction, const int16_t* table, int32_t n, int32_t bpp, const Rect16* rect,
                  const int32_t* counter, uint8_t* out, uint8_t* const* ring);
