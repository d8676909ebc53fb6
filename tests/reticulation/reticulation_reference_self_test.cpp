// The Reticulation reference against values that follow from the text: the specks' threshold and
// draws, the sharpen at a spike, and flat pictures whose result the tables alone decide.
#include <gtest/gtest.h>

#include "tests/reticulation/reticulation_reference.h"

namespace {

// Density 0 draws one value per pixel and makes no speck; Density 50 (threshold 32700) makes a
// speck of every draw below it: the first draws are 41, 18467, 6334.
TEST(ReticulationReferenceSelf, Specks) {
    ref::ModuleRandom none;
    for (int v : ref::ReticulationSpecks(5, 4, 0, none).v) EXPECT_EQ(v, 0);
    ref::ModuleRandom counted;
    for (int i = 0; i < 20; ++i) counted.Next();
    EXPECT_EQ(none.state, counted.state);
    ref::ModuleRandom fresh;
    const ref::Plane low = ref::ReticulationSpecks(3, 1, 1, fresh);  // threshold 654
    EXPECT_EQ(low.v, (std::vector<int>{255, 0, 0}));
}

TEST(ReticulationReferenceSelf, SharpenAndBlend) {
    ref::Plane spike(3, 3);
    spike(1, 1) = 10;
    const ref::Plane sharp = ref::SharpenCross(spike, 1.0f);
    EXPECT_EQ(sharp(1, 1), 50);  // 10 + T[40] - T[0]
    EXPECT_EQ(sharp(1, 0), 0);   // 0 - T[20], clamped (the row above mirrored from row 1)
    EXPECT_EQ(ref::SharpenCross(spike, 0.0f).v, spike.v);

    ref::Plane v(2, 1), b(2, 1);
    v.v = {255, 0};
    b.v = {37, 200};
    EXPECT_EQ(ref::BlendByValue(1, 0.0f, v, b).v, b.v);                     // x 0 copies b
    EXPECT_EQ(ref::BlendByValue(1, 1.0f, v, b).v[0], 255);                  // x 1, v 255
    EXPECT_EQ(ref::BlendByValue(0, 1.0f, v, b).v[1], 0);                    // x 1, mode 0, v 0
    EXPECT_EQ(ref::BlendByValue(0, 0.75f, v, b).v[1], 200 * 64 / 255);      // w = 191
}

// A flat grey below 255 levels to 0, and with no specks the result is 0: the foreground colour.
// A flat 255 levels to 255: the second blend gives 127, the gains 152 and then 182.
TEST(ReticulationReferenceSelf, FlatPictures) {
    ref::Pixels grey(8, 8, 3);
    std::fill(grey.bytes.begin(), grey.bytes.end(), uint8_t{90});
    ref::ModuleRandom random;
    const ref::Pixels dark = ref::ReticulationReference(grey, 0, 40, 5, {20, 30, 40}, {250, 240, 230}, random);
    for (size_t i = 0; i < dark.bytes.size(); ++i) ASSERT_EQ(dark.bytes[i], (std::array<int, 3>{20, 30, 40}[i % 3]));

    ref::Pixels white(9, 8, 1);
    std::fill(white.bytes.begin(), white.bytes.end(), uint8_t{255});
    for (uint8_t v : ref::ReticulationReference(white, 0, 0, 50, {0, 0, 0}, {255, 255, 255}, random).bytes)
        ASSERT_EQ(v, 182);
    white.planes = 3;
    white.bytes.assign(9 * 8 * 3, 255);
    const ref::Pixels painted = ref::ReticulationReference(white, 0, 50, 0, {10, 0, 0}, {0, 0, 200}, random);
    EXPECT_EQ(painted.At(4, 4)[0], 10 * 73 / 255);
    EXPECT_EQ(painted.At(4, 4)[2], 200 * 182 / 255);
}

}  // namespace
