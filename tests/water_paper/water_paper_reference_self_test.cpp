// The Water Paper reference against values that follow from the text: the derived windows at both
// ends of Fiber Length, the two stripe textures, the noise draws per row, the texture blends and
// the brightness/contrast table.
#include <gtest/gtest.h>

#include "tests/water_paper/water_paper_reference.h"

namespace {

TEST(WaterPaperReferenceSelf, DerivedWindows) {
    const ref::WaterPaperWindows shortest = ref::WaterPaperDerive(3), longest = ref::WaterPaperDerive(50);
    EXPECT_EQ(shortest.b, 1);
    EXPECT_EQ(shortest.c, 1);
    EXPECT_EQ(shortest.d, 2);
    EXPECT_EQ(longest.b, 25);
    EXPECT_EQ(longest.c, 10);
    EXPECT_EQ(longest.d, 33);
}

// Vertical: rows 0, 1 and the last two all line; elsewhere two line pixels, two cell pixels from
// x = 0 on, the last two pixels line. Horizontal: rows 0, 1, 4, 5, ... and the last two all line;
// elsewhere cell but the first two and last two pixels.
TEST(WaterPaperReferenceSelf, Stripes) {
    const ref::Plane v = ref::WaterPaperStripes(11, 9, 32000, 4), h = ref::WaterPaperStripes(11, 9, 4, 32000);
    for (int x = 0; x < 11; ++x) {
        EXPECT_EQ(v(x, 0) + v(x, 1) + v(x, 7) + v(x, 8), 0);
        EXPECT_EQ(v(x, 3), (x % 4 < 2 || x >= 9) ? 0 : 255) << x;
        EXPECT_EQ(h(x, 0) + h(x, 1) + h(x, 4) + h(x, 5) + h(x, 7) + h(x, 8), 0);
        EXPECT_EQ(h(x, 2), (x < 2 || x >= 9) ? 0 : 255) << x;
        EXPECT_EQ(h(x, 6), h(x, 2));
    }
}

// RGB rows draw 3W values of which pixel x of row y takes number 3Wy + x.
TEST(WaterPaperReferenceSelf, NoiseDraws) {
    ref::ModuleRandom random, expected;
    const ref::Plane n = ref::NoiseField(4, 2, 2, random, 4 * 3);
    std::vector<int> draws(24);
    for (int& d : draws) d = expected.Next() / 128;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(n(x, y), draws[static_cast<size_t>(12 * y + x)]);
    EXPECT_EQ(random.state, expected.state);
    EXPECT_EQ(n(1, 0), 144);  // the second draw, 18467
}

// With weight = texture: a cell pixel ends at 255, a line pixel with noise n and grey g at
// (g (255 - n) + n n) div 255.
TEST(WaterPaperReferenceSelf, TextureBlends) {
    ref::Plane t(2, 1), n(2, 1), g(2, 1);
    t.v = {255, 0};
    n.v = {17, 200};
    g.v = {90, 60};
    const ref::Plane once = ref::BlendByValue(1, 1.0f, ref::BlendByValue(1, 1.0f, t, n), g);
    EXPECT_EQ(once.v[0], 255);
    EXPECT_EQ(once.v[1], (60 * 55 + 200 * 200) / 255);
}

TEST(WaterPaperReferenceSelf, ContrastTable) {
    const std::vector<uint8_t> identity = ref::ContrastLut(50, 50, 0, 100, 0, 100);
    const std::vector<uint8_t> bright = ref::ContrastLut(100, 50, 0, 100, 0, 100);
    const std::vector<uint8_t> hard = ref::ContrastLut(50, 100, 0, 100, 0, 100);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(identity[static_cast<size_t>(i)], i);
        EXPECT_EQ(bright[static_cast<size_t>(i)], std::min(i + 128, 255));
        EXPECT_EQ(hard[static_cast<size_t>(i)], i <= 127 ? 0 : (i == 128 ? 128 : 255));
    }
}

}  // namespace
