// Ripple through the host's row exchange: the three passes and their timing, Ripple Magnitude 0 as
// the identity but for the mirrored last two rows and columns, the module's generator and how much
// of it a run takes, independence of where the selection lies, stops, failed allocations and the
// host program.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

namespace {

class Ripple : public ShellTest {};

// Magnitude 0 keeps every pixel's own position; the two truncating 3 x 3 means of the mirrored
// positions fetch the last two columns and rows from one column left and one row up.
ovhost::Image StillWater(const ovhost::Image& in) {
    ovhost::Image out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const int32_t sx = x < in.width - 2 ? x : x - 1, sy = y < in.height - 2 ? y : y - 1;
            std::copy_n(in.Row(sy) + sx * in.planes, in.planes, out.Row(y) + x * in.planes);
        }
    return out;
}

TEST_F(Ripple, ThreePassesWithTheirTimingAndStillWaterAtMagnitudeZero) {
    struct Case {
        int16_t size;
        int32_t width, height;
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : {Case{9, 23, 19}, Case{15, 10, 10}, Case{1, 14, 12}, Case{4, 11, 27}}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " size " << c.size);
            ovhost::Image image = TestImage(c.width, c.height, planes, 6);
            const ovhost::Image expected = StillWater(image);
            const EffectRun run = RunEffect(image, c.size, 0, 50);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            EXPECT_EQ(image.pixels, expected.pixels);
            // Pass 0: H calls; pass 1: H + s div 2; pass 2: H + s div 2 + 5, one progress step per row.
            const int32_t H = c.height, half = c.size / 2;
            EXPECT_EQ(run.calls(), 3 * H + 2 * half + 5);
            EXPECT_EQ(run.total, 3 * H);
            EXPECT_EQ(run.done[static_cast<size_t>(H - 1)], H);
            EXPECT_EQ(run.done[static_cast<size_t>(2 * H + half - 1)], 2 * H);
            EXPECT_EQ(run.done[static_cast<size_t>(2 * H + 2 * half + 4)], 2 * H);
            EXPECT_EQ(run.done[static_cast<size_t>(2 * H + 2 * half + 5)], 2 * H + 1);
            EXPECT_EQ(run.done.back(), 3 * H);
        }
}

TEST_F(Ripple, NoiseComesFromTheModulesGeneratorOneByteARowCall) {
    // Passes 1 and 2 draw W values in each of their H + s div 2 and H + s div 2 + 5 calls.
    const int32_t W = 21, H = 17;
    for (int16_t size : {1, 9}) {
        ovhost::Image first = TestImage(W, H, 3, 2);
        ovhost::Image second = first;
        ModuleSrand(1234);
        ASSERT_TRUE(RunEffect(first, size, 20, 50).result.Ok());
        const int32_t next = ModuleRand();
        ModuleSrand(1234);
        for (int32_t i = 0; i < W * (2 * H + 2 * (size / 2) + 5); ++i) ModuleRand();
        EXPECT_EQ(ModuleRand(), next) << "size " << size;
        ModuleSrand(1234);
        ASSERT_TRUE(RunEffect(second, size, 20, 50).result.Ok());
        EXPECT_EQ(first.pixels, second.pixels);
        ModuleSrand(99);
        ASSERT_TRUE(RunEffect(second, size, 20, 50).result.Ok());
        EXPECT_NE(first.pixels, second.pixels) << "another noise field, other ripples";
    }
}

TEST_F(Ripple, ResultDoesNotDependOnWhereTheSelectionLies) {
    const ovhost::Image content = TestImage(24, 18, 3, 12);
    std::vector<uint8_t> firstResult;
    for (const Rect16 selection : {Rect16{4, 6, 22, 30}, Rect16{5, 3, 23, 27}, Rect16{0, 0, 18, 24}}) {
        ovhost::Image image = TestImage(40, 30, 3, 1);
        Paste(image, content, selection);
        ModuleSrand(77);
        ASSERT_TRUE(RunEffect(image, 9, 20, 50, 0, selection).result.Ok());
        const ovhost::Image result = Crop(image, selection);
        if (firstResult.empty())
            firstResult = result.pixels;
        else
            EXPECT_EQ(result.pixels, firstResult) << "selection at " << selection.top << "," << selection.left;
    }
    EXPECT_NE(firstResult, content.pixels);
}

TEST_F(Ripple, StopEndsTheRunCleanly) {
    // 12 rows, s 9: pass 0 calls 1-12, pass 1 calls 13-28, pass 2 calls 29-49.
    ExpectStopsEndTheRun(12, 12, SliderRecord(9, 9, 50), {1, 12, 13, 28, 29, 40, 49});
}

TEST_F(Ripple, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // s 1: the work row, 2 coordinate rows, the image buffer, four windows of 3 rows, the gradient's
    // 2 rows, the noise window's one row and the two weight tables.
    ExpectAllocationFailuresReported(SliderRecord(1, 9, 50), 21);
}

TEST_F(Ripple, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Ripple", "coffee.png", SliderRecord(9, 9, 50), {{1, 15}, {2, 20}}, true);
    ExpectOvhostSetMatchesRun("Ripple", "camera.png", SliderRecord(9, 9, 50), {{1, 2}}, true);
}

}  // namespace
