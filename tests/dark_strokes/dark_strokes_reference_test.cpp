// Dark Strokes through its real module against the plain whole-image reference: random pictures with
// every control at both ends, both sample photographs, and levels targets that round apart.
#include <gtest/gtest.h>

#include "tests/dark_strokes/dark_strokes_reference.h"

namespace {

using namespace window_ref;

// Dark Strokes: Balance, Black Intensity, White Intensity.
const std::vector<Settings> kDarkStrokesSettings = {
    {5, 6, 2}, {0, 0, 0}, {10, 10, 10}, {10, 0, 10}, {0, 10, 0}, {3, 1, 9}, {7, 4, 5}, {1, 9, 3},
};

TEST(DarkStrokesReference, RandomImages) {
    CompareAll("OV Dark Strokes.q7f", DarkStrokesReference, kDarkStrokesSettings, RandomSubjects());
}

TEST(DarkStrokesReference, Photographs) {
    CompareAll("OV Dark Strokes.q7f", DarkStrokesReference, {{5, 6, 2}, {0, 0, 0}, {10, 10, 10}, {3, 1, 9}},
               Photographs());
}

// Balance 10 leaves only the short minimum strokes, which turn this 20 x 50 picture into exactly
// 147 pixels of 50, 147 of 250 and the rest 128. With Black and White Intensity 3 (14.7 percent of
// 1000 pixels) the dark target is the double product truncated, 146, so the dark end is 50; the
// light target is the same product rounded to single precision first, 147, so the 147 lightest
// pixels are clipped and the light end is 128.
Image BoundaryPicture(int planes) {
    Image image;
    image.width = 20;
    image.height = 50;
    image.planes = static_cast<int16_t>(planes);
    image.pixels.assign(image.RowBytes() * 50, 128);
    auto block = [&](int x0, int y0, int w, int h, uint8_t value) {
        for (int y = y0; y < y0 + h; ++y) std::fill_n(image.Row(y) + x0 * planes, w * planes, value);
    };
    block(5, 2, 11, 25, 250);  // erodes to 7 x 21 = 147
    block(5, 31, 3, 3, 50);    // spreads to 9 + 4 x 5 = 29
    block(13, 28, 2, 19, 50);  // spreads to 38 + 4 x 20 = 118
    return image;
}

TEST(DarkStrokesReference, LevelTargetsRoundDifferently) {
    ModuleRun module("OV Dark Strokes.q7f");
    ASSERT_TRUE(module.Loaded());
    for (int planes : {1, 3}) {
        SCOPED_TRACE(planes);
        const Image source = BoundaryPicture(planes);
        Image actual = source;
        module.Run(actual, Whole(source), 10, 3, 3);
        EXPECT_TRUE(SameImage(actual, DarkStrokesReference(source, Whole(source), 10, 3, 3)));
        // The stretch runs from 50 to 128: the background becomes white, the dark strokes black.
        std::array<int, 256> counts{};
        for (uint8_t v : actual.pixels) ++counts[v];
        EXPECT_EQ(counts[0], 147 * planes);
        EXPECT_EQ(counts[255], 853 * planes);
    }
}

}  // namespace
