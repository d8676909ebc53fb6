// The Plastic Wrap reference against the values its derivation and highlight must give.
#include <gtest/gtest.h>

#include "tests/plastic_wrap/plastic_wrap_reference.h"

namespace {

TEST(PlasticWrapReference, StrengthFactor) {
    EXPECT_EQ(ref::PlasticWrapStrength(15), 0.75f);
    EXPECT_EQ(ref::PlasticWrapStrength(20), 1.0f);
    EXPECT_EQ(ref::PlasticWrapStrength(0), 0.0f);
}

TEST(PlasticWrapReference, HighlightFallsOffOctagonally) {
    struct Case { int x, y, h; };
    // Area 101 x 101: centre (50, 50), m = 50.
    const Case cases[] = {{50, 50, 255}, {0, 50, 0}, {25, 50, 128}, {25, 25, 62}, {50, 100, 0},
                          {0, 0, 0}, {105, 50, 26}, {175, 50, 128}, {50, 75, 128}};
    for (const Case& c : cases) EXPECT_EQ(ref::PlasticWrapHighlight(c.x, c.y, 101, 101), c.h) << c.x << "," << c.y;
    // m is the smaller half size.
    EXPECT_EQ(ref::PlasticWrapHighlight(30, 10, 61, 21), 255);
    EXPECT_EQ(ref::PlasticWrapHighlight(30, 0, 61, 21), 0);
}

ref::Pixels Flat(int w, int h, std::initializer_list<uint8_t> colour) {
    ref::Pixels p(w, h, static_cast<int>(colour.size()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy(colour.begin(), colour.end(), p.At(x, y));
    return p;
}

TEST(PlasticWrapReference, StrengthZeroKeepsTheImageAndFullStrengthWhitensTheCentre) {
    ref::Pixels ramp(23, 17, 3);
    for (size_t i = 0; i < ramp.bytes.size(); ++i) ramp.bytes[i] = static_cast<uint8_t>(i * 37 % 256);
    EXPECT_EQ(ref::PlasticWrap(ramp, {0, 9, 7}, 23, 17).bytes, ramp.bytes);
    // A flat area keeps every coordinate at the pixel's own position away from the edges, so the
    // highlight is 255 at the centre of the area.
    const ref::Pixels flat = Flat(23, 17, {10, 120, 200});
    const ref::Pixels out = ref::PlasticWrap(flat, {20, 9, 7}, 23, 17);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.At(11, 8)[c], 255);
    // Default strength 0.75: s = 191, and at the centre each byte moves 191/255 of the way to 255.
    const ref::Pixels grey = Flat(23, 17, {40});
    EXPECT_EQ(ref::PlasticWrap(grey, {15, 9, 7}, 23, 17).At(11, 8)[0], (40 * (255 - 191) + 255 * 191) / 255);
    // A corner lies beyond m from the centre: unchanged.
    EXPECT_EQ(ref::PlasticWrap(grey, {15, 9, 7}, 23, 17).At(0, 0)[0], 40);
}

TEST(PlasticWrapReference, CropShowsItsPartOfTheWholeAreasSpot) {
    // Flat: the crop at (10, 6) of a 41 x 29 area has the spot's centre at its own (10, 8).
    const ref::Pixels crop = Flat(21, 17, {0});
    const ref::Pixels out = ref::PlasticWrap(crop, {20, 9, 7}, 41, 29, 10, 6);
    EXPECT_EQ(out.At(10, 8)[0], 255);
    EXPECT_LT(out.At(0, 16)[0], 255);
}

}  // namespace
