// Paint Daubs through the host's row exchange against its whole-area reference: the row timing of
// every Brush Type, selections, the preview crop, the photographs, stops and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/paint_daubs/paint_daubs_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Setting {
    int16_t size, type, sharpness;
};

// The whole-area reference over `in`.
ovhost::Image PaintDaubsModel(const ovhost::Image& in, const Setting& s) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::PaintDaubs(p, ref::ClampPaintDaubs(s.size, s.type, s.sharpness));
    });
}

// Continue calls beyond the rows: the daub's half window and the chain's half windows.
int32_t Latency(const Setting& s) {
    constexpr int32_t kChain[6] = {1, 4, 4, 3, 4, 3};
    return s.size / 2 + (s.type == 5 ? s.size / 2 : 0) + kChain[s.type];
}

class PaintDaubs : public ShellTest {};

constexpr Setting kDefaults{8, 0, 7};
constexpr Setting kSettings[] = {
    kDefaults,
    {1, 5, 0},       // one-pixel daubs
    {2, 1, 40},      // even windows, the largest gain
    {3, 2, 0},
    {4, 3, 7},
    {5, 4, 13},
    {6, 5, 7},
    {7, 5, 21},
    {10, 2, 2},
    {15, 3, 3},
    {20, 4, 1},
    {30, 1, 33},
    {50, 5, 40},  // half window 25 on 26 rows
    {50, 0, 7},
};

TEST_F(PaintDaubs, MatchesTheReferenceWithItsRowTiming) {
    for (int16_t planes : {1, 3})
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.size << "," << s.type << ","
                                            << s.sharpness);
            ovhost::Image image = TestImage(29, 26, planes, 300u + static_cast<uint32_t>(s.size * 6 + s.type));
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.size, s.type, s.sharpness),
                [&](const ovhost::Image& area) { return PaintDaubsModel(area, s); });
            const int32_t latency = Latency(s);
            ASSERT_EQ(run.calls(), 26 + latency);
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
            SCOPED_TRACE(testing::Message() << "planes " << planes << " size " << s.size);
            ovhost::Image image = TestImage(44, 36, planes, 17);
            ExpectRunMatches(image, SliderRecord(s.size, s.type, s.sharpness),
                             [s = s](const ovhost::Image& area) { return PaintDaubsModel(area, s); },
                             {.selection = selection});
        }
}

TEST_F(PaintDaubs, PreviewFiltersTheCropWithItsOwnMirroredEdges) {
    ExpectPreviewMatches({60, 44, 33, 5, 2, 24, 16}, SliderRecord(6, 5, 7),
                         [](const ovhost::Image& crop) { return PaintDaubsModel(crop, kSettings[6]); });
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
