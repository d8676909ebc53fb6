// Stained Glass through the host's row exchange: cells filled in seed order with the colour under
// each seed, the central light, the lead lines and the contrast table, against a whole-image model
// (the cells themselves come from the Voronoi routines, tested on their own); the line profile on a
// known layout; run-to-run and allocator independence; stops and memory failures.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/memory.h"
#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"
#include "toolkit/voronoi.h"

namespace {

struct IntPoint {
    int32_t x, y;
};
struct Cell {
    IntPoint seed;
    std::vector<IntPoint> ring;  // vertices rounded as trunc(v + 0.5)
};

int32_t CellSizeOf(int16_t slider) {
    constexpr int32_t kLarge[10] = {45, 50, 60, 75, 90, 110, 150, 200, 300, 500};
    return slider <= 40 ? slider + 1 : kLarge[slider - 41];
}

// The cells the effect builds from the generator state `seed` over a width x height area.
std::vector<Cell> CellsOf(int32_t width, int32_t height, int32_t c, uint32_t seed) {
    ParamBlock = nullptr;  // no host: no progress reports
    ModuleSrand(seed);
    ResetVoronoiState();
    const Rect16 rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    int32_t count = 0;
    EXPECT_EQ(BuildVoronoiCells(c, &rect, &count), 0);
    std::vector<Cell> cells;
    for (const VoronoiNode* s = SeedList->next->next; s != nullptr; s = s->next) {
        Cell cell{{static_cast<int32_t>(s->x), static_cast<int32_t>(s->y)}, {}};
        const VoronoiNode* v = s->link;
        do {
            cell.ring.push_back({static_cast<int32_t>(v->x + 0.5), static_cast<int32_t>(v->y + 0.5)});
            v = v->next;
        } while (v != s->link);
        cells.push_back(cell);
    }
    FreeVoronoiCells();
    return cells;
}

// Fills a convex polygon: every row from the top vertex to the row above the bottom vertex, between
// the two edges that cross it. An edge starts at its upper end at x0 + slope / 2 (slope a float
// quotient) and moves by slope per row in float; a span covers ceil(left - 0.5) .. trunc(right).
void FillModel(const Cell& cell, std::vector<int>& area, int32_t width, int32_t height, int planes, const int* colour) {
    const size_t n = cell.ring.size();
    std::vector<std::vector<float>> crossings(static_cast<size_t>(height));
    for (size_t i = 0; i < n; ++i) {
        IntPoint a = cell.ring[i], b = cell.ring[(i + 1) % n];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        const float slope = static_cast<float>(b.x - a.x) / static_cast<float>(b.y - a.y);
        float x = static_cast<float>(a.x + 0.5 * static_cast<double>(slope));
        for (int32_t y = a.y; y < b.y; ++y, x += slope)
            if (y >= 0 && y < height) crossings[static_cast<size_t>(y)].push_back(x);
    }
    for (int32_t y = 0; y < height; ++y) {
        const auto& xs = crossings[static_cast<size_t>(y)];
        if (xs.empty()) continue;
        EXPECT_EQ(xs.size(), 2u) << "row " << y << " of a convex cell";
        const float left = std::min(xs.front(), xs.back()), right = std::max(xs.front(), xs.back());
        const int32_t from = std::max(static_cast<int32_t>(std::ceil(static_cast<double>(left) - 0.5)), 0);
        const int32_t to = std::min(static_cast<int32_t>(right), width - 1);
        for (int32_t x = from; x <= to; ++x)
            for (int ch = 0; ch < planes; ++ch) area[(static_cast<size_t>(y) * width + x) * planes + ch] = colour[ch];
    }
}

// Light height for Light Intensity i: trunc(255 x f32(i x f32(0.1))).
int LightHeight(int16_t intensity) {
    return static_cast<int>(255.0 * static_cast<double>(static_cast<float>(intensity * static_cast<double>(0.1f))));
}

struct Setting {
    int16_t cellSize, border, light;
};

// Fill, last row, light and contrast; `lined` marks the pixels near a cell edge, which the lead
// lines may change (their bytes are checked elsewhere).
// The light is centred on the whole area of fullWidth x fullHeight, in which `in` lies at (ox, oy).
ovhost::Image Model(const ovhost::Image& in, const Setting& s, uint32_t seed, std::vector<bool>* lined, int32_t ox = 0,
                    int32_t oy = 0, int32_t fullWidth = -1, int32_t fullHeight = -1) {
    const int32_t w = in.width, h = in.height;
    if (fullWidth < 0) fullWidth = w, fullHeight = h;
    const int planes = in.planes;
    const std::vector<Cell> cells = CellsOf(w, h, CellSizeOf(s.cellSize), seed);
    std::vector<int> area(static_cast<size_t>(w) * h * planes, 0);
    for (const Cell& cell : cells) {
        int colour[3];
        for (int ch = 0; ch < planes; ++ch) colour[ch] = in.Row(cell.seed.y)[cell.seed.x * planes + ch];
        FillModel(cell, area, w, h, planes, colour);
    }
    std::copy_n(area.begin() + static_cast<ptrdiff_t>(h - 2) * w * planes, w * planes,
                area.begin() + static_cast<ptrdiff_t>(h - 1) * w * planes);
    const int lightHeight = LightHeight(s.light);
    const int cx = fullWidth / 2, cy = fullHeight / 2, rl = std::min(cx, cy);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int dx = std::abs(x + ox - cx), dy = std::abs(y + oy - cy);
            const int v = std::max(0, 255 + 255 * (std::min(dx, dy) / 2 - dx - dy) / rl);
            for (int ch = 0; ch < planes; ++ch) {
                int& b = area[(static_cast<size_t>(y) * w + x) * planes + ch];
                b = std::min(255, b + lightHeight * v / 255);
            }
        }
    constexpr float kHalfWidths[20] = {0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f, 6, 6.5f, 7, 8, 9, 10};
    const double reach = (kHalfWidths[s.border - 1] + 1.0) * std::sqrt(2.0) + 1.0;
    lined->assign(static_cast<size_t>(w) * h, false);
    for (const Cell& cell : cells)
        for (size_t i = 0; i < cell.ring.size(); ++i) {
            const IntPoint a = cell.ring[i], b = cell.ring[(i + 1) % cell.ring.size()];
            const double len2 = double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    double t = len2 == 0 ? 0 : ((x - a.x) * double(b.x - a.x) + (y - a.y) * double(b.y - a.y)) / len2;
                    t = std::clamp(t, 0.0, 1.0);
                    if (std::hypot(x - (a.x + t * (b.x - a.x)), y - (a.y + t * (b.y - a.y))) <= reach)
                        (*lined)[static_cast<size_t>(y) * w + x] = true;
                }
        }
    uint8_t lut[256];
    BuildContrastLut(50, 60, 0, 100, 0, 100, lut);
    ovhost::Image out = in;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = out.Row(y);
        for (int32_t i = 0; i < w * planes; ++i) row[i] = static_cast<uint8_t>(area[static_cast<size_t>(y) * w * planes + i]);
        ApplyContrastLutRow(row, w, lut, planes);
    }
    return out;
}

// Bytes that differ between two images outside the pixels marked as near a line.
int DifferingAwayFromLines(const ovhost::Image& a, const ovhost::Image& b, const std::vector<bool>& lined) {
    int differing = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            if (lined[static_cast<size_t>(y) * a.width + x]) continue;
            for (int ch = 0; ch < a.planes; ++ch)
                if (a.Row(y)[x * a.planes + ch] != b.Row(y)[x * b.planes + ch]) ++differing;
        }
    return differing;
}

class StainedGlass : public ShellTest {};

TEST_F(StainedGlass, CellsLightAndContrastMatchTheModel) {
    const Setting settings[] = {{10, 4, 3}, {1, 1, 0}, {5, 1, 10}, {20, 2, 7}, {41, 3, 5}, {50, 20, 10}};
    for (int16_t planes : {1, 3})
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.cellSize << "," << s.border << "," << s.light);
            ovhost::Image image = TestImage(67, 45, planes, 40 + s.cellSize);
            std::vector<bool> lined;
            const ovhost::Image expected = Model(image, s, 1234, &lined);
            ModuleSrand(1234);
            const EffectRun run = RunEffect(image, s.cellSize, s.border, s.light);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(DifferingAwayFromLines(image, expected, lined), 0);
            // Progress: the height for each of the six steps (placement, cells, fills, light,
            // borders, output rows) against a total of 6 H; placement adds one unit per seed row.
            const int32_t n = 2 * CellSizeOf(s.cellSize);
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
int UnpaintedPixels(int32_t width, int32_t height, int32_t c, uint32_t seed) {
    std::vector<int> area(static_cast<size_t>(width) * height, -1);
    const int colour[1] = {0};
    for (const Cell& cell : CellsOf(width, height, c, seed)) FillModel(cell, area, width, height, 1, colour);
    return static_cast<int>(std::count(area.begin(), area.end() - width, -1));
}

TEST_F(StainedGlass, SameOutputWhateverTheMemoryHeld) {
    // Neighbouring cells round their shared vertices apart, so a few pixels may belong to no cell;
    // they must not show what the allocator returned. This layout (Cell Size 2) has such pixels.
    constexpr uint32_t kSeed = 2;
    ASSERT_GT(UnpaintedPixels(120, 90, CellSizeOf(2), kSeed), 0);
    std::vector<uint8_t> first;
    for (int pattern : {0x00, 0xFF, 0x5A}) {
        ovhost::Image image = TestImage(120, 90, 3, 8);
        MemSetFreshFill(pattern);
        ModuleSrand(kSeed);
        const EffectRun run = RunEffect(image, 2, 1, 0);
        MemSetFreshFill(-1);
        ASSERT_TRUE(run.result.Ok());
        if (first.empty()) first = image.pixels;
        EXPECT_EQ(image.pixels, first) << "fresh blocks filled with " << pattern;
    }
}

TEST_F(StainedGlass, PreviewCropHasItsOwnCellsAndTheWholeAreaLight) {
    // The crop gets cells of its own from the generator at the render, and the light of the whole
    // area at the crop's place.
    for (int16_t planes : {1, 3}) {
        const ovhost::Image source = TestImage(80, 60, planes, 21);
        Rect16 crop{};
        ModuleSrand(555);
        const ovhost::Image after = RenderPreviewCrop(source, 4, 6, 30, 20, 8, 1, 10, crop);
        std::vector<bool> lined;
        const ovhost::Image expected =
            Model(Crop(source, crop), Setting{8, 1, 10}, 555, &lined, crop.left, crop.top, source.width, source.height);
        EXPECT_EQ(DifferingAwayFromLines(after, expected, lined), 0) << "planes " << planes;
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
