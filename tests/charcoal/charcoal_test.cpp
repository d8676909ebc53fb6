// Charcoal through the host's row exchange against its whole-area reference: the row timing, a
// uniform image, the smallest selection, the preview crop, the photographs with every control, stops
// and allocation failures.
#include <gtest/gtest.h>

#include <array>

#include "tests/charcoal/charcoal_reference.h"
#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Colours = HostColours;

struct Controls {
    int16_t thickness, detail, balance;
};

// The whole-area reference over `in`, in the host's colours.
ovhost::Image CharcoalModel(const ovhost::Image& in, const Controls& c, const Colours& colours = {}) {
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::Charcoal(p, ref::ClampCharcoal(c.thickness, c.detail, c.balance), std::to_array(colours.fore),
                             std::to_array(colours.back));
    });
}

class Charcoal : public ShellTest {};

TEST_F(Charcoal, MatchesTheReferenceWithItsRowTiming) {
    // Every thickness, both ends of Detail and Balance (the five-step ramps of lo 50 and lo 123,
    // Detail 5 at Balance 50 lowered to 128); the last setting clamps to 7, 5, 100.
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Controls settings[] = {{1, 5, 50}, {2, 0, 0},  {3, 5, 100}, {4, 3, 27}, {5, 1, 61},
                                 {6, 4, 88}, {7, 2, 13}, {7, 0, 100}, {1, 5, 0},  {9, 8, 130}};
    constexpr int32_t kWidth = 33, kHeight = 26;
    for (int16_t planes : {1, 3})
        for (const Controls& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " controls " << s.thickness << "," << s.detail << ","
                                            << s.balance);
            const Controls c{std::clamp<int16_t>(s.thickness, 1, 7), std::clamp<int16_t>(s.detail, 0, 5),
                             std::clamp<int16_t>(s.balance, 0, 100)};
            ovhost::Image image = TestImage(kWidth, kHeight, planes, 5 + s.balance);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.thickness, s.detail, s.balance),
                [&](const ovhost::Image& area) { return CharcoalModel(area, c, tinted); },
                {.colours = tinted});
            // The output runs T + 14 rows behind the input; the last calls flush the pipeline.
            EXPECT_EQ(run.done, ExpectedProgress({{c.thickness + 14, kHeight}}));
            EXPECT_EQ(run.total, kHeight);
        }
}

TEST_F(Charcoal, UniformImageTakesTheBackgroundColour) {
    // No detail: the mask is 0, the composite stays 128, which is at or above hi: 255 everywhere.
    const Colours tinted{{200, 10, 30}, {10, 40, 90}};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(14, 11, planes, 1);
        std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{77});
        ASSERT_TRUE(RunEffect(image, 3, 5, 100, 0, std::nullopt, tinted).result.Ok());
        for (size_t i = 0; i < image.pixels.size(); ++i)
            ASSERT_EQ(image.pixels[i], planes == 1 ? 255 : tinted.back[i % 3]) << "planes " << planes << " byte " << i;
    }
}

TEST_F(Charcoal, MinimumSelectionWithTheThickestStrokes) {
    // A 10 x 10 selection with T = 7: a 15 x 15 detail box and 15-row stroke windows, all mirrored
    // at both edges; the rest of the image stays.
    const Rect16 selection{3, 5, 13, 15};
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(22, 17, planes, 6);
        ExpectRunMatches(image, SliderRecord(7, 2, 40),
                         [](const ovhost::Image& area) { return CharcoalModel(area, {7, 2, 40}); },
                         {.selection = selection});
    }
}

TEST_F(Charcoal, PreviewRendersTheCrop) {
    ExpectPreviewMatches({60, 44, 31, 4, 3, 26, 18}, SliderRecord(2, 3, 35),
                         [](const ovhost::Image& crop) { return CharcoalModel(crop, {2, 3, 35}); });
}

TEST_F(Charcoal, OvhostFiltersThePhotographsWithEveryControl) {
    ExpectOvhostFiltersThePhotographs("Charcoal", Rect16{100, 150, 180, 270}, SliderRecord(1, 5, 50),
                                      [](const ovhost::Image& crop) { return CharcoalModel(crop, {1, 5, 50}); });
    const auto charcoal = [](Controls c, Colours colours = {}) {
        return [=](const ovhost::Image& source) { return CharcoalModel(source, c, colours); };
    };
    ExpectOvhostMatchesModels(
        "Charcoal", {{"--set 'Charcoal Thickness=7' --set Detail=0 --set 'Light/Dark Balance=100'", charcoal({7, 0, 100})},
                     {"--set 1=4 --set 2=2 --set 3=0 --fore 200,10,30 --back 10,40,90",
                      charcoal({4, 2, 0}, {{200, 10, 30}, {10, 40, 90}})}});
}

TEST_F(Charcoal, StopEndsTheRunCleanly) {
    // 12 rows at T = 1: 15 calls without output, then 12 with one row each.
    ExpectStopsEndTheRun(13, 12, SliderRecord(1, 5, 50), {1, 15, 16, 27});
}

TEST_F(Charcoal, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Rings of 9, 15, 15, 2T + 1, 3 and 2 rows, delays of T and T + 4 rows, the sharpen ring and
    // five work rows.
    for (int16_t t : {1, 7})
        ExpectAllocationFailuresReported(SliderRecord(t, 5, 50), 9 + 15 + 15 + (2 * t + 1) + 3 + 2 + t + (t + 4) + 3 + 5);
}

}  // namespace
