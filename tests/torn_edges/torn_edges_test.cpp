// Torn Edges through the host's row exchange against its whole-area reference: the row timing, the
// generator's use, a selection inside a larger image, output independent of what fresh memory held,
// equal colours refused, stops, failed allocations and the host program with each control.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/torn_edges/torn_edges_reference.h"

namespace {

struct Controls {
    int16_t balance, smoothness, contrast;
};
constexpr Controls kDefaults{25, 11, 17};

// The whole-area reference over `in`, drawing its noise from `random`.
ovhost::Image TornEdgesModel(const ovhost::Image& in, const Controls& k, ref::ModuleRandom& random,
                             std::array<uint8_t, 3> fore = {0, 0, 0}, std::array<uint8_t, 3> back = {255, 255, 255}) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::TornEdges(p, {k.balance, k.smoothness, k.contrast}, fore, back, random);
    });
}

class TornEdges : public ShellTest {};

TEST_F(TornEdges, ContrastCurveOfTheReference) {
    // Contrast 25 (c = 10): 0..22 give 0, 23 gives 5, 24 gives 105, 25 gives 205, from 26 on 255;
    // Contrast 1 leaves every value.
    const float steep = ref::TornEdgesContrastFactor(25), flat = ref::TornEdgesContrastFactor(1);
    for (int i = 0; i <= 22; ++i) EXPECT_EQ(ref::TornEdgesContrast(i, steep), 0) << i;
    EXPECT_EQ(ref::TornEdgesContrast(23, steep), 5);
    EXPECT_EQ(ref::TornEdgesContrast(24, steep), 105);
    EXPECT_EQ(ref::TornEdgesContrast(25, steep), 205);
    for (int i = 26; i < 256; ++i) EXPECT_EQ(ref::TornEdgesContrast(i, steep), 255) << i;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ref::TornEdgesContrast(i, flat), i);
}

TEST_F(TornEdges, MatchesTheReferenceWithItsRowTiming) {
    struct Case {
        int32_t width, height;
        Controls controls;
        std::array<uint8_t, 3> fore, back;
    };
    const Case cases[] = {
        {33, 27, kDefaults, {0, 0, 0}, {255, 255, 255}},
        {33, 27, {0, 15, 1}, {200, 30, 10}, {20, 90, 250}},    // level 0: all background; s = 1; c = 1
        {8, 8, {50, 1, 25}, {0, 0, 0}, {255, 255, 255}},       // the minimum area with 15-row blurs; c = 10
        {29, 21, {10, 8, 2}, {12, 200, 77}, {250, 240, 5}},    // levels 50 and 101: a double 5.1 gives 51, 102
        {29, 21, {20, 6, 4}, {0, 0, 0}, {255, 255, 255}},      // contrast 1.05, 1.15, 1.3 as floats
        {29, 21, {30, 12, 7}, {255, 255, 255}, {0, 0, 0}},     // colours the other way round
        {29, 21, {40, 3, 13}, {0, 0, 0}, {255, 255, 255}},
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            const Controls& k = c.controls;
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << k.balance << "," << k.smoothness << "," << k.contrast);
            ovhost::Image image = TestImage(c.width, c.height, planes, 7 + k.contrast);
            ref::ModuleRandom random{777};
            const ovhost::Image expected = TornEdgesModel(image, k, random, c.fore, c.back);
            HostColours colours;
            std::copy(c.fore.begin(), c.fore.end(), colours.fore);
            std::copy(c.back.begin(), c.back.end(), colours.back);
            ModuleSrand(777);
            const EffectRun run = RunEffect(image, k.balance, k.smoothness, k.contrast, 0, std::nullopt, colours);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            EXPECT_EQ(ModuleRand(), random.Next()) << "one noise value per pixel, no more";

            // Output trails the input by 2 (s div 2) + 1 rows, then one row per call.
            const int32_t lag = 2 * ((16 - k.smoothness) / 2) + 1;
            EXPECT_EQ(run.done, ExpectedProgress({{lag, c.height}}));
            EXPECT_EQ(run.total, c.height);
        }
}

TEST_F(TornEdges, SelectionInsideALargerImage) {
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(41, 30, planes, 13);
        ref::ModuleRandom random{31};
        ExpectRunMatches(image, SliderRecord(kDefaults.balance, kDefaults.smoothness, kDefaults.contrast),
                         [&](const ovhost::Image& area) { return TornEdgesModel(area, kDefaults, random); },
                         {.selection = Rect16{5, 9, 26, 36}, .seed = 31});
    }
}

TEST_F(TornEdges, OutputDoesNotDependOnWhatFreshMemoryHeld) {
    ExpectSameOutputWhateverFreshMemoryHeld(19, 13, SliderRecord(25, 13, 17), 8);
}

TEST_F(TornEdges, EqualColoursAreRefused) {
    // Refused before prepare, greyscale images too: message 319, nothing filtered.
    ExpectEqualColoursRefused(SliderRecord(25, 11, 17), 128, 3);
}

TEST_F(TornEdges, MemoryEstimate) {
    // Both blur rings and the edge ring once per plane, and four rows of W x P.
    for (int16_t planes : {1, 3})
        for (int16_t smoothness : {1, 15}) {
            const int32_t s = 16 - smoothness;
            EXPECT_EQ(MemoryWantedFor(TestImage(30, 12, planes, 1), SliderRecord(25, smoothness, 17)),
                      planes * (2 * s * (30 + s) + 2 * (30 + 2)) + 4 * 30 * planes);
        }
}

TEST_F(TornEdges, StopEndsTheRunCleanly) {
    // 12 rows, Smoothness 11 (s = 5): 12 + 5 calls.
    ExpectStopsEndTheRun(12, 12, SliderRecord(25, 11, 17), {1, 6, 17});
}

TEST_F(TornEdges, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Smoothness 15 (s = 1): the edge ring's two rows, one row for each blur ring, three work rows.
    ExpectAllocationFailuresReported(SliderRecord(25, 15, 17), 7);
}

TEST_F(TornEdges, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Torn Edges", "coffee.png", SliderRecord(25, 11, 17), {{1, 50}, {2, 1}, {3, 25}}, true);
    ExpectOvhostSetMatchesRun("Torn Edges", "camera.png", SliderRecord(25, 11, 17), {{1, 0}, {2, 15}, {3, 1}}, true);
}

}  // namespace
