// Halftone Screen through the host's row exchange against its whole-area reference: the row timing,
// the smallest area, a selection and preview crops of every screen, the photographs with every
// control and list item, stops and allocation failures.
#include <gtest/gtest.h>

#include <array>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/halftone_screen/halftone_screen_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Colours = HostColours;

// The whole-area reference over `in`, an area at (ox, oy) of a saved area of ws x hs (the
// circles' frame); the controls within their ranges.
ovhost::Image HalftoneModel(const ovhost::Image& in, int16_t size, int16_t type, int16_t contrast, const Colours& colours,
                            int32_t ox = 0, int32_t oy = 0, int32_t ws = -1, int32_t hs = -1) {
    if (ws < 0) ws = in.width, hs = in.height;
    return OverImage(in, [&](const ref::Pixels& p) {
        return ref::HalftoneScreen(p, {size, type, contrast}, std::to_array(colours.fore), std::to_array(colours.back), ws,
                                   hs, ox, oy);
    });
}

EffectRun RunHalftone(ovhost::Image& image, int16_t size, int16_t type, int16_t contrast, const Colours& colours,
                      std::optional<Rect16> selection = std::nullopt) {
    return RunEffect(image, size, type, contrast, 0, selection, colours);
}

class HalftoneScreen : public ShellTest {};

struct Setting {
    int16_t size, type, contrast;
};

TEST_F(HalftoneScreen, MatchesTheReferenceWithItsRowTiming) {
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Setting settings[] = {{1, 1, 5},  {1, 0, 0},  {4, 2, 50}, {12, 0, 5}, {12, 1, 0},
                                {7, 2, 13}, {2, 0, 33}, {9, 1, 50}, {20, 5, -3}};  // the last clamps to 12, 2, 0
    for (int16_t planes : {1, 3})
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.size << "," << s.type << "," << s.contrast);
            ovhost::Image image = TestImage(41, 29, planes, 7 + s.size);
            const int16_t size = std::clamp<int16_t>(s.size, 1, 12);
            const EffectRun run = ExpectRunMatches(
                image, SliderRecord(s.size, s.type, s.contrast),
                [&](const ovhost::Image& area) {
                    return HalftoneModel(area, size, std::clamp<int16_t>(s.type, 0, 2),
                                         std::clamp<int16_t>(s.contrast, 0, 50), tinted);
                },
                {.colours = tinted});
            // Pass 0: H + 2 (a div 2) calls; pass 1: H calls; one progress step per output row.
            EXPECT_EQ(run.calls(), 29 + 2 * (ref::HalftoneBlur(size) / 2) + 29);
            EXPECT_EQ(run.done.back(), 2 * 29);
        }
}

TEST_F(HalftoneScreen, MinimumAreaWithTheLargestBlurAndEqualLevels) {
    // 8 x 8 with 13-row windows: both blurs mirror at both edges. A flat image at Contrast 50 gives
    // a two-toned result.
    for (int16_t planes : {1, 3})
        for (const Setting& s : {Setting{12, 0, 5}, Setting{12, 1, 50}, Setting{11, 2, 0}}) {
            ovhost::Image image = TestImage(8, 8, planes, 3);
            const ovhost::Image expected = HalftoneModel(image, s.size, s.type, s.contrast, Colours{});
            ASSERT_TRUE(RunHalftone(image, s.size, s.type, s.contrast, Colours{}).result.Ok());
            EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes << " size " << s.size;
        }
}

TEST_F(HalftoneScreen, SelectionAndPreviewCrop) {
    // A selection is its own area: the circles centre on it. A preview crop takes the circles of the
    // whole area at its offset, while dots and lines start their phase at the crop's corner.
    const Rect16 selection{5, 9, 40, 62};
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ovhost::Image image = TestImage(70, 48, planes, 12);
        ExpectRunMatches(image, SliderRecord(3, 0, 5),
                         [](const ovhost::Image& area) { return HalftoneModel(area, 3, 0, 5, Colours{}); },
                         {.selection = selection});
        for (int16_t type : {0, 1, 2}) {
            const ovhost::Image source = TestImage(60, 44, planes, 33);
            Rect16 crop{};
            const ovhost::Image after = RenderPreviewCrop(source, 7, 3, 26, 18, 2, type, 10, crop);
            EXPECT_EQ(after.pixels, HalftoneModel(Crop(source, crop), 2, type, 10, Colours{}, crop.left, crop.top,
                                                  source.width, source.height)
                                        .pixels)
                << "planes " << planes << " type " << type;
        }
    }
}

TEST_F(HalftoneScreen, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Halftone Screen", Rect16{100, 150, 260, 400}, SliderRecord(1, 1, 5),
                                      [](const ovhost::Image& crop) { return HalftoneModel(crop, 1, 1, 5, Colours{}); });
}

TEST_F(HalftoneScreen, OvhostSetsEveryControlAndListItem) {
    struct Case {
        const char* options;
        int16_t size, type, contrast;
        Colours colours;
    };
    const Case cases[] = {
        {"--set Size=12 --set 'Screen Type=Circle' --set Contrast=0", 12, 0, 0, {}},
        {"--set Size=5 --set 'Screen Type=Line' --set Contrast=50 --fore 200,10,30 --back 10,40,90", 5, 2, 50,
         {{200, 10, 30}, {10, 40, 90}}},
        {"--set 'Screen Type=Dot' --set 3=17", 1, 1, 17, {}},
    };
    for (const Case& c : cases)
        for (const char* sample : {"camera.png", "coffee.png"}) {
            const ovhost::Image source = ReadSample(sample);
            EXPECT_EQ(ApplyWithOvhost("Halftone Screen", sample, "", c.options).pixels,
                      HalftoneModel(source, c.size, c.type, c.contrast, c.colours).pixels)
                << sample << " " << c.options;
        }
}

TEST_F(HalftoneScreen, StopEndsTheRunCleanly) {
    // 26 rows: pass 0 takes 26 + 2 calls at Size 1, pass 1 26 more.
    ExpectStopsEndTheRun(16, 26, SliderRecord(1, 0, 5), {1, 2, 28, 29, 54});
}

TEST_F(HalftoneScreen, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Six work rows and two 3-row windows, then the tile (Dot), the quadrant's pointer array and
    // its one block (Circle), or nothing more (Line).
    ExpectAllocationFailuresReported(SliderRecord(1, 1, 5), 13);
    ExpectAllocationFailuresReported(SliderRecord(1, 0, 5), 14);
    ExpectAllocationFailuresReported(SliderRecord(1, 2, 5), 12);
}

}  // namespace
