// Charcoal through the host's row exchange, against a whole-image model with mirrored windows: the
// detail of a (2T + 1)-square box mean above the grey, gained by 65 and spread by rank 20 of a 9 x 3
// "/" window into a mask; the grey laid over 128 by that mask, a 3 x 3 mean, the average of rank 16
// of the 15 x 2 "/" and "\" bands, the four-neighbour sharpen with gain 2, the ramp from lo to hi and
// a 2 x 2 mean; RGB painted in the host's two colours.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Colours = HostColours;

struct Controls {
    int16_t thickness, detail, balance;
};

// lo = 50 + floor(0.73 B) and hi = lo + the Detail's width, at most 128.
int RampLow(int balance) { return 50 + (73 * balance) / 100; }
int RampHigh(const Controls& c) {
    constexpr int kWidth[6] = {5, 15, 25, 35, 50, 65};
    return std::min(128, RampLow(c.balance) + kWidth[c.detail]);
}

template <typename F>
Plane Map(const Plane& p, F f) {
    Plane out{p.width, p.height, {}};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) out.values.push_back(f(x, y));
    return out;
}

// The grey result before the colours.
Plane CharcoalGrey(const ovhost::Image& in, const Controls& c) {
    const Plane grey = GreyOf(in);
    const int32_t side = 2 * c.thickness + 1;
    const Plane gained = Map(grey, [&](int32_t x, int32_t y) {
        const int detail = std::max(0, MirroredMean(grey, x, y, side) - grey.at(x, y));
        return std::min(255, detail * 65);
    });
    const Plane mask = Map(gained, [&](int32_t x, int32_t y) { return DiagonalBandRank(gained, x, y, 9, 3, 0, 20); });
    const Plane composite = Map(grey, [&](int32_t x, int32_t y) {
        const int m = mask.at(x, y);
        return m == 0 ? 128 : (128 * (255 - m) + grey.at(x, y) * m) / 255;
    });
    const Plane boxed = Map(composite, [&](int32_t x, int32_t y) { return MirroredMean(composite, x, y, 3); });
    const Plane strokes = Map(boxed, [&](int32_t x, int32_t y) {
        return (DiagonalBandRank(boxed, x, y, 15, 2, 0, 16) + DiagonalBandRank(boxed, x, y, 15, 2, 1, 16)) / 2;
    });
    const int lo = RampLow(c.balance), hi = RampHigh(c);
    const Plane ramped = Map(strokes, [&](int32_t x, int32_t y) {
        auto at = [&](int32_t dx, int32_t dy) {
            return strokes.at(Reflect(x + dx, strokes.width), Reflect(y + dy, strokes.height));
        };
        const int sharp = std::clamp(9 * at(0, 0) - 2 * (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)), 0, 255);
        return std::clamp((255 * sharp - 255 * lo) / (hi - lo), 0, 255);
    });
    return Map(ramped, [&](int32_t x, int32_t y) { return MirroredMean(ramped, x, y, 2); });
}

ovhost::Image CharcoalModel(const ovhost::Image& in, const Controls& c, const Colours& colours = {}) {
    const Plane result = CharcoalGrey(in, c);
    ovhost::Image out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const int v = result.at(x, y);
            uint8_t* px = out.Row(y) + x * in.planes;
            if (in.planes == 1) {
                px[0] = static_cast<uint8_t>(v);
                continue;
            }
            const int m = 255 - v;
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = static_cast<uint8_t>(m == 0 ? colours.back[ch]
                                                     : (colours.back[ch] * (255 - m) + colours.fore[ch] * m) / 255);
        }
    return out;
}

class Charcoal : public ShellTest {};

TEST_F(Charcoal, MatchesTheModelWithItsRowTiming) {
    // Every thickness, both ends of Detail and Balance (the five-step ramps of lo 50 and lo 123,
    // Detail 5 at Balance 50 lowered to 128); the last setting clamps to 7, 5, 100.
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Controls settings[] = {{1, 5, 50}, {2, 0, 0},  {3, 5, 100}, {4, 3, 27}, {5, 1, 61},
                                 {6, 4, 88}, {7, 2, 13}, {7, 0, 100}, {1, 5, 0},  {9, 8, 130}};
    constexpr int32_t kWidth = 33, kHeight = 26;
    for (int16_t planes : {1, 3})
        for (const Controls& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << s.thickness << "," << s.detail << ","
                                            << s.balance);
            const Controls c{std::clamp<int16_t>(s.thickness, 1, 7), std::clamp<int16_t>(s.detail, 0, 5),
                             std::clamp<int16_t>(s.balance, 0, 100)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 5 + s.balance);
            const ovhost::Image expected = CharcoalModel(image, c, tinted);
            const EffectRun run = RunEffect(image, s.thickness, s.detail, s.balance, 0, std::nullopt, tinted);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            // The output runs T + 14 rows behind the input; the last calls flush the pipeline.
            std::vector<int32_t> progress(static_cast<size_t>(c.thickness + 14), 0);
            for (int32_t i = 1; i <= kHeight; ++i) progress.push_back(i);
            EXPECT_EQ(run.done, progress);
            EXPECT_EQ(run.total, kHeight);
        }
}

TEST_F(Charcoal, UniformImageTakesTheBackgroundColour) {
    // No detail: the mask is 0, the composite stays 128, which is at or above hi: 255 everywhere.
    const Colours tinted{{200, 10, 30}, {10, 40, 90}};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(14, 11, planes, 1);
        std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{77});
        ASSERT_TRUE(RunEffect(image, 3, 5, 100, 0, std::nullopt, tinted).result.Ok());
        for (size_t i = 0; i < image.pixels.size(); ++i)
            ASSERT_EQ(image.pixels[i], planes == 1 ? 255 : tinted.back[i % 3]) << "planes " << planes << " byte " << i;
    }
}

TEST_F(Charcoal, MinimumSelectionWithTheThickestStrokes) {
    // A 10 x 10 selection with T = 7: a 15 x 15 detail box and 15-row stroke windows, all mirrored
    // at both edges; the rest of the image stays.
    const Rect16 selection{3, 5, 13, 15};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(22, 17, planes, 6);
        ovhost::Image expected = image;
        Paste(expected, CharcoalModel(Crop(image, selection), {7, 2, 40}), selection);
        ASSERT_TRUE(RunEffect(image, 7, 2, 40, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(Charcoal, PreviewRendersTheCrop) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 31);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 4, 3, 26, 18, 2, 3, 35, crop);
        EXPECT_EQ(after.pixels, CharcoalModel(Crop(image, crop), {2, 3, 35}).pixels) << "planes " << planes;
    }
}

TEST_F(Charcoal, OvhostFiltersThePhotographsWithEveryControl) {
    ExpectOvhostFiltersThePhotographs("Charcoal", Rect16{100, 150, 180, 270}, SliderRecord(1, 5, 50),
                                      [](const ovhost::Image& crop) { return CharcoalModel(crop, {1, 5, 50}); });
    const auto charcoal = [](Controls c, Colours colours = {}) {
        return [=](const ovhost::Image& source) { return CharcoalModel(source, c, colours); };
    };
    ExpectOvhostMatchesModels(
        "Charcoal", {{"--set 'Charcoal Thickness=7' --set Detail=0 --set 'Light/Dark Balance=100'", charcoal({7, 0, 100})},
                     {"--set 1=4 --set 2=2 --set 3=0 --fore 200,10,30 --back 10,40,90",
                      charcoal({4, 2, 0}, {{200, 10, 30}, {10, 40, 90}})}});
}

TEST_F(Charcoal, StopEndsTheRunCleanly) {
    // 12 rows at T = 1: 15 calls without output, then 12 with one row each.
    ExpectStopsEndTheRun(13, 12, SliderRecord(1, 5, 50), {1, 15, 16, 27});
}

TEST_F(Charcoal, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Rings of 9, 15, 15, 2T + 1, 3 and 2 rows, delays of T and T + 4 rows, the sharpen ring and
    // five work rows.
    for (int16_t t : {1, 7})
        ExpectAllocationFailuresReported(SliderRecord(t, 5, 50), 9 + 15 + 15 + (2 * t + 1) + 3 + 2 + t + (t + 4) + 3 + 5);
}

}  // namespace
