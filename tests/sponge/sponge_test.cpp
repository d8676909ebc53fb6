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
            const ovhost::Image expected = SpongeModel(image, c, generator);
            ModuleSrand(static_cast<uint32_t>(3 + c.brushSize));
            const EffectRun run = RunEffect(image, c.brushSize, c.definition, c.smoothness);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            const int32_t latency = 2 + std::max((clamped.brushSize + 5) / 2, 3) + clamped.smoothness / 2;
            EXPECT_EQ(run.calls(), kHeight + latency);
            EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
            EXPECT_EQ(run.done.back(), kHeight);
        }
}

TEST_F(Sponge, MinimumSelectionWithTheLargestWindows) {
    const Rect16 selection{6, 13, 14, 21};  // 8 x 8
    for (int16_t planes : {1, 3})
        for (const Controls& c : {Controls{10, 12, 5}, Controls{2, 12, 15}}) {
            ovhost::Image image = TestImage(30, 25, planes, 7);
            window_ref::ModuleGenerator generator{17};
            ovhost::Image expected = image;
            Paste(expected, SpongeModel(Crop(image, selection), c, generator), selection);
            ModuleSrand(17);
            ASSERT_TRUE(RunEffect(image, c.brushSize, c.definition, c.smoothness, 0, selection).result.Ok());
            EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
        }
}

TEST_F(Sponge, APreviewMovesTheGeneratorOfTheNextRun) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 21);
        ModuleSrand(5);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 3, 4, 24, 16, 2, 12, 5, crop);
        ovhost::Image run = image;
        ASSERT_TRUE(RunEffect(run, 2, 12, 5).result.Ok());
        window_ref::ModuleGenerator generator{5};
        EXPECT_EQ(after.pixels, SpongeModel(Crop(image, crop), {2, 12, 5}, generator).pixels);
        EXPECT_EQ(run.pixels, SpongeModel(image, {2, 12, 5}, generator).pixels) << "planes " << planes;
    }
}

TEST_F(Sponge, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        window_ref::ModuleGenerator generator;
        const ovhost::Image expected = SpongeModel(source, {2, 12, 5}, generator);
        EXPECT_EQ(ApplyWithOvhost("Sponge", sample).pixels, expected.pixels);
    }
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
