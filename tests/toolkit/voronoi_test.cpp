// Voronoi cells: the worked layouts, seed placement against a model of the staggered jittered grid,
// the cell polygons against a brute-force model of the half-planes and of the nearest seed, ties in
// the neighbour search, coincident seeds, stops and memory failures with nothing leaked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "shell/runtime.h"
#include "toolkit/voronoi.h"

namespace {

struct Point {
    double x, y;
};
struct Seed {
    int32_t x, y;
};

std::vector<Point> Ring(const VoronoiNode* head) {
    std::vector<Point> ring;
    const VoronoiNode* v = head;
    do {
        ring.push_back({v->x, v->y});
        EXPECT_EQ(v->next->link, v) << "ring links disagree";
        v = v->next;
    } while (v != head && ring.size() < 100);
    return ring;
}

std::vector<const VoronoiNode*> Seeds() {
    std::vector<const VoronoiNode*> seeds;
    for (const VoronoiNode* s = SeedList->next->next; s != nullptr; s = s->next) seeds.push_back(s);
    return seeds;
}

// Crossing-number test; callers keep their points away from the edges.
bool InPolygon(const std::vector<Point>& poly, Point p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

Rect16 Area(int32_t width, int32_t height) {
    return {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
}

// The seeds as placed from the text: rows marginY, marginY + n, ...; odd rows start at c + marginX;
// the x jitter drawn before the y jitter, r mod b, negated for r <= 16383.
std::vector<Seed> PlacementModel(int32_t width, int32_t height, int32_t c) {
    const int32_t n = 2 * c, b = n / 3;
    const int32_t mx = ((width - 1) % n) / 2, my = ((height - 1) % n) / 2;
    const auto jitter = [b] {
        const int32_t r = ModuleRand();
        return r > 16383 ? r % b : -(r % b);
    };
    std::vector<Seed> seeds;
    int row = 0;
    for (int32_t l = my; l < height; l += n, ++row)
        for (int32_t m = (row % 2 == 0 ? c : 0) + mx; m < width; m += n) {
            const int32_t x = std::clamp(m + jitter(), 0, width - 1);
            const int32_t y = std::clamp(l + jitter(), 0, height - 1);
            seeds.push_back({x, y});
        }
    if (seeds.empty()) seeds.push_back({width / 4, height / 4});
    if (seeds.size() == 1) seeds.push_back({3 * width / 4, 3 * height / 4});
    return seeds;
}

// The neighbours a cell is cut by: ids within three seed rows (by the count of grid columns), squared
// distance strictly below the squared diagonal, the K nearest with earlier seeds first among equals.
std::vector<size_t> NeighbourModel(const std::vector<Seed>& seeds, size_t s, int32_t width, int32_t height, int32_t c) {
    const int32_t n = 2 * c;
    const int32_t mx = ((width - 1) % n) / 2;
    int32_t columns = 0;
    while (mx + columns * n < width) ++columns;
    const int64_t id = static_cast<int64_t>(s) + 1;
    const int64_t lo = std::max<int64_t>(id - 3 * columns, 1);
    const int64_t hi = std::min<int64_t>(id + 3 * columns, static_cast<int64_t>(seeds.size()));
    const int64_t diagonal = int64_t{width - 1} * (width - 1) + int64_t{height - 1} * (height - 1);
    std::vector<std::pair<int64_t, size_t>> found;
    for (int64_t j = lo; j <= hi; ++j) {
        if (j == id) continue;
        const Seed& p = seeds[static_cast<size_t>(j - 1)];
        const int64_t dx = p.x - seeds[s].x, dy = p.y - seeds[s].y;
        if (dx * dx + dy * dy < diagonal) found.push_back({dx * dx + dy * dy, static_cast<size_t>(j - 1)});
    }
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    const size_t k = std::min<size_t>(12, seeds.size() - 1);
    std::vector<size_t> result;
    for (size_t i = 0; i < found.size() && i < k; ++i) result.push_back(found[i].second);
    return result;
}

// An area, a cell size and the generator state the placement starts from.
struct Layout {
    int32_t width, height, c;
    uint32_t seed;
    // The model's seeds; the generator is then set back for the routines under test.
    std::vector<Seed> ModelSeeds() const {
        ModuleSrand(seed);
        std::vector<Seed> seeds = PlacementModel(width, height, c);
        ModuleSrand(seed);
        return seeds;
    }
};

class VoronoiTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemPlanFailures(0, 0);
        live_ = MemLiveBlocks();
        ResetVoronoiState();
        BeginProgress(0);
    }
    void TearDown() override {
        FreeVoronoiCells();
        MemPlanFailures(0, 0);
        ParamBlock = nullptr;
        EXPECT_EQ(MemLiveBlocks(), live_) << "memory blocks leaked";
    }
    int64_t live_ = 0;
};

TEST_F(VoronoiTest, TenByTenAreaWithTheLargestCellsHasTwoHalves) {
    ModuleSrand(77);
    const int32_t firstValue = ModuleRand();
    ModuleSrand(77);
    const Rect16 rect = Area(10, 10);
    int32_t count = 0;
    ASSERT_EQ(BuildVoronoiCells(500, &rect, &count), 0);
    EXPECT_EQ(ModuleRand(), firstValue) << "no grid position is inside: no jitter is drawn";
    ASSERT_EQ(count, 2);
    EXPECT_EQ(NeighbourCount, 1);
    EXPECT_EQ(ProgressDone, 10 + 1 + 10) << "placement: rows and one seed row; cells: the height";
    const auto seeds = Seeds();
    EXPECT_EQ(seeds[0]->x, 2.0f);
    EXPECT_EQ(seeds[0]->y, 2.0f);
    EXPECT_EQ(seeds[1]->x, 7.0f);
    EXPECT_EQ(seeds[1]->y, 7.0f);
    const std::vector<std::vector<std::pair<float, float>>> expected = {{{0, 0}, {9, 0}, {0, 9}},
                                                                        {{9, 9}, {0, 9}, {9, 0}}};
    for (size_t i = 0; i < 2; ++i) {
        const auto ring = Ring(seeds[i]->link);
        ASSERT_EQ(ring.size(), expected[i].size()) << "cell " << i;
        for (size_t k = 0; k < ring.size(); ++k) {
            EXPECT_EQ(ring[k].x, expected[i][k].first) << "cell " << i << " vertex " << k;
            EXPECT_EQ(ring[k].y, expected[i][k].second) << "cell " << i << " vertex " << k;
        }
    }
}

TEST_F(VoronoiTest, PlacementFollowsTheJitteredStaggeredGrid) {
    // Cell size 2 has no jitter (an exact grid); 40 x 40 with c 20 places one seed and adds the second.
    const Layout cases[] = {{20, 13, 2, 1}, {61, 47, 5, 9}, {40, 40, 20, 3}, {33, 100, 9, 12}, {500, 20, 41, 4}};
    for (const Layout& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " c " << c.c);
        const std::vector<Seed> expected = c.ModelSeeds();
        const Rect16 rect = Area(c.width, c.height);
        int32_t count = 0;
        ASSERT_EQ(PlaceSeeds(c.c, &SeedList, &rect, &count), 0);
        ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(CountSeeds(SeedList), count + 2);
        EXPECT_EQ(SeedList->id, -1);
        EXPECT_EQ(SeedList->next->x, static_cast<float>(c.width - 1));
        EXPECT_EQ(SeedList->next->y, static_cast<float>(c.height - 1));
        const auto seeds = Seeds();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(seeds[i]->id, static_cast<int32_t>(i + 1));
            EXPECT_EQ(seeds[i]->x, static_cast<float>(expected[i].x)) << "seed " << i;
            EXPECT_EQ(seeds[i]->y, static_cast<float>(expected[i].y)) << "seed " << i;
        }
        FreeVoronoiCells();
    }
}

TEST_F(VoronoiTest, CellsAreTheRectangleCutByTheNeighbourHalfPlanes) {
    // Small and clamped cells, a narrow area (one or two seeds per row, fewer than K in the band),
    // up to 13 seeds (K = seeds - 1).
    const Layout cases[] = {{60, 45, 3, 7}, {100, 30, 2, 3}, {50, 50, 8, 99}, {13, 200, 2, 5}, {40, 70, 9, 21},
                            {24, 24, 3, 8}};
    for (const Layout& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " c " << c.c);
        const std::vector<Seed> seeds = c.ModelSeeds();
        const Rect16 rect = Area(c.width, c.height);
        int32_t count = 0;
        ASSERT_EQ(BuildVoronoiCells(c.c, &rect, &count), 0);
        ASSERT_EQ(count, static_cast<int32_t>(seeds.size()));
        const auto nodes = Seeds();
        std::vector<std::vector<Point>> polys;
        for (const VoronoiNode* s : nodes) {
            polys.push_back(Ring(s->link));
            EXPECT_LE(polys.back().size(), 16u);
        }
        std::vector<std::vector<size_t>> neighbours;
        for (size_t s = 0; s < seeds.size(); ++s) neighbours.push_back(NeighbourModel(seeds, s, c.width, c.height, c.c));
        constexpr double kMargin = 0.01;
        const double w1 = c.width - 1, h1 = c.height - 1;
        for (double y = 0.13; y < h1; y += 0.5)
            for (double x = 0.07; x < w1; x += 0.5) {
                const Point p{x, y};
                // The brute-force nearest seed: its cell holds every point nearer to it than to any
                // other seed, whichever neighbours were searched.
                size_t best = 0;
                double d1 = 1e30, d2 = 1e30;
                for (size_t i = 0; i < seeds.size(); ++i) {
                    const double d = std::hypot(x - seeds[i].x, y - seeds[i].y);
                    if (d < d1) {
                        d2 = d1;
                        d1 = d;
                        best = i;
                    } else if (d < d2) {
                        d2 = d;
                    }
                }
                if (d2 - d1 > kMargin) {
                    EXPECT_TRUE(InPolygon(polys[best], p)) << "nearest seed " << best << " at " << x << "," << y;
                }
                // Each cell: the points on its seed's side of every neighbour's bisector.
                for (size_t s = 0; s < seeds.size(); ++s) {
                    bool in = true, near = false;
                    for (size_t o : neighbours[s]) {
                        const double ds = std::hypot(x - seeds[s].x, y - seeds[s].y);
                        const double d = std::hypot(x - seeds[o].x, y - seeds[o].y);
                        near = near || std::abs(d - ds) < kMargin;
                        in = in && ds < d;
                    }
                    if (!near) {
                        EXPECT_EQ(InPolygon(polys[s], p), in) << "cell " << s << " at " << x << "," << y;
                    }
                }
            }
        FreeVoronoiCells();
    }
}

TEST_F(VoronoiTest, NeighbourSearchKeepsTheEarlierOfEqualDistancesAndNeverTheDiagonal) {
    // Hand-made lists: sentinels for a 11 x 11 area, then seeds with ascending ids.
    struct Case {
        std::vector<std::pair<int, int>> seeds;  // seed 1 is the cell's seed
        int32_t k;
        std::vector<int32_t> expected;  // ids found, nearest first
    };
    const Case cases[] = {
        {{{5, 5}, {5, 2}, {8, 5}, {5, 8}}, 3, {2, 3, 4}},  // three at distance 9: list order
        {{{5, 5}, {5, 2}, {8, 5}, {6, 6}}, 2, {4, 2}},     // nearer one first, the later 9 falls off
        {{{5, 5}, {9, 9}, {1, 1}}, 1, {2}},                // equal 32: the first stays
        {{{0, 0}, {10, 10}}, 1, {}},                       // exactly the diagonal: never taken
    };
    for (const Case& c : cases) {
        ASSERT_EQ(AppendSeed(&SeedList, 0, 0, -1), 0);
        SeedsFreed = 0;
        ASSERT_EQ(AppendSeed(&SeedList, 10, 10, -1), 0);
        int32_t id = 1;
        for (auto [x, y] : c.seeds) {
            ASSERT_EQ(AppendSeed(&SeedList, static_cast<float>(x), static_cast<float>(y), id++), 0);
        }
        SeedCount = id - 1;
        SeedColumns = 5;
        SetNeighbourCount(c.k);
        ASSERT_EQ(AllocNeighbourArrays(), 0);
        VoronoiNode* first = SeedList->next->next;
        ASSERT_EQ(BuildCellPolygon(first, 0, 0, 10, 10, first), 0);
        std::vector<int32_t> found;
        for (int32_t j = 0; j < c.k && NeighbourSeeds[j] != nullptr; ++j) found.push_back(NeighbourSeeds[j]->id);
        EXPECT_EQ(found, c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(RingSize(first->link), 4) << "no cut: the whole rectangle";
        }
        FreeVoronoiCells();
    }
}

TEST_F(VoronoiTest, ANeighbourOnTheSeedItselfLeavesTheCellWhole) {
    // The single placed seed lands on (3W div 4, 3H div 4), where the second seed is added: both
    // cells stay the whole area and the build goes on.
    const Rect16 rect = Area(40, 40);
    uint32_t found = 0;
    for (uint32_t seed = 1; seed < 200000 && found == 0; ++seed) {
        ModuleSrand(seed);
        const auto layout = PlacementModel(40, 40, 20);
        if (layout.size() == 2 && layout[0].x == 30 && layout[0].y == 30) found = seed;
    }
    ASSERT_NE(found, 0u);
    ModuleSrand(found);
    int32_t count = 0;
    ASSERT_EQ(BuildVoronoiCells(20, &rect, &count), 0);
    ASSERT_EQ(count, 2);
    for (const VoronoiNode* s : Seeds()) {
        const auto ring = Ring(s->link);
        ASSERT_EQ(ring.size(), 4u);
        EXPECT_EQ(ring[2].x, 39.0);
        EXPECT_EQ(ring[2].y, 39.0);
    }
}

TEST_F(VoronoiTest, ClippingCutsOneOrSeveralCornersAndKeepsAVertexOnTheLine) {
    struct Case {
        float bx, by;
        std::vector<Point> expected;  // from the new head
    };
    // Seed (2, 2) in the square (0, 0)-(8, 8).
    const Case cases[] = {
        {6, 6, {{0, 0}, {8, 0}, {0, 8}}},                 // three corners out, two on the line
        {12, 12, {{8, 0}, {8, 6}, {6, 8}, {0, 8}, {0, 0}}},  // one corner out: a vertex more
        {2, 20, {{8, 0}, {8, 8}, {0, 8}, {0, 0}}},         // bisector y = 11 misses the square
        {2, 2, {{0, 0}, {8, 0}, {8, 8}, {0, 8}}},          // the neighbour on the seed: unchanged
    };
    for (const Case& c : cases) {
        VoronoiNode* head = nullptr;
        ASSERT_EQ(NewRectPolygon(0, 0, 8, 8, &head), 0);
        ASSERT_EQ(ClipPolygonByBisector(&head, 2, 2, c.bx, c.by), 0);
        const auto ring = Ring(head);
        ASSERT_EQ(ring.size(), c.expected.size()) << c.bx << "," << c.by;
        bool same = true;
        for (size_t start = 0; start < ring.size(); ++start) {  // compare up to rotation
            same = true;
            for (size_t k = 0; k < ring.size(); ++k)
                same = same && ring[(start + k) % ring.size()].x == c.expected[k].x &&
                       ring[(start + k) % ring.size()].y == c.expected[k].y;
            if (same) break;
        }
        EXPECT_TRUE(same) << c.bx << "," << c.by;
        FreeVertexRing(head);
    }
}

int32_t g_abortAt = 0;
int32_t g_abortCalls = 0;
int32_t AbortAtCall() { return ++g_abortCalls == g_abortAt ? 1 : 0; }

TEST_F(VoronoiTest, StopsAndMemoryFailuresEndTheBuildAndFreeEverything) {
    const Rect16 rect = Area(30, 22);
    HostParamBlock block{};
    block.TestAbort = AbortAtCall;
    ParamBlock = &block;
    // A stop in every progress report: seed rows, then cells.
    int32_t result = 1;
    for (g_abortAt = 1; result == 1; ++g_abortAt) {
        g_abortCalls = 0;
        ModuleSrand(5);
        int32_t count = 0;
        result = BuildVoronoiCells(3, &rect, &count);
        EXPECT_TRUE(result == 0 || result == 1);
        FreeVoronoiCells();
        EXPECT_EQ(MemLiveBlocks(), live_) << "stop at report " << g_abortAt;
    }
    EXPECT_EQ(result, 0);
    EXPECT_GT(g_abortAt, 20) << "reports in placement and in every cell";
    ParamBlock = nullptr;
    // A failure at every allocation.
    for (int64_t skip = 0; result != 0 || skip == 0; ++skip) {
        ModuleSrand(5);
        int32_t count = 0;
        MemPlanFailures(skip, 1);
        result = BuildVoronoiCells(3, &rect, &count);
        MemPlanFailures(0, 0);
        EXPECT_TRUE(result == 0 || result == 22) << "allocation " << skip;
        FreeVoronoiCells();
        EXPECT_EQ(MemLiveBlocks(), live_) << "allocation " << skip;
        ASSERT_LT(skip, 10000);
    }
}

}  // namespace
