// Water Paper through the host's row exchange against its whole-area reference, whose generator
// follows the module's: the row timing, the smallest area and selections, fresh memory, the
// photographs, stops and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/water_paper/water_paper_reference.h"

namespace {

struct Controls {
    int16_t length, brightness, contrast;
};

// The whole-area reference over `in` (controls within their ranges), drawing its noise from `random`.
ovhost::Image WaterPaperModel(const ovhost::Image& in, const Controls& c, ref::ModuleRandom& random) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::WaterPaperReference(p, c.length, c.brightness, c.contrast, random);
    });
}

// Runs `image` (or its selection) against the reference from the same generator state.
void ExpectModel(ovhost::Image& image, const Controls& c, uint32_t seed,
                 std::optional<Rect16> selection = std::nullopt) {
    ref::ModuleRandom random{seed};
    ExpectRunMatches(image, SliderRecord(c.length, c.brightness, c.contrast),
                     [&](const ovhost::Image& area) { return WaterPaperModel(area, c, random); },
                     {.selection = selection, .seed = seed});
}

class WaterPaper : public ShellTest {};

TEST_F(WaterPaper, MatchesTheReferenceWithItsRowTiming) {
    // Fibre lengths odd and even, at both ends, with the scales' extremes.
    constexpr Controls kControls[] = {{15, 60, 80}, {3, 0, 0}, {50, 100, 100}, {4, 50, 50},
                                      {8, 100, 0},  {31, 0, 100}, {2, 120, -5}};  // the last clamps to 3, 100, 0
    constexpr int32_t kWidth = 33, kHeight = 27;
    for (int16_t planes : {1, 3})
        for (const Controls& c : kControls) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << c.length << "," << c.brightness
                                            << "," << c.contrast);
            const Controls clamped{std::clamp<int16_t>(c.length, 3, 50), std::clamp<int16_t>(c.brightness, 0, 100),
                                   std::clamp<int16_t>(c.contrast, 0, 100)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 20 + c.length);
            const int32_t latency = 2 * (clamped.length / 2);
            ref::ModuleRandom random{static_cast<uint32_t>(c.brightness + 1)};
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.length, c.brightness, c.contrast),
                [&](const ovhost::Image& area) { return WaterPaperModel(area, clamped, random); },
                {.seed = static_cast<uint32_t>(c.brightness + 1)});
            ASSERT_EQ(run.calls(), kHeight + latency);
            EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
            EXPECT_EQ(run.done.back(), kHeight);
        }
}

TEST_F(WaterPaper, MinimumAreaAndSelectionInALargerImage) {
    // 26 x 26 with 50-row windows: every half window (25) still fits.
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image small = TestImage(26, 26, planes, 3);
        ExpectModel(small, {50, 60, 80}, 5);
        ovhost::Image large = TestImage(70, 56, planes, 8);
        ExpectModel(large, {15, 60, 80}, 6, Rect16{9, 13, 47, 60});
        ExpectModel(large, {50, 30, 90}, 7, Rect16{20, 30, 46, 56});
    }
}

TEST_F(WaterPaper, OutputDoesNotDependOnWhatFreshMemoryHeld) {
    ExpectSameOutputWhateverFreshMemoryHeld(29, 26, SliderRecord(12, 60, 80));
}

TEST_F(WaterPaper, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    ExpectOvhostMatchesModels("Water Paper", {{"", [](const ovhost::Image& source) {
                                                   ref::ModuleRandom random;
                                                   return WaterPaperModel(source, {15, 60, 80}, random);
                                               }}});
    for (const char* sample : {"camera.png", "coffee.png"})
        ExpectOvhostSetMatchesRun("Water Paper", sample, SliderRecord(15, 60, 80), {{1, 50}, {2, 0}, {3, 100}}, true);
}

TEST_F(WaterPaper, StopEndsTheRunCleanly) {
    // 26 rows and 2b = 14 flush calls at Fiber Length 15.
    ExpectStopsEndTheRun(30, 26, SliderRecord(15, 60, 80), {1, 14, 15, 40});
}

TEST_F(WaterPaper, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Fiber Length 3 (b = 1): rings of 3, 3, 1, 3, 1 and 1 rows, delay lines of 1 and 2, seven work rows.
    ExpectAllocationFailuresReported(SliderRecord(3, 60, 80), 22, 26);
}

}  // namespace
