// Film Grain through the host's row exchange against its whole-image reference, whose generator
// follows the module's: the row timing, the control extremes, a preview moving the generator of the
// next run, a selection, the photographs, stops and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/film_grain/film_grain_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Controls {
    int16_t grain, area, intensity;
};

// The whole-image reference over the area `in`, drawing its noise from `generator`.
ovhost::Image FilmGrainModel(const ovhost::Image& in, const Controls& c, window_ref::ModuleGenerator& generator) {
    return window_ref::FilmGrainReference(in, window_ref::Whole(in), c.grain, c.area, c.intensity, generator);
}

class FilmGrain : public ShellTest {};

TEST_F(FilmGrain, MatchesTheReferenceWithItsRowTiming) {
    // Grain 1, 2, 6, 7, 11, 13 and Highlight Intensity 7 and 9 are where a double weight or gain
    // would give other tables; both ends of every control; clamped values.
    constexpr Controls kControls[] = {{4, 0, 10}, {0, 0, 10}, {20, 20, 0}, {1, 5, 7},   {2, 10, 9},
                                      {6, 3, 7},  {7, 20, 9}, {11, 1, 3},  {13, 14, 9}, {25, -2, 12}};
    constexpr int32_t kWidth = 29, kHeight = 17;
    for (int16_t planes : {1, 3})
        for (const Controls& c : kControls) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << c.grain << "," << c.area << ","
                                            << c.intensity);
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 40 + c.grain);
            window_ref::ModuleGenerator generator{static_cast<uint32_t>(7 + c.area)};
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(c.grain, c.area, c.intensity),
                [&](const ovhost::Image& area) { return FilmGrainModel(area, c, generator); },
                {.seed = static_cast<uint32_t>(7 + c.area)});
            // H calls read, H calls write; one progress step per call.
            ASSERT_EQ(run.calls(), 2 * kHeight);
            EXPECT_EQ(run.total, 2 * kHeight);
            for (int32_t call = 0; call < run.calls(); ++call) EXPECT_EQ(run.done[static_cast<size_t>(call)], call + 1);
        }
}

TEST_F(FilmGrain, GrainAndIntensityExtremes) {
    // Grain 0 with Intensity 0 leaves the image as it was; Grain 20 with Intensity 0 replaces the
    // brightness by the noise alone.
    ovhost::Image image = TestImage(20, 12, 1, 3);
    const std::vector<uint8_t> before = image.pixels;
    ASSERT_TRUE(RunEffect(image, 0, 7, 0).result.Ok());
    EXPECT_EQ(image.pixels, before);

    window_ref::ModuleGenerator generator{99};
    std::vector<uint8_t> noise(image.pixels.size());
    for (uint8_t& n : noise) n = static_cast<uint8_t>(generator.NoiseByte());
    ModuleSrand(99);
    ASSERT_TRUE(RunEffect(image, 20, 7, 0).result.Ok());
    EXPECT_EQ(noise, image.pixels);
}

TEST_F(FilmGrain, APreviewMovesTheGeneratorOfTheNextRun) {
    ExpectPreviewMovesTheGeneratorOfTheNextRun<window_ref::ModuleGenerator>(
        SliderRecord(9, 6, 7), [](const ovhost::Image& area, window_ref::ModuleGenerator& generator) {
            return FilmGrainModel(area, {9, 6, 7}, generator);
        });
}

TEST_F(FilmGrain, SelectionInsideALargerImage) {
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(30, 25, planes, 7);
        window_ref::ModuleGenerator generator{11};
        ExpectRunMatches(image, SliderRecord(4, 0, 10),
                         [&](const ovhost::Image& area) { return FilmGrainModel(area, {4, 0, 10}, generator); },
                         {.selection = selection, .seed = 11});
    }
}

TEST_F(FilmGrain, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    ExpectOvhostMatchesModels("Film Grain", {{"", [](const ovhost::Image& source) {
                                                  window_ref::ModuleGenerator generator;
                                                  return FilmGrainModel(source, {4, 0, 10}, generator);
                                              }}});
}

TEST_F(FilmGrain, StopInEitherPassEndsTheRunCleanly) {
    ExpectStopsEndTheRun(16, 20, SliderRecord(4, 0, 10), {1, 20, 21, 40});
}

TEST_F(FilmGrain, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    ExpectAllocationFailuresReported(SliderRecord(4, 0, 10), 3);
}

}  // namespace
