// Reticulation through the host's row exchange against its whole-area reference, whose generator
// follows the module's: the row timing, the generator's use at Density 0, the smallest area and
// selections, fresh memory, refused colours, the photographs, stops and allocation failures.
#include <gtest/gtest.h>

#include <array>

#include "platform/ui.h"
#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/reticulation/reticulation_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Controls {
    int16_t density, black, white;
};

// The whole-area reference over `in`, drawing its specks from `random`.
ovhost::Image ReticulationModel(const ovhost::Image& in, const Controls& c, ref::ModuleRandom& random,
                                const HostColours& colours = {}) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::ReticulationReference(p, c.density, c.black, c.white, std::to_array(colours.fore),
                                          std::to_array(colours.back), random);
    });
}

// Runs `image` (or its selection) against the reference from the same generator state.
EffectRun ExpectModel(ovhost::Image& image, const Controls& c, const HostColours& colours, uint32_t seed,
                      std::optional<Rect16> selection = std::nullopt) {
    ref::ModuleRandom random{seed};
    return ExpectRunMatches(image, SliderRecord(c.density, c.black, c.white),
                            [&](const ovhost::Image& area) { return ReticulationModel(area, c, random, colours); },
                            {.selection = selection, .colours = colours, .seed = seed});
}

class Reticulation : public ShellTest {};

TEST_F(Reticulation, MatchesTheReferenceWithItsRowTiming) {
    const HostColours tinted{{30, 90, 10}, {240, 200, 250}};
    constexpr Controls kControls[] = {{12, 40, 5}, {0, 0, 0}, {50, 50, 50}, {50, 0, 0}, {1, 50, 0}, {25, 10, 49}};
    constexpr int32_t kWidth = 29, kHeight = 23;
    for (int16_t planes : {1, 3})
        for (const Controls& c : kControls) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << c.density << "," << c.black
                                            << "," << c.white);
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 40 + c.density);
            const EffectRun run = ExpectModel(image, c, tinted, 9 + c.black);
            // Pass 0: H + 4 calls (the median's half window); pass 1: H + 9 calls.
            ASSERT_EQ(run.calls(), kHeight + 4 + kHeight + 9);
            EXPECT_EQ(run.done[kHeight + 3], kHeight);
            EXPECT_EQ(run.done[kHeight + 4 + 8], kHeight);
            EXPECT_EQ(run.done[kHeight + 4 + 9], kHeight + 1);
            EXPECT_EQ(run.done.back(), 2 * kHeight);
        }
}

TEST_F(Reticulation, DensityZeroIgnoresTheSpecksButDrawsOneValuePerPixel) {
    // Density 0: no speck passes the threshold, so the result is the same for any generator state.
    for (int16_t planes : {1, 3}) {
        ovhost::Image first = TestImage(20, 16, planes, 4), second = first;
        ModuleSrand(1);
        ASSERT_TRUE(RunEffect(first, 0, 40, 5).result.Ok());
        ModuleSrand(99);
        ASSERT_TRUE(RunEffect(second, 0, 40, 5).result.Ok());
        EXPECT_EQ(first.pixels, second.pixels);
        // Every run draws one value per pixel of pass 1 all the same.
        ModuleSrand(7);
        ovhost::Image third = TestImage(20, 16, planes, 4);
        ASSERT_TRUE(RunEffect(third, 0, 40, 5).result.Ok());
        const int32_t next = ModuleRand();
        ModuleSrand(7);
        DrawRand(20 * 16);
        EXPECT_EQ(ModuleRand(), next);
    }
}

TEST_F(Reticulation, MinimumAreaAndSelectionInALargerImage) {
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image small = TestImage(8, 8, planes, 3);
        ExpectModel(small, {12, 40, 5}, {}, 5);
        ovhost::Image large = TestImage(40, 30, planes, 8);
        ExpectModel(large, {30, 20, 20}, {{200, 0, 0}, {0, 0, 90}}, 6, Rect16{7, 5, 15, 13});
        ExpectModel(large, {12, 40, 5}, {}, 7, Rect16{3, 11, 28, 37});
    }
}

TEST_F(Reticulation, OutputDoesNotDependOnWhatFreshMemoryHeld) {
    ExpectSameOutputWhateverFreshMemoryHeld(17, 13, SliderRecord(30, 10, 10));
}

TEST_F(Reticulation, EqualColoursAreRefused) {
    ExpectEqualColoursRefused(SliderRecord(12, 40, 5), 80, 1);
}

TEST_F(Reticulation, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    ExpectOvhostMatchesModels("Reticulation", {{"", [](const ovhost::Image& source) {
                                                    ref::ModuleRandom random;
                                                    return ReticulationModel(source, {12, 40, 5}, random);
                                                }}});
    for (const char* sample : {"camera.png", "coffee.png"})
        ExpectOvhostSetMatchesRun("Reticulation", sample, SliderRecord(12, 40, 5), {{1, 50}, {2, 0}, {3, 50}}, true);
}

TEST_F(Reticulation, StopEndsTheRunCleanly) {
    // 20 rows: pass 0 takes 24 calls, pass 1 29 more.
    ExpectStopsEndTheRun(16, 20, SliderRecord(12, 40, 5), {1, 24, 25, 40, 53});
}

TEST_F(Reticulation, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Three work rows, rings of 9, 3, 3, 3, 3, 2 and 2 rows, delay lines of 3 and 1.
    ExpectAllocationFailuresReported(SliderRecord(12, 40, 5), 32);
}

}  // namespace
