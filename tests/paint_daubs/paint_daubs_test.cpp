// Paint Daubs through the host's row exchange, against a whole-image model built from mirrored
// windows and sorting: per channel the daub rank of the S x S window, then the Brush Type's chain of
// ranks, four-neighbour sharpens and the 2 x 2 mean, each over the whole plane before the next.
#include <gtest/gtest.h>


#include "tests/common/effect_run.h"
#include "tests/common/painter_model.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Setting {
    int16_t size, type, sharpness;
    int32_t r1, r2;  // the daub ranks of S x S, as listed for the Brush Size
};

// The truncated mean of rows y and y + 1, columns x - 1 and x.
Plane BoxPlane(const Plane& p) {
    Plane out = p;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const int sum = p.at(Reflect(x - 1, p.width), y) + p.at(x, y) + p.at(Reflect(x - 1, p.width), Reflect(y + 1, p.height)) +
                            p.at(x, Reflect(y + 1, p.height));
            out.values[static_cast<size_t>(y) * p.width + x] = sum / 4;
        }
    return out;
}

ovhost::Image PaintDaubsModel(const ovhost::Image& in, const Setting& s) {
    ovhost::Image out = in;
    const float sharpness = static_cast<float>(0.25 * s.sharpness);
    for (int c = 0; c < in.planes; ++c) {
        Plane p = RankPlane(ChannelOf(in, c), s.size, s.r1);
        if (s.type == 5) p = RankPlane(p, s.size, s.r2);
        if (s.type != 0) p = SharpenPlane(p, 1.0);
        p = SharpenPlane(p, sharpness);
        switch (s.type) {
            case 1: p = RankPlane(p, 5, 20); break;
            case 2: p = RankPlane(p, 5, 5); break;
            case 3: p = BoxPlane(p); break;
            case 4: p = RankPlane(p, 5, 13); break;
            case 5: p = RankPlane(p, 3, 8); break;
            default: break;
        }
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) out.Row(y)[x * in.planes + c] = static_cast<uint8_t>(p.at(x, y));
    }
    return out;
}

// Continue calls beyond the rows: the daub's half window and the chain's half windows.
int32_t Latency(const Setting& s) {
    constexpr int32_t kChain[6] = {1, 4, 4, 3, 4, 3};
    return s.size / 2 + (s.type == 5 ? s.size / 2 : 0) + kChain[s.type];
}

class PaintDaubs : public ShellTest {};

constexpr Setting kDefaults{8, 0, 7, 51, 13};
constexpr Setting kSettings[] = {
    kDefaults,
    {1, 5, 0, 1, 1},       // one-pixel daubs
    {2, 1, 40, 3, 1},      // even windows, the largest gain
    {3, 2, 0, 7, 2},
    {4, 3, 7, 12, 4},
    {5, 4, 13, 20, 5},
    {6, 5, 7, 28, 8},
    {7, 5, 21, 39, 10},
    {10, 2, 2, 80, 20},
    {15, 3, 3, 180, 45},
    {20, 4, 1, 320, 80},
    {30, 1, 33, 720, 180},
    {50, 5, 40, 2000, 500},  // half window 25 on 26 rows
    {50, 0, 7, 2000, 500},
};

TEST_F(PaintDaubs, MatchesTheModelWithItsRowTiming) {
    for (int16_t planes : {1, 3})
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.size << "," << s.type << ","
                                            << s.sharpness);
            ovhost::Image image = TestImage(29, 26, planes, 300u + static_cast<uint32_t>(s.size * 6 + s.type));
            const ovhost::Image expected = PaintDaubsModel(image, s);
            const EffectRun run = RunEffect(image, s.size, s.type, s.sharpness);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            const int32_t latency = Latency(s);
            EXPECT_EQ(run.calls(), 26 + latency);
            EXPECT_EQ(run.total, 26);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
            EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            EXPECT_EQ(run.done.back(), 26);
        }
}

TEST_F(PaintDaubs, OnePixelDaubWithoutSharpnessLeavesTheImage) {
    // Brush Size 1 ranks a one-pixel window and Sharpness 0 builds an all-zero gain table; the
    // clamped controls (below every range) come to the same.
    for (int16_t planes : {1, 3})
        for (int16_t size : {1, 0}) {
            ovhost::Image image = TestImage(30, 27, planes, 4);
            const std::vector<uint8_t> before = image.pixels;
            ASSERT_TRUE(RunEffect(image, size, static_cast<int16_t>(size - 1), static_cast<int16_t>(size - 1)).result.Ok());
            EXPECT_EQ(image.pixels, before) << "planes " << planes << " size " << size;
        }
}

TEST_F(PaintDaubs, ControlsAboveTheirRangesAreClamped) {
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(27, 26, planes, 9);
        const ovhost::Image expected = PaintDaubsModel(image, kSettings[12]);
        ASSERT_TRUE(RunEffect(image, 51, 6, 41).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(PaintDaubs, SelectionMirrorsInsideItself) {
    // A 26 x 26 selection (the minimum) inside a larger image with the largest daub, and a wider
    // one: the windows mirror at the selection's edges, and nothing outside it changes.
    for (int16_t planes : {1, 3})
        for (const auto& [selection, s] : {std::pair{Rect16{5, 9, 31, 35}, kSettings[12]},
                                           std::pair{Rect16{3, 2, 29, 40}, kSettings[7]}}) {
            ovhost::Image image = TestImage(44, 36, planes, 17);
            ovhost::Image expected = image;
            Paste(expected, PaintDaubsModel(Crop(image, selection), s), selection);
            const EffectRun run = RunEffect(image, s.size, s.type, s.sharpness, 0, selection);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes << " size " << s.size;
        }
}

TEST_F(PaintDaubs, PreviewFiltersTheCropWithItsOwnMirroredEdges) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 33);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 5, 2, 24, 16, 6, 5, 7, crop);
        EXPECT_EQ(after.pixels, PaintDaubsModel(Crop(image, crop), kSettings[6]).pixels) << "planes " << planes;
    }
}

TEST_F(PaintDaubs, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Paint Daubs", Rect16{150, 200, 214, 290}, SliderRecord(8, 0, 7),
                                      [](const ovhost::Image& crop) { return PaintDaubsModel(crop, kDefaults); });
}

TEST_F(PaintDaubs, OvhostSetsEachControlAndListItem) {
    ExpectOvhostSetMatchesRun("Paint Daubs", "coffee.png", SliderRecord(8, 0, 7),
                              {{1, 50}, {1, 1}, {2, 1, "Light Rough"}, {2, 2, "Dark Rough"}, {2, 3, "Wide Sharp"},
                               {2, 4, "Wide Blurry"}, {2, 5, "Sparkle"}, {3, 40}, {3, 0}});
    ExpectOvhostSetMatchesRun("Paint Daubs", "camera.png", SliderRecord(8, 0, 7), {{2, 5, "Sparkle"}, {1, 23}});
}

TEST_F(PaintDaubs, StopEndsTheRunCleanly) {
    ExpectStopsEndTheRun(30, 28, SliderRecord(8, 0, 7), {1, 5, 20, 33});  // 28 rows + 5 flush calls
}

TEST_F(PaintDaubs, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Sparkle at Brush Size 6: the daub window (6 rows), the final 3 x 3 window (3), the second daub
    // window (6), the two sharpen windows (3 each), the box window (2) and the work row.
    ExpectAllocationFailuresReported(SliderRecord(6, 5, 7), 24, 26);
    // Simple has no final rank window: 8 + 8 + 3 + 3 + 2 + 1.
    ExpectAllocationFailuresReported(SliderRecord(8, 0, 7), 25, 26);
}

}  // namespace
