// The Torn Edges reference against the levels, factors and curves the text states numerically, and
// against pictures whose result is known.
#include <gtest/gtest.h>

#include "tests/torn_edges/torn_edges_reference.h"

namespace {

TEST(TornEdgesReference, ThresholdLevelsFactorsAndBlendScales) {
    const int balance[] = {10, 20, 30, 40, 50, 25, 0}, level[] = {50, 101, 152, 203, 254, 127, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ref::TornEdgesThresholdLevel(balance[i]), level[i]) << balance[i];
    EXPECT_EQ(ref::TornEdgesContrastFactor(1), 1.0f);
    EXPECT_EQ(ref::TornEdgesContrastFactor(2), 1.05f);
    EXPECT_EQ(ref::TornEdgesContrastFactor(17), 2.5f);
    EXPECT_EQ(ref::TornEdgesContrastFactor(25), 10.0f);
    EXPECT_EQ(ref::ValueBlendScale(0.75f), 191);
}

TEST(TornEdgesReference, ContrastCurve) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ref::TornEdgesContrast(i, 1.0f), i) << i;
    for (int i = 0; i <= 22; ++i) EXPECT_EQ(ref::TornEdgesContrast(i, 10.0f), 0) << i;
    EXPECT_EQ(ref::TornEdgesContrast(23, 10.0f), 5);
    EXPECT_EQ(ref::TornEdgesContrast(24, 10.0f), 105);
    EXPECT_EQ(ref::TornEdgesContrast(25, 10.0f), 205);
    for (int i = 26; i < 256; ++i) EXPECT_EQ(ref::TornEdgesContrast(i, 10.0f), 255) << i;
    // 10 x 1.05 and 5 x 1.3 lie on a tie in decimals; the nearest floats lie below 1.05 and 1.3, so
    // the curve rounds them down where a double factor would round up.
    EXPECT_EQ(ref::RoundedProduct(10, ref::TornEdgesContrastFactor(2)), 10);
    EXPECT_EQ(ref::RoundedProduct(5, ref::TornEdgesContrastFactor(7)), 6);
}

ref::Pixels Split(int w, int h, int planes) {
    ref::Pixels p(w, h, planes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < planes; ++c) p.At(x, y)[c] = static_cast<uint8_t>(x < w / 2 ? 20 + c : 230 - c);
    return p;
}

TEST(TornEdgesReference, BalanceZeroIsAllBackgroundAndBordersTear) {
    ref::ModuleRandom rnd;
    const ref::Pixels rgb = ref::TornEdges(Split(30, 20, 3), {0, 11, 17}, {10, 20, 30}, {200, 150, 100}, rnd);
    for (int i = 0; i < 30 * 20; ++i) {
        ASSERT_EQ(rgb.bytes[3 * i], 200);
        ASSERT_EQ(rgb.bytes[3 * i + 1], 150);
        ASSERT_EQ(rgb.bytes[3 * i + 2], 100);
    }
    // A hard step between dark and light halves: far from it the halves are flat, at it noise tears
    // the border differently on every run.
    const ref::Pixels grey = Split(40, 24, 1);
    const ref::Pixels first = ref::TornEdges(grey, {25, 11, 17}, {}, {}, rnd);
    const ref::Pixels second = ref::TornEdges(grey, {25, 11, 17}, {}, {}, rnd);
    for (int y = 0; y < 24; ++y) {
        EXPECT_EQ(first.At(0, y)[0], 0);
        EXPECT_EQ(first.At(39, y)[0], 255);
    }
    EXPECT_NE(first.bytes, second.bytes);
}

}  // namespace
