// Craquelure through the host's row exchange: the whole output against the whole-area reference, the
// row timing of both passes, the generator's consumption, the flat cases of Crack Depth and Crack
// Spacing, stops in both passes, failed allocations and the host program.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/craquelure/craquelure_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

class Craquelure : public ShellTest {};

// Rows of the pipeline before the first output row: noise 2 + 5 + 5 + 1, mask 3, relief 1.
constexpr int32_t kLatency = 17;

// `source` with the reference of `selection` from generator state `state` in place of the area.
ovhost::Image ModelImage(const ovhost::Image& source, const Rect16& selection, int16_t spacing, int16_t depth,
                         int16_t brightness, uint32_t state) {
    ref::ModuleRandom random{state};
    ovhost::Image image = source;
    Paste(image, OverImage(Crop(source, selection), [&](const ref::Pixels& p) {
              return ref::Craquelure(p, {spacing, depth, brightness}, random);
          }),
          selection);
    return image;
}

// Runs the module over `selection` from generator state `seed` and compares every byte with the
// reference placed in the untouched rest of the image.
void ExpectMatchesReference(const ovhost::Image& source, const Rect16& selection, int16_t spacing, int16_t depth,
                            int16_t brightness, uint32_t seed = 1) {
    SCOPED_TRACE(testing::Message() << "planes " << source.planes << " controls " << spacing << "," << depth << ","
                                    << brightness << " area " << selection.top << "," << selection.left);
    ovhost::Image got = source;
    ref::ModuleRandom random{seed};
    ExpectRunMatches(got, SliderRecord(spacing, depth, brightness),
                     [&](const ovhost::Image& area) {
                         return OverImage(area, [&](const ref::Pixels& p) {
                             return ref::Craquelure(p, {spacing, depth, brightness}, random);
                         });
                     },
                     {.selection = selection, .seed = seed});
}

Rect16 WholeOf(const ovhost::Image& image) {
    return {0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
}

// ---- Tests -----------------------------------------------------------------------------------

TEST_F(Craquelure, MatchesTheReference) {
    const ovhost::Image coffee = Crop(ReadSample("coffee.png"), Rect16{150, 200, 253, 351});
    const ovhost::Image camera = Crop(ReadSample("camera.png"), Rect16{200, 180, 327, 279});
    struct Case {
        const ovhost::Image* image;
        int16_t spacing, depth, brightness;
    };
    for (const Case& c : {Case{&coffee, 15, 6, 9}, Case{&camera, 15, 6, 9}, Case{&coffee, 2, 10, 0},
                          Case{&camera, 100, 10, 10}, Case{&coffee, 7, 3, 5}, Case{&camera, 4, 0, 0}})
        ExpectMatchesReference(*c.image, WholeOf(*c.image), c.spacing, c.depth, c.brightness);
}

TEST_F(Craquelure, SmallestAreaAndSelectionsWithOddTops) {
    // Ten rows fill every window (the base delay of 14 rows is longer than the area); a selection
    // starting on an odd row keeps the sign of the vertical slopes.
    for (int16_t planes : {1, 3}) {
        const ovhost::Image small = TestImage(10, 10, planes, 8);
        ExpectMatchesReference(small, WholeOf(small), 5, 6, 9, 77);
        const ovhost::Image large = TestImage(80, 70, planes, 6);
        ExpectMatchesReference(large, Rect16{7, 11, 60, 52}, 9, 8, 4, 12345);
        ExpectMatchesReference(large, Rect16{8, 11, 61, 52}, 9, 8, 4, 12345);
    }
}

TEST_F(Craquelure, RowTimingOfBothPasses) {
    for (int16_t planes : {1, 3})
        for (int32_t height : {10, 23}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " height " << height);
            ovhost::Image image = TestImage(17, height, planes, 4);
            const EffectRun run = RunEffect(image, 15, 6, 9);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            const int32_t passes = planes == 3 ? 2 : 1;
            EXPECT_EQ(run.total, height * passes);
            EXPECT_EQ(run.calls(), height + kLatency + (passes - 1) * height);
            EXPECT_EQ(run.done[kLatency - 1], 0);
            EXPECT_EQ(run.done[kLatency], 1) << "the first row is written in the call that brings row 18";
            if (planes == 3) {
                EXPECT_EQ(run.done[static_cast<size_t>(height + kLatency)], height + 1) << "pass 1, one row per call";
            }
        }
}

TEST_F(Craquelure, EachRunDrawsOneNoiseRowPerCallOfThePipelinePass) {
    // W bytes of noise in each of the H + 17 calls of pass 0 and none in pass 1, so a second run in
    // the same process starts W (H + 17) values further on than a fresh one.
    constexpr int32_t W = 21, H = 16;
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(planes);
        const ovhost::Image source = TestImage(W, H, planes, 3);
        ovhost::Image first = source, second = source;
        ModuleSrand(1);
        ASSERT_TRUE(RunEffect(first, 15, 6, 9).result.Ok());
        ASSERT_TRUE(RunEffect(second, 15, 6, 9).result.Ok());
        ref::ModuleRandom random;
        for (int i = 0; i < W * (H + kLatency); ++i) random.Next();
        EXPECT_TRUE(SameBytes(first, ModelImage(source, WholeOf(source), 15, 6, 9, 1)));
        EXPECT_TRUE(SameBytes(second, ModelImage(source, WholeOf(source), 15, 6, 9, random.state)));
        EXPECT_NE(first.pixels, second.pixels);
        for (int i = 0; i < W * (H + kLatency); ++i) random.Next();
        EXPECT_EQ(ModuleRand(), random.Next()) << "the two runs drew 2 W (H + 17) values";
    }
}

TEST_F(Craquelure, NoDepthIsTheReliefOfTheMedianAndSpacingTwoIsAllCracks) {
    const ovhost::Image source = TestImage(40, 30, 1, 11);
    ref::Plane grey(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) grey(x, y) = source.Row(y)[x];
    const ref::Plane base = ref::RankFilter(grey, 5, 5, 13);
    struct Case {
        int16_t spacing, depth, brightness;
    };
    for (const Case& c : {Case{15, 0, 9}, Case{2, 10, 0}}) {
        SCOPED_TRACE(testing::Message() << c.spacing << "," << c.depth << "," << c.brightness);
        std::vector<uint8_t> cracked;
        // Depth 0 leaves the base; spacing 2 with full depth and no brightness makes every pixel 0.
        for (int v : base.v) cracked.push_back(static_cast<uint8_t>(c.depth == 0 ? v : 0));
        for (uint32_t seed : {1u, 99u}) {
            ovhost::Image image = source;
            ModuleSrand(seed);
            ASSERT_TRUE(RunEffect(image, c.spacing, c.depth, c.brightness).result.Ok());
            EXPECT_EQ(image.pixels, ref::ReliefPlane(cracked, 40, 30, 8, 5)) << "seed " << seed;
        }
    }
}

TEST_F(Craquelure, StopEndsTheRunInEitherPass) {
    // 12 rows: pass 0 takes 29 calls; RGB pass 1 calls 30 to 41.
    ExpectStopsEndTheRun(12, 12, SliderRecord(15, 6, 9), {1, 17, 18, 29});
    ExpectStopsEndTheRun(12, 12, SliderRecord(15, 6, 9), {30, 41}, {3});
}

TEST_F(Craquelure, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // 5 work rows, 3 pair rows, windows of 11, 11, 9, 9, 5, 5, 2, 2, 2, 2, 2, 5 and 3 rows, delays of
    // 2 and 14 rows, and the four weight tables.
    ExpectAllocationFailuresReported(SliderRecord(15, 6, 9), 96);
}

TEST_F(Craquelure, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Craquelure", "coffee.png", SliderRecord(15, 6, 9), {{1, 40}, {2, 2}, {3, 0}}, true);
    ExpectOvhostSetMatchesRun("Craquelure", "camera.png", SliderRecord(15, 6, 9), {{1, 3}}, true);
}

}  // namespace
