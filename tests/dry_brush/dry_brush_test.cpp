// Dry Brush through the host's row exchange against its whole-image reference: the row timing, a
// selection inside a larger image, the preview crop, stops and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/dry_brush/dry_brush_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Setting {
    int16_t brushSize, brushDetail, texture;
    int32_t E, F;  // the grey and the image window sizes
};

// The whole-image reference over the area `in`, with the controls clamped as the module clamps them.
ovhost::Image Model(const ovhost::Image& in, const Setting& s) {
    return window_ref::DryBrushReference(in, window_ref::Whole(in), std::clamp<int>(s.brushSize, 0, 10),
                                         std::clamp<int>(s.brushDetail, 0, 10), std::clamp<int>(s.texture, 1, 3));
}

class DryBrush : public ShellTest {};

constexpr Setting kSettings[] = {
    {2, 8, 1, 7, 7},       // defaults
    {10, 10, 1, 15, 5},    // image branches 5 rows late
    {0, 0, 1, 5, 15},      // grey branches 5 rows late
    {1, 6, 2, 6, 9},       // different parity: grey delayed 1
    {3, 10, 3, 8, 5},      // different parity: image delayed 2; maximum and minimum ranks
    {4, 4, 2, 9, 11},
    {5, 7, 1, 10, 8},
    {12, -1, 5, 15, 15},   // clamped to 10, 0, 3
};

TEST_F(DryBrush, MatchesTheReferenceWithItsRowTiming) {
    for (int16_t planes : {1, 3})
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.brushSize << ","
                                            << s.brushDetail << "," << s.texture);
            ovhost::Image image = TestImage(37, 23, planes, 100 + s.E * 16 + s.F);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.brushSize, s.brushDetail, s.texture),
                [&](const ovhost::Image& area) { return Model(area, s); });
            // H + max(E/2, F/2) continue calls; the first row is written in call max(E/2, F/2) + 1.
            const int32_t latency = std::max(s.E / 2, s.F / 2);
            ASSERT_EQ(run.calls(), 23 + latency);
            EXPECT_EQ(run.total, 23);
            EXPECT_EQ(run.done[static_cast<size_t>(latency)], 1);
            if (latency > 0) {
                EXPECT_EQ(run.done[static_cast<size_t>(latency - 1)], 0);
            }
            EXPECT_EQ(run.done.back(), 23);
        }
}

TEST_F(DryBrush, FlatImageComesOutUnchanged) {
    for (int16_t planes : {1, 3})
        for (const Setting& s : {kSettings[0], kSettings[2], kSettings[4]}) {
            ovhost::Image image = TestImage(20, 12, planes, 1);
            for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(90 + i % planes * 40);
            const std::vector<uint8_t> before = image.pixels;
            ASSERT_TRUE(RunEffect(image, s.brushSize, s.brushDetail, s.texture).result.Ok());
            EXPECT_EQ(image.pixels, before);
        }
}

TEST_F(DryBrush, MinimumSelectionWithFifteenPixelWindows) {
    // A 10 x 10 selection inside a larger image: the windows mirror inside the selection only, and
    // nothing outside it changes.
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3})
        for (const Setting& s : {kSettings[1], kSettings[2], kSettings[7]}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " E " << s.E << " F " << s.F);
            ovhost::Image image = TestImage(30, 25, planes, 7);
            ExpectRunMatches(image, SliderRecord(s.brushSize, s.brushDetail, s.texture),
                             [&](const ovhost::Image& area) { return Model(area, s); }, {.selection = selection});
        }
}

TEST_F(DryBrush, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Dry Brush", Rect16{150, 200, 214, 290}, SliderRecord(2, 8, 1),
                                      [](const ovhost::Image& crop) { return Model(crop, kSettings[0]); });
}

TEST_F(DryBrush, PreviewFiltersTheCropWithItsOwnMirroredEdges) {
    ExpectPreviewMatches({60, 44, 33, 5, 2, 24, 16}, SliderRecord(3, 10, 3),
                         [](const ovhost::Image& crop) { return Model(crop, kSettings[4]); });
}

TEST_F(DryBrush, StopEndsTheRunCleanly) {
    ExpectStopsEndTheRun(16, 26, SliderRecord(2, 8, 1), {1, 4, 12, 29});  // 26 rows + 3 flush calls
}

TEST_F(DryBrush, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // E 6, F 9 (one delay row on each grey branch): 7 work rows, windows of 6 + 9 + 9 + 6 rows and
    // two delay rows, 39 allocations.
    ExpectAllocationFailuresReported(SliderRecord(1, 6, 2), 39);
}

}  // namespace
