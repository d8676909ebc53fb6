// Reticulation through the host's row exchange, against a whole-image model that draws the module's
// generator itself: the 9 x 9 median (rank 41) of the grey stretched by levels from its own
// histogram, specks boxed 3 x 3 and mixed in by grey-weighted blends, a 3 x 3 rank 8 mixed with its
// own input, gain 1.2, sharpen 1.0, 2 x 2 mean, sharpen 2.0, gain 1.2, 2 x 2 mean, and the two colours.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/ui.h"
#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/tables.h"

namespace {

struct Controls {
    int16_t density, black, white;
};

Plane MapPlane(const Plane& p, const std::function<int(int32_t, int32_t)>& f) {
    Plane out{p.width, p.height, {}};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) out.values.push_back(f(x, y));
    return out;
}

Plane RankPlaneOf(const Plane& p, int32_t k, int32_t rank) {
    return MapPlane(p, [&](int32_t x, int32_t y) { return RankOf(MirroredWindow(p, x, y, k), rank); });
}

Plane MeanPlane(const Plane& p, int32_t k) {
    return MapPlane(p, [&](int32_t x, int32_t y) {
        int sum = 0;
        for (int v : MirroredWindow(p, x, y, k)) sum += v;
        return sum / (k * k);
    });
}

// c + T[4c] - T[four neighbours] with T[i] = trunc(i f + 0.5), clamped.
Plane SharpenPlane(const Plane& p, double f) {
    const auto T = [f](int i) { return static_cast<int>(std::trunc(i * f + 0.5)); };
    return MapPlane(p, [&](int32_t x, int32_t y) {
        const int c = p.at(x, y);
        const int sum = p.at(x, Reflect(y - 1, p.height)) + p.at(x, Reflect(y + 1, p.height)) +
                        p.at(Reflect(x - 1, p.width), y) + p.at(Reflect(x + 1, p.width), y);
        return std::clamp(c + T(4 * c) - T(sum), 0, 255);
    });
}

// b pulled toward v by v s / 255 (mode 1) or (255 - v) s / 255 (mode 0).
int Blend(int mode, int s, int v, int b) {
    const int w = mode != 0 ? v * s / 255 : (255 - v) * s / 255;
    return (b * (255 - w) + v * w) / 255;
}

int Gain(int v) { return std::min(255, static_cast<int>(std::trunc(v * static_cast<double>(1.2f) + 0.5))); }

// `rand` holds the generator's values for pass 1, W per row in row order.
ovhost::Image ReticulationModel(const ovhost::Image& in, const Controls& c, const std::vector<int>& rand,
                                const HostColours& colours = {}) {
    const Plane median = RankPlaneOf(GreyOf(in), 9, 41);
    int32_t hist[256] = {};
    for (int v : median.values) ++hist[v];
    uint8_t levels[256];
    const Rect16 area{0, 0, static_cast<int16_t>(in.height), static_cast<int16_t>(in.width)};
    BuildAutoLevelsLut(static_cast<float>(c.black), static_cast<float>(c.white), &area, hist, levels);
    const Plane specks = MeanPlane(MapPlane(median, [&](int32_t x, int32_t y) {
        return rand[static_cast<size_t>(y) * in.width + x] < 654 * c.density ? 255 : 0;
    }), 3);
    const Plane value = MapPlane(median, [&](int32_t x, int32_t y) {
        const int l = levels[median.at(x, y)];
        return Blend(1, 127, l, Blend(0, 191, l, specks.at(x, y)));
    });
    const Plane detail = RankPlaneOf(value, 3, 8);
    Plane v = MapPlane(value, [&](int32_t x, int32_t y) { return Gain(Blend(0, 191, detail.at(x, y), value.at(x, y))); });
    v = MeanPlane(SharpenPlane(v, 1.0), 2);
    v = SharpenPlane(v, 2.0);
    for (int& e : v.values) e = Gain(e);
    v = MeanPlane(v, 2);
    ovhost::Image out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const int t = v.at(x, y);
            uint8_t* px = out.Row(y) + x * in.planes;
            if (in.planes == 1)
                px[0] = static_cast<uint8_t>(t);
            else
                for (int ch = 0; ch < 3; ++ch)
                    px[ch] = static_cast<uint8_t>((colours.fore[ch] * (255 - t) + colours.back[ch] * t) / 255);
        }
    return out;
}

// Runs and models `image` (or its selection) from the same generator state.
void ExpectModel(ovhost::Image& image, const Controls& c, const HostColours& colours, uint32_t seed,
                 std::optional<Rect16> selection = std::nullopt, EffectRun* runOut = nullptr) {
    const Rect16 area = selection.value_or(Rect16{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)});
    const ovhost::Image crop = Crop(image, area);
    ModuleSrand(seed);
    ovhost::Image expected = image;
    Paste(expected, ReticulationModel(crop, c, DrawRand(crop.pixels.size() / crop.planes), colours), area);
    ModuleSrand(seed);
    const EffectRun run = RunEffect(image, c.density, c.black, c.white, 0, selection, colours);
    ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
    EXPECT_EQ(image.pixels, expected.pixels);
    if (runOut != nullptr) *runOut = run;
}

class Reticulation : public ShellTest {};

TEST_F(Reticulation, MatchesTheModelWithItsRowTiming) {
    const HostColours tinted{{30, 90, 10}, {240, 200, 250}};
    constexpr Controls kControls[] = {{12, 40, 5}, {0, 0, 0}, {50, 50, 50}, {50, 0, 0}, {1, 50, 0}, {25, 10, 49}};
    constexpr int32_t kWidth = 29, kHeight = 23;
    for (int16_t planes : {1, 3})
        for (const Controls& c : kControls) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << c.density << "," << c.black
                                            << "," << c.white);
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 40 + c.density);
            EffectRun run;
            ExpectModel(image, c, tinted, 9 + c.black, std::nullopt, &run);
            // Pass 0: H + 4 calls (the median's half window); pass 1: H + 9 calls.
            EXPECT_EQ(run.calls(), kHeight + 4 + kHeight + 9);
            EXPECT_EQ(run.done[kHeight + 3], kHeight);
            EXPECT_EQ(run.done[kHeight + 4 + 8], kHeight);
            EXPECT_EQ(run.done[kHeight + 4 + 9], kHeight + 1);
            EXPECT_EQ(run.done.back(), 2 * kHeight);
        }
}

TEST_F(Reticulation, DensityZeroIgnoresTheSpecksButDrawsOneValuePerPixel) {
    // Density 0: no speck passes the threshold, so the result is the same for any generator state.
    for (int16_t planes : {1, 3}) {
        ovhost::Image first = TestImage(20, 16, planes, 4), second = first;
        ModuleSrand(1);
        ASSERT_TRUE(RunEffect(first, 0, 40, 5).result.Ok());
        ModuleSrand(99);
        ASSERT_TRUE(RunEffect(second, 0, 40, 5).result.Ok());
        EXPECT_EQ(first.pixels, second.pixels);
        // Every run draws one value per pixel of pass 1 all the same.
        ModuleSrand(7);
        ovhost::Image third = TestImage(20, 16, planes, 4);
        ASSERT_TRUE(RunEffect(third, 0, 40, 5).result.Ok());
        const int32_t next = ModuleRand();
        ModuleSrand(7);
        DrawRand(20 * 16);
        EXPECT_EQ(ModuleRand(), next);
    }
}

TEST_F(Reticulation, MinimumAreaAndSelectionInALargerImage) {
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image small = TestImage(8, 8, planes, 3);
        ExpectModel(small, {12, 40, 5}, {}, 5);
        ovhost::Image large = TestImage(40, 30, planes, 8);
        ExpectModel(large, {30, 20, 20}, {{200, 0, 0}, {0, 0, 90}}, 6, Rect16{7, 5, 15, 13});
        ExpectModel(large, {12, 40, 5}, {}, 7, Rect16{3, 11, 28, 37});
    }
}

TEST_F(Reticulation, OutputDoesNotDependOnWhatFreshMemoryHeld) {
    ExpectSameOutputWhateverFreshMemoryHeld(17, 13, SliderRecord(30, 10, 10));
}

TEST_F(Reticulation, EqualColoursAreRefused) {
    const HostColours same{{80, 80, 80}, {80, 80, 80}};
    for (int16_t planes : {1, 3}) {
        ClearRecordedMessages();
        ovhost::Image image = TestImage(12, 12, planes, 1);
        const std::vector<uint8_t> before = image.pixels;
        const EffectRun run = RunEffect(image, 12, 40, 5, 0, std::nullopt, same);
        EXPECT_EQ(run.result.result, ShellStopped);
        EXPECT_EQ(run.calls(), 0);
        EXPECT_EQ(image.pixels, before);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_EQ(RecordedMessages()[0].text.rfind("This effect uses the foreground and background colors. Since they are the same", 0), 0u);
    }
}

TEST_F(Reticulation, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ModuleSrand(1);
        const ovhost::Image expected =
            ReticulationModel(source, {12, 40, 5}, DrawRand(static_cast<size_t>(source.width) * source.height));
        EXPECT_EQ(ApplyWithOvhost("Reticulation", sample).pixels, expected.pixels);
    }
    for (const char* sample : {"camera.png", "coffee.png"})
        ExpectOvhostSetMatchesRun("Reticulation", sample, SliderRecord(12, 40, 5), {{1, 50}, {2, 0}, {3, 50}}, true);
}

TEST_F(Reticulation, StopEndsTheRunCleanly) {
    // 20 rows: pass 0 takes 24 calls, pass 1 29 more.
    ExpectStopsEndTheRun(16, 20, SliderRecord(12, 40, 5), {1, 24, 25, 40, 53});
}

TEST_F(Reticulation, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Three work rows, rings of 9, 3, 3, 3, 3, 2 and 2 rows, delay lines of 3 and 1.
    ExpectAllocationFailuresReported(SliderRecord(12, 40, 5), 32);
}

}  // namespace
