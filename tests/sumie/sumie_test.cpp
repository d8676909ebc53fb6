// Sumi-e through the host's row exchange: its two passes against the whole-area reference, the row
// timing, a selection, the photographs, the preview crop, the stops and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/sumie/sumie_reference.h"

namespace {

struct Controls {
    int16_t width, pressure, contrast;
};

// The whole-area reference over `in` (controls within their ranges).
ovhost::Image SumieModel(const ovhost::Image& in, const Controls& c) {
    return OverImage(in, [&](const ref::Pixels& p) { return ref::SumieReference(p, c.width, c.pressure, c.contrast); });
}

class Sumie : public ShellTest {};

TEST_F(Sumie, MatchesTheReferenceInTwoPasses) {
    struct Case {
        int32_t width, height;
        Controls controls;
    };
    const Case cases[] = {
        {33, 29, {10, 2, 16}},  // defaults
        {33, 29, {3, 0, 0}},    // h = 1: the levels branch without delay; no gain; no clipping
        {33, 29, {15, 15, 40}}, // a 15 x 15 darkness box, the largest gain, the levels a step
        {31, 27, {4, 9, 7}},    // an even box
        // The minimum width: the smear band of column 0 reaches column -8, which the mirrored margin
        // fills from column 6 (reflected at the left edge to 8, then at the right edge to 6).
        {8, 8, {15, 6, 16}},
        {8, 12, {14, 13, 25}},
        {21, 8, {11, 4, 33}},
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.width << "," << c.controls.pressure << ","
                                            << c.controls.contrast);
            ovhost::Image image = TestImage(c.width, c.height, planes, 40 + c.controls.width);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.controls.width, c.controls.pressure, c.controls.contrast),
                [&](const ovhost::Image& area) { return SumieModel(area, c.controls); });
            // Pass 0 steps once per smeared row (seven rows late), pass 1 once per output row (h + 9
            // rows late).
            EXPECT_EQ(run.done, ExpectedProgress({{7, c.height}, {c.controls.width / 2 + 9, 2 * c.height}}));
            EXPECT_EQ(run.total, 2 * c.height);
        }
}

TEST_F(Sumie, SelectionInsideALargerImage) {
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(40, 36, planes, 12);
        ExpectRunMatches(image, SliderRecord(7, 5, 12),
                         [](const ovhost::Image& area) { return SumieModel(area, {7, 5, 12}); },
                         {.selection = Rect16{5, 7, 31, 30}});
    }
}

TEST_F(Sumie, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Sumi-e", Rect16{100, 150, 180, 270}, SliderRecord(10, 2, 16),
                                      [](const ovhost::Image& crop) { return SumieModel(crop, {10, 2, 16}); });
}

TEST_F(Sumie, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Sumi-e", "coffee.png", SliderRecord(10, 2, 16), {{1, 3}, {2, 15}, {3, 40}});
    ExpectOvhostSetMatchesRun("Sumi-e", "camera.png", SliderRecord(10, 2, 16), {{1, 15}, {2, 0}, {3, 0}});
}

TEST_F(Sumie, PreviewRendersBothPassesOnTheCrop) {
    ExpectPreviewMatches({70, 60, 31, 4, 3, 30, 28}, SliderRecord(6, 8, 20),
                         [](const ovhost::Image& crop) { return SumieModel(crop, {6, 8, 20}); });
}

TEST_F(Sumie, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H + 7; pass 1: H + 8..2H + 21 (Stroke Width 10: h + 9 = 14 rows late).
    ExpectStopsEndTheRun(10, h, SliderRecord(10, 2, 16), {1, 8, h + 7, h + 8, h + 22, 2 * h + 21});
}

TEST_F(Sumie, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Windows of 15, 3, B, 3, 3 and 15 rows, delay lines of h, h - 1 and h + 2 rows, 5 work rows.
    ExpectAllocationFailuresReported(SliderRecord(10, 2, 16), 70);
    ExpectAllocationFailuresReported(SliderRecord(3, 2, 16), 51);
}

}  // namespace
