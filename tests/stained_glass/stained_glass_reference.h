// Stained Glass over a whole area, written plainly. Seeds are scattered on a staggered grid with
// jitter from the module's generator; each seed's cell is the area rectangle cut by the bisectors to
// its nearest seeds (32-bit float vertices); the cells are filled in seed order with the colour under
// their seed; the last row repeats the one above; a soft light is added about the centre; every cell
// edge is drawn as an anti-aliased line in the foreground colour; and a contrast table raises the
// result.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

struct StainedGlassSettings {
    int cellSize = 10;   // 1..50
    int border = 4;      // 1..20
    int light = 3;       // 0..10
};

inline int StainedGlassCell(int cellSize) {
    static const int kLarge[10] = {45, 50, 60, 75, 90, 110, 150, 200, 300, 500};
    return cellSize <= 40 ? cellSize + 1 : kLarge[cellSize - 41];
}

inline float StainedGlassHalfWidth(int border) {
    static const float kWidths[20] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f,
                                      4.0f,  4.5f, 5.0f,  5.5f, 6.0f,  6.5f, 7.0f, 8.0f, 9.0f, 10.0f};
    return kWidths[border - 1];
}

// trunc(255 x f32(Light Intensity x f32(0.1))).
inline int StainedGlassLightHeight(int light) {
    const float strength = static_cast<float>(static_cast<double>(light) * static_cast<double>(0.1f));
    return static_cast<int>(255.0 * static_cast<double>(strength));
}

// ---- Cells ---------------------------------------------------------------------------------------

struct GlassPoint {
    float x = 0, y = 0;
};

struct GlassCell {
    int x = 0, y = 0;                 // the seed, on whole pixels
    std::vector<GlassPoint> ring;     // the polygon, from its head, in ring order
};

struct GlassCells {
    int seedColumns = 0;
    std::vector<GlassCell> cells;     // in seed order (ids 1, 2, ...)
};

// Seeds on the staggered grid of spacing 2c, each jittered by up to (2c div 3) - 1 (x drawn first).
inline GlassCells PlaceGlassSeeds(int c, int w, int h, ModuleRandom& rnd) {
    const int n = 2 * c, b = n / 3;
    const int marginX = ((w - 1) % n) / 2, marginY = ((h - 1) % n) / 2;
    auto jitter = [&]() {
        const int r = rnd.Next();
        return r > 16383 ? r % b : -(r % b);
    };
    GlassCells g;
    for (int k = 0; marginX + k * n < w; ++k) ++g.seedColumns;
    int seedRow = 0;
    for (int l = marginY; l < h; l += n, ++seedRow)
        for (int m = seedRow % 2 == 0 ? c + marginX : marginX; m < w; m += n) {
            GlassCell cell;
            cell.x = std::clamp(m + jitter(), 0, w - 1);
            cell.y = std::clamp(l + jitter(), 0, h - 1);
            g.cells.push_back(cell);
        }
    if (g.cells.empty()) g.cells.push_back({w / 4, h / 4, {}});
    if (g.cells.size() == 1) g.cells.push_back({3 * w / 4, 3 * h / 4, {}});
    return g;
}

// The up to K nearest seeds of cell i (0-based) among ids within three seed rows, nearest first; of
// equal distances the earlier seed first.
inline std::vector<int> NearestGlassSeeds(const GlassCells& g, int i, int w, int h) {
    const int count = static_cast<int>(g.cells.size());
    const int k = count > 12 ? 12 : count - 1;
    const float diagonal = static_cast<float>((w - 1) * (w - 1) + (h - 1) * (h - 1));
    std::vector<float> dist(static_cast<size_t>(k), diagonal);
    std::vector<int> seeds(static_cast<size_t>(k), -1);
    const int id = i + 1;
    const int lo = std::max(id - 3 * g.seedColumns, 1), hi = std::min(id + 3 * g.seedColumns, count);
    for (int j = lo - 1; j < hi; ++j) {
        if (j == i) continue;
        const int ex = g.cells[static_cast<size_t>(j)].x - g.cells[static_cast<size_t>(i)].x;
        const int ey = g.cells[static_cast<size_t>(j)].y - g.cells[static_cast<size_t>(i)].y;
        const int e = ex * ex + ey * ey;
        if (k == 0 || e >= static_cast<int>(dist.back())) continue;
        size_t at = 0;
        while (!(dist[at] > static_cast<float>(e))) ++at;
        dist.insert(dist.begin() + static_cast<ptrdiff_t>(at), static_cast<float>(e));
        seeds.insert(seeds.begin() + static_cast<ptrdiff_t>(at), j);
        dist.pop_back();
        seeds.pop_back();
    }
    std::vector<int> found;
    for (int s : seeds)
        if (s >= 0) found.push_back(s);
    return found;
}

// Cuts the ring by the bisector between seed a and seed b, keeping a's side. The ring's head is
// index 0; after a cut the head is the last kept vertex before the removed run.
inline void ClipGlassRing(std::vector<GlassPoint>& ring, float ax, float ay, float bx, float by) {
    const float A = bx - ax, B = by - ay;
    const float C = static_cast<float>(-0.5 * ((static_cast<double>(ax) + bx) * A + (static_cast<double>(ay) + by) * B));
    auto value = [&](const GlassPoint& p) {
        return static_cast<double>(A) * p.x + static_cast<double>(B) * p.y + static_cast<double>(C);
    };
    const bool negate = value({ax, ay}) <= 0;
    auto inside = [&](const GlassPoint& p) { return (negate ? -value(p) : value(p)) > 0; };
    const int n = static_cast<int>(ring.size());
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i)
        if (inside(ring[static_cast<size_t>(i)])) first = i;
    // No vertex on the seed's side (a neighbour on the seed itself): the cut is skipped.
    if (first < 0) return;
    int out = -1;
    for (int j = 1; j < n && out < 0; ++j)
        if (!inside(ring[static_cast<size_t>((first + j) % n)])) out = (first + j) % n;
    if (out < 0) return;
    std::rotate(ring.begin(), ring.begin() + (out - 1 + n) % n, ring.end());
    int run = 0;
    while (run + 1 < n && !inside(ring[static_cast<size_t>(run + 1)])) ++run;
    const GlassPoint p = ring[0], q = ring[static_cast<size_t>((run + 1) % n)];
    // Moves w onto the bisector along its edge from the inside vertex v.
    auto onto = [&](const GlassPoint& w, const GlassPoint& v) {
        const double fv = value(v), fw = value(w), k = fw / (fw - fv);
        return GlassPoint{static_cast<float>(k * v.x + (1 - k) * w.x), static_cast<float>(k * v.y + (1 - k) * w.y)};
    };
    const GlassPoint s = ring[1], t = ring[static_cast<size_t>(run)];
    std::vector<GlassPoint> cut{p};
    if (run == 1) {
        if (value(s) == 0) return;
        cut.push_back(onto(s, p));
        cut.push_back(onto(s, q));
    } else {
        cut.push_back(onto(s, p));
        cut.push_back(onto(t, q));
    }
    cut.insert(cut.end(), ring.begin() + run + 1, ring.end());
    ring = cut;
}

inline GlassCells BuildGlassCells(int c, int w, int h, ModuleRandom& rnd) {
    GlassCells g = PlaceGlassSeeds(c, w, h, rnd);
    const float x1 = static_cast<float>(w - 1), y1 = static_cast<float>(h - 1);
    for (size_t i = 0; i < g.cells.size(); ++i) {
        GlassCell& cell = g.cells[i];
        cell.ring = {{0, 0}, {x1, 0}, {x1, y1}, {0, y1}};
        for (int j : NearestGlassSeeds(g, static_cast<int>(i), w, h))
            ClipGlassRing(cell.ring, static_cast<float>(cell.x), static_cast<float>(cell.y),
                          static_cast<float>(g.cells[static_cast<size_t>(j)].x),
                          static_cast<float>(g.cells[static_cast<size_t>(j)].y));
    }
    return g;
}

// A vertex on whole pixels: trunc(v + 0.5), the sum formed in double.
inline int RoundVertex(float v) { return static_cast<int>(static_cast<double>(v) + 0.5); }

// ---- Fill ----------------------------------------------------------------------------------------

// Scan-line fill of a convex polygon of integer vertices (the head repeated at the end): every row
// from the top vertex down to the row above the bottom one, each span from ceil(left - 0.5) to
// trunc(right), the edges stepped in 32-bit floats. `span`(y, x0, x1) receives spans inside the
// w x h area.
template <class Span>
void FillGlassPolygon(const std::vector<std::array<int, 2>>& v, int w, int h, Span span) {
    const int n = static_cast<int>(v.size());
    if (n > 20 || n == 0) return;
    int top = 0;
    for (int i = 1; i < n; ++i)
        if (v[static_cast<size_t>(i)][1] < v[static_cast<size_t>(top)][1]) top = i;
    struct Chain {
        int at, end;
        float x = 0, slope = 0;
    };
    int y = v[static_cast<size_t>(top)][1];
    Chain back{top, y}, fwd{top, y};
    int remaining = n;
    auto take = [&](Chain& chain, int to) {
        const auto& a = v[static_cast<size_t>(chain.at)];
        const auto& b = v[static_cast<size_t>(to)];
        const int height = b[1] - a[1] == 0 ? 1 : b[1] - a[1];
        chain.slope = static_cast<float>(b[0] - a[0]) / static_cast<float>(height);
        chain.x = static_cast<float>(a[0] + (y - a[1] + 0.5) * static_cast<double>(chain.slope));
        chain.at = to;
        chain.end = b[1];
        --remaining;
    };
    while (remaining > 0) {
        while (back.end <= y && remaining > 0) take(back, (back.at - 1 + n) % n);
        while (fwd.end <= y && remaining > 0) take(fwd, (fwd.at + 1) % n);
        while (y < back.end && y < fwd.end) {
            if (y >= 0 && y <= h - 1) {
                const float left = std::min(back.x, fwd.x), right = std::max(back.x, fwd.x);
                const int x0 = std::max(static_cast<int>(std::ceil(static_cast<double>(left) - 0.5)), 0);
                const int x1 = std::min(static_cast<int>(right), w - 1);
                if (x1 >= x0) span(y, x0, x1);
            }
            back.x += back.slope;
            fwd.x += fwd.slope;
            ++y;
        }
    }
}

// ---- Lines ---------------------------------------------------------------------------------------

// 65536 cos of the angle of slope i / 1024, for i = 0..1024.
inline std::vector<int> SlopeCorrectionTable() {
    std::vector<int> t(1025);
    for (int i = 0; i < 1024; ++i) {
        const double r = i / 1024.0;
        t[static_cast<size_t>(i)] = static_cast<int>(65536.0 / std::sqrt(1.0 + r * r) + 0.5);
    }
    t[1024] = static_cast<int>(65536.0 * std::sqrt(0.5) + 0.5);
    return t;
}

struct LineCoverage {
    int shift = 0, limit = 0;
    std::vector<int> table;
};

// Coverage of a line of half-width `half` by a disc of radius 1 at each 16.16 distance step. The
// text writes pi without giving digits; the double nearest pi is taken.
inline LineCoverage LineCoverageTable(float half) {
    const double R = 1.0, W = half, D = R + W, pi = 3.141592653589793;
    LineCoverage c;
    c.shift = static_cast<int>(std::log2(D)) - static_cast<int>(std::log2(128.0) + 0.99) + 17;
    const int dfix = static_cast<int>(65536.0 * D + 0.5);
    const int count = dfix >> c.shift;
    c.limit = count << c.shift;
    c.table.assign(static_cast<size_t>(count + 2), 0);
    const double step = D / count;
    auto S = [&](double hgt) {
        if (hgt >= R) return 0.0;
        if (hgt <= -R) return 1.0;
        const double u = hgt / R;
        return 0.5 - (std::asin(u) + u * std::sqrt(1.0 - u * u)) / pi;
    };
    for (int i = 0; i * step < D; ++i) {
        const double r = i * step;
        c.table[static_cast<size_t>(i)] = static_cast<int>(255.0 * (S(r - W) - S(r + W)) + 0.5);
    }
    return c;
}

// Draws the anti-aliased line from (x0, y0) to (x1, y1) into the area, each covered channel moved
// toward the colour by its coverage.
inline void DrawGlassLine(Pixels& img, int x0, int y0, int x1, int y1, const std::array<uint8_t, 3>& colour,
                          const LineCoverage& cov, const std::vector<int>& slopes) {
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0;
    int dy = y1 - y0;
    int cls = 0;
    if (dy < 0) {
        cls = 2;
        dy = -dy;
    }
    if (dy > dx) cls += 1;
    const int major = std::max(dx, dy), minor = std::min(dx, dy);
    if (major == 0) return;
    static const int kSteps[4][3][2] = {{{1, 0}, {1, 1}, {0, 1}},
                                        {{0, 1}, {1, 1}, {1, 0}},
                                        {{1, 0}, {1, -1}, {0, -1}},
                                        {{0, -1}, {1, -1}, {1, 0}}};
    const auto& axial = kSteps[cls][0];
    const auto& diagonal = kSteps[cls][1];
    const auto& perp = kSteps[cls][2];
    const int s = static_cast<int>((static_cast<int64_t>(minor) * 65536) / major);
    const int A = slopes[static_cast<size_t>(s >> 6)];
    const int wstep = static_cast<int>(static_cast<double>(s) * A / 65536.0 + 0.5);
    auto blend = [&](int x, int y, int coverage) {
        if (x < 0 || x >= img.w || y < 0 || y >= img.h) return;
        const int t = coverage & 0xFF;
        uint8_t* p = img.At(x, y);
        for (int ch = 0; ch < img.planes; ++ch)
            p[ch] = static_cast<uint8_t>((p[ch] * (255 - t) + colour[static_cast<size_t>(ch)] * t) / 255);
    };
    int D = 2 * minor - major, e = 0, x = x0, y = y0;
    for (int i = 0; i <= major; ++i) {
        blend(x, y, cov.table[static_cast<size_t>(std::abs(e) >> cov.shift)]);
        int k = 1;
        for (int d = A - e; d < cov.limit; d += A, ++k)
            blend(x + k * perp[0], y + k * perp[1], cov.table[static_cast<size_t>(d >> cov.shift)]);
        k = 1;
        for (int d = A + e; d < cov.limit; d += A, ++k)
            blend(x - k * perp[0], y - k * perp[1], cov.table[static_cast<size_t>(d >> cov.shift)]);
        if (D < 0) {
            D += 2 * minor;
            x += axial[0];
            y += axial[1];
            e += wstep;
        } else {
            D += 2 * (minor - major);
            x += diagonal[0];
            y += diagonal[1];
            e += wstep - A;
        }
    }
}

// ---- The effect ----------------------------------------------------------------------------------

struct StainedGlassResult {
    Pixels image;
    std::vector<uint8_t> painted;   // per pixel: 1 when its bytes do not depend on the cleared buffer
};

// `src` is the filtered area at (x0, y0) in a whole filter area of wholeW x wholeH; grey images draw
// lines in the first channel of the foreground colour.
inline StainedGlassResult StainedGlass(const Pixels& src, const StainedGlassSettings& s, std::array<uint8_t, 3> fore,
                                       ModuleRandom& rnd, int wholeW, int wholeH, int x0 = 0, int y0 = 0) {
    const int w = src.w, h = src.h, bpp = src.planes;
    const GlassCells g = BuildGlassCells(StainedGlassCell(s.cellSize), w, h, rnd);
    StainedGlassResult r{Pixels(w, h, bpp), std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
    Pixels& img = r.image;
    for (const GlassCell& cell : g.cells) {
        std::vector<std::array<int, 2>> poly;
        for (const GlassPoint& p : cell.ring) poly.push_back({RoundVertex(p.x), RoundVertex(p.y)});
        poly.push_back(poly.front());
        const uint8_t* colour = src.At(cell.x, cell.y);
        FillGlassPolygon(poly, w, h, [&](int y, int a, int b) {
            for (int x = a; x <= b; ++x) {
                std::copy_n(colour, bpp, img.At(x, y));
                r.painted[static_cast<size_t>(y) * w + x] = 1;
            }
        });
    }
    std::copy_n(img.At(0, h - 2), static_cast<size_t>(w) * bpp, img.At(0, h - 1));
    std::copy_n(r.painted.begin() + static_cast<ptrdiff_t>(h - 2) * w, w,
                r.painted.begin() + static_cast<ptrdiff_t>(h - 1) * w);
    // Light about the centre of the whole area, falling off with the octagonal distance.
    const int lightHeight = StainedGlassLightHeight(s.light);
    const int cx = wholeW / 2, cy = wholeH / 2, radius = std::min(cx, cy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = std::abs(x0 + x - cx), dy = std::abs(y0 + y - cy);
            int v = 255 + 255 * ((std::min(dx, dy) / 2) - dx - dy) / radius;
            if (v < 0) v = 0;
            const int add = lightHeight * v / 255;
            for (int c = 0; c < bpp; ++c) img.At(x, y)[c] = static_cast<uint8_t>(std::min(255, img.At(x, y)[c] + add));
        }
    const LineCoverage cov = LineCoverageTable(StainedGlassHalfWidth(s.border));
    const std::vector<int> slopes = SlopeCorrectionTable();
    for (const GlassCell& cell : g.cells)
        for (size_t i = 0; i < cell.ring.size(); ++i) {
            const GlassPoint& a = cell.ring[i];
            const GlassPoint& b = cell.ring[(i + 1) % cell.ring.size()];
            DrawGlassLine(img, RoundVertex(a.x), RoundVertex(a.y), RoundVertex(b.x), RoundVertex(b.y), fore, cov, slopes);
        }
    const std::vector<uint8_t> lut = ContrastLut(50, 60, 0, 100, 0, 100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            if (bpp == 1) {
                p[0] = lut[p[0]];
                continue;
            }
            const int m = std::max({p[0], p[1], p[2]}), d = lut[static_cast<size_t>(m)];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(m == 0 ? d : p[c] * d / m);
        }
    return r;
}

}  // namespace ref
