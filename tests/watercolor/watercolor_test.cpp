// Watercolor through the host's row exchange against its whole-image reference: the row timing, a
// selection inside a larger image, the photographs, the preview crop, stops and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "tests/watercolor/watercolor_reference.h"

namespace {

struct Setting {
    int16_t brushDetail, shadowIntensity, texture;
    int32_t k;  // the painter's rank window
};

// The whole-image reference over the area `in`.
ovhost::Image WatercolorModel(const ovhost::Image& in, const Setting& s) {
    return window_ref::WatercolorReference(in, window_ref::Whole(in), s.brushDetail, s.shadowIntensity, s.texture);
}

constexpr Setting kSettings[] = {
    {9, 1, 1, 7},    // defaults: no painter delay
    {14, 0, 1, 2},   // 2 x 2 rank windows, image branches 2 rows late
    {1, 10, 2, 15},  // grey branches 4 rows late, the darkest 80 % clipped
    {11, 3, 3, 5},   // image branches 1 row late, maximum and minimum
    {6, 7, 2, 10},
    {20, -3, 9, 2},  // clamped to 14, 0, 3
};

int32_t Latency(const Setting& s) { return std::max(3, s.k / 2); }

class Watercolor : public ShellTest {};

TEST_F(Watercolor, MatchesTheReferenceWithItsRowTiming) {
    constexpr int32_t kHeight = 23;
    for (int16_t planes : {1, 3})
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.brushDetail << ","
                                            << s.shadowIntensity << "," << s.texture);
            ovhost::Image image = TestImage(37, kHeight, planes, 300 + s.k);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.brushDetail, s.shadowIntensity, s.texture),
                [&](const ovhost::Image& area) { return WatercolorModel(area, s); });
            // Pass 0: H + latency + 2 calls, the first row written in call latency + 3; pass 1: H.
            const int32_t pass0 = kHeight + Latency(s) + 2;
            ASSERT_EQ(run.calls(), pass0 + kHeight);
            EXPECT_EQ(run.total, 2 * kHeight);
            EXPECT_EQ(run.done[static_cast<size_t>(Latency(s) + 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(Latency(s) + 2)], 1);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 - 1)], kHeight);
            EXPECT_EQ(run.done.back(), 2 * kHeight);
        }
}

TEST_F(Watercolor, FlatImagesComeOutBlackExceptWhite) {
    for (int16_t planes : {1, 3})
        for (int value : {0, 90, 254, 255}) {
            ovhost::Image image = TestImage(14, 12, planes, 1);
            std::fill(image.pixels.begin(), image.pixels.end(), static_cast<uint8_t>(value));
            ASSERT_TRUE(RunEffect(image, 9, 1, 1).result.Ok());
            const std::vector<uint8_t> expected(image.pixels.size(), value == 255 ? 255 : 0);
            EXPECT_EQ(image.pixels, expected) << "planes " << planes << " value " << value;
        }
}

TEST_F(Watercolor, MinimumSelectionWithTheLargestRankWindow) {
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3})
        for (const Setting& s : {kSettings[2], kSettings[1]}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " k " << s.k);
            ovhost::Image image = TestImage(30, 25, planes, 7);
            ExpectRunMatches(image, SliderRecord(s.brushDetail, s.shadowIntensity, s.texture),
                             [&](const ovhost::Image& area) { return WatercolorModel(area, s); },
                             {.selection = selection});
        }
}

TEST_F(Watercolor, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Watercolor", Rect16{150, 200, 214, 290}, SliderRecord(9, 1, 1),
                                      [](const ovhost::Image& crop) { return WatercolorModel(crop, kSettings[0]); });
}

TEST_F(Watercolor, PreviewFiltersTheCropWithItsOwnMirroredEdges) {
    ExpectPreviewMatches({60, 44, 33, 5, 2, 24, 16}, SliderRecord(11, 3, 3),
                         [](const ovhost::Image& crop) { return WatercolorModel(crop, kSettings[3]); });
}

TEST_F(Watercolor, StopInEitherPassEndsTheRunCleanly) {
    // 20 rows at the defaults: pass 0 takes calls 1..25, pass 1 calls 26..45.
    ExpectStopsEndTheRun(16, 20, SliderRecord(9, 1, 1), {1, 6, 25, 26, 45});
}

TEST_F(Watercolor, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Brush Detail 7 (k 9, one delay row on each grey branch): 7 work rows, windows of 7 + 9 + 9 +
    // 3 + 7 + 3 rows, the first delay row, two painter delay rows and the second delay row.
    ExpectAllocationFailuresReported(SliderRecord(7, 1, 1), 49);
}

}  // namespace
