// Sponge through the host's row exchange against its whole-image reference, whose generator follows
// the module's: the row timing, a selection, a preview moving the generator of the next run, the
// photographs, stops and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "tests/sponge/sponge_reference.h"

namespace {

struct Controls {
    int16_t brushSize, definition, smoothness;
};

// The whole-image reference over the area `in`, drawing its noise from `generator`.
ovhost::Image SpongeModel(const ovhost::Image& in, const Controls& c, window_ref::ModuleGenerator& generator) {
    return window_ref::SpongeReference(in, window_ref::Whole(in), c.brushSize, c.definition, c.smoothness, generator);
}

class Sponge : public ShellTest {};

TEST_F(Sponge, MatchesTheReferenceWithItsRowTiming) {
    // Definition 7, 19, 23 (a double product) and 9, 13, 21 (a double 0.1) give other gain tables.
    constexpr Controls kControls[] = {{2, 12, 5}, {0, 0, 1},  {10, 25, 15}, {3, 7, 2},  {5, 19, 4},
                                      {7, 23, 9}, {1, 9, 3},  {4, 13, 6},   {9, 21, 8}, {12, 30, 20}};
    constexpr int32_t kWidth = 31, kHeight = 21;
    for (int16_t planes : {1, 3})
        for (const Controls& c : kControls) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << c.brushSize << ","
                                            << c.definition << "," << c.smoothness);
            const Controls clamped{std::min<int16_t>(c.brushSize, 10), std::min<int16_t>(c.definition, 25),
                                   std::min<int16_t>(c.smoothness, 15)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 60 + c.definition);
            window_ref::ModuleGenerator generator{static_cast<uint32_t>(3 + c.brushSize)};
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.brushSize, c.definition, c.smoothness),
                [&](const ovhost::Image& area) { return SpongeModel(area, c, generator); },
                {.seed = static_cast<uint32_t>(3 + c.brushSize)});
            const int32_t latency = 2 + std::max((clamped.brushSize + 5) / 2, 3) + clamped.smoothness / 2;
            ASSERT_EQ(run.calls(), kHeight + latency);
            EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
            EXPECT_EQ(run.done.back(), kHeight);
        }
}

TEST_F(Sponge, MinimumSelectionWithTheLargestWindows) {
    const Rect16 selection{6, 13, 14, 21};  // 8 x 8
    for (int16_t planes : {1, 3})
        for (const Controls& c : {Controls{10, 12, 5}, Controls{2, 12, 15}}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes);
            ovhost::Image image = TestImage(30, 25, planes, 7);
            window_ref::ModuleGenerator generator{17};
            ExpectRunMatches(image, SliderRecord(c.brushSize, c.definition, c.smoothness),
                             [&](const ovhost::Image& area) { return SpongeModel(area, c, generator); },
                             {.selection = selection, .seed = 17});
        }
}

TEST_F(Sponge, APreviewMovesTheGeneratorOfTheNextRun) {
    ExpectPreviewMovesTheGeneratorOfTheNextRun<window_ref::ModuleGenerator>(
        SliderRecord(2, 12, 5), [](const ovhost::Image& area, window_ref::ModuleGenerator& generator) {
            return SpongeModel(area, {2, 12, 5}, generator);
        });
}

TEST_F(Sponge, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    ExpectOvhostMatchesModels("Sponge", {{"", [](const ovhost::Image& source) {
                                              window_ref::ModuleGenerator generator;
                                              return SpongeModel(source, {2, 12, 5}, generator);
                                          }}});
}

TEST_F(Sponge, StopEndsTheRunCleanly) {
    ExpectStopsEndTheRun(16, 20, SliderRecord(2, 12, 5), {1, 7, 27});  // 20 rows + 7 flush calls
}

TEST_F(Sponge, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Brush Size 0 (E 5, one delay row on each grey branch), Smoothness 4: 10 work rows, windows of
    // 5 + 7 + 7 + 4 + 5 + 3 rows, two painter delay rows, the HSV delay's 2 and the sharpen window's 3.
    ExpectAllocationFailuresReported(SliderRecord(0, 12, 4), 48);
}

}  // namespace
