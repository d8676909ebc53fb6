// The Stained Glass reference against the derivations, tables, cells, fill and light its text
// states numerically.
#include <gtest/gtest.h>

#include "tests/stained_glass/stained_glass_reference.h"

namespace {

TEST(StainedGlassReference, DerivedValues) {
    EXPECT_EQ(ref::StainedGlassCell(1), 2);
    EXPECT_EQ(ref::StainedGlassCell(40), 41);
    EXPECT_EQ(ref::StainedGlassCell(41), 45);
    EXPECT_EQ(ref::StainedGlassCell(50), 500);
    const int heights[11] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
    for (int light = 0; light <= 10; ++light) EXPECT_EQ(ref::StainedGlassLightHeight(light), heights[light]) << light;
    const std::vector<uint8_t> lut = ref::ContrastLut(50, 60, 0, 100, 0, 100);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[static_cast<size_t>(i)], std::clamp(i * 5 / 4 - 32, 0, 255)) << i;
    EXPECT_EQ(lut[26], 0);
    EXPECT_EQ(lut[229], 254);
    EXPECT_EQ(lut[230], 255);
}

TEST(StainedGlassReference, LineTables) {
    const std::vector<int> slopes = ref::SlopeCorrectionTable();
    EXPECT_EQ(slopes[0], 65536);
    EXPECT_EQ(slopes[1024], 46341);
    EXPECT_EQ(slopes[1023], static_cast<int>(65536.0 / std::sqrt(1.0 + (1023.0 / 1024) * (1023.0 / 1024)) + 0.5));
    struct Case { int border, shift, entries, centre; };
    const Case cases[] = {{1, 10, 80, 80}, {4, 11, 64, 255}, {20, 13, 88, 255}};
    for (const Case& c : cases) {
        const ref::LineCoverage cov = ref::LineCoverageTable(ref::StainedGlassHalfWidth(c.border));
        EXPECT_EQ(cov.shift, c.shift) << c.border;
        EXPECT_EQ(static_cast<int>(cov.table.size()), c.entries + 2) << c.border;
        EXPECT_EQ(cov.limit, c.entries << c.shift) << c.border;
        EXPECT_EQ(cov.table[0], c.centre) << c.border;
        EXPECT_EQ(cov.table[static_cast<size_t>(c.entries)], 0);
        EXPECT_EQ(cov.table[static_cast<size_t>(c.entries + 1)], 0);
        // Coverage never grows with the distance.
        for (size_t i = 1; i < cov.table.size(); ++i) EXPECT_LE(cov.table[i], cov.table[i - 1]);
    }
    // Half-width 10 with radius 1: every distance up to 9 pixels (entry 72 at 1/8 pixel) is covered.
    EXPECT_EQ(ref::LineCoverageTable(10.0f).table[72], 255);
    EXPECT_LT(ref::LineCoverageTable(10.0f).table[81], 255);
}

// 10 x 10 with cell size 500: no grid position inside, seeds (2, 2) and (7, 7), and the two cells
// are the halves of the square either side of x + y = 9.
TEST(StainedGlassReference, TwoCellsOfTheSmallestArea) {
    ref::ModuleRandom rnd;
    const ref::GlassCells g = ref::BuildGlassCells(500, 10, 10, rnd);
    ASSERT_EQ(g.cells.size(), 2u);
    EXPECT_EQ(g.cells[0].x, 2);
    EXPECT_EQ(g.cells[0].y, 2);
    EXPECT_EQ(g.cells[1].x, 7);
    EXPECT_EQ(g.cells[1].y, 7);
    auto corners = [](const ref::GlassCell& c) {
        std::vector<std::pair<float, float>> v;
        for (const auto& p : c.ring) v.emplace_back(p.x, p.y);
        return v;
    };
    EXPECT_EQ(corners(g.cells[0]), (std::vector<std::pair<float, float>>{{0, 0}, {9, 0}, {0, 9}}));
    // The second ring starts at the last kept vertex before the cut.
    EXPECT_EQ(corners(g.cells[1]), (std::vector<std::pair<float, float>>{{9, 9}, {0, 9}, {9, 0}}));
    // No seed was placed on the grid, so the generator was not used.
    EXPECT_EQ(rnd.state, 1u);
}

// Cell size 1 (c = 2): no jitter, an exact staggered grid, rows 4 apart, alternate rows shifted by 2.
TEST(StainedGlassReference, ExactGridAtCellSizeOne) {
    ref::ModuleRandom rnd;
    const ref::GlassCells g = ref::PlaceGlassSeeds(2, 13, 9, rnd);
    // marginX = (12 mod 4) div 2 = 0, marginY = 0: rows 0, 4, 8; first and third start at 2.
    const std::vector<std::pair<int, int>> want = {{2, 0}, {6, 0}, {10, 0}, {0, 4}, {4, 4}, {8, 4}, {12, 4},
                                                   {2, 8}, {6, 8}, {10, 8}};
    std::vector<std::pair<int, int>> got;
    for (const auto& c : g.cells) got.emplace_back(c.x, c.y);
    EXPECT_EQ(got, want);
    EXPECT_EQ(g.seedColumns, 4);
}

// A single grid seed is joined by (3W div 4, 3H div 4).
TEST(StainedGlassReference, SingleSeedGetsAPartner) {
    ref::ModuleRandom rnd;
    const ref::GlassCells g = ref::PlaceGlassSeeds(45, 100, 40, rnd);
    ASSERT_EQ(g.cells.size(), 2u);
    EXPECT_EQ(g.cells[1].x, 75);
    EXPECT_EQ(g.cells[1].y, 30);
    EXPECT_NE(rnd.state, 1u);
    // None at all: (W div 4, H div 4) and (3W div 4, 3H div 4).
    const ref::GlassCells none = ref::PlaceGlassSeeds(45, 60, 40, rnd);
    ASSERT_EQ(none.cells.size(), 2u);
    EXPECT_EQ(none.cells[0].x, 15);
    EXPECT_EQ(none.cells[0].y, 10);
    EXPECT_EQ(none.cells[1].x, 45);
    EXPECT_EQ(none.cells[1].y, 30);
}

// Every cell contains its seed, and the cells together cover the area but for isolated pixels.
TEST(StainedGlassReference, CellsContainTheirSeedsAndTileTheArea) {
    ref::ModuleRandom rnd;
    const int w = 97, h = 61;
    const ref::GlassCells g = ref::BuildGlassCells(6, w, h, rnd);
    ASSERT_GT(g.cells.size(), 40u);
    std::vector<int> owner(static_cast<size_t>(w * h), -1);
    for (size_t i = 0; i < g.cells.size(); ++i) {
        std::vector<std::array<int, 2>> poly;
        for (const auto& p : g.cells[i].ring) poly.push_back({ref::RoundVertex(p.x), ref::RoundVertex(p.y)});
        poly.push_back(poly.front());
        ref::FillGlassPolygon(poly, w, h, [&](int y, int a, int b) {
            for (int x = a; x <= b; ++x) owner[static_cast<size_t>(y * w + x)] = static_cast<int>(i);
        });
        EXPECT_LE(g.cells[i].ring.size(), 16u);
    }
    int unpainted = 0;
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w; ++x) unpainted += owner[static_cast<size_t>(y * w + x)] < 0;
    EXPECT_LT(unpainted, w * h / 100);
    // A seed lies in its own cell (or on a shared edge, where a later cell may win).
    int own = 0;
    for (size_t i = 0; i < g.cells.size(); ++i)
        if (g.cells[i].y < h - 1) own += owner[static_cast<size_t>(g.cells[i].y * w + g.cells[i].x)] == static_cast<int>(i);
    EXPECT_GT(own, static_cast<int>(g.cells.size()) * 3 / 4);
}

// A rectangle fills from its top row down to the row above its bottom, columns from its left
// vertex to its right one.
TEST(StainedGlassReference, FillLeavesTheBottomRow) {
    std::vector<std::array<int, 2>> rect = {{2, 1}, {6, 1}, {6, 4}, {2, 4}, {2, 1}};
    std::vector<std::array<int, 3>> spans;
    ref::FillGlassPolygon(rect, 10, 10, [&](int y, int a, int b) { spans.push_back({y, a, b}); });
    EXPECT_EQ(spans, (std::vector<std::array<int, 3>>{{1, 2, 6}, {2, 2, 6}, {3, 2, 6}}));
}

TEST(StainedGlassReference, LightLastRowAndGreyLines) {
    ref::Pixels flat(30, 20, 1);
    std::fill(flat.bytes.begin(), flat.bytes.end(), uint8_t{0});
    ref::ModuleRandom rnd;
    // Intensity 10 lifts the centre by 255; intensity 0 adds nothing (contrast maps 0 to 0).
    const ref::StainedGlassResult lit = ref::StainedGlass(flat, {50, 1, 10}, {255, 255, 255}, rnd, 30, 20);
    EXPECT_EQ(lit.image.At(15, 10)[0], 255);
    const ref::StainedGlassResult dark = ref::StainedGlass(flat, {50, 1, 0}, {0, 0, 0}, rnd, 30, 20);
    for (uint8_t v : dark.image.bytes) EXPECT_EQ(v, 0);
    // Grey lines take the first channel of the foreground colour: thick white lines on black.
    const ref::StainedGlassResult lines = ref::StainedGlass(flat, {3, 20, 0}, {255, 0, 0}, rnd, 30, 20);
    EXPECT_GT(std::count(lines.image.bytes.begin(), lines.image.bytes.end(), uint8_t{255}), 100);
}

}  // namespace
