// The Halftone Screen reference against its cell and blur table, the drawn ring quadrant and the
// screens and levels the text states.
#include <gtest/gtest.h>

#include "tests/halftone_screen/halftone_screen_reference.h"

namespace {

TEST(HalftoneScreenReference, CellsAndBlurs) {
    const int blur[13] = {0, 3, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13};
    for (int size = 1; size <= 12; ++size) {
        EXPECT_EQ(ref::HalftoneCell(size), 2 * size + 1);
        EXPECT_EQ(ref::HalftoneBlur(size), blur[size]) << size;
    }
}

// Size 1 (c = 3): the disc of radii 0 and 1, gaps 2..4, ring outlines 5..7, gaps 8..10, outlines
// from 11; the midpoint octant of radius 5 is (0,5) (1,5) (2,5) (3,4) (4,3), mirrored about the
// diagonal; (4,5) lies between two outlines of the ring and keeps the darker level.
TEST(HalftoneScreenReference, RingQuadrant) {
    const ref::Plane q = ref::RingQuadrant(3, 60, 60);
    ASSERT_EQ(q.w, 31);
    ASSERT_EQ(q.h, 31);
    const int axis[] = {84, 84, 40, 40, 40, 84, 84, 84, 40, 40, 40, 84, 84, 84, 40};
    for (int r = 0; r < 15; ++r) {
        EXPECT_EQ(q(r, 0), axis[r]) << r;
        EXPECT_EQ(q(0, r), axis[r]) << r;
    }
    EXPECT_EQ(q(1, 1), 40);
    for (auto [x, y] : {std::pair{3, 4}, {4, 3}, {2, 5}, {5, 2}, {4, 4}, {5, 5}}) EXPECT_EQ(q(x, y), 84) << x << "," << y;
    EXPECT_EQ(q(4, 5), 40);
    EXPECT_EQ(q(5, 4), 40);
    EXPECT_EQ(q(6, 6), 40);
}

TEST(HalftoneScreenReference, DotAndLineScreens) {
    // Size 1, Dot: 3 x 3 squares, the top-left one dark.
    const ref::Plane dot = ref::HalftoneScreenLevels({1, 1, 5}, 12, 12, 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(dot(x, y), (x / 3 + y / 3) % 2 ? 84 : 40) << x << "," << y;
    const ref::Plane line = ref::HalftoneScreenLevels({2, 2, 5}, 8, 20, 8, 20);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(line(3, y), y % 10 < 5 ? 40 : 84) << y;
    // Circles are centred on the whole area: a crop at (10, 6) sees the whole area's pixel there.
    const ref::Plane whole = ref::HalftoneScreenLevels({2, 0, 5}, 41, 29, 41, 29);
    const ref::Plane crop = ref::HalftoneScreenLevels({2, 0, 5}, 20, 15, 41, 29, 10, 6);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(crop(x, y), whole(x + 10, y + 6));
}

TEST(HalftoneScreenReference, LevelsStretchAndHalfClipGivesTwoTones) {
    ref::Pixels src(30, 24, 1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x) *src.At(x, y) = static_cast<uint8_t>(x * 8 + y);
    const ref::Plane stretched = ref::HalftoneScreenValues(src, {1, 2, 0}, 30, 24);
    EXPECT_EQ(*std::min_element(stretched.v.begin(), stretched.v.end()), 0);
    EXPECT_EQ(*std::max_element(stretched.v.begin(), stretched.v.end()), 255);
    for (int v : ref::HalftoneScreenValues(src, {3, 1, 50}, 30, 24).v) EXPECT_TRUE(v == 0 || v == 255) << v;
    // RGB output holds only the two host colours and their blends: level 0 the foreground exactly.
    ref::Pixels black(10, 10, 3);
    const ref::Pixels out = ref::HalftoneScreen(black, {1, 1, 5}, {200, 100, 0}, {0, 50, 250}, 10, 10);
    EXPECT_EQ(out.At(4, 4)[0], 200);
    EXPECT_EQ(out.At(4, 4)[1], 100);
    EXPECT_EQ(out.At(4, 4)[2], 0);
}

}  // namespace
