// Fresco through the host's row exchange (passes 1 and 2 read ahead in the output strip) against its
// whole-image reference: the row timing of every pass, a selection, the photographs, the preview
// crop, stops in every pass and allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/fresco/fresco_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct Setting {
    int16_t brushSize, brushDetail, texture;
    int32_t E, F;  // the painter's grey and image window sizes
};

// The whole-image reference over the area `in`.
ovhost::Image FrescoModel(const ovhost::Image& in, const Setting& s) {
    return window_ref::FrescoReference(in, window_ref::Whole(in), s.brushSize, s.brushDetail, s.texture);
}

constexpr Setting kSettings[] = {
    {2, 8, 1, 7, 7},     // defaults: read-ahead of 3 rows in pass 2
    {10, 0, 1, 15, 15},  // 7 rows ahead
    {10, 10, 3, 15, 5},  // image branches 5 rows late; maximum and minimum
    {1, 6, 2, 6, 9},     // mixed parity: grey branches 1 row late
    {3, 10, 2, 8, 5},    // mixed parity: image branches 2 rows late
    {-4, 12, 0, 5, 5},   // clamped to 0, 10, 1
};

int32_t PainterLatency(const Setting& s) { return std::max(s.E / 2, s.F / 2); }

class Fresco : public ShellTest {};

TEST_F(Fresco, MatchesTheReferenceWithItsRowTiming) {
    constexpr int32_t kHeight = 23;
    for (int16_t planes : {1, 3})
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.brushSize << ","
                                            << s.brushDetail << "," << s.texture);
            ovhost::Image image = TestImage(37, kHeight, planes, 500 + s.E * 16 + s.F);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.brushSize, s.brushDetail, s.texture),
                [&](const ovhost::Image& area) { return FrescoModel(area, s); });
            // Pass 0 and pass 1 take H + 2 calls each, pass 2 H + the painter's latency, pass 3 H.
            const int32_t passes = planes == 3 ? 4 : 3;
            const int32_t pass0 = kHeight + 2, pass1 = kHeight + 2, pass2 = kHeight + PainterLatency(s);
            ASSERT_EQ(run.calls(), pass0 + pass1 + pass2 + (planes == 3 ? kHeight : 0));
            EXPECT_EQ(run.total, passes * kHeight);
            ASSERT_GE(run.calls(), pass0 + pass1 + pass2);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 - 1)], kHeight);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 + pass1 - 1)], 2 * kHeight);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 + pass1 + pass2 - 1)], 3 * kHeight);
            EXPECT_EQ(run.done.back(), passes * kHeight);
        }
}

TEST_F(Fresco, FlatImagesComeOutBlackExceptWhite) {
    for (int16_t planes : {1, 3})
        for (int value : {0, 77, 254, 255}) {
            ovhost::Image image = TestImage(14, 12, planes, 1);
            std::fill(image.pixels.begin(), image.pixels.end(), static_cast<uint8_t>(value));
            ASSERT_TRUE(RunEffect(image, 2, 8, 1).result.Ok());
            const std::vector<uint8_t> expected(image.pixels.size(), value == 255 ? 255 : 0);
            EXPECT_EQ(image.pixels, expected) << "planes " << planes << " value " << value;
        }
}

TEST_F(Fresco, MinimumSelectionWithFifteenPixelWindows) {
    // The read-ahead stops at the selection's bottom while the windows flush mirrored rows; the
    // rows below the selection are never touched.
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3})
        for (const Setting& s : {kSettings[1], kSettings[2]}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " E " << s.E);
            ovhost::Image image = TestImage(30, 25, planes, 7);
            ExpectRunMatches(image, SliderRecord(s.brushSize, s.brushDetail, s.texture),
                             [&](const ovhost::Image& area) { return FrescoModel(area, s); }, {.selection = selection});
        }
}

TEST_F(Fresco, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Fresco", Rect16{150, 200, 214, 290}, SliderRecord(2, 8, 1),
                                      [](const ovhost::Image& crop) { return FrescoModel(crop, kSettings[0]); });
}

TEST_F(Fresco, PreviewReadsAheadInItsOwnOutputArea) {
    for (const Setting& s : {kSettings[0], kSettings[1]})
        ExpectPreviewMatches({60, 44, 33, 5, 2, 24, 16}, SliderRecord(s.brushSize, s.brushDetail, s.texture),
                             [&](const ovhost::Image& crop) { return FrescoModel(crop, s); });
}

TEST_F(Fresco, StopInEveryPassEndsTheRunCleanly) {
    // 20 rows at the defaults: pass 0 calls 1-22, pass 1 23-44, pass 2 45-67, pass 3 (RGB) 68-87.
    ExpectStopsEndTheRun(16, 20, SliderRecord(2, 8, 1), {1, 22, 23, 40, 45, 67});
    ExpectStopsEndTheRun(16, 20, SliderRecord(2, 8, 1), {68, 87}, {3});
}

TEST_F(Fresco, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // E 6, F 9 (one delay row on each grey branch): 7 work rows, windows of 6 + 9 + 9 + 2 + 6 + 5
    // rows, two delay rows and the sharpen window's 3 rows.
    ExpectAllocationFailuresReported(SliderRecord(1, 6, 2), 49);
}

}  // namespace
