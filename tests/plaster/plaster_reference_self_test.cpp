// The Plaster reference against the levels, shades and flat-area results its derivation must give.
#include <gtest/gtest.h>

#include "tests/plaster/plaster_reference.h"

namespace {

TEST(PlasterReference, ThresholdLevels) {
    const std::pair<int, int> levels[] = {{0, 0}, {1, 5}, {3, 15}, {10, 50}, {20, 101}, {30, 152}, {40, 203}, {50, 254}};
    for (const auto& [balance, level] : levels) EXPECT_EQ(ref::PlasterLevel(balance), level) << balance;
}

TEST(PlasterReference, ShadeByLightIndex) {
    // Scale 256 x 256: a = b = 255, c = 510. Pairs (X, Y) at the corners and the middle.
    struct Case { int light, x, y, shade; };
    const Case cases[] = {
        {0, 0, 0, 255},   {0, 0, 255, 0},   {1, 255, 0, 255}, {1, 0, 255, 0},   {2, 255, 7, 255},
        {2, 0, 7, 0},     {3, 255, 255, 255}, {4, 9, 255, 255}, {5, 0, 255, 255}, {6, 0, 9, 255},
        {7, 0, 0, 255},   {7, 255, 255, 0}, {0, 0, 100, 155}, {3, 100, 50, 75}, {2, 300, 0, 210},
    };
    for (const Case& c : cases) EXPECT_EQ(ref::PlasterShade(c.x, c.y, c.light, 256, 256), c.shade) << c.light;
}

ref::Pixels Flat(int w, int h, int planes, uint8_t v) {
    ref::Pixels p(w, h, planes);
    std::fill(p.bytes.begin(), p.bytes.end(), v);
    return p;
}

// Image Balance 0 makes the mask 255 everywhere, so the result is the pure shade; a flat area's
// coordinates are its own positions, on a scale of 256 for areas smaller than that.
TEST(PlasterReference, FlatAreaIsThePureShadeRamp) {
    const ref::Pixels flat = Flat(40, 30, 1, 77);
    const ref::Plane top = ref::PlasterValues(flat, {0, 4, 2}, 40, 30);
    const ref::Plane right = ref::PlasterValues(flat, {0, 6, 2}, 40, 30);
    for (int y = 8; y < 22; ++y)
        for (int x = 8; x < 32; ++x) {
            EXPECT_EQ(top(x, y), 255 - y);
            EXPECT_EQ(right(x, y), x);
        }
}

TEST(PlasterReference, DarkAreasTakeTheForegroundAndLitPlasterTheBackground) {
    const std::array<uint8_t, 3> fore{200, 10, 30}, back{5, 90, 250};
    // All below the level: no plaster, value 0, the foreground colour exactly.
    const ref::Pixels dark = ref::Plaster(Flat(20, 20, 3, 60), {20, 4, 2}, fore, back, 20, 20);
    for (int i = 0; i < 20 * 20; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(dark.bytes[static_cast<size_t>(3 * i + c)], fore[static_cast<size_t>(c)]);
    // Lit from the top on the first row of a large flat area: value 255, the background colour.
    const ref::Pixels lit = ref::Plaster(Flat(20, 20, 3, 200), {20, 4, 2}, fore, back, 20, 20);
    EXPECT_EQ(ref::PlasterValues(Flat(20, 20, 3, 200), {20, 4, 2}, 20, 20)(10, 0), 254);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(lit.At(10, 0)[c], (back[static_cast<size_t>(c)] * 254 + fore[static_cast<size_t>(c)]) / 255);
    // Grey images receive the values themselves.
    EXPECT_EQ(ref::Plaster(Flat(20, 20, 1, 200), {20, 4, 2}, fore, back, 20, 20).bytes,
              ref::GreyToPixels(ref::PlasterValues(Flat(20, 20, 1, 200), {20, 4, 2}, 20, 20), 1).bytes);
}

}  // namespace
