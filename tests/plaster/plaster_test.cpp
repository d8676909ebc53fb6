// Plaster through the host's row exchange: the row timing, the threshold levels of Image Balance,
// the shading toward every Light Position over the whole filter area in grey and in the host's
// colours, previews, stops, failed allocations and the host program.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

namespace {

class Plaster : public ShellTest {};

constexpr uint8_t kFore[3] = {200, 30, 60};
constexpr uint8_t kBack[3] = {10, 250, 120};

ovhost::RunResult RunWithColours(ovhost::Image& image, int16_t balance, int16_t light, int16_t smoothness,
                                 std::optional<Rect16> selection = std::nullopt) {
    ovhost::HostSession session(ENTRYPOINT1);
    session.SetRecord(SliderRecord(balance, light, smoothness));
    ovhost::RunOptions options;
    options.showDialog = false;
    options.selection = selection;
    std::copy_n(kFore, 3, options.foreground);
    std::copy_n(kBack, 3, options.background);
    return session.Run(image, options);
}

ovhost::Image FlatImage(int32_t width, int32_t height, int16_t planes, uint8_t value) {
    ovhost::Image image = TestImage(width, height, planes, 1);
    std::fill(image.pixels.begin(), image.pixels.end(), value);
    return image;
}

// The shade of a flat plaster area at its own position (X, Y) in a W' x H' area, light index L.
int Shade(int L, int X, int Y, int areaWidth, int areaHeight) {
    const int a = std::max(256, areaWidth) - 1, b = std::max(256, areaHeight) - 1, c = a + b;
    const int numerators[8] = {b - Y, X + b - Y, X, X + Y, Y, Y + a - X, a - X, a + b - X - Y};
    const int denominators[8] = {b, c, a, c, b, c, a, c};
    return 255 * numerators[L] / denominators[L];
}

// Two coordinate means of 5 x 5 move the positions of the four pixels next to each edge.
constexpr int32_t kEdge = 4;

TEST_F(Plaster, RowTimingIsSmoothingHalfWindowPlusTwelve) {
    struct Case {
        int16_t smoothness;
        int32_t width, height;
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : {Case{2, 19, 23}, Case{15, 8, 8}, Case{1, 30, 9}, Case{8, 12, 40}}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " smoothness " << c.smoothness);
            ovhost::Image image = TestImage(c.width, c.height, planes, 4);
            const EffectRun run = RunEffect(image, 20, 4, c.smoothness);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            const int32_t latency = c.smoothness / 2 + 12;
            EXPECT_EQ(run.calls(), c.height + latency);
            EXPECT_EQ(run.total, c.height);
            EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
        }
}

TEST_F(Plaster, EveryLightPositionShadesTheSelectionTowardItsSide) {
    // Image Balance 0 makes plaster everywhere; a flat area's coordinates are its own positions in
    // the selection, so away from the edges the output is the shade ramp of the list entry's light
    // index: grey images get it as it is, RGB images the host colours blended by it.
    const Rect16 selection{3, 5, 27, 39};
    const int W = selection.right - selection.left, H = selection.bottom - selection.top;
    const int lightIndex[8] = {4, 5, 6, 7, 0, 1, 2, 3};  // for list entries "Bottom" .. "Bot. Right"
    for (int16_t entry = 0; entry < 8; ++entry)
        for (int16_t planes : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "entry " << entry << " planes " << planes);
            ovhost::Image image = FlatImage(45, 30, planes, 77);
            ASSERT_TRUE(RunWithColours(image, 0, entry, 2, selection).Ok());
            for (int y = kEdge; y < H - kEdge; ++y)
                for (int x = kEdge; x < W - kEdge; ++x) {
                    const int shade = Shade(lightIndex[entry], x, y, W, H);
                    const uint8_t* px = image.Row(selection.top + y) + (selection.left + x) * planes;
                    if (planes == 1) {
                        ASSERT_EQ(px[0], shade) << x << "," << y;
                        continue;
                    }
                    const int m = 255 - shade;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(px[c], m == 0 ? kBack[c] : (kBack[c] * (255 - m) + kFore[c] * m) / 255)
                            << x << "," << y << " channel " << c;
                }
            EXPECT_EQ(image.Row(0)[0], 77) << "outside the selection";
        }
}

TEST_F(Plaster, WideAreaSpansItsOwnWidth) {
    // Wider than 256 (and 3 mod 4): the ramp toward "Right" runs over 0..W' - 1 across.
    ovhost::Image image = FlatImage(259, 12, 1, 0);
    ASSERT_TRUE(RunEffect(image, 0, 6, 1).result.Ok());
    for (int x = kEdge; x < 259 - kEdge; ++x) EXPECT_EQ(image.Row(6)[x], 255 * x / 258) << x;
}

TEST_F(Plaster, ImageBalanceThresholdsAtTruncatedMultiplesOfFiveAndAPointOne) {
    // Flat images at the level (plaster: the shade) and one below it (no plaster: 0, or the
    // foreground colour); the levels of 10 and 50 are 50 and 254, not 51 and 255.
    struct Case {
        int16_t balance;
        uint8_t level;
    };
    ovhost::Image shaded = FlatImage(20, 20, 1, 0);
    ASSERT_TRUE(RunEffect(shaded, 0, 4, 1).result.Ok());
    for (const Case& c : {Case{10, 50}, Case{20, 101}, Case{33, 168}, Case{50, 254}}) {
        SCOPED_TRACE(c.balance);
        ovhost::Image at = FlatImage(20, 20, 1, c.level);
        ovhost::Image below = FlatImage(20, 20, 1, static_cast<uint8_t>(c.level - 1));
        ASSERT_TRUE(RunEffect(at, c.balance, 4, 1).result.Ok());
        ASSERT_TRUE(RunEffect(below, c.balance, 4, 1).result.Ok());
        EXPECT_EQ(at.pixels, shaded.pixels);
        EXPECT_EQ(below.pixels, std::vector<uint8_t>(below.pixels.size(), 0));
        ovhost::Image rgb = FlatImage(20, 20, 3, static_cast<uint8_t>(c.level - 1));
        ASSERT_TRUE(RunWithColours(rgb, c.balance, 4, 1).Ok());
        for (size_t i = 0; i < rgb.pixels.size(); ++i) ASSERT_EQ(rgb.pixels[i], kFore[i % 3]) << i;
    }
}

TEST_F(Plaster, PreviewShowsTheRampOfTheWholeArea) {
    // The crop's flat plaster reads its coordinates in the whole filter area (slope tables, scale and
    // fallback positions), so away from its edges it equals the final image at that place.
    for (int32_t dy : {1, 2}) {
        const ovhost::Image image = FlatImage(300, 270, 1, 90);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 7, dy, 40, 30, 0, 5, 2, crop);
        ovhost::Image whole = image;
        ASSERT_TRUE(RunEffect(whole, 0, 5, 2).result.Ok());
        const ovhost::Image expected = Crop(whole, crop);
        for (int32_t y = kEdge; y < after.height - kEdge; ++y)
            for (int32_t x = kEdge; x < after.width - kEdge; ++x)
                ASSERT_EQ(after.Row(y)[x], expected.Row(y)[x]) << x << "," << y << " dy " << dy;
    }
}

TEST_F(Plaster, StopEndsTheRunCleanly) {
    ExpectStopsEndTheRun(12, 12, SliderRecord(20, 4, 2), {1, 13, 14, 25});  // 12 rows + 13 flush calls
}

TEST_F(Plaster, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Smoothness 1: 3 work rows, the coordinate row, windows of 2, 5, 5, 1, 3, 3, 5 and 5 rows, 9 delay
    // rows and the two rows of the gradient window.
    ExpectAllocationFailuresReported(SliderRecord(20, 4, 1), 44);
}

TEST_F(Plaster, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Plaster", "coffee.png", SliderRecord(20, 4, 2), {{1, 35}, {2, 6, "Right"}, {3, 9}});
    ExpectOvhostSetMatchesRun("Plaster", "camera.png", SliderRecord(20, 4, 2), {{2, 1, "Bot. Left"}});
}

}  // namespace
