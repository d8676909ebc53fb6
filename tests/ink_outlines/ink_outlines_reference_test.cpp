// Ink Outlines through its real module against the plain whole-image reference: stroke lengths of
// both parities from 1 to 50 (edge or source branch delayed), the levels at both ends, selections,
// the smallest area (where the 50-row windows mirror their margins twice) and both sample
// photographs.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/ink_outlines/ink_outlines_reference.h"

namespace {

using namespace window_ref;

// The pixels at which the rank-k n maximum of a single 255 at (10, 10) is 255.
std::set<std::pair<int, int>> Spread(int k, int n, int slant) {
    Plane p(21, 21);
    p(10, 10) = 255;
    const Plane out = SlantedRank(p, k, n, slant, k * n);
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (out(x, y) == 255) lit.insert({x, y});
    return lit;
}

// The slanted windows: k 3, n 1 at slant 0 takes (x + 1, y - 1), (x, y), (x - 1, y + 1), so a point
// spreads along the rising diagonal; slant 1 along the falling one. For even k the falling band
// starts one column further left: k 2, n 2 at slant 1 reads columns x - 2, x - 1 of row y and
// x - 1, x of row y + 1.
TEST(InkOutlinesReference, SlantedWindows) {
    using Set = std::set<std::pair<int, int>>;
    EXPECT_EQ(Spread(3, 1, 0), (Set{{9, 11}, {10, 10}, {11, 9}}));
    EXPECT_EQ(Spread(3, 1, 1), (Set{{9, 9}, {10, 10}, {11, 11}}));
    EXPECT_EQ(Spread(2, 2, 1), (Set{{11, 10}, {12, 10}, {10, 9}, {11, 9}}));
    EXPECT_EQ(Spread(2, 2, 0), (Set{{10, 10}, {11, 10}, {11, 9}, {12, 9}}));
    // A rising line survives a slant-0 maximum unchanged (away from the mirrored edges).
    Plane line(15, 15);
    for (int i = 0; i < 15; ++i) line(i, 14 - i) = 255;
    const Plane kept = SlantedRank(line, 3, 1, 0, 3);
    for (int y = 1; y < 14; ++y)
        for (int x = 1; x < 14; ++x) EXPECT_EQ(kept(x, y), line(x, y)) << x << "," << y;
}

// A margin as wide as the row: pixel -W of a W-wide row holds pixel W - 2.
TEST(InkOutlinesReference, DoubleReflection) {
    EXPECT_EQ(ReflectInside(-26, 26), 24);
    EXPECT_EQ(ReflectInside(25 + 26, 26), 1);
    EXPECT_EQ(ReflectInside(-3, 26), 3);
    EXPECT_EQ(ReflectInside(27, 26), 23);
}

// A flat area: no range, so every pixel takes stroke B, flat again; the sharpen keeps it and the
// final levels map the one level to 0.
TEST(InkOutlinesReference, FlatArea) {
    for (int planes : {1, 3}) {
        const Image flat = FlatImage(26, 26, planes, 140);
        EXPECT_EQ(InkOutlinesReference(flat, Whole(flat), 4, 20, 10).pixels, FlatImage(26, 26, planes, 0).pixels);
    }
}

// Stroke Length, Dark Intensity, Light Intensity.
const std::vector<Settings> kSettings = {
    {4, 20, 10},  // defaults: no delay line
    {1, 0, 0},    // 1 x 2 strokes, source delayed 2 rows
    {50, 50, 50},  // edge branch delayed 23 rows
    {2, 50, 0},   {3, 0, 50},  {5, 13, 27}, {6, 31, 4},  {7, 8, 45},
    {26, 20, 10}, {27, 2, 3},  {49, 40, 1},
    {0, 60, -5},  // clamped to 1, 50, 0
};

std::vector<Subject> Subjects() {
    std::vector<Subject> s;
    s.push_back({"26x26 grey noise", Random(26, 26, 1, false, 31), std::nullopt});
    s.push_back({"26x26 RGB levels", Random(26, 26, 3, true, 32), std::nullopt});
    s.push_back({"41x29 RGB noise", Random(41, 29, 3, false, 33), std::nullopt});
    s.push_back({"30x37 grey levels", Random(30, 37, 1, true, 34), std::nullopt});
    s.push_back({"selection in 60x50 RGB", Random(60, 50, 3, true, 35), Rect16{9, 13, 41, 45}});
    const std::vector<Subject> crops = PhotographCrops(Rect16{150, 200, 260, 301}, Rect16{170, 310, 263, 417});
    s.insert(s.end(), crops.begin(), crops.end());
    return s;
}

TEST(InkOutlinesReference, RandomImagesAndCrops) {
    CompareAll("OV Ink Outlines.q7f", InkOutlinesReference, kSettings, Subjects());
}

TEST(InkOutlinesReference, Photographs) {
    CompareAll("OV Ink Outlines.q7f", InkOutlinesReference, {{4, 20, 10}, {12, 5, 30}}, Photographs());
}

}  // namespace
