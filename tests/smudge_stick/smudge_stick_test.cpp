// Smudge Stick through the host's row exchange: its two passes against the whole-area reference,
// whose generator follows the module's, the row timing, the generator's use by previews, the stops
// and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/smudge_stick/smudge_stick_reference.h"

namespace {

struct Controls {
    int16_t length, area, intensity;
};

// The whole-area reference over `in` (controls within their ranges), drawing its noise from `random`.
ovhost::Image SmudgeStickModel(const ovhost::Image& in, const Controls& c, ref::ModuleRandom& random) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::SmudgeStickReference(p, c.length, c.area, c.intensity, random);
    });
}

// Pass 0 steps once per input row; pass 1 once per output row, k div 2 rows late.
std::vector<int32_t> ExpectedProgress(int32_t height, int32_t length) {
    std::vector<int32_t> done;
    for (int32_t i = 1; i <= height; ++i) done.push_back(i);
    for (int32_t i = 0; i < (length + 3) / 2; ++i) done.push_back(height);
    for (int32_t i = height + 1; i <= 2 * height; ++i) done.push_back(i);
    return done;
}

class SmudgeStick : public ShellTest {};

TEST_F(SmudgeStick, MatchesTheReferenceInTwoPasses) {
    struct Case {
        int32_t width, height;
        Controls controls;  // as given to the module
        Controls clamped;
    };
    const Case cases[] = {
        {29, 17, {2, 0, 10}, {2, 0, 10}},     // defaults
        {29, 17, {0, 20, 0}, {0, 20, 0}},     // a 3 x 3 minimum; no highlight
        {29, 17, {10, 10, 7}, {10, 10, 7}},   // a 13 x 3 band, rank 5; the float gain at 7
        {29, 17, {5, 3, 9}, {5, 3, 9}},       // the float gain at 9
        {23, 19, {7, 17, 4}, {7, 17, 4}},     // an even band
        {10, 10, {10, 1, 10}, {10, 1, 10}},   // the minimum area: 6 rows mirrored at both edges
        {12, 11, {14, -4, 13}, {10, 0, 10}},  // values outside the ranges are clamped
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.length << "," << c.controls.area << ","
                                            << c.controls.intensity);
            ovhost::Image image = TestImage(c.width, c.height, planes, 50 + c.clamped.length);
            ref::ModuleRandom random{static_cast<uint32_t>(3 + c.clamped.area)};
            const ovhost::Image model = SmudgeStickModel(image, c.clamped, random);
            ModuleSrand(static_cast<uint32_t>(3 + c.clamped.area));
            const EffectRun run = RunEffect(image, c.controls.length, c.controls.area, c.controls.intensity);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, model.pixels);
            EXPECT_EQ(run.done, ExpectedProgress(c.height, c.clamped.length));
            EXPECT_EQ(run.total, 2 * c.height);
        }
}

TEST_F(SmudgeStick, SelectionInsideALargerImage) {
    const Rect16 selection{4, 9, 20, 27};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(34, 26, planes, 8);
        ref::ModuleRandom random{11};
        ovhost::Image expected = image;
        Paste(expected, SmudgeStickModel(Crop(image, selection), {6, 12, 8}, random), selection);
        ModuleSrand(11);
        ASSERT_TRUE(RunEffect(image, 6, 12, 8, 0, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
    }
}

TEST_F(SmudgeStick, APreviewMovesTheGeneratorOfTheNextRun) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 21);
        ModuleSrand(5);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 3, 4, 24, 16, 4, 9, 6, crop);
        ovhost::Image run = image;
        ASSERT_TRUE(RunEffect(run, 4, 9, 6).result.Ok());

        ref::ModuleRandom random{5};
        EXPECT_EQ(after.pixels, SmudgeStickModel(Crop(image, crop), {4, 9, 6}, random).pixels);
        EXPECT_EQ(run.pixels, SmudgeStickModel(image, {4, 9, 6}, random).pixels) << "planes " << planes;
    }
}

TEST_F(SmudgeStick, OvhostFiltersThePhotographs) {
    // ovhost runs in a process of its own: its generator starts from the C library's first values.
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ref::ModuleRandom random;
        const ovhost::Image expected = SmudgeStickModel(source, {2, 0, 10}, random);
        EXPECT_EQ(ApplyWithOvhost("Smudge Stick", sample).pixels, expected.pixels);
    }
}

TEST_F(SmudgeStick, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Smudge Stick", "coffee.png", SliderRecord(2, 0, 10), {{1, 10}, {2, 20}, {3, 0}}, true);
    ExpectOvhostSetMatchesRun("Smudge Stick", "camera.png", SliderRecord(2, 0, 10), {{1, 0}, {2, 7}, {3, 3}}, true);
}

TEST_F(SmudgeStick, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H; pass 1: H + 1..2H + 1 (Stroke Length 2: a 5-row band, two rows late).
    ExpectStopsEndTheRun(10, h, SliderRecord(2, 0, 10), {1, h, h + 1, h + 3, 2 * h + 2});
}

TEST_F(SmudgeStick, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // 4 work rows, the band of k rows and the delay line of k div 2 rows.
    ExpectAllocationFailuresReported(SliderRecord(2, 0, 10), 11);
    ExpectAllocationFailuresReported(SliderRecord(10, 0, 10), 23);
}

}  // namespace
