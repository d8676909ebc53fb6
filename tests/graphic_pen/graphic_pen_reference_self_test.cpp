// The Graphic Pen reference against the ranks, the generator's first bytes, the diagonal bands and the
// cut at both ends of the balance.
#include <gtest/gtest.h>

#include <set>

#include "tests/graphic_pen/graphic_pen_reference.h"

namespace {

TEST(GraphicPenReference, StrokeRanks) {
    const int ranks[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8};
    for (int k = 1; k <= 15; ++k) EXPECT_EQ(ref::GraphicPenRank(k), ranks[k - 1]) << k;
}

// Stroke Length 1: the streaks are the noise itself, rand() / 128 of a fresh module's generator.
TEST(GraphicPenReference, LengthOneStreaksAreTheNoise) {
    ref::ModuleRandom rng;
    const ref::Plane streaks = ref::GraphicPenStreaks(4, 1, {1, 0, 50}, rng);
    EXPECT_EQ(streaks.v, (std::vector<int>{0, 144, 49, 207}));
}

// k 3, n 1: slant 0 ranks (x + 1, y - 1), (x, y), (x - 1, y + 1), so a rising line of 255 survives its
// maximum unchanged while a falling line spreads; slant 1 the other way round.
TEST(GraphicPenReference, DiagonalBands) {
    ref::Plane rising(9, 9), falling(9, 9);
    for (int i = 0; i < 9; ++i) {
        rising(i, 8 - i) = 255;
        falling(i, i) = 255;
    }
    const ref::Plane keptRising = ref::SlantedRank(rising, 3, 1, 0, 3);
    const ref::Plane keptFalling = ref::SlantedRank(falling, 3, 1, 1, 3);
    for (int y = 1; y < 8; ++y)  // away from the edges, where mirrored columns fold the lines
        for (int x = 1; x < 8; ++x) {
            EXPECT_EQ(keptRising(x, y), rising(x, y)) << x << "," << y;
            EXPECT_EQ(keptFalling(x, y), falling(x, y)) << x << "," << y;
        }
    const ref::Plane spread = ref::SlantedRank(falling, 3, 1, 0, 3);
    EXPECT_EQ(spread(5, 3), 255);   // (4, 4) lies on its band
    EXPECT_EQ(spread(3, 5), 255);
    EXPECT_EQ(spread(5, 5), 255);
    EXPECT_EQ(spread(6, 3), 0);
    // Even k along "\" reaches one column further left: k 2 covers (x - 1, y) and (x, y + 1).
    ref::Plane dot(5, 5);
    dot(2, 2) = 255;
    const ref::Plane even = ref::SlantedRank(dot, 2, 1, 1, 2);
    EXPECT_EQ(even(3, 2), 255);
    EXPECT_EQ(even(2, 1), 255);
    EXPECT_EQ(even(2, 2), 0);
}

// Balance 0: all paper; balance 100: all ink; in between only the two colours.
TEST(GraphicPenReference, BalanceEndsAndTwoColours) {
    ref::Pixels rgb(23, 17, 3);
    for (size_t i = 0; i < rgb.bytes.size(); ++i) rgb.bytes[i] = static_cast<uint8_t>((i * 29 + i / 50) % 256);
    const std::array<uint8_t, 3> fore{200, 30, 90}, back{10, 240, 160};
    ref::ModuleRandom rng;
    const ref::Pixels paper = ref::GraphicPen(rgb, {15, 0, 0}, fore, back, rng);
    for (size_t i = 0; i < paper.bytes.size(); ++i) ASSERT_EQ(paper.bytes[i], back[i % 3]);
    const ref::Pixels ink = ref::GraphicPen(rgb, {15, 3, 100}, fore, back, rng);
    for (size_t i = 0; i < ink.bytes.size(); ++i) ASSERT_EQ(ink.bytes[i], fore[i % 3]);
    const ref::Pixels half = ref::GraphicPen(rgb, {7, 1, 50}, fore, back, rng);
    size_t inked = 0;
    for (size_t i = 0; i < half.bytes.size(); i += 3) {
        const bool isFore = std::equal(fore.begin(), fore.end(), &half.bytes[i]);
        ASSERT_TRUE(isFore || std::equal(back.begin(), back.end(), &half.bytes[i]));
        inked += isFore;
    }
    EXPECT_GT(inked, size_t{23 * 17 / 4});
    EXPECT_LT(inked, size_t{23 * 17 * 3 / 4});
}

}  // namespace
