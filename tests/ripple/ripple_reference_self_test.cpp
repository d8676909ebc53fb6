// The Ripple reference against its weight table and the magnitude-0 result the text states.
#include <gtest/gtest.h>

#include "tests/ripple/ripple_reference.h"

namespace {

TEST(RippleReference, WeightsInSinglePrecision) {
    EXPECT_EQ(ref::RippleWeight(0), 1.0f);
    EXPECT_EQ(ref::RippleWeight(20), 0.8f);
    EXPECT_EQ(ref::RippleWeight(21), 0.97f);
    // Entries where a double m would round the other way.
    struct Case { int magnitude, i, t1; };
    const Case cases[] = {{10, 100, 96}, {10, 300, 289}, {12, 10, 9}, {12, 30, 28}, {13, 25, 23},
                          {13, 75, 70}, {16, 50, 44},   {16, 150, 133}, {19, 50, 41}, {19, 150, 124},
                          {0, 511, 511}, {20, 511, 409}};
    for (const Case& c : cases) EXPECT_EQ(ref::RippleOwnWeight(c.i, c.magnitude), c.t1) << c.magnitude << " " << c.i;
}

// Magnitude 0 keeps every pixel's own position; the two truncating 3 x 3 means move only the last
// two columns one column left and the last two rows one row up.
TEST(RippleReference, MagnitudeZeroKeepsThePictureButTheLastTwoColumnsAndRows) {
    for (int size : {1, 9, 15}) {
        ref::Pixels src(23, 17, 3);
        for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>((i * 97 + i / 7) % 256);
        ref::ModuleRandom rnd;
        const ref::Pixels out = ref::Ripple(src, {size, 0}, rnd);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                const int sx = x >= 21 ? x - 1 : x, sy = y >= 15 ? y - 1 : y;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out.At(x, y)[c], src.At(sx, sy)[c]) << "size " << size << " at " << x << "," << y;
            }
    }
}

TEST(RippleReference, StrongRipplesMovePixelsAndDifferBetweenRuns) {
    ref::Pixels src(40, 30, 1);
    for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i % 40 * 6);
    ref::ModuleRandom rnd;
    const ref::Pixels first = ref::Ripple(src, {9, 20}, rnd);
    const ref::Pixels second = ref::Ripple(src, {9, 20}, rnd);
    EXPECT_NE(first.bytes, src.bytes);
    EXPECT_NE(first.bytes, second.bytes);
}

}  // namespace
