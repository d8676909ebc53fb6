// The plain stages behind the Sumi-e reference against the worked values they must give: the row
// padding on an area as narrow as its margin, the slanted band's pixels, the levels table at both
// ends of Contrast, and flat pictures whose result follows from the levels table alone.
#include <gtest/gtest.h>

#include <array>

#include "tests/sumie/sumie_reference.h"

namespace {

ref::Plane Numbered(int w, int h) {
    ref::Plane p(w, h);
    for (int i = 0; i < w * h; ++i) p.v[static_cast<size_t>(i)] = i;
    return p;
}

// An 8-wide row padded by 8: column -8 holds column 6 (column 8 reflects once more to column 6),
// and column 15 holds column 1 (reflected from column -1).
TEST(SumieReferenceSelf, PaddingAsWideAsTheArea) {
    const std::array<int, 24> want = {6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(ref::ReflectInside(i - 8, 8), want[static_cast<size_t>(i)]) << "column " << i - 8;
}

// A 3 x 1 band: slant 0 takes (x + 1, y - 1), (x, y), (x - 1, y + 1); the other slant the mirror
// image. With all values distinct, ranks 1 and 3 are the smallest and largest of those three.
TEST(SumieReferenceSelf, SlantedBandPixels) {
    const ref::Plane p = Numbered(5, 5);  // value 5y + x
    for (int slant : {0, 1}) {
        const int up = slant == 0 ? 1 : -1;
        const std::array<int, 3> band = {p(2 + up, 1), p(2, 2), p(2 - up, 3)};
        EXPECT_EQ(ref::SlantedRank(p, 3, 1, slant, 1)(2, 2), *std::min_element(band.begin(), band.end()));
        EXPECT_EQ(ref::SlantedRank(p, 3, 1, slant, 3)(2, 2), *std::max_element(band.begin(), band.end()));
    }
    // Values 10, 20, 30 down a column of a flat-row picture: rank 2 gives 20.
    ref::Plane rows(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) rows(x, y) = 10 * (y + 1);
    EXPECT_EQ(ref::SlantedRank(rows, 3, 1, 0, 2)(1, 1), 20);
}

// Contrast 40 clips 40 percent dark and 60 percent light: over the values 0..99 the clip points
// meet at 40 and the table is a step from 0 to 255 after 40. Contrast 0 stretches 0..99.
TEST(SumieReferenceSelf, LevelsTable) {
    const ref::Plane d = Numbered(10, 10);
    const std::vector<uint8_t> step = ref::SumieLevels(d, 40);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(step[static_cast<size_t>(i)], i <= 40 ? 0 : 255) << i;
    const std::vector<uint8_t> full = ref::SumieLevels(d, 0);
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(full[99], 255);
    EXPECT_EQ(full[50], 129);  // trunc(50 x f32(255 / 99) + 0.5)
}

TEST(SumieReferenceSelf, GainTable) {
    const std::array<float, 16> want = {0, 5, 10, 15, 20, 25, 35, 45, 65, 85, 105, 125, 145, 165, 185, 205};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(ref::SumieGain(p), want[static_cast<size_t>(p)]);
    EXPECT_EQ(ref::SumieGain(16), 65.0f);
}

// A flat picture below 255: D is flat, the levels table maps it to 0, so every value is 0 and an
// RGB picture turns black; a flat 255 keeps 255 (the table's a = 254, b = 255).
TEST(SumieReferenceSelf, FlatPictures) {
    for (int v : {0, 77, 254}) {
        ref::Pixels grey(9, 8, 1);
        std::fill(grey.bytes.begin(), grey.bytes.end(), static_cast<uint8_t>(v));
        const ref::Pixels out = ref::SumieReference(grey, 10, 2, 16);
        for (uint8_t b : out.bytes) ASSERT_EQ(b, 0) << "flat " << v;
    }
    ref::Pixels white(8, 8, 1);
    std::fill(white.bytes.begin(), white.bytes.end(), uint8_t{255});
    for (uint8_t b : ref::SumieReference(white, 15, 15, 40).bytes) ASSERT_EQ(b, 255);
    ref::Pixels colour(8, 10, 3);
    for (size_t i = 0; i < colour.bytes.size(); ++i) colour.bytes[i] = std::array<uint8_t, 3>{200, 100, 50}[i % 3];
    for (uint8_t b : ref::SumieReference(colour, 3, 0, 0).bytes) ASSERT_EQ(b, 0);
}

}  // namespace
