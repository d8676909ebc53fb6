// Poster Edges through the host's row exchange against its whole-area reference: the timing of
// its passes, selections, the preview crop, the photographs, stops and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/poster_edges/poster_edges_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Controls {
    int16_t thickness, intensity, posterization;
};

// The whole-area reference over `in`.
ovhost::Image PosterEdgesModel(const ovhost::Image& in, const Controls& c) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::PosterEdges(p, ref::ClampPosterEdges(c.thickness, c.intensity, c.posterization));
    });
}

class PosterEdges : public ShellTest {};

constexpr Controls kDefaults{2, 1, 2};

TEST_F(PosterEdges, MatchesTheReferenceWithItsPassTiming) {
    constexpr Controls kSettings[] = {kDefaults,  {0, 0, 0}, {10, 10, 6}, {1, 0, 6},  {10, 0, 1},
                                      {3, 10, 0}, {5, 5, 3}, {8, 3, 4},   {9, 7, 5},  {12, -3, 9}};
    for (int16_t planes : {1, 3})
        for (const Controls& c : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << c.thickness << "," << c.intensity
                                            << "," << c.posterization);
            const Controls clamped{std::min<int16_t>(c.thickness, 10), std::max<int16_t>(c.intensity, 0),
                                   std::min<int16_t>(c.posterization, 6)};
            constexpr int32_t H = 23;
            ovhost::Image image = TestImage(31, H, planes, 40u + static_cast<uint32_t>(c.thickness));
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.thickness, c.intensity, c.posterization),
                [&](const ovhost::Image& area) { return PosterEdgesModel(area, clamped); });
            // Pass 0: H + 1 + K div 2 calls, pass 1: H + 1, pass 2 (RGB): H.
            const int32_t edgeCalls = H + 1 + (clamped.thickness + 5) / 2;
            ASSERT_EQ(run.calls(), edgeCalls + H + 1 + (planes == 3 ? H : 0));
            EXPECT_EQ(run.total, H * (planes == 3 ? 3 : 2));
            EXPECT_EQ(run.done[static_cast<size_t>(edgeCalls - H)], 1);
            EXPECT_EQ(run.done[static_cast<size_t>(edgeCalls - 1)], H);
            EXPECT_EQ(run.done[static_cast<size_t>(edgeCalls)], H);  // pass 1 writes its first row a call later
            EXPECT_EQ(run.done[static_cast<size_t>(edgeCalls + H)], 2 * H);
        }
}

TEST_F(PosterEdges, FlatImageComesOutAsItsPosterizedLevel) {
    // No edges: the levels table maps the single occupied level 0 to 0, and every pixel is the
    // posterized value.
    struct Case {
        int value;
        int16_t posterization;
        int expected;
    };
    constexpr Case kCases[] = {{63, 0, 0},    {64, 0, 128},   {200, 0, 255}, {100, 2, 96},
                               {250, 2, 255}, {101, 6, 102}, {255, 6, 255}, {3, 1, 0}};
    for (const Case& c : kCases) {
        ovhost::Image image = TestImage(12, 11, 1, 1);
        std::fill(image.pixels.begin(), image.pixels.end(), static_cast<uint8_t>(c.value));
        ASSERT_TRUE(RunEffect(image, 10, 10, c.posterization).result.Ok());
        EXPECT_EQ(image.pixels, std::vector<uint8_t>(image.pixels.size(), static_cast<uint8_t>(c.expected)))
            << "value " << c.value << " posterization " << c.posterization;
    }
}

TEST_F(PosterEdges, MinimumSelectionWithTheLargestMean) {
    // A 10 x 10 selection inside a larger image with K = 15: the means mirror inside the selection
    // and nothing outside it changes.
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3})
        for (const Controls& c : {Controls{10, 10, 6}, Controls{9, 0, 0}}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " thickness " << c.thickness);
            ovhost::Image image = TestImage(30, 25, planes, 7);
            ExpectRunMatches(image, SliderRecord(c.thickness, c.intensity, c.posterization),
                             [&](const ovhost::Image& area) { return PosterEdgesModel(area, c); },
                             {.selection = selection});
        }
}

TEST_F(PosterEdges, PreviewRereadsTheCropInEveryPass) {
    ExpectPreviewMatches({60, 44, 33, 5, 2, 24, 16}, SliderRecord(7, 4, 1),
                         [](const ovhost::Image& crop) { return PosterEdgesModel(crop, {7, 4, 1}); });
}

TEST_F(PosterEdges, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Poster Edges", Rect16{150, 200, 214, 290}, SliderRecord(2, 1, 2),
                                      [](const ovhost::Image& crop) { return PosterEdgesModel(crop, kDefaults); });
    ExpectOvhostSetMatchesRun("Poster Edges", "coffee.png", SliderRecord(2, 1, 2), {{1, 10}, {2, 10}, {3, 6}, {3, 0}});
    ExpectOvhostSetMatchesRun("Poster Edges", "camera.png", SliderRecord(2, 1, 2), {{1, 0}, {2, 0}});
}

TEST_F(PosterEdges, StopEndsTheRunCleanly) {
    // 20 rows at the defaults: pass 0 takes 24 calls, pass 1 21, pass 2 (RGB) 20.
    ExpectStopsEndTheRun(16, 20, SliderRecord(2, 1, 2), {1, 24, 30, 45});
    ovhost::Image image = TestImage(16, 20, 3, 2);
    const EffectRun run = RunEffect(image, 2, 1, 2, 50);
    EXPECT_EQ(run.result.result, ShellStopped);
    EXPECT_EQ(run.calls(), 50);
}

TEST_F(PosterEdges, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Four work rows, the small mean's 3 rows, the large mean's K = 6 and the delay's 3.
    ExpectAllocationFailuresReported(SliderRecord(1, 1, 2), 16);
}

}  // namespace
