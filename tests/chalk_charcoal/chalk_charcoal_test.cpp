// Chalk & Charcoal through the host's row exchange, against a whole-image model that draws the
// module's generator itself: the chalk path (the levelled grey) and the charcoal path (the levelled
// inverted grey), each with rand() < 13080 scattering zeros, W values per path and row, chalk first;
// chalk boxed 3 x 3 and spread by the maximum of a 9 x 3 "/" window, charcoal boxed 2 x 2 and spread
// by the maximum of a 5 x 3 "\" window; both gained by 0.5 S + 0.5 and pulling mid grey toward the
// background and the foreground colour.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/tables.h"

namespace {

using Colours = HostColours;

struct Controls {
    int16_t charcoalArea, chalkArea, pressure;
};

constexpr int kScatterThreshold = 13080;  // 40 percent of 32768

// Levels table clipping `dark` percent (formed in double, stored as a float) and 5 percent.
void Levels(const Plane& p, double dark, uint8_t* lut) {
    int32_t histogram[kHistogramSize] = {};
    for (int v : p.values) ++histogram[v];
    const Rect16 area{0, 0, static_cast<int16_t>(p.height), static_cast<int16_t>(p.width)};
    BuildAutoLevelsLut(static_cast<float>(dark), 5.0f, &area, histogram, lut);
}

// One path: the levelled values with the scattered zeros, boxed, then the maximum of the slanted
// window, then the gain.
Plane StrokePath(const Plane& levelled, int32_t box, int32_t rows, int32_t slant, const Controls& c) {
    Plane boxed{levelled.width, levelled.height, {}}, out = boxed;
    for (int32_t y = 0; y < levelled.height; ++y)
        for (int32_t x = 0; x < levelled.width; ++x) boxed.values.push_back(MirroredMean(levelled, x, y, box));
    const double gain = static_cast<double>(static_cast<float>(0.5 * c.pressure + 0.5));
    for (int32_t y = 0; y < boxed.height; ++y)
        for (int32_t x = 0; x < boxed.width; ++x) {
            const int maximum = DiagonalBandRank(boxed, x, y, rows, 3, slant, rows * 3);
            out.values.push_back(std::min(255, static_cast<int>(maximum * gain + 0.5)));
        }
    return out;
}

int Blend(int b, int a, int m) { return m == 0 ? b : (b * (255 - m) + a * m) / 255; }

ovhost::Image ChalkCharcoalModel(const ovhost::Image& in, const Controls& c, const Colours& colours,
                                 const std::vector<int>& draws) {
    const int32_t w = in.width, h = in.height;
    const Plane grey = GreyOf(in);
    Plane inverted = grey;
    for (int& v : inverted.values) v = 255 - v;
    uint8_t chalkLevels[kLutSize], charcoalLevels[kLutSize];
    Levels(grey, -3.0 * c.chalkArea + 80.0, chalkLevels);
    Levels(inverted, -3.0 * c.charcoalArea + 80.0, charcoalLevels);
    Plane chalk = grey, charcoal = inverted;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const int chalkDraw = draws[static_cast<size_t>(y) * 2 * w + x];
            const int charcoalDraw = draws[static_cast<size_t>(y) * 2 * w + w + x];
            chalk.values[i] = chalkDraw < kScatterThreshold ? 0 : chalkLevels[grey.values[i]];
            charcoal.values[i] = charcoalDraw < kScatterThreshold ? 0 : charcoalLevels[inverted.values[i]];
        }
    const Plane chalkMask = StrokePath(chalk, 3, 9, 0, c);
    const Plane charcoalMask = StrokePath(charcoal, 2, 5, 1, c);
    ovhost::Image out = in;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = out.Row(y) + x * in.planes;
            for (int ch = 0; ch < in.planes; ++ch) {
                const int light = in.planes == 1 ? 255 : colours.back[ch];
                const int dark = in.planes == 1 ? 0 : colours.fore[ch];
                px[ch] = static_cast<uint8_t>(Blend(Blend(128, light, chalkMask.at(x, y)), dark, charcoalMask.at(x, y)));
            }
        }
    return out;
}

// Runs with the generator at `seed` against the model drawn from the same values.
ovhost::Image SeededModel(const ovhost::Image& in, const Controls& c, const Colours& colours, uint32_t seed) {
    ModuleSrand(seed);
    std::vector<int> draws(static_cast<size_t>(in.width) * in.height * 2);
    for (int& v : draws) v = ModuleRand();
    ModuleSrand(seed);
    return ChalkCharcoalModel(in, c, colours, draws);
}

class ChalkCharcoal : public ShellTest {};

TEST_F(ChalkCharcoal, MatchesTheModelWithItsRowTiming) {
    // Both areas and the pressure at both ends and between; the last setting clamps to 20, 0, 5.
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Controls settings[] = {{6, 6, 1}, {0, 0, 0}, {20, 20, 5}, {0, 20, 2}, {20, 0, 3}, {7, 13, 4}, {25, -4, 9}};
    constexpr int32_t kWidth = 31, kHeight = 22;
    for (int16_t planes : {1, 3})
        for (const Controls& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << s.charcoalArea << ","
                                            << s.chalkArea << "," << s.pressure);
            const Controls c{std::clamp<int16_t>(s.charcoalArea, 0, 20), std::clamp<int16_t>(s.chalkArea, 0, 20),
                             std::clamp<int16_t>(s.pressure, 0, 5)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 9 + s.chalkArea);
            const ovhost::Image expected = SeededModel(image, c, tinted, 40 + s.pressure);
            const EffectRun run = RunEffect(image, s.charcoalArea, s.chalkArea, s.pressure, 0, std::nullopt, tinted);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            // Pass 0: one row read per call; pass 1: five calls fill the windows, then one row
            // written per call, the last five after the input has ended.
            std::vector<int32_t> progress;
            for (int32_t i = 1; i <= kHeight; ++i) progress.push_back(i);
            for (int32_t i = 0; i < 5; ++i) progress.push_back(kHeight);
            for (int32_t i = kHeight + 1; i <= 2 * kHeight; ++i) progress.push_back(i);
            EXPECT_EQ(run.done, progress);
            EXPECT_EQ(run.total, 2 * kHeight);
        }
}

TEST_F(ChalkCharcoal, MinimumSelectionInsideALargerImage) {
    const Rect16 selection{5, 2, 15, 12};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(20, 24, planes, 3);
        ovhost::Image expected = image;
        Paste(expected, SeededModel(Crop(image, selection), {9, 4, 2}, Colours{}, 8), selection);
        ASSERT_TRUE(RunEffect(image, 9, 4, 2, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(ChalkCharcoal, FirstPassLeavesTheImageUntouched) {
    // Stopped in the last call of pass 0 the host's image is as it was, and the generator has not
    // moved: the first draws belong to pass 1.
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(16, 13, planes, 2);
        const std::vector<uint8_t> before = image.pixels;
        ModuleSrand(77);
        EXPECT_EQ(RunEffect(image, 6, 6, 1, 13).result.result, ShellStopped);
        EXPECT_EQ(image.pixels, before);
        const int32_t next = ModuleRand();
        ModuleSrand(77);
        EXPECT_EQ(next, ModuleRand()) << "planes " << planes;
    }
}

TEST_F(ChalkCharcoal, APreviewMovesTheGeneratorOfTheNextRun) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 21);
        ModuleSrand(5);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 3, 4, 24, 16, 4, 10, 3, crop);
        ovhost::Image run = image;
        ASSERT_TRUE(RunEffect(run, 4, 10, 3).result.Ok());

        ModuleSrand(5);
        std::vector<int> previewDraws(24 * 16 * 2), runDraws(60 * 44 * 2);
        for (int& v : previewDraws) v = ModuleRand();
        for (int& v : runDraws) v = ModuleRand();
        EXPECT_EQ(after.pixels, ChalkCharcoalModel(Crop(image, crop), {4, 10, 3}, Colours{}, previewDraws).pixels);
        EXPECT_EQ(run.pixels, ChalkCharcoalModel(image, {4, 10, 3}, Colours{}, runDraws).pixels) << "planes " << planes;
    }
}

TEST_F(ChalkCharcoal, OvhostFiltersThePhotographsWithEveryControl) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    const auto chalk = [](Controls c, Colours colours = {}) {
        return [=](const ovhost::Image& source) { return SeededModel(source, c, colours, 1); };
    };
    ExpectOvhostMatchesModels(
        "Chalk & Charcoal",
        {{"", chalk({6, 6, 1})},
         {"--set 'Charcoal Area=20' --set 'Chalk Area=0' --set 'Stroke Pressure=5'", chalk({20, 0, 5})},
         {"--set 1=0 --set 2=20 --set 3=0 --fore 200,10,30 --back 10,40,90",
          chalk({0, 20, 0}, {{200, 10, 30}, {10, 40, 90}})}});
}

TEST_F(ChalkCharcoal, StopInEitherPassEndsTheRunCleanly) {
    // 12 rows: pass 0 calls 1..12, pass 1 calls 13..29.
    ExpectStopsEndTheRun(14, 12, SliderRecord(6, 6, 1), {1, 12, 13, 17, 18, 29});
}

TEST_F(ChalkCharcoal, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Rings of 9, 5, 3 and 2 rows, the 2-row delay line and four work rows.
    ExpectAllocationFailuresReported(SliderRecord(6, 6, 1), 9 + 5 + 3 + 2 + 2 + 4);
}

}  // namespace
