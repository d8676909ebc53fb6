// The Spatter reference against its offset tables, median ranks and the radius-0 results the text
// states.
#include <gtest/gtest.h>

#include "tests/spatter/spatter_reference.h"

namespace {

TEST(SpatterReference, OffsetTablesInSinglePrecision) {
    // Entries one lower than with the float nearest r / 50.
    struct Case { int radius, i, offset; };
    const Case cases[] = {{5, 5, 0},  {5, 15, 1},  {5, 55, 5},  {9, 25, 4}, {15, 5, 1}, {15, 55, 16},
                          {10, 63, 13}, {20, 63, 25}, {21, 63, 32}, {25, 63, 63}, {0, 63, 0}, {26, 20, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ref::GainLut(ref::SpatterFactor(c.radius))[static_cast<size_t>(c.i)], c.offset)
            << "radius " << c.radius << " entry " << c.i;
}

TEST(SpatterReference, MedianRanks) {
    const int ranks[16] = {13, 1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};
    for (int s = 0; s <= 15; ++s) EXPECT_EQ(ref::SpatterRank(s), ranks[s]) << s;
    EXPECT_EQ(ref::SpatterWindow(16), 5);
}

ref::Pixels Numbered(int w, int h, int planes) {
    ref::Pixels p(w, h, planes);
    for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<uint8_t>((i * 89 + i / 5) % 256);
    return p;
}

// Radius 0 keeps every position; a 1 x 1 window gives the picture itself, and a 5 x 5 median over
// the mirrored margins moves the first and last column and row onto their inner neighbours.
TEST(SpatterReference, RadiusZero) {
    const ref::Pixels src = Numbered(21, 14, 3);
    ref::ModuleRandom rnd;
    EXPECT_EQ(ref::Spatter(src, {0, 1}, rnd).bytes, src.bytes);
    const ref::Pixels out = ref::Spatter(src, {0, 5}, rnd);
    auto inner = [](int v, int n) { return v == 0 ? 1 : (v == n - 1 ? n - 2 : v); };
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 21; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.At(x, y)[c], src.At(inner(x, 21), inner(y, 14))[c]) << x << "," << y;
}

TEST(SpatterReference, SprayMovesPixelsAndRunsDiffer) {
    const ref::Pixels src = Numbered(30, 20, 1);
    ref::ModuleRandom rnd;
    const ref::Pixels first = ref::Spatter(src, {25, 1}, rnd);
    const ref::Pixels second = ref::Spatter(src, {25, 1}, rnd);
    EXPECT_NE(first.bytes, src.bytes);
    EXPECT_NE(first.bytes, second.bytes);
}

}  // namespace
