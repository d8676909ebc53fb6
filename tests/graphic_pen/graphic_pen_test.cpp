// Graphic Pen through the host's row exchange against its whole-area reference, whose generator
// follows the module's: the row timing, the balance extremes, the smallest selection, the streaked
// grey the first pass parks, a preview moving the generator of the next run, the photographs with
// every control, refused colours, stops and allocation failures.
#include <gtest/gtest.h>

#include <array>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/graphic_pen/graphic_pen_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Colours = HostColours;

struct Controls {
    int16_t length, direction, balance;
};

// Rows of noise the first pass draws: one per call, H + k div 2 calls (H for Horizontal).
int32_t NoiseRows(int32_t height, const Controls& c) { return height + (c.direction == 1 ? 0 : c.length / 2); }

// The whole-area reference over `in`, drawing its noise from `random`.
ovhost::Image GraphicPenModel(const ovhost::Image& in, const Controls& c, const Colours& colours,
                              ref::ModuleRandom& random) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::GraphicPen(p, ref::ClampGraphicPen(c.length, c.direction, c.balance), std::to_array(colours.fore),
                               std::to_array(colours.back), random);
    });
}

struct PenModel {
    ovhost::Image parked;  // after the first pass: the streaked grey in the first W bytes of each row
    ovhost::Image final;
};

// Sets the module's generator to `seed` and gives the reference drawn from the same values, with
// the first pass's streaked grey (the reference's streaks over the grey, at most 255).
PenModel SeededModel(const ovhost::Image& in, const Controls& c, const Colours& colours, uint32_t seed) {
    ModuleSrand(seed);
    ref::ModuleRandom streakRandom{seed}, random{seed};
    const ref::Plane grey = ref::GreyAverage(PixelsOf(in));
    const ref::Plane streaks =
        ref::GraphicPenStreaks(in.width, in.height, ref::ClampGraphicPen(c.length, c.direction, c.balance), streakRandom);
    PenModel model{in, GraphicPenModel(in, c, colours, random)};
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x)
            model.parked.Row(y)[x] = static_cast<uint8_t>(std::min(streaks(x, y) + grey(x, y), 255));
    return model;
}

class GraphicPen : public ShellTest {};

TEST_F(GraphicPen, MatchesTheReferenceWithItsRowTiming) {
    // Every direction at odd, even and the extreme lengths; balance at both ends (all paper, all
    // ink) and between; the last setting clamps to 15, 3, 100.
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Controls settings[] = {{15, 0, 50}, {15, 1, 50}, {15, 2, 50}, {15, 3, 50}, {1, 0, 30}, {4, 2, 70},
                                 {8, 1, 0},   {6, 3, 100}, {9, 0, 13}, {2, 3, 99},  {20, 7, 120}};
    constexpr int32_t kWidth = 31, kHeight = 23;
    for (int16_t planes : {1, 3})
        for (const Controls& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << s.length << "," << s.direction
                                            << "," << s.balance);
            const Controls c{std::clamp<int16_t>(s.length, 1, 15), std::clamp<int16_t>(s.direction, 0, 3),
                             std::clamp<int16_t>(s.balance, 0, 100)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 11 + s.length);
            const PenModel model = SeededModel(image, c, tinted, 3 + s.direction);
            const EffectRun run = RunEffect(image, s.length, s.direction, s.balance, 0, std::nullopt, tinted);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, model.final.pixels);
            // Pass 0: the first k div 2 calls (none for Horizontal) only draw noise, then one row
            // per call; pass 1: one row per call.
            const int32_t latency = NoiseRows(kHeight, c) - kHeight;
            EXPECT_EQ(run.done, ExpectedProgress({{latency, 2 * kHeight}}));
            EXPECT_EQ(run.total, 2 * kHeight);
        }
}

TEST_F(GraphicPen, TwoTonesOnlyAndBalanceExtremes) {
    // Balance 0: all paper; 100: all ink; whatever the noise. Greyscale ignores the host colours.
    const Colours tinted{{200, 10, 30}, {10, 40, 90}};
    for (int16_t planes : {1, 3})
        for (int16_t balance : {0, 100}) {
            ovhost::Image image = TestImage(17, 12, planes, 4);
            ASSERT_TRUE(RunEffect(image, 7, 2, balance, 0, std::nullopt, tinted).result.Ok());
            const uint8_t* expected = balance == 0 ? tinted.back : tinted.fore;
            for (size_t i = 0; i < image.pixels.size(); ++i) {
                const int want = planes == 1 ? (balance == 0 ? 255 : 0) : expected[i % 3];
                ASSERT_EQ(image.pixels[i], want) << "planes " << planes << " balance " << balance << " byte " << i;
            }
        }
}

TEST_F(GraphicPen, MinimumSelectionWithTheLongestStrokes) {
    // A 10 x 10 selection inside a larger image with k = 15: the vertical and diagonal windows mirror
    // 7 rows at both edges; the rest of the image stays.
    const Rect16 selection{4, 6, 14, 16};
    for (int16_t planes : {1, 3})
        for (int16_t direction : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " direction " << direction);
            ovhost::Image image = TestImage(25, 19, planes, 9);
            const Controls c{15, direction, 40};
            ExpectRunMatches(image, SliderRecord(15, direction, 40),
                             [&](const ovhost::Image& area) { return SeededModel(area, c, Colours{}, 21).final; },
                             {.selection = selection});
        }
}

TEST_F(GraphicPen, FirstPassParksTheStreakedGrey) {
    // Stopped in the first call of pass 1: row 0 is cut, the rows below hold the streaked grey in
    // their first W bytes; the rest of an RGB row is untouched.
    constexpr int32_t h = 14;
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(19, h, planes, 8);
        const PenModel model = SeededModel(image, {5, 3, 50}, Colours{}, 2);
        const EffectRun run = RunEffect(image, 5, 3, 50, h + 2 + 1);
        EXPECT_EQ(run.result.result, ShellStopped);
        EXPECT_TRUE(std::equal(image.Row(0), image.Row(1), model.final.Row(0)));
        EXPECT_TRUE(std::equal(image.Row(1), image.Row(h), model.parked.Row(1))) << "planes " << planes;
    }
}

TEST_F(GraphicPen, APreviewMovesTheGeneratorOfTheNextRun) {
    ExpectPreviewMovesTheGeneratorOfTheNextRun<ref::ModuleRandom>(
        SliderRecord(6, 0, 45), [](const ovhost::Image& area, ref::ModuleRandom& random) {
            return GraphicPenModel(area, {6, 0, 45}, Colours{}, random);
        });
}

TEST_F(GraphicPen, OvhostFiltersThePhotographsWithEveryControl) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    const auto pen = [](Controls c, Colours colours = {}) {
        return [=](const ovhost::Image& source) { return SeededModel(source, c, colours, 1).final; };
    };
    ExpectOvhostMatchesModels(
        "Graphic Pen",
        {{"", pen({15, 0, 50})},
         {"--set 'Stroke Length=1' --set 'Stroke Direction=Horizontal' --set 'Light/Dark Balance=0'", pen({1, 1, 0})},
         {"--set 1=9 --set 'Stroke Direction=Left Diag.' --set 3=100", pen({9, 2, 100})},
         {"--set 'Stroke Direction=Vertical' --set 3=63 --fore 200,10,30 --back 10,40,90",
          pen({15, 3, 63}, {{200, 10, 30}, {10, 40, 90}})}});
}

TEST_F(GraphicPen, EqualColoursAreRefused) {
    ovhost::Image image = TestImage(12, 12, 3, 1);
    const std::vector<uint8_t> before = image.pixels;
    const Colours same{{90, 90, 90}, {90, 90, 90}};
    const EffectRun run = RunEffect(image, 15, 0, 50, 0, std::nullopt, same);
    EXPECT_NE(run.result.result, 0);
    EXPECT_EQ(run.result.selector, kSelectorPrepare);
    EXPECT_EQ(image.pixels, before);
}

TEST_F(GraphicPen, StopInEitherPassEndsTheRunCleanly) {
    // 16 rows at k = 15: pass 0 takes 16 + 7 calls, pass 1 16 more.
    ExpectStopsEndTheRun(14, 16, SliderRecord(15, 0, 50), {1, 7, 8, 23, 24, 39});
}

TEST_F(GraphicPen, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Three work rows, the k-row diagonal window and the straight window (1 row, or k for Vertical).
    ExpectAllocationFailuresReported(SliderRecord(15, 0, 50), 3 + 15 + 1);
    ExpectAllocationFailuresReported(SliderRecord(6, 3, 50), 3 + 6 + 6);
}

}  // namespace
