// The Paint Daubs reference against the ranks and stage results its controls state numerically.
#include <gtest/gtest.h>

#include "tests/paint_daubs/paint_daubs_reference.h"

namespace {

TEST(PaintDaubsReference, DaubRanksBySize) {
    const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 20, 30, 50};
    const int r1[] = {1, 3, 7, 12, 20, 28, 39, 51, 80, 180, 320, 720, 2000};
    const int r2[] = {1, 1, 2, 4, 5, 8, 10, 13, 20, 45, 80, 180, 500};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(ref::PaintDaubsRank(sizes[i]), r1[i]) << "size " << sizes[i];
        EXPECT_EQ(ref::PaintDaubsSecondRank(sizes[i]), r2[i]) << "size " << sizes[i];
    }
}

TEST(PaintDaubsReference, SharpenWorkedExample) {
    ref::Plane p(3, 3, 90);
    p(1, 1) = 100;
    EXPECT_EQ(ref::SharpenCross(p, 1.0f)(1, 1), 140);
    ref::Plane bright(3, 3, 200);
    bright(1, 1) = 100;
    EXPECT_EQ(ref::SharpenCross(bright, 1.0f)(1, 1), 0);
}

// Brush Size 1 with Sharpness 0 leaves Simple and Sparkle's daubs and sharpen unchanged; Simple then
// returns the image itself.
TEST(PaintDaubsReference, SizeOneSharpnessZeroIsIdentityForSimple) {
    ref::Pixels src(30, 27, 3);
    for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>((i * 97 + i / 7) % 256);
    EXPECT_EQ(ref::PaintDaubs(src, {1, 0, 0}).bytes, src.bytes);
}

// A flat area stays flat through every chain; channels never mix.
TEST(PaintDaubsReference, FlatAreaStaysFlatPerChannel) {
    ref::Pixels src(26, 26, 3);
    for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(40 + 70 * (i % 3));
    for (int type = 0; type <= 5; ++type) EXPECT_EQ(ref::PaintDaubs(src, {50, type, 40}).bytes, src.bytes) << type;
}

// "Wide Blurry" ends with the median of 5 x 5: a lone bright pixel on a dark field vanishes.
TEST(PaintDaubsReference, WideBlurryRemovesASpike) {
    ref::Pixels src(26, 26, 1);
    src.At(13, 13)[0] = 255;
    const ref::Pixels out = ref::PaintDaubs(src, {1, 4, 0});
    EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.end(), [](uint8_t v) { return v == 0; }));
}

}  // namespace
