// Chrome through the host's row exchange: the two passes and their timing, RGB as the grey of its
// average in three channels, previews of crops as areas of their own, stops in both passes, failed
// allocations and the host program.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

namespace {

class Chrome : public ShellTest {};

ovhost::Image GreyImage(const Plane& grey) {
    ovhost::Image image;
    image.width = grey.width;
    image.height = grey.height;
    image.planes = 1;
    for (int v : grey.values) image.pixels.push_back(static_cast<uint8_t>(v));
    return image;
}

TEST_F(Chrome, TwoPassesWithTheirTimingAndRgbAsGreyInEveryChannel) {
    struct Case {
        int16_t detail, smoothness;
        int32_t width, height, bw, pw;
    };
    const Case cases[] = {
        {4, 7, 23, 19, 11, 12},   // defaults
        {10, 0, 23, 19, 5, 5},    // smallest windows
        {0, 10, 10, 10, 15, 15},  // largest windows on the minimum area
        {12, -3, 14, 31, 5, 5},   // clamped to 10 and 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << " smoothness " << c.smoothness);
        ovhost::Image rgb = TestImage(c.width, c.height, 3, 8);
        ovhost::Image grey = GreyImage(GreyOf(rgb));
        const EffectRun rgbRun = RunEffect(rgb, c.detail, c.smoothness, 5);
        const EffectRun greyRun = RunEffect(grey, c.detail, c.smoothness, 5);
        ASSERT_TRUE(rgbRun.result.Ok());
        ASSERT_TRUE(greyRun.result.Ok());
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(ChannelOf(rgb, ch).values, ChannelOf(grey, 0).values) << ch;

        // Pass 0: H + 2 (bw div 2) calls, one progress step per stored row; pass 1: H + 1 + 2 (pw div 2)
        // calls, one step per output row.
        const int32_t H = c.height, store = H + 2 * (c.bw / 2), render = H + 1 + 2 * (c.pw / 2);
        for (const EffectRun* run : {&rgbRun, &greyRun}) {
            EXPECT_EQ(run->calls(), store + render);
            EXPECT_EQ(run->total, 2 * H);
            EXPECT_EQ(run->done[static_cast<size_t>(2 * (c.bw / 2))], 1);
            EXPECT_EQ(run->done[static_cast<size_t>(store - 1)], H);
            EXPECT_EQ(run->done[static_cast<size_t>(store + render - 2)], 2 * H - 1);
            EXPECT_EQ(run->done.back(), 2 * H);
        }
    }
}

TEST_F(Chrome, FlatImageStaysFlat) {
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(17, 13, planes, 1);
        std::fill(image.pixels.begin(), image.pixels.end(), 140);
        ASSERT_TRUE(RunEffect(image, 4, 7, 5).result.Ok());
        EXPECT_EQ(image.pixels, std::vector<uint8_t>(image.pixels.size(), 140));
    }
}

TEST_F(Chrome, PreviewFiltersTheCropAsAnAreaOfItsOwn) {
    // The slope tables are built for the crop's size and the coordinates measured from its corner,
    // so the preview gives what a run over the crop alone gives.
    for (int16_t planes : {1, 3})
        for (int32_t dy : {1, 2}) {
            const ovhost::Image image = TestImage(60, 44, planes, 33);
            Rect16 crop{};
            const ovhost::Image after = RenderPreviewCrop(image, 5, dy, 27, 19, 6, 3, 5, crop);
            ovhost::Image alone = Crop(image, crop);
            ASSERT_TRUE(RunEffect(alone, 6, 3, 5).result.Ok());
            EXPECT_EQ(after.pixels, alone.pixels) << "planes " << planes << " dy " << dy;
        }
}

TEST_F(Chrome, StopEndsTheRunCleanly) {
    // 12 rows, bw 11, pw 12: pass 0 takes calls 1-22, pass 1 calls 23-47.
    ExpectStopsEndTheRun(12, 12, SliderRecord(4, 7, 5), {1, 11, 22, 23, 40, 47});
}

TEST_F(Chrome, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // bw 5, pw 5: the image block, 2 work rows, 2 coordinate rows, four windows of 5 rows and the two
    // rows of the gradient window.
    ExpectAllocationFailuresReported(SliderRecord(10, 0, 5), 27);
}

TEST_F(Chrome, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Chrome", "coffee.png", SliderRecord(4, 7, 5), {{1, 0}, {2, 10}});
    ExpectOvhostSetMatchesRun("Chrome", "camera.png", SliderRecord(4, 7, 5), {{1, 10}, {2, 0}});
}

}  // namespace
