// Stained Glass through the host's row exchange: the cells, the central light, the lead lines and the
// contrast table against the whole-area reference at every painted pixel; the line profile on a
// known layout; run-to-run and allocator independence; the preview crop; stops and memory failures.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/memory.h"
#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/shell/shell_fixture.h"
#include "tests/stained_glass/stained_glass_reference.h"
#include "toolkit/tables.h"

namespace {

struct Setting {
    int16_t cellSize, border, light;
};

// The whole-area reference of `in` from generator state `seed`, its light centred on the whole area
// of fullWidth x fullHeight in which `in` lies at (ox, oy). `painted` marks the pixels that some cell
// covers; the rest may hold whatever the cleared buffer held (checked elsewhere).
ovhost::Image Model(const ovhost::Image& in, const Setting& s, uint32_t seed, std::vector<uint8_t>* painted,
                    int32_t ox = 0, int32_t oy = 0, int32_t fullWidth = -1, int32_t fullHeight = -1) {
    if (fullWidth < 0) fullWidth = in.width, fullHeight = in.height;
    ref::ModuleRandom random{seed};
    const ref::StainedGlassResult result = ref::StainedGlass(PixelsOf(in), {s.cellSize, s.border, s.light}, {0, 0, 0},
                                                             random, fullWidth, fullHeight, ox, oy);
    *painted = result.painted;
    return ImageOf(result.image);
}

// Bytes that differ between two images at the pixels marked as painted.
int DifferingWherePainted(const ovhost::Image& a, const ovhost::Image& b, const std::vector<uint8_t>& painted) {
    int differing = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            if (painted[static_cast<size_t>(y) * a.width + x] == 0) continue;
            for (int ch = 0; ch < a.planes; ++ch)
                if (a.Row(y)[x * a.planes + ch] != b.Row(y)[x * b.planes + ch]) ++differing;
        }
    return differing;
}

class StainedGlass : public ShellTest {};

TEST_F(StainedGlass, CellsLightLinesAndContrastMatchTheReference) {
    const Setting settings[] = {{10, 4, 3}, {1, 1, 0}, {5, 1, 10}, {20, 2, 7}, {41, 3, 5}, {50, 20, 10}};
    for (int16_t planes : {1, 3})
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.cellSize << "," << s.border << "," << s.light);
            ovhost::Image image = TestImage(67, 45, planes, 40 + s.cellSize);
            std::vector<uint8_t> painted;
            const ovhost::Image expected = Model(image, s, 1234, &painted);
            ModuleSrand(1234);
            const EffectRun run = RunEffect(image, s.cellSize, s.border, s.light);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(DifferingWherePainted(image, expected, painted), 0);
            // Progress: the height for each of the six steps (placement, cells, fills, light,
            // borders, output rows) against a total of 6 H; placement adds one unit per seed row.
            const int32_t n = 2 * ref::StainedGlassCell(s.cellSize);
            const int32_t seedRows = (image.height - 1 - (image.height - 1) % n / 2) / n + 1;
            EXPECT_EQ(run.total, 6 * image.height);
            EXPECT_EQ(run.done.back(), 6 * image.height + seedRows);
        }
}

// BlendToward: b moves t/255 of the way toward c.
int Toward(int t, int b, int c) { return (b * (255 - t) + c * t) / 255; }

TEST_F(StainedGlass, LeadLinesOnTheTwoCellsOfTheSmallestArea) {
    // 10 x 10 with Cell Size 50: the cells are the halves on either side of x + y = 9, and that edge
    // is drawn by both. Its walk stays on the line (e = 0): each pixel of the diagonal is blended
    // twice with the centre coverage, its neighbours above and below twice with the coverage at
    // A = 46341 (entry 46341 >> shift).
    struct Case {
        int16_t border;
        int centre, side;  // coverage entries at distance 0 and at 46341 / 65536 pixels
    };
    // Half-widths 0.25, 1.0 and 10 (R = 1): from the disc-in-band formula.
    const auto coverage = [](double w, double r) {
        const auto s = [](double hh) {
            if (hh >= 1) return 0.0;
            if (hh <= -1) return 1.0;
            return 0.5 - (std::asin(hh) + hh * std::sqrt(1 - hh * hh)) / 3.14159265358979323846;
        };
        return static_cast<int>(255 * (s(r - w) - s(r + w)) + 0.5);
    };
    const Case cases[] = {{1, 80, coverage(0.25, 45 / 64.0)}, {4, coverage(1.0, 0), coverage(1.0, 22 / 32.0)},
                          {20, 255, 255}};
    for (const Case& c : cases)
        for (int16_t planes : {1, 3}) {
            ovhost::Image image = TestImage(10, 10, planes, 1);
            std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{150});
            ASSERT_TRUE(RunEffect(image, 50, c.border, 0).result.Ok());
            uint8_t lut[256];
            BuildContrastLut(50, 60, 0, 100, 0, 100, lut);
            const int onLine = lut[Toward(c.centre, Toward(c.centre, 150, 0), 0)];
            const int beside = lut[Toward(c.side, Toward(c.side, 150, 0), 0)];
            for (int ch = 0; ch < planes; ++ch) {
                EXPECT_EQ(image.Row(5)[4 * planes + ch], onLine) << "border " << c.border;
                EXPECT_EQ(image.Row(4)[5 * planes + ch], onLine) << "border " << c.border;
                EXPECT_EQ(image.Row(4)[4 * planes + ch], beside) << "border " << c.border;
                EXPECT_EQ(image.Row(6)[4 * planes + ch], beside) << "border " << c.border;
            }
        }
}

// Pixels above the last row that no cell of the layout paints.
int UnpaintedPixels(int32_t width, int32_t height, int16_t cellSize, uint32_t seed) {
    std::vector<uint8_t> painted;
    Model(TestImage(width, height, 1, 1), Setting{cellSize, 1, 0}, seed, &painted);
    return static_cast<int>(std::count(painted.begin(), painted.end() - width, 0));
}

TEST_F(StainedGlass, SameOutputWhateverTheMemoryHeld) {
    // Neighbouring cells round their shared vertices apart, so a few pixels may belong to no cell;
    // they must not show what the allocator returned. This layout (Cell Size 2) has such pixels.
    constexpr uint32_t kSeed = 2;
    ASSERT_GT(UnpaintedPixels(120, 90, 2, kSeed), 0);
    ExpectSameOutputWhateverFreshMemoryHeld(120, 90, SliderRecord(2, 1, 0), kSeed);
}

TEST_F(StainedGlass, PreviewCropHasItsOwnCellsAndTheWholeAreaLight) {
    // The crop gets cells of its own from the generator at the render, and the light of the whole
    // area at the crop's place.
    for (int16_t planes : {1, 3}) {
        const ovhost::Image source = TestImage(80, 60, planes, 21);
        Rect16 crop{};
        ModuleSrand(555);
        const ovhost::Image after = RenderPreviewCrop(source, 4, 6, 30, 20, 8, 1, 10, crop);
        std::vector<uint8_t> painted;
        const ovhost::Image expected =
            Model(Crop(source, crop), Setting{8, 1, 10}, 555, &painted, crop.left, crop.top, source.width, source.height);
        EXPECT_EQ(DifferingWherePainted(after, expected, painted), 0) << "planes " << planes;
    }
}

TEST_F(StainedGlass, StopsEndTheRunInEveryPhase) {
    // 16 x 26 at the defaults: two seeds. Progress reports 1-2 place the seeds, 3-4 follow the
    // cells, 5 ends the first call, 6 the first fill; the last fill's call reports 26 light rows
    // (7-32) and two bordered cells (33-34); then one report per output row.
    ExpectStopsEndTheRun(16, 26, SliderRecord(10, 4, 3), {1, 4, 5, 6, 10, 33, 35, 40});
}

TEST_F(StainedGlass, MemoryFailuresInStartAndInTheCells) {
    // Start allocates the area's pointer array and block, the coverage table and the slope table:
    // a failure there reports -108. Every later allocation belongs to the cells: the run ends in its
    // first call with message 300 and result 1. The image stays untouched either way.
    bool completed = false;
    for (int64_t skip = 0; !completed; ++skip) {
        ovhost::Image image = TestImage(30, 24, 3, 5);
        const std::vector<uint8_t> before = image.pixels;
        ClearRecordedMessages();
        const ovhost::RunResult result = RunWithFailedAllocation(image, SliderRecord(3, 4, 3), skip);
        completed = result.Ok();
        if (completed) break;
        EXPECT_EQ(image.pixels, before);
        if (skip < 4) {
            EXPECT_EQ(result.result, ShellOutOfMemory) << "allocation " << skip;
            EXPECT_EQ(result.selector, kSelectorStart);
            continue;
        }
        EXPECT_EQ(result.result, ShellStopped) << "allocation " << skip;
        EXPECT_EQ(result.selector, kSelectorContinue);
        ASSERT_EQ(RecordedMessages().size(), 1u) << "allocation " << skip;
        EXPECT_EQ(RecordedMessages()[0].text, "Not enough memory to complete this operation.");
        ASSERT_LT(skip, 5000);
    }
}

TEST_F(StainedGlass, OvhostSetsEveryControl) {
    // A fresh process each time: the same generator sequence, so the same cells and bytes.
    const std::string sample = "coffee.png";
    const ovhost::Image source = ReadSample(sample);
    const ovhost::Image defaults = ApplyWithOvhost("Stained Glass", sample);
    EXPECT_NE(defaults.pixels, source.pixels);
    EXPECT_EQ(ApplyWithOvhost("Stained Glass", sample).pixels, defaults.pixels) << "run to run";
    for (const char* options : {"--set 'Cell Size=50'", "--set 'Border Thickness=20' --fore 40,200,90",
                                "--set 'Light Intensity=0'", "--set 1=1 --set 2=1 --set 3=10"}) {
        const ovhost::Image set = ApplyWithOvhost("Stained Glass", sample, "", options);
        EXPECT_EQ(set.pixels.size(), source.pixels.size());
        EXPECT_NE(set.pixels, defaults.pixels) << options;
    }
    const ovhost::Image grey = ReadSample("camera.png");
    EXPECT_NE(ApplyWithOvhost("Stained Glass", "camera.png", "", "--set 1=1").pixels, grey.pixels);
}

}  // namespace
