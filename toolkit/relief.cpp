// The 3 x 3 sharpen and relief stages.
#include "toolkit/relief.h"

#include <algorithm>

#include "shell/row_ring.h"

namespace {

// Ring rows of the output row y = counter - 1: above (y - 1), centre (y) and below (y + 1).
struct Window3 {
    const uint8_t* above;
    const uint8_t* centre;
    const uint8_t* below;
};

Window3 WindowRows(const Rect16* rect, const int32_t* counter, uint8_t* const* ring) {
    // The row index is formed in 64 bits so that subtracting top and 1 from the counter cannot
    // overflow. Above is slot - 1 mod 3 and below is slot + 1. Example: top 0 and counter 5 give y
    // 4 in slot 1, so row 3 is in slot 0 and row 5 is in slot 2.
    const int32_t slot = RingSlot(static_cast<int64_t>(*counter) - rect->top - 1, 3);
    return {ring[(slot + 2) % 3], ring[slot], ring[(slot + 1) % 3]};
}

inline uint8_t ClampToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One neighbour of the relief sums: a row of the window (0 above, 1 centre, 2 below) and a column
// offset (0 for x - 1, 1 for x, 2 for x + 1).
struct Tap {
    uint8_t row;
    uint8_t column;
};
struct ReliefSums {
    Tap added[3];
    Tap subtracted[3];
};
// Directions 0 to 3; directions 4 to 7 exchange the two sums.
constexpr ReliefSums kReliefSums[4] = {
    {{{0, 0}, {0, 1}, {0, 2}}, {{2, 0}, {2, 1}, {2, 2}}},
    {{{0, 1}, {0, 2}, {1, 2}}, {{2, 0}, {2, 1}, {1, 0}}},
    {{{0, 2}, {1, 2}, {2, 2}}, {{0, 0}, {1, 0}, {2, 0}}},
    {{{1, 2}, {2, 1}, {2, 2}}, {{0, 0}, {0, 1}, {1, 0}}},
};

}  // namespace

int32_t SharpenCrossRow(int32_t n, int32_t bpp, const Rect16* rect, const int32_t* counter, const int16_t* table,
                        uint8_t* out, uint8_t* const* ring) {
    const Window3 w = WindowRows(rect, counter, ring);
    const size_t step = static_cast<size_t>(bpp);
    // Ring rows start at pixel x - 1 (margin 1), so adding one step reaches column x. left is the
    // bare centre row and right is two steps on. Each channel byte is taken on its own, at a
    // distance of bpp bytes.
    const uint8_t* up = w.above + step;
    const uint8_t* centre = w.centre + step;
    const uint8_t* down = w.below + step;
    const uint8_t* left = w.centre;
    const uint8_t* right = w.centre + 2 * step;
    const size_t count = static_cast<size_t>(n) * step;
    for (size_t i = 0; i < count; ++i) {
        const int32_t c = centre[i];
        // The neighbour sum and 4c both lie in 0..1020, inside the 1024 entries. In a flat area
        // the two table values cancel and out equals c.
        out[i] = ClampToByte(c + table[4 * c] - table[up[i] + down[i] + left[i] + right[i]]);
    }
    return 1;
}

int32_t ReliefRow(int32_t direction, const int16_t* table, int32_t n, int32_t bpp, const Rect16* rect,
                  const int32_t* counter, uint8_t* out, uint8_t* const* ring) {
    // Any direction outside 0..7 still returns the ready flag but writes nothing.
    if (direction < 0 || direction > 7) return 1;
    const Window3 w = WindowRows(rect, counter, ring);
    const uint8_t* rows[3] = {w.above, w.centre, w.below};
    const size_t step = static_cast<size_t>(bpp);
    // Only the low two bits pick the tap set; a set bit 2 swaps the added and subtracted sums. For
    // example, direction 5 uses set 1 with the signs reversed.
    const ReliefSums& sums = kReliefSums[direction & 3];
    const Tap* plus = direction < 4 ? sums.added : sums.subtracted;
    const Tap* minus = direction < 4 ? sums.subtracted : sums.added;
    // A tap's column multiplied by step offsets into a row that begins at x - 1. A sum of three
    // bytes reaches at most 765, hence the 766-entry table.
    const uint8_t* p0 = rows[plus[0].row] + plus[0].column * step;
    const uint8_t* p1 = rows[plus[1].row] + plus[1].column * step;
    const uint8_t* p2 = rows[plus[2].row] + plus[2].column * step;
    const uint8_t* m0 = rows[minus[0].row] + minus[0].column * step;
    const uint8_t* m1 = rows[minus[1].row] + minus[1].column * step;
    const uint8_t* m2 = rows[minus[2].row] + minus[2].column * step;
    const uint8_t* centre = w.centre + step;
    const size_t count = static_cast<size_t>(n) * step;
    for (size_t i = 0; i < count; ++i)
        out[i] = ClampToByte(centre[i] + table[p0[i] + p1[i] + p2[i]] - table[m0[i] + m1[i] + m2[i]]);
    return 1;
}
