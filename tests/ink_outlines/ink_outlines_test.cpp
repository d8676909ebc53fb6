// Ink Outlines through the host's row exchange: its three passes against the whole-image reference,
// the row timing, the stops and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/ink_outlines/ink_outlines_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Controls {
    int16_t length, dark, light;
};

// The whole-image reference over the area `in`.
ovhost::Image InkOutlinesModel(const ovhost::Image& in, const Controls& c) {
    return window_ref::InkOutlinesReference(in, window_ref::Whole(in), c.length, c.dark, c.light);
}

class InkOutlines : public ShellTest {};

TEST_F(InkOutlines, MatchesTheReferenceInThreePasses) {
    struct Case {
        int32_t width, height;
        Controls controls;
    };
    const Case cases[] = {
        {37, 30, {4, 20, 10}},   // defaults: no delay on either branch
        {37, 30, {1, 0, 0}},     // 1 x 2 windows, the source delayed two rows; no clipping
        {37, 30, {5, 50, 50}},   // odd length; half the pixels clipped at each end
        {37, 30, {10, 7, 30}},   // the edge branch delayed three rows
        {30, 52, {50, 20, 10}},  // the edge branch delayed 23 rows; windows mirror 25 rows
        {26, 26, {50, 20, 10}},  // the minimum area: the 50-row windows reach past both edges
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.length << "," << c.controls.dark << "," << c.controls.light);
            ovhost::Image image = TestImage(c.width, c.height, planes, 70 + c.controls.length);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.controls.length, c.controls.dark, c.controls.light),
                [&](const ovhost::Image& area) { return InkOutlinesModel(area, c.controls); });
            // Pass 0 steps once per edge row (two rows late), pass 1 once per output row
            // (max(2, L/2) + 1 rows late), pass 2 once per row.
            EXPECT_EQ(run.done, ExpectedProgress({{2, c.height},
                                                  {std::max(2, c.controls.length / 2) + 1, 3 * c.height}}));
            EXPECT_EQ(run.total, 3 * c.height);
        }
}

TEST_F(InkOutlines, FlatImageTakesTheRisingStrokesOnly) {
    // A flat area has no edges: the mask is 0 and every pixel is stroke B; a constant stays
    // constant through strokes and sharpen, and the levels of a single value keep it.
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(30, 28, planes, 3);
        std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{90});
        const ovhost::Image model = InkOutlinesModel(image, {4, 20, 10});
        ASSERT_TRUE(RunEffect(image, 4, 20, 10).result.Ok());
        EXPECT_EQ(image.pixels, model.pixels);
    }
}

TEST_F(InkOutlines, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Ink Outlines", Rect16{100, 150, 180, 270}, SliderRecord(4, 20, 10),
                                      [](const ovhost::Image& crop) { return InkOutlinesModel(crop, {4, 20, 10}); });
}

TEST_F(InkOutlines, PreviewRendersAllThreePassesOnTheCrop) {
    ExpectPreviewMatches({70, 60, 31, 4, 3, 30, 28}, SliderRecord(6, 15, 5),
                         [](const ovhost::Image& crop) { return InkOutlinesModel(crop, {6, 15, 5}); });
}

TEST_F(InkOutlines, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 27;
    // Pass 0: calls 1..H + 2; pass 1: H + 3..2H + 5; pass 2: 2H + 6..3H + 5 (Stroke Length 4).
    ExpectStopsEndTheRun(28, h, SliderRecord(4, 20, 10),
                         {1, h + 2, h + 3, h + 6, 2 * h + 5, 2 * h + 6, 3 * h + 5});
}

TEST_F(InkOutlines, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Range, edge box and sharpen windows of 3 rows, two stroke windows of L rows, the delay lines
    // (ed + sd rows) and 7 work rows.
    struct Case {
        int16_t length;
        int64_t allocations;
    };
    for (const Case c : {Case{4, 24}, Case{1, 20}, Case{12, 44}})
        for (int16_t planes : {1, 3})
            for (int64_t skip = 0; skip <= c.allocations; ++skip) {
                ovhost::Image image = TestImage(26, 26, planes, 5);
                const std::vector<uint8_t> before = image.pixels;
                const ovhost::RunResult result = RunWithFailedAllocation(image, SliderRecord(c.length, 20, 10), skip);
                if (skip < c.allocations) {
                    EXPECT_EQ(result.result, ShellOutOfMemory) << "length " << c.length << " allocation " << skip;
                    EXPECT_EQ(result.selector, kSelectorStart);
                    EXPECT_EQ(image.pixels, before);
                } else {
                    EXPECT_TRUE(result.Ok()) << "length " << c.length << ": every allocation is counted";
                }
            }
}

}  // namespace
