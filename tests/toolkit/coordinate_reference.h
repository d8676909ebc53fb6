// Plain whole-image forms of the stages that the displacement and surface effects chain: box means
// and ranks over mirrored windows, the slope-angle tables, gradient coordinates, coordinate folds and
// the two image gathers, and the module's random generator. Every stage takes a whole plane and
// returns a whole plane, so a pipeline is a composition of calls; there are no rings, delay lines or
// running sums here.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/toolkit/toolkit_reference.h"

namespace ref {

// One value per pixel of a w x h area.
struct Plane {
    int w = 0, h = 0;
    std::vector<int> v;
    Plane() = default;
    Plane(int width, int height, int fill = 0) : w(width), h(height), v(static_cast<size_t>(width) * height, fill) {}
    int& operator()(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    int operator()(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
    // Reflection about the edge pixels, which are not repeated.
    int Mirrored(int x, int y) const { return (*this)(Mirror(x, w), Mirror(y, h)); }
};

// A coordinate pair per pixel, each value an unsigned 16-bit number.
struct CoordMap {
    Plane x, y;
    CoordMap(int w, int h) : x(w, h), y(w, h) {}
};

// A window k rows high holds k div 2 rows below the output row and the rest above it (one fewer
// above than below for even k); n columns wide, n div 2 columns left of it and the rest right.
inline int FirstWindowRow(int y, int k) { return y + k / 2 - k + 1; }
inline int FirstWindowColumn(int x, int n) { return x - n / 2; }

// Truncated mean over the k x n window of every pixel.
inline Plane BoxMean(const Plane& p, int k, int n) {
    Plane out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            long long sum = 0;
            for (int r = FirstWindowRow(y, k); r < FirstWindowRow(y, k) + k; ++r)
                for (int c = FirstWindowColumn(x, n); c < FirstWindowColumn(x, n) + n; ++c) sum += p.Mirrored(c, r);
            out(x, y) = static_cast<int>(sum / (k * n));
        }
    return out;
}

inline CoordMap BoxMeanPairs(const CoordMap& m, int k, int n) {
    CoordMap out(m.x.w, m.x.h);
    out.x = BoxMean(m.x, k, n);
    out.y = BoxMean(m.y, k, n);
    return out;
}

// The rank-th smallest (1-based) value of the k x n window of every pixel.
inline Plane RankFilter(const Plane& p, int k, int n, int rank) {
    Plane out(p.w, p.h);
    std::vector<int> window;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            window.clear();
            for (int r = FirstWindowRow(y, k); r < FirstWindowRow(y, k) + k; ++r)
                for (int c = FirstWindowColumn(x, n); c < FirstWindowColumn(x, n) + n; ++c)
                    window.push_back(p.Mirrored(c, r));
            std::nth_element(window.begin(), window.begin() + (rank - 1), window.end());
            out(x, y) = window[static_cast<size_t>(rank - 1)];
        }
    return out;
}

// Slope angle of a byte difference d = i - 255 as a coordinate 0..size-1: atan(1 / -d) scaled by
// (size - 1) x 0.31830988614222805, rounded by adding 0.5; negative results wrap by size - 1.
inline std::array<int, 511> SlopeAngleTable(int size) {
    std::array<int, 511> t{};
    const double scale = static_cast<double>(size - 1) * 0.31830988614222805;
    for (int i = 0; i < 511; ++i) {
        if (i == 255) continue;
        int v = static_cast<int>(std::atan(1.0 / static_cast<double>(255 - i)) * scale + 0.5);
        if (v < 0) v += size - 1;
        t[static_cast<size_t>(i)] = static_cast<int16_t>(v);
    }
    return t;
}

// Gradient coordinates of a grey plane. For row y the "next" row is y + 1 (the mirror row y - 1 on
// the last row). Across: the next row's step from the pixel to its left neighbour; down: the step
// from row y to the next row. A zero step keeps the pixel's own coordinate, x0 + x across and
// y0 + y down, in the coordinates of the area that contains this one.
inline CoordMap GradientCoords(const Plane& g, const std::array<int, 511>& tx, const std::array<int, 511>& ty, int x0,
                               int y0) {
    CoordMap out(g.w, g.h);
    for (int y = 0; y < g.h; ++y) {
        const int next = Mirror(y + 1, g.h);
        for (int x = 0; x < g.w; ++x) {
            const int n = g(x, next);
            const int dx = n - g(Mirror(x - 1, g.w), next);
            const int dy = n - g(x, y);
            out.x(x, y) = (dx != 0 ? tx[static_cast<size_t>(dx + 255)] : x0 + x) & 0xFFFF;
            out.y(x, y) = (dy != 0 ? ty[static_cast<size_t>(dy + 255)] : y0 + y) & 0xFFFF;
        }
    }
    return out;
}

// Triangle wave of c between 0 and d.
inline int FoldCoordinate(int c, int d) {
    if (c < d) return c;
    const int q = c / d, r = c % d;
    return q % 2 ? d - r : r;
}

// A signed coordinate brought into 0..size-1: below 0 clamps to 0, beyond the far edge reflects
// back and forth with period 2 (size - 1).
inline int FoldIntoImage(int c, int size) {
    if (c < 0) return 0;
    if (c <= size - 1) return c;
    const int q = c / (size - 1), r = c % (size - 1);
    return q % 2 ? (size - 1) - r : r;
}

// A signed coordinate reflected once about the edge pixel it passed; more than one image size out,
// it takes that edge pixel.
inline int ReflectOnce(int c, int size) {
    if (c > size - 1) {
        const int e = c - (size - 1);
        return e > size - 1 ? size - 1 : (size - 1) - e;
    }
    if (c < 0) return -c > size - 1 ? 0 : -c;
    return c;
}

// A 16-bit coordinate value read as signed.
inline int Signed16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The module's random generator; a freshly loaded module starts at state 1.
struct ModuleRandom {
    uint32_t state = 1;
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
    // One noise byte, rand() / 128.
    int NoiseByte() { return Next() / 128; }
};

// Pixels of an interleaved image of `planes` bytes per pixel, w x h.
struct Pixels {
    int w = 0, h = 0, planes = 1;
    std::vector<uint8_t> bytes;
    Pixels() = default;
    Pixels(int width, int height, int p) : w(width), h(height), planes(p), bytes(static_cast<size_t>(width) * height * p) {}
    uint8_t* At(int x, int y) { return bytes.data() + (static_cast<size_t>(y) * w + x) * planes; }
    const uint8_t* At(int x, int y) const { return bytes.data() + (static_cast<size_t>(y) * w + x) * planes; }
};

// The grey of every pixel: the byte itself, or (R + G + B + 2) div 3.
inline Plane GreyAverage(const Pixels& src) {
    Plane g(src.w, src.h);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const uint8_t* p = src.At(x, y);
            g(x, y) = src.planes == 3 ? (p[0] + p[1] + p[2] + 2) / 3 : p[0];
        }
    return g;
}

// A grey plane as an image of `planes` equal channels.
inline Pixels GreyToPixels(const Plane& g, int planes) {
    Pixels out(g.w, g.h, planes);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            for (int c = 0; c < planes; ++c) out.At(x, y)[c] = static_cast<uint8_t>(g(x, y));
    return out;
}

// A grey value plane drawn in two colours: grey images receive the values, RGB images per channel
// (back x v + fore x (255 - v)) div 255, so light values take the background colour.
inline Pixels TwoColourRendering(const Plane& v, int planes, std::array<uint8_t, 3> fore, std::array<uint8_t, 3> back) {
    if (planes == 1) return GreyToPixels(v, 1);
    Pixels out(v.w, v.h, 3);
    for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x)
            for (size_t c = 0; c < 3; ++c)
                out.At(x, y)[c] = static_cast<uint8_t>((back[c] * v(x, y) + fore[c] * (255 - v(x, y))) / 255);
    return out;
}

}  // namespace ref
