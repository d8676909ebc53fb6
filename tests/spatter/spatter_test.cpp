// Spatter through the host's row exchange against its whole-area reference, whose generator follows
// the module's: the spray and how much of the generator a run takes, the timing, a selection and the
// smallest area, stops, failed allocations and the host program.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/spatter/spatter_reference.h"

namespace {

class Spatter : public ShellTest {};

struct Setting {
    int16_t radius, smoothness;  // as stored
};

// The whole-area reference over `in`, with the controls clamped as the dialog clamps them, drawing
// its positions from `random`.
ovhost::Image SprayModel(const ovhost::Image& in, Setting s, ref::ModuleRandom& random) {
    const ref::SpatterSettings settings{std::clamp<int>(s.radius, 0, 25), std::clamp<int>(s.smoothness, 1, 15)};
    return OverImage(in, [&](const ref::Pixels& p) { return ref::Spatter(p, settings, random); });
}

TEST_F(Spatter, MatchesTheReferenceWithItsTiming) {
    // Radius 5, 9 and 15 are where the single-precision factor gives lower offsets than r / 50.
    const Setting settings[] = {{10, 5}, {0, 1}, {5, 1}, {9, 3}, {15, 4}, {25, 2}, {20, 8}, {30, 0}};
    for (int16_t planes : {1, 3})
        for (const Setting s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " radius " << s.radius << " smoothness "
                                            << s.smoothness);
            ovhost::Image image = TestImage(29, 21, planes, 40 + s.radius);
            ref::ModuleRandom random{555};
            const ovhost::Image expected = SprayModel(image, s, random);
            const int32_t next = random.Next();
            ModuleSrand(555);
            const EffectRun run = RunEffect(image, s.radius, s.smoothness, 5);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            EXPECT_EQ(image.pixels, expected.pixels);
            EXPECT_EQ(ModuleRand(), next) << "two values per pixel in each call of the render pass";
            // Pass 0: H calls; pass 1: H + S div 2 calls, the first output row in its call S div 2 + 1.
            const int32_t H = 21, half = std::clamp<int>(s.smoothness, 1, 15) / 2;
            EXPECT_EQ(run.calls(), 2 * H + half);
            EXPECT_EQ(run.total, 2 * H);
            EXPECT_EQ(run.done[static_cast<size_t>(H + half - 1)], H);
            EXPECT_EQ(run.done[static_cast<size_t>(H + half)], H + 1);
            EXPECT_EQ(run.done.back(), 2 * H);
        }
}

TEST_F(Spatter, SelectionAndMinimumAreaFollowTheReference) {
    // A 10 x 10 selection with the 15 x 15 median, and a wider one whose positions are counted from
    // its own corner; the image around them stays.
    for (int16_t planes : {1, 3})
        for (const auto& [selection, s] : {std::pair{Rect16{7, 9, 17, 19}, Setting{25, 15}},
                                           std::pair{Rect16{3, 2, 25, 40}, Setting{12, 6}}}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " top " << selection.top);
            ovhost::Image image = TestImage(44, 30, planes, 9);
            ref::ModuleRandom random{31};
            ExpectRunMatches(image, SliderRecord(s.radius, s.smoothness, 5),
                             [&random, s = s](const ovhost::Image& area) { return SprayModel(area, s, random); },
                             {.selection = selection, .seed = 31});
        }
}

TEST_F(Spatter, StopEndsTheRunCleanly) {
    // 12 rows, S 5: pass 0 calls 1-12, pass 1 calls 13-26.
    ExpectStopsEndTheRun(12, 12, SliderRecord(10, 5, 5), {1, 12, 13, 14, 26});
}

TEST_F(Spatter, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // S 3: the work row, the coordinate row, the image buffer, 3 window rows and the two histograms.
    ExpectAllocationFailuresReported(SliderRecord(10, 3, 5), 8);
}

TEST_F(Spatter, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Spatter", "coffee.png", SliderRecord(10, 5, 5), {{1, 25}, {2, 1}}, true);
    ExpectOvhostSetMatchesRun("Spatter", "camera.png", SliderRecord(10, 5, 5), {{2, 15}}, true);
}

}  // namespace
