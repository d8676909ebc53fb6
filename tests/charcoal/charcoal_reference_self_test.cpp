// The Charcoal reference against the ramp ends, tables and flat-area result its controls state.
#include <gtest/gtest.h>

#include "tests/charcoal/charcoal_reference.h"

namespace {

TEST(CharcoalReference, RampEnds) {
    EXPECT_EQ(ref::CharcoalRampLow(100), 123);
    EXPECT_EQ(ref::CharcoalRampHigh(100, 0), 128);
    EXPECT_EQ(ref::CharcoalRampLow(0), 50);
    EXPECT_EQ(ref::CharcoalRampHigh(0, 0), 55);
    EXPECT_EQ(ref::CharcoalRampLow(50), 86);
    EXPECT_EQ(ref::CharcoalRampHigh(50, 5), 128);
    // The single-precision 0.73 is a little above 0.73, so the low end is floor(0.73 B) for every B
    // (a double 0.73 would give 72 at B = 100).
    for (int b = 0; b <= 100; ++b) EXPECT_EQ(ref::CharcoalRampLow(b), 50 + 73 * b / 100) << b;
    for (int d = 0; d <= 5; ++d)
        for (int b = 0; b <= 100; ++b) EXPECT_GT(ref::CharcoalRampHigh(b, d), ref::CharcoalRampLow(b));
}

TEST(CharcoalReference, RampAndGainTables) {
    const std::vector<uint8_t> ramp = ref::RampLut(86, 128);
    for (int i = 0; i <= 86; ++i) EXPECT_EQ(ramp[i], 0) << i;
    for (int i = 128; i < 256; ++i) EXPECT_EQ(ramp[i], 255) << i;
    EXPECT_EQ(ramp[107], 127);  // 255 x 21 / 42
    const std::vector<uint8_t> gain = ref::GainLut(65.0f);
    EXPECT_EQ(gain[1], 65);
    EXPECT_EQ(gain[2], 130);
    EXPECT_EQ(gain[3], 195);
    EXPECT_EQ(gain[4], 255);
}

// A uniform image has no detail: the composite stays 128, which lies at or above every ramp's high
// end, so the output is 255 in grey and the background colour in RGB.
TEST(CharcoalReference, UniformImageGivesTheBackground) {
    ref::Pixels rgb(10, 10, 3);
    std::fill(rgb.bytes.begin(), rgb.bytes.end(), uint8_t{37});
    const std::array<uint8_t, 3> fore{200, 30, 90}, back{10, 240, 160};
    const ref::Pixels out = ref::Charcoal(rgb, {7, 0, 0}, fore, back);
    for (size_t i = 0; i < out.bytes.size(); ++i) ASSERT_EQ(out.bytes[i], back[i % 3]);
    ref::Pixels grey(12, 10, 1);
    std::fill(grey.bytes.begin(), grey.bytes.end(), uint8_t{200});
    for (uint8_t v : ref::Charcoal(grey, {1, 5, 100}, fore, back).bytes) ASSERT_EQ(v, 255);
}

}  // namespace
