// The Mosaic reference against the amounts, blends and grid the text states numerically, and against
// flat pictures whose result is known.
#include <gtest/gtest.h>

#include "tests/mosaic/mosaic_reference.h"

namespace {

TEST(MosaicReference, AmountsAndBlends) {
    const int lighten[11] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(ref::ValueBlendScale(ref::TenthAmount(i)), lighten[i]) << i;
    EXPECT_EQ(ref::ValueBlendScale(0.6f), 153);
    // Grout keeps 102/255 of the grey, a tile pixel keeps it; Lighten 10 restores white grout fully.
    EXPECT_EQ(ref::BlendTowardValue(false, 153, 0, 200), 200 * 102 / 255);
    EXPECT_EQ(ref::BlendTowardValue(false, 153, 255, 200), 200);
    EXPECT_EQ(ref::BlendTowardValue(true, 255, 255, 102), 255);
    EXPECT_EQ(ref::BlendTowardValue(true, 0, 255, 102), 102);
}

TEST(MosaicReference, GridAndCoordinateBlend) {
    struct Case { int x, y, mask; };
    const Case cases[] = {{5, 5, 255}, {12, 13, 255}, {10, 5, 0}, {5, 11, 0}, {21, 35, 0}, {9, 9, 255}, {0, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(ref::GridMask(c.x, c.y, 10, 10), c.mask) << c.x << "," << c.y;
    // 0.97 toward the identity: the same identity and noise coordinate stays, 511 against 0 keeps 15.
    EXPECT_EQ(ref::CoordinateToward(300, 300, 0.97f), 300);
    EXPECT_EQ(ref::CoordinateToward(511, 0, 0.97f), 15);
    EXPECT_EQ(ref::CoordinateToward(0, 100, 0.97f), 97);
}

ref::Pixels Flat(int w, int h, int planes, uint8_t v) {
    ref::Pixels p(w, h, planes);
    std::fill(p.bytes.begin(), p.bytes.end(), v);
    return p;
}

TEST(MosaicReference, WhiteGroutFullyRestoredOnlyAtLighten10) {
    for (int planes : {1, 3}) {
        ref::ModuleRandom rnd;
        const ref::Pixels white = Flat(37, 29, planes, 255);
        EXPECT_EQ(ref::Mosaic(white, {5, 2, 10}, rnd).bytes, white.bytes) << planes;
        const ref::Pixels dark = ref::Mosaic(white, {5, 2, 0}, rnd);
        EXPECT_NE(dark.bytes, white.bytes) << planes;
        // Inside the three-pixel grout lines every neighbour is grout too, so the relief keeps 102.
        EXPECT_NE(std::count(dark.bytes.begin(), dark.bytes.end(), uint8_t{102}), 0) << planes;
    }
}

TEST(MosaicReference, EveryRunDrawsFreshNoise) {
    ref::Pixels src(60, 40, 1);
    for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i % 60 * 4);
    ref::ModuleRandom rnd;
    const ref::Pixels first = ref::Mosaic(src, {4, 1, 3}, rnd);
    const ref::Pixels second = ref::Mosaic(src, {4, 1, 3}, rnd);
    EXPECT_NE(first.bytes, second.bytes);
    // Rows drawn per run: the area's rows plus the 16 + Grout Width div 2 rows the output trails by.
    EXPECT_EQ(ref::MosaicNoiseRowsDrawn(40, 1), 56);
    EXPECT_EQ(ref::MosaicNoiseRowsDrawn(10, 15), 33);
}

}  // namespace
