// Sumi-e through the host's row exchange: its two passes against a whole-image model (the smeared
// grey of a 15 x 2 "/" band, the levels from its histogram, the darkness under a B x B mean taken off
// the levelled 3 x 3 mean, the soft 3 x 3 mean and the 3 x 2 "\" texture, RGB coloured by the
// 15 x 15 mean), the row timing, the stops and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

struct Controls {
    int16_t width, pressure, contrast;
};

// Truncated mean of the k x k mirrored window of (x, y).
int BoxMean(const Plane& p, int32_t x, int32_t y, int32_t k) {
    int sum = 0;
    for (int v : MirroredWindow(p, x, y, k)) sum += v;
    return sum / (k * k);
}

template <class F>
Plane Map(const Plane& p, F f) {
    Plane out = p;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) out.values[static_cast<size_t>(y * p.width + x)] = f(x, y);
    return out;
}

constexpr float kGain[16] = {0, 5, 10, 15, 20, 25, 35, 45, 65, 85, 105, 125, 145, 165, 185, 205};

ovhost::Image SumieModel(const ovhost::Image& in, const Controls& controls) {
    const int32_t w = in.width, h = in.height;
    Plane grey = ChannelOf(in, 0);
    for (int c = 1; c < in.planes; ++c) {
        const Plane ch = ChannelOf(in, c);
        for (size_t i = 0; i < grey.values.size(); ++i) grey.values[i] = std::max(grey.values[i], ch.values[i]);
    }
    const Plane smeared = Map(grey, [&](int32_t x, int32_t y) { return DiagonalBandRank(grey, x, y, 15, 2, 0, 15); });

    int32_t hist[256] = {};
    for (int v : smeared.values) hist[v] += 1;
    const Rect16 area{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    uint8_t levels[256];
    BuildAutoLevelsLut(static_cast<float>(controls.contrast), static_cast<float>(controls.contrast * 1.5), &area, hist,
                       levels);
    uint8_t gain[256];
    for (int i = 0; i < 256; ++i)
        gain[i] = static_cast<uint8_t>(std::min(255.0, std::trunc(i * static_cast<double>(kGain[controls.pressure]) + 0.5)));

    const Plane levelled = Map(smeared, [&](int32_t x, int32_t y) { return int{levels[smeared.at(x, y)]}; });
    const Plane stroke = Map(smeared, [&](int32_t x, int32_t y) {
        const int darker = std::max(BoxMean(smeared, x, y, controls.width) - smeared.at(x, y), 0);
        return std::max(BoxMean(levelled, x, y, 3) - gain[darker], 0);
    });
    const Plane soft = Map(stroke, [&](int32_t x, int32_t y) { return BoxMean(stroke, x, y, 3); });
    const Plane value = Map(soft, [&](int32_t x, int32_t y) { return DiagonalBandRank(soft, x, y, 3, 2, 1, 2); });

    ovhost::Image out = in;
    std::vector<Plane> colour;
    for (int c = 0; c < in.planes; ++c) {
        const Plane ch = ChannelOf(in, c);
        colour.push_back(Map(ch, [&](int32_t x, int32_t y) { return BoxMean(ch, x, y, 15); }));
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = out.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            if (in.planes == 1) {
                row[x] = static_cast<uint8_t>(value.at(x, y));
                continue;
            }
            uint8_t px[3];
            for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(colour[static_cast<size_t>(c)].at(x, y));
            RgbToHsvRow(px, 1);
            px[2] = static_cast<uint8_t>(value.at(x, y));
            HsvToRgbRow(px, 1);
            std::copy_n(px, 3, row + x * 3);
        }
    }
    return out;
}

// Pass 0 steps once per smeared row (seven rows late), pass 1 once per output row (h + 9 rows late).
std::vector<int32_t> ExpectedProgress(int32_t height, int32_t boxWidth) {
    std::vector<int32_t> done(7, 0);
    for (int32_t i = 1; i <= height; ++i) done.push_back(i);
    for (int32_t i = 0; i < boxWidth / 2 + 9; ++i) done.push_back(height);
    for (int32_t i = height + 1; i <= 2 * height; ++i) done.push_back(i);
    return done;
}

class Sumie : public ShellTest {};

TEST_F(Sumie, MatchesTheModelInTwoPasses) {
    struct Case {
        int32_t width, height;
        Controls controls;
    };
    const Case cases[] = {
        {33, 29, {10, 2, 16}},  // defaults
        {33, 29, {3, 0, 0}},    // h = 1: the levels branch without delay; no gain; no clipping
        {33, 29, {15, 15, 40}}, // a 15 x 15 darkness box, the largest gain, the levels a step
        {31, 27, {4, 9, 7}},    // an even box
        // The minimum width: the smear band of column 0 reaches column -8, which the mirrored margin
        // fills from column 6 (reflected at the left edge to 8, then at the right edge to 6).
        {8, 8, {15, 6, 16}},
        {8, 12, {14, 13, 25}},
        {21, 8, {11, 4, 33}},
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.width << "," << c.controls.pressure << ","
                                            << c.controls.contrast);
            ovhost::Image image = TestImage(c.width, c.height, planes, 40 + c.controls.width);
            const ovhost::Image model = SumieModel(image, c.controls);
            const EffectRun run = RunEffect(image, c.controls.width, c.controls.pressure, c.controls.contrast);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, model.pixels);
            EXPECT_EQ(run.done, ExpectedProgress(c.height, c.controls.width));
            EXPECT_EQ(run.total, 2 * c.height);
        }
}

TEST_F(Sumie, SelectionInsideALargerImage) {
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(40, 36, planes, 12);
        const Rect16 selection{5, 7, 31, 30};
        ovhost::Image expected = image;
        Paste(expected, SumieModel(Crop(image, selection), {7, 5, 12}), selection);
        ASSERT_TRUE(RunEffect(image, 7, 5, 12, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(Sumie, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Sumi-e", Rect16{100, 150, 180, 270}, SliderRecord(10, 2, 16),
                                      [](const ovhost::Image& crop) { return SumieModel(crop, {10, 2, 16}); });
}

TEST_F(Sumie, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Sumi-e", "coffee.png", SliderRecord(10, 2, 16), {{1, 3}, {2, 15}, {3, 40}});
    ExpectOvhostSetMatchesRun("Sumi-e", "camera.png", SliderRecord(10, 2, 16), {{1, 15}, {2, 0}, {3, 0}});
}

TEST_F(Sumie, PreviewRendersBothPassesOnTheCrop) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(70, 60, planes, 31);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 4, 3, 30, 28, 6, 8, 20, crop);
        EXPECT_EQ(after.pixels, SumieModel(Crop(image, crop), {6, 8, 20}).pixels) << "planes " << planes;
    }
}

TEST_F(Sumie, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H + 7; pass 1: H + 8..2H + 21 (Stroke Width 10: h + 9 = 14 rows late).
    ExpectStopsEndTheRun(10, h, SliderRecord(10, 2, 16), {1, 8, h + 7, h + 8, h + 22, 2 * h + 21});
}

TEST_F(Sumie, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Windows of 15, 3, B, 3, 3 and 15 rows, delay lines of h, h - 1 and h + 2 rows, 5 work rows.
    ExpectAllocationFailuresReported(SliderRecord(10, 2, 16), 70);
    ExpectAllocationFailuresReported(SliderRecord(3, 2, 16), 51);
}

}  // namespace
