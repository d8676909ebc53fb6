// Mosaic through the host's row exchange against its whole-area reference: the calls of each pass,
// how much of the module's generator a run takes, a selection inside a larger image, the memory
// estimate, stops, failed allocations and the host program with each control.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/mosaic/mosaic_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Controls {
    int16_t tileSize, groutWidth, lighten;
};
constexpr Controls kDefaults{12, 3, 9};

// The whole-area reference over `in`, for a generator that starts at `seed`.
ovhost::Image MosaicModel(const ovhost::Image& in, const Controls& c, uint32_t seed) {
    ref::ModuleRandom random{seed};
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::Mosaic(p, {c.tileSize, c.groutWidth, c.lighten}, random);
    });
}

// Pass 0 takes H + 16 + Grout Width div 2 calls (the noise windows 5 + 5, the gradient 1, the pair
// means 2 + 2, the grout filter, the relief 1); pass 1 (RGB) one call per row.
int32_t PassZeroCalls(int32_t height, const Controls& c) { return height + 16 + c.groutWidth / 2; }

class Mosaic : public ShellTest {};

TEST_F(Mosaic, MatchesTheReferenceWithItsRowTiming) {
    struct Case {
        int32_t width, height;
        Controls controls;
    };
    const Case cases[] = {
        {37, 29, kDefaults},
        {37, 29, {2, 1, 0}},     // the smallest period, grout lines two pixels wide, no lightening
        {31, 10, {5, 15, 10}},   // the widest grout on the smallest area; grout fully lightened at 255
        {26, 35, {100, 8, 4}},   // a period longer than the area
        {10, 10, {7, 2, 9}},     // the smallest area, an even grout window
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            const Controls& k = c.controls;
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << k.tileSize << "," << k.groutWidth << "," << k.lighten);
            ovhost::Image image = TestImage(c.width, c.height, planes, 3 + k.groutWidth);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(k.tileSize, k.groutWidth, k.lighten),
                [&](const ovhost::Image& area) { return MosaicModel(area, k, 4321); },
                {.seed = 4321});

            // No row leaves the pipeline before the first output row; then one per call.
            const int32_t H = c.height, first = PassZeroCalls(H, k) - H;
            EXPECT_EQ(run.done, ExpectedProgress({{first, (planes == 3 ? 2 : 1) * H}}));
            EXPECT_EQ(run.total, (planes == 3 ? 2 : 1) * H);
        }
}

TEST_F(Mosaic, EachRunTakesOneNoiseRowPerCallOfItsFirstPass) {
    // Two runs in one process: the second starts where the first left the generator, W values for
    // each of the first pass's calls on.
    const int32_t W = 23, H = 14;
    for (int16_t planes : {1, 3}) {
        const ovhost::Image source = TestImage(W, H, planes, 8);
        ovhost::Image first = source, second = source;
        ModuleSrand(555);
        ASSERT_TRUE(RunEffect(first, kDefaults.tileSize, kDefaults.groutWidth, kDefaults.lighten).result.Ok());
        ASSERT_TRUE(RunEffect(second, kDefaults.tileSize, kDefaults.groutWidth, kDefaults.lighten).result.Ok());
        ref::ModuleRandom skipped{555};
        for (int32_t i = 0; i < W * PassZeroCalls(H, kDefaults); ++i) skipped.Next();
        EXPECT_EQ(first.pixels, MosaicModel(source, kDefaults, 555).pixels);
        EXPECT_EQ(second.pixels, MosaicModel(source, kDefaults, skipped.state).pixels);
        EXPECT_NE(first.pixels, second.pixels) << "another noise field, another grid";
    }
}

TEST_F(Mosaic, SelectionInsideALargerImage) {
    // An odd top row: the gradient rows follow the area's own row parity, so the area filters as
    // if it were an image of its own; nothing outside it changes.
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(40, 33, planes, 21);
        ExpectRunMatches(image, SliderRecord(6, 4, 5),
                         [](const ovhost::Image& area) { return MosaicModel(area, {6, 4, 5}, 99); },
                         {.selection = Rect16{7, 5, 30, 32}, .seed = 99});
    }
}

TEST_F(Mosaic, MemoryEstimate) {
    // The windows (row bytes + n) x k, the gradient and relief rings with the pair rows, and the
    // four work rows: (75 + G) W + G^2 + 4 W bpp + 302.
    for (int16_t planes : {1, 3})
        for (int16_t grout : {1, 15})
            EXPECT_EQ(MemoryWantedFor(TestImage(30, 12, planes, 1), SliderRecord(12, grout, 9)),
                      (75 + grout) * 30 + grout * grout + 4 * 30 * planes + 302);
}

TEST_F(Mosaic, StopEndsTheRunCleanly) {
    // 12 rows, Grout Width 3: pass 0 takes calls 1-29 (the first output row in call 18), pass 1 of
    // RGB images calls 30-41.
    ExpectStopsEndTheRun(12, 12, SliderRecord(12, 3, 9), {1, 17, 18, 29});
    ExpectStopsEndTheRun(12, 12, SliderRecord(12, 3, 9), {30, 41}, {3});
}

TEST_F(Mosaic, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Grout Width 1: four work rows, two pair rows, the rings of 11 + 11 + 5 + 5 + 2 + 1 + 3 rows and
    // the two weight tables.
    ExpectAllocationFailuresReported(SliderRecord(12, 1, 9), 46);
}

TEST_F(Mosaic, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Mosaic", "coffee.png", SliderRecord(12, 3, 9), {{1, 2}, {2, 15}, {3, 0}}, true);
    ExpectOvhostSetMatchesRun("Mosaic", "camera.png", SliderRecord(12, 3, 9), {{1, 100}, {2, 1}, {3, 10}}, true);
}

}  // namespace
