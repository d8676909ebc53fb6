// Sponge through the host's row exchange, against a whole-image model that draws the module's
// generator itself: 0.8 x brightness + 0.2 x noise, a 3 x 3 mean, the four-neighbour sharpen with
// gain f32(Definition x f32(0.1)), the image rebuilt with that brightness, the painter with a 7 x 7
// rank window and the median of Smoothness x Smoothness per channel.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/effect_run.h"
#include "tests/common/painter_model.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"

namespace {

struct Controls {
    int16_t brushSize, definition, smoothness;
};

constexpr int32_t kMedianRanks[16] = {0, 1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};

// `noise` holds the generator's values for the run, W per row in row order.
ovhost::Image SpongeModel(const ovhost::Image& in, const Controls& c, const std::vector<int>& noise) {
    const bool rgb = in.planes == 3;
    ovhost::Image hsv = in;
    if (rgb)
        for (int32_t y = 0; y < in.height; ++y) RgbToHsvRow(hsv.Row(y), in.width);
    const auto weight = [](int i) { return static_cast<int>(std::trunc(static_cast<double>(0.8f) * i + 0.5)); };
    Plane mix = ChannelOf(hsv, rgb ? 2 : 0);
    for (size_t i = 0; i < mix.values.size(); ++i) mix.values[i] = weight(mix.values[i]) + noise[i] - weight(noise[i]);
    const Plane blur = MeanPlane(mix, 3);
    const float gain = static_cast<float>(c.definition * static_cast<double>(0.1f));
    const Plane sharp = SharpenPlane(blur, gain);
    ovhost::Image rebuilt = hsv;
    for (int32_t y = 0; y < in.height; ++y) {
        for (int32_t x = 0; x < in.width; ++x)
            rebuilt.Row(y)[x * in.planes + (rgb ? 2 : 0)] = static_cast<uint8_t>(sharp.at(x, y));
        if (rgb) HsvToRgbRow(rebuilt.Row(y), in.width);
    }
    const int32_t E = c.brushSize + 5;
    ovhost::Image out = PainterModel(rebuilt, PainterSetting{E, 7, kMedianRanks[E], 40, 10});
    for (int ch = 0; ch < in.planes; ++ch) {
        const Plane smooth = RankPlane(ChannelOf(out, ch), c.smoothness, kMedianRanks[c.smoothness]);
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) out.Row(y)[x * in.planes + ch] = static_cast<uint8_t>(smooth.at(x, y));
    }
    return out;
}

std::vector<int> DrawNoise(size_t count) {
    std::vector<int> noise(count);
    for (int& n : noise) n = ModuleRand() / 128;
    return noise;
}

class Sponge : public ShellTest {};

TEST_F(Sponge, MatchesTheModelWithItsRowTiming) {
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
            ModuleSrand(static_cast<uint32_t>(3 + c.brushSize));
            const ovhost::Image expected = SpongeModel(image, clamped, DrawNoise(kWidth * kHeight));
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
            ModuleSrand(17);
            ovhost::Image expected = image;
            Paste(expected, SpongeModel(Crop(image, selection), c, DrawNoise(64)), selection);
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
        ModuleSrand(5);
        const std::vector<int> previewNoise = DrawNoise(24 * 16);
        EXPECT_EQ(after.pixels, SpongeModel(Crop(image, crop), {2, 12, 5}, previewNoise).pixels);
        EXPECT_EQ(run.pixels, SpongeModel(image, {2, 12, 5}, DrawNoise(60 * 44)).pixels) << "planes " << planes;
    }
}

TEST_F(Sponge, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ModuleSrand(1);
        const ovhost::Image expected =
            SpongeModel(source, {2, 12, 5}, DrawNoise(static_cast<size_t>(source.width) * source.height));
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
