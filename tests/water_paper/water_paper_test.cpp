// Water Paper through the host's row exchange, against a whole-image model that draws the module's
// generator itself: a vertical and a horizontal stripe texture, each blended over noise and then over
// the grey, smeared by an a-long rank c and a three-wide rank d along its direction, averaged and put
// through the brightness/contrast table; RGB takes it as the value of the colours blurred twice by a
// b x b mean.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

struct Controls {
    int16_t length, brightness, contrast;
};

// The k x n window of (x, y) with mirrored edges: rows y + k/2 - k + 1 .. y + k/2, columns
// x - n/2 .. x - n/2 + n - 1.
std::vector<int> Window(const Plane& p, int32_t x, int32_t y, int32_t k, int32_t n) {
    std::vector<int> values;
    for (int32_t r = y + k / 2 - k + 1; r <= y + k / 2; ++r)
        for (int32_t c = x - n / 2; c < x - n / 2 + n; ++c) values.push_back(p.at(Reflect(c, p.width), Reflect(r, p.height)));
    return values;
}

Plane RankPlane(const Plane& p, int32_t k, int32_t n, int32_t rank) {
    Plane out{p.width, p.height, {}};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) out.values.push_back(RankOf(Window(p, x, y, k, n), rank));
    return out;
}

// Texture value t over u with weight t: (u (255 - t) + t t) / 255.
int Over(int t, int u) { return (u * (255 - t) + t * t) / 255; }

// `rand` holds the generator's values, W x P per row in row order.
ovhost::Image WaterPaperModel(const ovhost::Image& in, const Controls& c, const std::vector<int>& rand) {
    const int32_t W = in.width, H = in.height, a = c.length, b = a / 2;
    const int32_t rankC = std::max(a / 5, 1), rankD = std::max(6 * a / 9, 1);
    Plane grey = ChannelOf(in, 0);
    for (int ch = 1; ch < in.planes; ++ch) {
        const Plane other = ChannelOf(in, ch);
        for (size_t i = 0; i < grey.values.size(); ++i) grey.values[i] = std::max(grey.values[i], other.values[i]);
    }
    Plane vertical{W, H, {}}, horizontal{W, H, {}};
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool edgeRow = y >= H - 2, edgeColumn = x < 2 || x >= W - 2;
            const int tv = y < 2 || edgeRow || x % 4 < 2 || x >= W - 2 ? 0 : 255;
            const int th = y % 4 < 2 || edgeRow || edgeColumn ? 0 : 255;
            const int n = rand[static_cast<size_t>(y) * W * in.planes + x] / 128;
            vertical.values.push_back(Over(Over(tv, n), grey.at(x, y)));
            horizontal.values.push_back(Over(Over(th, n), grey.at(x, y)));
        }
    const Plane v = RankPlane(RankPlane(vertical, a, 1, rankC), a, 3, rankD);
    const Plane h = RankPlane(RankPlane(horizontal, 1, a, rankC), 3, a, rankD);
    uint8_t lut[256];
    BuildContrastLut(c.brightness, c.contrast, 0, 100, 0, 100, lut);
    ovhost::Image out = in;
    for (int ch = 0; ch < in.planes; ++ch) {
        Plane colour = ChannelOf(in, ch);
        for (int pass = 0; pass < 2 && in.planes == 3; ++pass) {
            Plane next{W, H, {}};
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    int sum = 0;
                    for (int e : Window(colour, x, y, b, b)) sum += e;
                    next.values.push_back(sum / (b * b));
                }
            colour = next;
        }
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) out.Row(y)[x * in.planes + ch] = static_cast<uint8_t>(colour.at(x, y));
    }
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = out.Row(y);
        if (in.planes == 3) RgbToHsvRow(row, W);
        for (int32_t x = 0; x < W; ++x)
            row[x * in.planes + (in.planes == 3 ? 2 : 0)] = static_cast<uint8_t>((h.at(x, y) + v.at(x, y)) / 2);
        if (in.planes == 3) HsvToRgbRow(row, W);
        ApplyContrastLutRow(row, W, lut, in.planes);
    }
    return out;
}

// Runs and models `image` (or its selection) from the same generator state.
void ExpectModel(ovhost::Image& image, const Controls& c, uint32_t seed, std::optional<Rect16> selection = std::nullopt,
                 EffectRun* runOut = nullptr) {
    const Rect16 area = selection.value_or(Rect16{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)});
    const ovhost::Image crop = Crop(image, area);
    ModuleSrand(seed);
    ovhost::Image expected = image;
    Paste(expected, WaterPaperModel(crop, c, DrawRand(crop.pixels.size())), area);
    ModuleSrand(seed);
    const EffectRun run = RunEffect(image, c.length, c.brightness, c.contrast, 0, selection);
    ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
    EXPECT_EQ(image.pixels, expected.pixels);
    if (runOut != nullptr) *runOut = run;
}

class WaterPaper : public ShellTest {};

TEST_F(WaterPaper, MatchesTheModelWithItsRowTiming) {
    // Fibre lengths odd and even, at both ends, with the scales' extremes.
    constexpr Controls kControls[] = {{15, 60, 80}, {3, 0, 0}, {50, 100, 100}, {4, 50, 50},
                                      {8, 100, 0},  {31, 0, 100}, {2, 120, -5}};  // the last clamps to 3, 100, 0
    constexpr int32_t kWidth = 33, kHeight = 27;
    for (int16_t planes : {1, 3})
        for (const Controls& c : kControls) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << c.length << "," << c.brightness
                                            << "," << c.contrast);
            const Controls clamped{std::clamp<int16_t>(c.length, 3, 50), std::clamp<int16_t>(c.brightness, 0, 100),
                                   std::clamp<int16_t>(c.contrast, 0, 100)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 20 + c.length);
            const int32_t latency = 2 * (clamped.length / 2);
            ModuleSrand(static_cast<uint32_t>(c.brightness + 1));
            ovhost::Image expected = WaterPaperModel(image, clamped, DrawRand(image.pixels.size()));
            ModuleSrand(static_cast<uint32_t>(c.brightness + 1));
            const EffectRun run = RunEffect(image, c.length, c.brightness, c.contrast);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            EXPECT_EQ(run.calls(), kHeight + latency);
            EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
            EXPECT_EQ(run.done.back(), kHeight);
        }
}

TEST_F(WaterPaper, MinimumAreaAndSelectionInALargerImage) {
    // 26 x 26 with 50-row windows: every half window (25) still fits.
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image small = TestImage(26, 26, planes, 3);
        ExpectModel(small, {50, 60, 80}, 5);
        ovhost::Image large = TestImage(70, 56, planes, 8);
        ExpectModel(large, {15, 60, 80}, 6, Rect16{9, 13, 47, 60});
        ExpectModel(large, {50, 30, 90}, 7, Rect16{20, 30, 46, 56});
    }
}

TEST_F(WaterPaper, OutputDoesNotDependOnWhatFreshMemoryHeld) {
    ExpectSameOutputWhateverFreshMemoryHeld(29, 26, SliderRecord(12, 60, 80));
}

TEST_F(WaterPaper, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ModuleSrand(1);
        const ovhost::Image expected = WaterPaperModel(source, {15, 60, 80}, DrawRand(source.pixels.size()));
        EXPECT_EQ(ApplyWithOvhost("Water Paper", sample).pixels, expected.pixels);
    }
    for (const char* sample : {"camera.png", "coffee.png"})
        ExpectOvhostSetMatchesRun("Water Paper", sample, SliderRecord(15, 60, 80), {{1, 50}, {2, 0}, {3, 100}}, true);
}

TEST_F(WaterPaper, StopEndsTheRunCleanly) {
    // 26 rows and 2b = 14 flush calls at Fiber Length 15.
    ExpectStopsEndTheRun(30, 26, SliderRecord(15, 60, 80), {1, 14, 15, 40});
}

TEST_F(WaterPaper, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Fiber Length 3 (b = 1): rings of 3, 3, 1, 3, 1 and 1 rows, delay lines of 1 and 2, seven work rows.
    ExpectAllocationFailuresReported(SliderRecord(3, 60, 80), 22, 26);
}

}  // namespace
