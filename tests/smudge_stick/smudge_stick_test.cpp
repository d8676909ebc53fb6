// Smudge Stick through the host's row exchange: its two passes against a whole-image model (the
// value mixed 0.8 : 0.2 with the module's noise, the levelled and scaled highlight added, the rank of
// a k x 3 "\" band; RGB in the value channel of HSV), the row timing, the generator's use by
// previews, the stops and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

struct Controls {
    int16_t length, area, intensity;
};

constexpr int32_t kRank[11] = {1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5};

// `noise`: the generator's values / 128, one per pixel of the area, row by row.
ovhost::Image SmudgeStickModel(const ovhost::Image& in, const Controls& c, const std::vector<int>& noise) {
    const int32_t w = in.width, h = in.height;
    const bool rgb = in.planes == 3;
    ovhost::Image hsv = in;
    if (rgb)
        for (int32_t y = 0; y < h; ++y) RgbToHsvRow(hsv.Row(y), w);
    const Plane value = ChannelOf(hsv, in.planes - 1);

    int32_t hist[256] = {};
    for (int v : value.values) hist[v] += 1;
    const Rect16 area{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    const float dark = 60.0f - 2.75f * static_cast<float>(c.area);
    uint8_t levels[256];
    BuildAutoLevelsLut(dark, 65.0f - dark, &area, hist, levels);
    const double gain = static_cast<float>(c.intensity * static_cast<double>(0.1f));
    const double weight = 0.8f;

    Plane mixed = value;
    for (size_t i = 0; i < mixed.values.size(); ++i) {
        const int v = value.values[i], n = noise[i];
        const int t1v = static_cast<int>(std::trunc(weight * v + 0.5));
        const int t2n = n - static_cast<int>(std::trunc(weight * n + 0.5));
        const int highlight = static_cast<int>(std::min(255.0, std::trunc(gain * levels[v] + 0.5)));
        mixed.values[i] = std::min(255, t1v + t2n + highlight);
    }
    const int32_t k = c.length + 3;
    ovhost::Image out = hsv;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
            out.Row(y)[x * in.planes + in.planes - 1] =
                static_cast<uint8_t>(DiagonalBandRank(mixed, x, y, k, 3, 1, kRank[c.length]));
        if (rgb) HsvToRgbRow(out.Row(y), w);
    }
    return out;
}

std::vector<int> DrawNoise(size_t count) {
    std::vector<int> noise(count);
    for (int& n : noise) n = ModuleRand() / 128;
    return noise;
}

// Pass 0 steps once per input row; pass 1 once per output row, k div 2 rows late.
std::vector<int32_t> ExpectedProgress(int32_t height, int32_t length) {
    std::vector<int32_t> done;
    for (int32_t i = 1; i <= height; ++i) done.push_back(i);
    for (int32_t i = 0; i < (length + 3) / 2; ++i) done.push_back(height);
    for (int32_t i = height + 1; i <= 2 * height; ++i) done.push_back(i);
    return done;
}

class SmudgeStick : public ShellTest {};

TEST_F(SmudgeStick, MatchesTheModelInTwoPasses) {
    struct Case {
        int32_t width, height;
        Controls controls;  // as given to the module
        Controls clamped;
    };
    const Case cases[] = {
        {29, 17, {2, 0, 10}, {2, 0, 10}},     // defaults
        {29, 17, {0, 20, 0}, {0, 20, 0}},     // a 3 x 3 minimum; no highlight
        {29, 17, {10, 10, 7}, {10, 10, 7}},   // a 13 x 3 band, rank 5; the float gain at 7
        {29, 17, {5, 3, 9}, {5, 3, 9}},       // the float gain at 9
        {23, 19, {7, 17, 4}, {7, 17, 4}},     // an even band
        {10, 10, {10, 1, 10}, {10, 1, 10}},   // the minimum area: 6 rows mirrored at both edges
        {12, 11, {14, -4, 13}, {10, 0, 10}},  // values outside the ranges are clamped
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.length << "," << c.controls.area << ","
                                            << c.controls.intensity);
            ovhost::Image image = TestImage(c.width, c.height, planes, 50 + c.clamped.length);
            ModuleSrand(static_cast<uint32_t>(3 + c.clamped.area));
            const ovhost::Image model =
                SmudgeStickModel(image, c.clamped, DrawNoise(static_cast<size_t>(c.width) * c.height));
            ModuleSrand(static_cast<uint32_t>(3 + c.clamped.area));
            const EffectRun run = RunEffect(image, c.controls.length, c.controls.area, c.controls.intensity);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, model.pixels);
            EXPECT_EQ(run.done, ExpectedProgress(c.height, c.clamped.length));
            EXPECT_EQ(run.total, 2 * c.height);
        }
}

TEST_F(SmudgeStick, SelectionInsideALargerImage) {
    const Rect16 selection{4, 9, 20, 27};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(34, 26, planes, 8);
        ModuleSrand(11);
        ovhost::Image expected = image;
        Paste(expected, SmudgeStickModel(Crop(image, selection), {6, 12, 8}, DrawNoise(16 * 18)), selection);
        ModuleSrand(11);
        ASSERT_TRUE(RunEffect(image, 6, 12, 8, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(SmudgeStick, APreviewMovesTheGeneratorOfTheNextRun) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 21);
        ModuleSrand(5);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 3, 4, 24, 16, 4, 9, 6, crop);
        ovhost::Image run = image;
        ASSERT_TRUE(RunEffect(run, 4, 9, 6).result.Ok());

        ModuleSrand(5);
        const std::vector<int> previewNoise = DrawNoise(24 * 16);
        const std::vector<int> runNoise = DrawNoise(60 * 44);
        EXPECT_EQ(after.pixels, SmudgeStickModel(Crop(image, crop), {4, 9, 6}, previewNoise).pixels);
        EXPECT_EQ(run.pixels, SmudgeStickModel(image, {4, 9, 6}, runNoise).pixels) << "planes " << planes;
    }
}

TEST_F(SmudgeStick, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ModuleSrand(1);
        const ovhost::Image expected =
            SmudgeStickModel(source, {2, 0, 10}, DrawNoise(static_cast<size_t>(source.width) * source.height));
        EXPECT_EQ(ApplyWithOvhost("Smudge Stick", sample).pixels, expected.pixels);
    }
}

TEST_F(SmudgeStick, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Smudge Stick", "coffee.png", SliderRecord(2, 0, 10), {{1, 10}, {2, 20}, {3, 0}}, true);
    ExpectOvhostSetMatchesRun("Smudge Stick", "camera.png", SliderRecord(2, 0, 10), {{1, 0}, {2, 7}, {3, 3}}, true);
}

TEST_F(SmudgeStick, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H; pass 1: H + 1..2H + 1 (Stroke Length 2: a 5-row band, two rows late).
    ExpectStopsEndTheRun(10, h, SliderRecord(2, 0, 10), {1, h, h + 1, h + 3, 2 * h + 2});
}

TEST_F(SmudgeStick, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // 4 work rows, the band of k rows and the delay line of k div 2 rows.
    ExpectAllocationFailuresReported(SliderRecord(2, 0, 10), 11);
    ExpectAllocationFailuresReported(SliderRecord(10, 0, 10), 23);
}

}  // namespace
