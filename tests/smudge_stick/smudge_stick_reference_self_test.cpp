// The Smudge Stick reference's tables against the values they must hold: the stroke window by
// length, the highlight gain at the intensities where the precision of 0.1 shows, the two clips
// of the levels table, and one noise draw per pixel.
#include <gtest/gtest.h>

#include <array>

#include "tests/smudge_stick/smudge_stick_reference.h"

namespace {

TEST(SmudgeStickReferenceSelf, StrokeWindow) {
    const std::array<int, 11> rank = {1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5};
    for (int length = 0; length <= 10; ++length) {
        EXPECT_EQ(ref::SmudgeStickStroke(length).k, length + 3);
        EXPECT_EQ(ref::SmudgeStickStroke(length).rank, rank[static_cast<size_t>(length)]);
    }
    EXPECT_EQ(ref::SmudgeStickStroke(11).rank, 2);
}

// f32(7 x f32(0.1)) = 0.69999999 gives entry 5 the value 3 (a product kept in double gives 4);
// f32(9 x f32(0.1)) = 0.90000004 gives 5 (a double 0.1 gives 4).
TEST(SmudgeStickReferenceSelf, HighlightGain) {
    EXPECT_EQ(ref::GainLut(ref::SmudgeStickHighlightGain(7))[5], 3);
    EXPECT_EQ(ref::GainLut(ref::SmudgeStickHighlightGain(9))[5], 5);
    EXPECT_EQ(ref::GainLut(ref::SmudgeStickHighlightGain(10))[255], 255);
    for (uint8_t v : ref::GainLut(ref::SmudgeStickHighlightGain(0))) EXPECT_EQ(v, 0);
}

// Over the values 0..99: Highlight Area 0 clips 60 percent dark and 5 light (60 -> 0, 94 -> 255),
// 20 clips 5 dark and 60 light (5 -> 0, 39 -> 255).
TEST(SmudgeStickReferenceSelf, LevelsClips) {
    ref::Plane p(10, 10);
    for (int i = 0; i < 100; ++i) p.v[static_cast<size_t>(i)] = i;
    const std::vector<uint8_t> area0 = ref::SmudgeStickLevels(p, 0), area20 = ref::SmudgeStickLevels(p, 20);
    EXPECT_EQ(area0[60], 0);
    EXPECT_EQ(area0[61], 8);  // trunc(f32(255 / 34) + 0.5)
    EXPECT_EQ(area0[94], 255);
    EXPECT_EQ(area0[93], 248);
    EXPECT_EQ(area20[5], 0);
    EXPECT_EQ(area20[39], 255);
    EXPECT_EQ(area20[6], 8);
}

// A black picture with no highlight: each value is T2 of its noise byte (at most 51) ranked in
// the band, and exactly one draw per pixel leaves the generator.
TEST(SmudgeStickReferenceSelf, OneNoiseDrawPerPixel) {
    ref::Pixels black(13, 11, 1);
    ref::ModuleRandom random;
    const ref::Pixels out = ref::SmudgeStickReference(black, 0, 0, 0, random);
    ref::ModuleRandom expected;
    for (int i = 0; i < 13 * 11; ++i) expected.Next();
    EXPECT_EQ(random.state, expected.state);
    int largest = 0;
    for (uint8_t v : out.bytes) largest = std::max<int>(largest, v);
    EXPECT_LE(largest, 51);
    EXPECT_GT(largest, 0);
    // The first draws 41, 18467, 6334 are noise bytes 0, 144, 49; T2 gives 0, 29, 10: pixel (1, 0)
    // of a 3 x 3 minimum over a row of noise takes the smallest of its band, which holds pixel 0.
    EXPECT_EQ(out.At(1, 0)[0], 0);
}

}  // namespace
