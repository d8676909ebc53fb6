// Film Grain through the host's row exchange, against a whole-image model that draws the module's
// generator itself: every output brightness is min(255, T1[v] + T2[noise] + G[L[v]]) with the
// weights and gain formed from single-precision factors, the noise rand() / 128 per pixel of a row.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

struct Controls {
    int16_t grain, area, intensity;
};

// `noise` holds the generator's values for the run, W per row in row order.
ovhost::Image FilmGrainModel(const ovhost::Image& in, const Controls& c, const std::vector<int>& noise) {
    const bool rgb = in.planes == 3;
    const float weight = static_cast<float>((20 - c.grain) * 0.05);
    const float gain = static_cast<float>(c.intensity * static_cast<double>(0.1f));
    const double dark = c.area * -2.75 + 60.0;
    ovhost::Image out = in;
    int32_t histogram[kHistogramSize] = {};
    for (int32_t y = 0; y < in.height; ++y) {
        if (rgb) RgbToHsvRow(out.Row(y), in.width);
        for (int32_t x = 0; x < in.width; ++x) ++histogram[out.Row(y)[x * in.planes + (rgb ? 2 : 0)]];
    }
    const Rect16 area{0, 0, static_cast<int16_t>(in.height), static_cast<int16_t>(in.width)};
    uint8_t levels[kLutSize];
    BuildAutoLevelsLut(static_cast<float>(dark), static_cast<float>(65.0 - dark), &area, histogram, levels);
    for (int32_t y = 0; y < in.height; ++y) {
        for (int32_t x = 0; x < in.width; ++x) {
            uint8_t& v = out.Row(y)[x * in.planes + (rgb ? 2 : 0)];
            const int n = noise[static_cast<size_t>(y) * in.width + x];
            const int t1v = static_cast<int>(std::trunc(static_cast<double>(weight) * v + 0.5));
            const int t1n = static_cast<int>(std::trunc(static_cast<double>(weight) * n + 0.5));
            const int highlight =
                std::min(255, static_cast<int>(std::trunc(static_cast<double>(gain) * levels[v] + 0.5)));
            v = static_cast<uint8_t>(std::min(255, t1v + (n - t1n) + highlight));
        }
        if (rgb) HsvToRgbRow(out.Row(y), in.width);
    }
    return out;
}

std::vector<int> DrawNoise(size_t count) {
    std::vector<int> noise(count);
    for (int& n : noise) n = ModuleRand() / 128;
    return noise;
}

class FilmGrain : public ShellTest {};

TEST_F(FilmGrain, MatchesTheModelWithItsRowTiming) {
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
            ModuleSrand(static_cast<uint32_t>(7 + c.area));
            const Controls clamped{std::clamp<int16_t>(c.grain, 0, 20), std::clamp<int16_t>(c.area, 0, 20),
                                   std::clamp<int16_t>(c.intensity, 0, 10)};
            const ovhost::Image expected = FilmGrainModel(image, clamped, DrawNoise(kWidth * kHeight));
            ModuleSrand(static_cast<uint32_t>(7 + c.area));
            const EffectRun run = RunEffect(image, c.grain, c.area, c.intensity);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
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

    ModuleSrand(99);
    const std::vector<int> noise = DrawNoise(image.pixels.size());
    ModuleSrand(99);
    ASSERT_TRUE(RunEffect(image, 20, 7, 0).result.Ok());
    EXPECT_EQ(std::vector<uint8_t>(noise.begin(), noise.end()), image.pixels);
}

TEST_F(FilmGrain, APreviewMovesTheGeneratorOfTheNextRun) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 21);
        ModuleSrand(5);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 3, 4, 24, 16, 9, 6, 7, crop);
        ovhost::Image run = image;
        ASSERT_TRUE(RunEffect(run, 9, 6, 7).result.Ok());

        ModuleSrand(5);
        const std::vector<int> previewNoise = DrawNoise(24 * 16);
        const std::vector<int> runNoise = DrawNoise(static_cast<size_t>(60 * 44));
        EXPECT_EQ(after.pixels, FilmGrainModel(Crop(image, crop), {9, 6, 7}, previewNoise).pixels);
        EXPECT_EQ(run.pixels, FilmGrainModel(image, {9, 6, 7}, runNoise).pixels) << "planes " << planes;
    }
}

TEST_F(FilmGrain, SelectionInsideALargerImage) {
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(30, 25, planes, 7);
        ModuleSrand(11);
        ovhost::Image expected = image;
        Paste(expected, FilmGrainModel(Crop(image, selection), {4, 0, 10}, DrawNoise(100)), selection);
        ModuleSrand(11);
        ASSERT_TRUE(RunEffect(image, 4, 0, 10, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(FilmGrain, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    ModuleSrand(1);
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ModuleSrand(1);
        const ovhost::Image expected =
            FilmGrainModel(source, {4, 0, 10}, DrawNoise(static_cast<size_t>(source.width) * source.height));
        EXPECT_EQ(ApplyWithOvhost("Film Grain", sample).pixels, expected.pixels);
    }
}

TEST_F(FilmGrain, StopInEitherPassEndsTheRunCleanly) {
    ExpectStopsEndTheRun(16, 20, SliderRecord(4, 0, 10), {1, 20, 21, 40});
}

TEST_F(FilmGrain, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    ExpectAllocationFailuresReported(SliderRecord(4, 0, 10), 3);
}

}  // namespace
