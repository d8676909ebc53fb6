// The Chalk & Charcoal reference against its derived values, a flat area and the colours it draws in.
#include <gtest/gtest.h>

#include "tests/chalk_charcoal/chalk_charcoal_reference.h"

namespace {

TEST(ChalkCharcoalReference, DerivedValues) {
    EXPECT_EQ(ref::ChalkCharcoalClip(0), 80.0f);
    EXPECT_EQ(ref::ChalkCharcoalClip(20), 20.0f);
    EXPECT_EQ(ref::kChalkCharcoalScatter, 13080);
    const std::vector<uint8_t> soft = ref::GainLut(ref::ChalkCharcoalGain(0));
    EXPECT_EQ(soft[255], 128);  // halved: neither colour is reached fully
    const std::vector<uint8_t> hard = ref::GainLut(ref::ChalkCharcoalGain(5));
    EXPECT_EQ(hard[84], 252);
    EXPECT_EQ(hard[85], 255);
}

// A flat area: each levels table has a single occupied value, which maps to 0, so neither mask is
// drawn and the ground (128) stays, grey or RGB, whatever the host's colours.
TEST(ChalkCharcoalReference, FlatAreaKeepsTheGround) {
    const std::array<uint8_t, 3> fore{200, 30, 90}, back{10, 240, 160};
    for (int planes : {1, 3}) {
        ref::Pixels flat(14, 10, planes);
        std::fill(flat.bytes.begin(), flat.bytes.end(), uint8_t{77});
        ref::ModuleRandom rng;
        for (uint8_t v : ref::ChalkCharcoal(flat, {20, 0, 5}, fore, back, rng).bytes) ASSERT_EQ(v, 128);
    }
}

// Chalk falls on light areas and charcoal on dark ones: a light half and a dark half of a grey image
// come out lighter and darker than the ground, and in RGB toward the background and foreground
// colours.
TEST(ChalkCharcoalReference, ChalkOnLightCharcoalOnDark) {
    ref::Pixels image(40, 30, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) image.At(x, y)[0] = static_cast<uint8_t>(x < 20 ? 20 + (x + y) % 7 : 230 - (x + y) % 7);
    ref::ModuleRandom rng;
    const ref::Pixels grey = ref::ChalkCharcoal(image, {6, 6, 5}, {1, 2, 3}, {4, 5, 6}, rng);
    long dark = 0, light = 0;
    for (int y = 5; y < 25; ++y) {
        for (int x = 3; x < 15; ++x) dark += grey.At(x, y)[0];
        for (int x = 25; x < 37; ++x) light += grey.At(x, y)[0];
    }
    EXPECT_LT(dark, 128L * 240);
    EXPECT_GT(light, 128L * 240);
}

}  // namespace
