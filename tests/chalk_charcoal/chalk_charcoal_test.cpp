// Chalk & Charcoal through the host's row exchange against its whole-area reference, whose
// generator follows the module's: the row timing, a selection, the untouched first pass, a preview
// moving the generator of the next run, the photographs with every control, stops and allocation
// failures.
#include <gtest/gtest.h>

#include <array>

#include "tests/chalk_charcoal/chalk_charcoal_reference.h"
#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Colours = HostColours;

struct Controls {
    int16_t charcoalArea, chalkArea, pressure;
};

// The whole-area reference over `in`, drawing its scatter from `random`.
ovhost::Image ChalkCharcoalModel(const ovhost::Image& in, const Controls& c, const Colours& colours,
                                 ref::ModuleRandom& random) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::ChalkCharcoal(p, ref::ClampChalkCharcoal(c.charcoalArea, c.chalkArea, c.pressure),
                                  std::to_array(colours.fore), std::to_array(colours.back), random);
    });
}

// Sets the module's generator to `seed` and gives the reference drawn from the same values.
ovhost::Image SeededModel(const ovhost::Image& in, const Controls& c, const Colours& colours, uint32_t seed) {
    ModuleSrand(seed);
    ref::ModuleRandom random{seed};
    return ChalkCharcoalModel(in, c, colours, random);
}

class ChalkCharcoal : public ShellTest {};

TEST_F(ChalkCharcoal, MatchesTheReferenceWithItsRowTiming) {
    // Both areas and the pressure at both ends and between; the last setting clamps to 20, 0, 5.
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Controls settings[] = {{6, 6, 1}, {0, 0, 0}, {20, 20, 5}, {0, 20, 2}, {20, 0, 3}, {7, 13, 4}, {25, -4, 9}};
    constexpr int32_t kWidth = 31, kHeight = 22;
    for (int16_t planes : {1, 3})
        for (const Controls& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << s.charcoalArea << ","
                                            << s.chalkArea << "," << s.pressure);
            const Controls c{std::clamp<int16_t>(s.charcoalArea, 0, 20), std::clamp<int16_t>(s.chalkArea, 0, 20),
                             std::clamp<int16_t>(s.pressure, 0, 5)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 9 + s.chalkArea);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.charcoalArea, s.chalkArea, s.pressure),
                [&](const ovhost::Image& area) { return SeededModel(area, c, tinted, 40 + s.pressure); },
                {.colours = tinted});
            // Pass 0: one row read per call; pass 1: five calls fill the windows, then one row
            // written per call, the last five after the input has ended.
            EXPECT_EQ(run.done, ExpectedProgress({{0, kHeight}, {5, 2 * kHeight}}));
            EXPECT_EQ(run.total, 2 * kHeight);
        }
}

TEST_F(ChalkCharcoal, MinimumSelectionInsideALargerImage) {
    const Rect16 selection{5, 2, 15, 12};
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(20, 24, planes, 3);
        ExpectRunMatches(image, SliderRecord(9, 4, 2),
                         [](const ovhost::Image& area) { return SeededModel(area, {9, 4, 2}, Colours{}, 8); },
                         {.selection = selection});
    }
}

TEST_F(ChalkCharcoal, FirstPassLeavesTheImageUntouched) {
    // Stopped in the last call of pass 0 the host's image is as it was, and the generator has not
    // moved: the first draws belong to pass 1.
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(16, 13, planes, 2);
        const std::vector<uint8_t> before = image.pixels;
        ModuleSrand(77);
        EXPECT_EQ(RunEffect(image, 6, 6, 1, 13).result.result, ShellStopped);
        EXPECT_EQ(image.pixels, before);
        const int32_t next = ModuleRand();
        ModuleSrand(77);
        EXPECT_EQ(next, ModuleRand()) << "planes " << planes;
    }
}

TEST_F(ChalkCharcoal, APreviewMovesTheGeneratorOfTheNextRun) {
    ExpectPreviewMovesTheGeneratorOfTheNextRun<ref::ModuleRandom>(
        SliderRecord(4, 10, 3), [](const ovhost::Image& area, ref::ModuleRandom& random) {
            return ChalkCharcoalModel(area, {4, 10, 3}, Colours{}, random);
        });
}

TEST_F(ChalkCharcoal, OvhostFiltersThePhotographsWithEveryControl) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    const auto chalk = [](Controls c, Colours colours = {}) {
        return [=](const ovhost::Image& source) { return SeededModel(source, c, colours, 1); };
    };
    ExpectOvhostMatchesModels(
        "Chalk & Charcoal",
        {{"", chalk({6, 6, 1})},
         {"--set 'Charcoal Area=20' --set 'Chalk Area=0' --set 'Stroke Pressure=5'", chalk({20, 0, 5})},
         {"--set 1=0 --set 2=20 --set 3=0 --fore 200,10,30 --back 10,40,90",
          chalk({0, 20, 0}, {{200, 10, 30}, {10, 40, 90}})}});
}

TEST_F(ChalkCharcoal, StopInEitherPassEndsTheRunCleanly) {
    // 12 rows: pass 0 calls 1..12, pass 1 calls 13..29.
    ExpectStopsEndTheRun(14, 12, SliderRecord(6, 6, 1), {1, 12, 13, 17, 18, 29});
}

TEST_F(ChalkCharcoal, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Rings of 9, 5, 3 and 2 rows, the 2-row delay line and four work rows.
    ExpectAllocationFailuresReported(SliderRecord(6, 6, 1), 9 + 5 + 3 + 2 + 2 + 4);
}

}  // namespace
