// Smudge Stick through the host's row exchange: its two passes against the whole-area reference,
// whose generator follows the module's, the row timing, the generator's use by previews, the stops
// and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/smudge_stick/smudge_stick_reference.h"

namespace {

struct Controls {
    int16_t length, area, intensity;
};

// The whole-area reference over `in` (controls within their ranges), drawing its noise from `random`.
ovhost::Image SmudgeStickModel(const ovhost::Image& in, const Controls& c, ref::ModuleRandom& random) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::SmudgeStickReference(p, c.length, c.area, c.intensity, random);
    });
}

class SmudgeStick : public ShellTest {};

TEST_F(SmudgeStick, MatchesTheReferenceInTwoPasses) {
    struct Case {
        int32_t width, height;
        Controls controls;  // as given to the module
        Controls clamped;
    };
    const Case cases[] = {
        {29, 17, {2, 0, 10}, {2, 0, 10}},     // defaults
        {29, 17, {0, 20, 0}, {0, 20, 0}},     // a 3 x 3 minimum; no highlight
        {29, 17, {10, 10, 7}, {10, 10, 7}},   // a 13 x 3 band, rank 5; the float gain at 7
        {29, 17, {5, 3, 9}, {5, 3, 9}},       // the float gain at 9
        {23, 19, {7, 17, 4}, {7, 17, 4}},     // an even band
        {10, 10, {10, 1, 10}, {10, 1, 10}},   // the minimum area: 6 rows mirrored at both edges
        {12, 11, {14, -4, 13}, {10, 0, 10}},  // values outside the ranges are clamped
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.length << "," << c.controls.area << ","
                                            << c.controls.intensity);
            ovhost::Image image = TestImage(c.width, c.height, planes, 50 + c.clamped.length);
            ref::ModuleRandom random{static_cast<uint32_t>(3 + c.clamped.area)};
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.controls.length, c.controls.area, c.controls.intensity),
                [&](const ovhost::Image& area) { return SmudgeStickModel(area, c.clamped, random); },
                {.seed = static_cast<uint32_t>(3 + c.clamped.area)});
            // Pass 0 steps once per input row; pass 1 once per output row, k div 2 rows late.
            EXPECT_EQ(run.done, ExpectedProgress({{0, c.height}, {(c.clamped.length + 3) / 2, 2 * c.height}}));
            EXPECT_EQ(run.total, 2 * c.height);
        }
}

TEST_F(SmudgeStick, SelectionInsideALargerImage) {
    const Rect16 selection{4, 9, 20, 27};
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(34, 26, planes, 8);
        ref::ModuleRandom random{11};
        ExpectRunMatches(image, SliderRecord(6, 12, 8),
                         [&](const ovhost::Image& area) { return SmudgeStickModel(area, {6, 12, 8}, random); },
                         {.selection = selection, .seed = 11});
    }
}

TEST_F(SmudgeStick, APreviewMovesTheGeneratorOfTheNextRun) {
    ExpectPreviewMovesTheGeneratorOfTheNextRun<ref::ModuleRandom>(
        SliderRecord(4, 9, 6), [](const ovhost::Image& area, ref::ModuleRandom& random) {
            return SmudgeStickModel(area, {4, 9, 6}, random);
        });
}

TEST_F(SmudgeStick, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    ExpectOvhostMatchesModels("Smudge Stick", {{"", [](const ovhost::Image& source) {
                                                    ref::ModuleRandom random;
                                                    return SmudgeStickModel(source, {2, 0, 10}, random);
                                                }}});
}

TEST_F(SmudgeStick, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Smudge Stick", "coffee.png", SliderRecord(2, 0, 10), {{1, 10}, {2, 20}, {3, 0}}, true);
    ExpectOvhostSetMatchesRun("Smudge Stick", "camera.png", SliderRecord(2, 0, 10), {{1, 0}, {2, 7}, {3, 3}}, true);
}

TEST_F(SmudgeStick, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H; pass 1: H + 1..2H + 1 (Stroke Length 2: a 5-row band, two rows late).
    ExpectStopsEndTheRun(10, h, SliderRecord(2, 0, 10), {1, h, h + 1, h + 3, 2 * h + 2});
}

TEST_F(SmudgeStick, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // 4 work rows, the band of k rows and the delay line of k div 2 rows.
    ExpectAllocationFailuresReported(SliderRecord(2, 0, 10), 11);
    ExpectAllocationFailuresReported(SliderRecord(10, 0, 10), 23);
}

}  // namespace
