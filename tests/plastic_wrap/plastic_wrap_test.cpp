// Plastic Wrap through the host's row exchange: the delay that brings the source row to its own
// highlight, the highlight of the whole filter area's centre, previews of crops at odd and even rows,
// stops, failed allocations and the host program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

namespace {

class PlasticWrap : public ShellTest {};

// Highlight of pixel (x, y) of a W x H area without smoothing, where its coordinates are its own.
int Highlight(int x, int y, int W, int H) {
    const int ux = std::abs(x - W / 2), uy = std::abs(y - H / 2), m = std::min(W / 2, H / 2);
    const int h = 255 + (std::min(ux, uy) / 2 - ux - uy) * 255 / m;
    return std::max(h, 0);
}

TEST_F(PlasticWrap, RowTimingFollowsTheChainDelayAndStrengthZeroKeepsTheImage) {
    struct Case {
        int16_t detail, smoothness;
        int32_t width, height, delay;
    };
    const Case cases[] = {
        {9, 7, 21, 19, 13},  // defaults: b 7, S 7
        {15, 1, 21, 19, 1},  // b 1, S 1
        {1, 15, 8, 8, 29},   // the minimum area with half windows of 7 everywhere
        {12, 4, 30, 11, 9},  // even windows: b 4, S 4
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " detail " << c.detail << " smoothness "
                                            << c.smoothness);
            ovhost::Image image = TestImage(c.width, c.height, planes, 11);
            const std::vector<uint8_t> before = image.pixels;
            const EffectRun run = RunEffect(image, 0, c.detail, c.smoothness);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            EXPECT_EQ(image.pixels, before) << "strength 0 writes every source row back in its place";
            EXPECT_EQ(run.calls(), c.height + c.delay);
            EXPECT_EQ(run.total, c.height);
            EXPECT_EQ(run.done[static_cast<size_t>(c.delay - 1)], 0);
            EXPECT_EQ(run.done[static_cast<size_t>(c.delay)], 1);
            EXPECT_EQ(run.done.back(), c.height);
        }
}

TEST_F(PlasticWrap, FlatAreaGetsOneSpotAtTheCentreOfTheSelection) {
    // Full strength (s = 255) over black: out = h x h div 255 with h the highlight of the pixel's own
    // position in the selection, which lies inside a larger image that stays as it was.
    const Rect16 selection{5, 7, 36, 47};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(60, 40, planes, 3);
        for (int32_t y = selection.top; y < selection.bottom; ++y)
            std::fill_n(image.Row(y) + selection.left * planes, (selection.right - selection.left) * planes, 0);
        ovhost::Image expected = image;
        const int W = selection.right - selection.left, H = selection.bottom - selection.top;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int h = Highlight(x, y, W, H);
                for (int c = 0; c < planes; ++c)
                    expected.Row(selection.top + y)[(selection.left + x) * planes + c] = static_cast<uint8_t>(h * h / 255);
            }
        ASSERT_TRUE(RunEffect(image, 20, 15, 1, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
        EXPECT_EQ(image.Row(selection.top + H / 2)[(selection.left + W / 2) * planes], 255);
    }
}

TEST_F(PlasticWrap, PreviewOfACropShowsTheWholeAreaRelief) {
    // With one-pixel windows the gradient reads only the row below and the pixel to the left, so the
    // preview of a crop gives the final image's pixels except on its last row and first column, where
    // it mirrors its own edges; crops starting on odd and even rows alike (the row-parity rule), with
    // coordinates and slope tables of the whole area.
    for (int16_t planes : {1, 3})
        for (int32_t dy : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " dy " << dy);
            const ovhost::Image image = TestImage(300, 270, planes, 21);
            Rect16 crop{};
            const ovhost::Image after = RenderPreviewCrop(image, 3, dy, 24, 16, 20, 15, 1, crop);
            ovhost::Image whole = image;
            ASSERT_TRUE(RunEffect(whole, 20, 15, 1).result.Ok());
            const ovhost::Image expected = Crop(whole, crop);
            for (int32_t y = 0; y + 1 < after.height; ++y)
                for (size_t x = static_cast<size_t>(planes); x < after.RowBytes(); ++x)
                    ASSERT_EQ(after.Row(y)[x], expected.Row(y)[x]) << "byte " << x << " row " << y;
        }
}

TEST_F(PlasticWrap, StopEndsTheRunCleanly) {
    ExpectStopsEndTheRun(12, 12, SliderRecord(15, 9, 7), {1, 7, 13, 14, 25});  // 12 rows + 13 delay calls
}

TEST_F(PlasticWrap, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // b 1, S 1, D 1: 3 work rows, the coordinate row, four one-row windows, one delay row and the two
    // rows of the gradient window.
    ExpectAllocationFailuresReported(SliderRecord(15, 15, 1), 11);
}

TEST_F(PlasticWrap, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Plastic Wrap", "coffee.png", SliderRecord(15, 9, 7), {{1, 4}, {2, 15}, {3, 2}});
    ExpectOvhostSetMatchesRun("Plastic Wrap", "camera.png", SliderRecord(15, 9, 7), {{1, 20}});
}

}  // namespace
