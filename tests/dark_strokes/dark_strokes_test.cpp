// Dark Strokes through the host's row exchange: its three passes against a whole-image model (the
// percentile mask, the short "\" minimum and the long "/" band of mirrored windows, the levels),
// the rows parked between the passes, the stops and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/dark_strokes/dark_strokes_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Controls {
    int16_t balance, black, white;
};

// The whole-image reference's stages for the area `in`.
window_ref::DarkStrokesStages Model(const ovhost::Image& in, const Controls& c) {
    return window_ref::DarkStrokesReferenceStages(in, window_ref::Whole(in), c.balance, c.black, c.white);
}

class DarkStrokes : public ShellTest {};

TEST_F(DarkStrokes, MatchesTheReferenceInThreePasses) {
    struct Case {
        int32_t width, height;
        Controls controls;
    };
    const Case cases[] = {
        {33, 24, {5, 6, 2}},    // defaults
        {33, 24, {3, 1, 8}},    // dark and light clips differ the other way round
        {33, 24, {0, 0, 0}},    // no clipping: the stretch from darkest to lightest
        {33, 24, {10, 10, 10}}, // 100 percent: all short strokes; clips of 49 percent
        {10, 10, {7, 4, 4}},    // the minimum selection: the long window mirrors at both edges
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.balance << "," << c.controls.black << "," << c.controls.white);
            ovhost::Image image = TestImage(c.width, c.height, planes, 40 + c.controls.balance);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.controls.balance, c.controls.black, c.controls.white),
                [&](const ovhost::Image& area) { return Model(area, c.controls).final; });
            // One step per row read in pass 0, none in the first seven calls of pass 1, then one per row
            // written in passes 1 and 2: 3 H + 7 calls.
            EXPECT_EQ(run.done, ExpectedProgress({{0, c.height}, {7, 3 * c.height}}));
            EXPECT_EQ(run.total, 3 * c.height);
        }
}

TEST_F(DarkStrokes, BalanceTakesAllShortOrAllLongStrokes) {
    const auto all = [](const window_ref::Plane& mask, int value) {
        return std::all_of(mask.v.begin(), mask.v.end(), [value](int m) { return m == value; });
    };
    for (int16_t planes : {1, 3}) {
        // Balance 10: the percentile table is all 0 (no grey value lets the count exceed the
        // pixels), so the mask is 0 and every pixel takes the short minimum strokes.
        ovhost::Image dark = TestImage(21, 17, planes, 9);
        const auto allShort = Model(dark, {10, 0, 0});
        EXPECT_TRUE(all(allShort.mask, 0));
        ASSERT_TRUE(RunEffect(dark, 10, 0, 0).result.Ok());
        EXPECT_EQ(dark.pixels, allShort.final.pixels);
        // Balance 0: the level is the darkest grey present, the mask 255, all long strokes.
        ovhost::Image light = TestImage(21, 17, planes, 9);
        const auto allLong = Model(light, {0, 0, 0});
        EXPECT_TRUE(all(allLong.mask, 255));
        ASSERT_TRUE(RunEffect(light, 0, 0, 0).result.Ok());
        EXPECT_EQ(light.pixels, allLong.final.pixels);
    }
}

TEST_F(DarkStrokes, RgbRowsAreParkedAsHsvBetweenPasses) {
    // Stop in the first call of pass 2: it has turned row 0 back into RGB; rows 1 and below still
    // hold the HSV rows that pass 1 parked in the image.
    constexpr int32_t h = 14;
    ovhost::Image image = TestImage(19, h, 3, 21);
    const auto model = Model(image, {5, 6, 2});
    const EffectRun run = RunEffect(image, 5, 6, 2, 2 * h + 8);
    EXPECT_EQ(run.result.result, ShellStopped);
    EXPECT_TRUE(std::equal(image.Row(0), image.Row(1), model.final.Row(0)));
    EXPECT_TRUE(std::equal(image.Row(1), image.Row(h), model.parked.Row(1)));
    EXPECT_FALSE(std::equal(image.Row(1), image.Row(h), model.final.Row(1)));
}

TEST_F(DarkStrokes, OvhostFiltersThePhotographs) {
    // The selection's percentile and levels come from its own histograms.
    ExpectOvhostFiltersThePhotographs("Dark Strokes", Rect16{100, 150, 180, 270}, SliderRecord(5, 6, 2),
                                      [](const ovhost::Image& crop) { return Model(crop, {5, 6, 2}).final; });
}

TEST_F(DarkStrokes, PreviewRendersAllThreePassesOnTheCrop) {
    // The percentile and the levels come from the crop's histograms, not from the whole area.
    ExpectPreviewMatches({60, 44, 31, 4, 3, 26, 18}, SliderRecord(4, 7, 3),
                         [](const ovhost::Image& crop) { return Model(crop, {4, 7, 3}).final; });
}

TEST_F(DarkStrokes, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H; pass 1: H + 1..2H + 7; pass 2: 2H + 8..3H + 7.
    ExpectStopsEndTheRun(15, h, SliderRecord(5, 6, 2), {1, h, h + 1, h + 7, h + 8, 2 * h + 7, 2 * h + 8, 3 * h + 7});
}

TEST_F(DarkStrokes, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Windows of 15, 5 and 3 rows, delay lines of 6 and 5 rows and 4 work rows: 38 allocations.
    ExpectAllocationFailuresReported(SliderRecord(5, 6, 2), 38);
}

}  // namespace
