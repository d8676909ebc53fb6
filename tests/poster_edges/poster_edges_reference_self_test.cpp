// The Poster Edges reference against the levels and flat-area results its controls state.
#include <gtest/gtest.h>

#include <set>

#include "tests/poster_edges/poster_edges_reference.h"

namespace {

TEST(PosterEdgesReference, PosterizeLevels) {
    const int counts[] = {3, 5, 9, 17, 33, 65, 129};
    for (int p = 0; p <= 6; ++p) {
        const std::vector<uint8_t> lut = ref::PosterizeLut(p);
        EXPECT_EQ(std::set<int>(lut.begin(), lut.end()).size(), static_cast<size_t>(counts[p])) << p;
    }
    const std::vector<uint8_t> three = ref::PosterizeLut(0);
    EXPECT_EQ(std::set<int>(three.begin(), three.end()), (std::set<int>{0, 128, 255}));
    std::set<int> nine;
    for (int v = 0; v < 8; ++v) nine.insert(32 * v);
    nine.insert(255);
    const std::vector<uint8_t> two = ref::PosterizeLut(2);
    EXPECT_EQ(std::set<int>(two.begin(), two.end()), nine);
    EXPECT_EQ(two[15], 0);
    EXPECT_EQ(two[16], 32);
    EXPECT_EQ(two[240], 255);
}

// A flat area has no edges: the output is the posterized flat value, grey or RGB (hue kept).
TEST(PosterEdgesReference, FlatAreaGivesThePosterizedValue) {
    ref::Pixels grey(10, 10, 1);
    std::fill(grey.bytes.begin(), grey.bytes.end(), uint8_t{100});
    for (int p = 0; p <= 6; ++p) {
        const ref::Pixels out = ref::PosterEdges(grey, {10, 0, p});
        const int want = ref::PosterizeLut(p)[100];
        for (uint8_t v : out.bytes) ASSERT_EQ(v, want) << p;
    }
    ref::Pixels rgb(12, 10, 3);
    for (size_t i = 0; i < rgb.bytes.size(); i += 3) {
        rgb.bytes[i] = 200;
        rgb.bytes[i + 1] = 100;
        rgb.bytes[i + 2] = 50;
    }
    const ref::Pixels out = ref::PosterEdges(rgb, {2, 1, 2});   // V 200 becomes 192
    uint8_t hsv[3] = {0, 0, 0}, want[3];
    ref::RgbToHsv(rgb.At(0, 0), hsv);
    hsv[2] = 192;
    ref::HsvToRgb(hsv, want);
    for (size_t i = 0; i < out.bytes.size(); ++i) ASSERT_EQ(out.bytes[i], want[i % 3]);
}

// A dark square on a light field: the dark side of its border is drawn darker than the posterized
// value; the light side and the areas far from it keep it.
TEST(PosterEdgesReference, EdgesDarkenTheDarkSide) {
    ref::Plane g(40, 40, 200);
    for (int y = 15; y < 25; ++y)
        for (int x = 15; x < 25; ++x) g(x, y) = 60;
    const ref::Plane v = ref::PosterEdgesValue(g, {2, 1, 6});
    const std::vector<uint8_t> poster = ref::PosterizeLut(6);
    EXPECT_EQ(v(2, 2), poster[200]);
    EXPECT_EQ(v(20, 20), poster[60]);
    // Just inside the square the small mean is 106; the edge there is among the strongest.
    EXPECT_LT(v(15, 20), poster[106] - 50);
    // Just outside it the large mean lies below the small mean: no edge.
    EXPECT_EQ(v(13, 20), poster[200]);
}

}  // namespace
