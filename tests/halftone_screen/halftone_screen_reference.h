// Halftone Screen over a whole area, written plainly: the grey multiplied by a two-level screen
// (rings about the centre of the whole filter area, a checkerboard of squares, or horizontal bands),
// blurred twice, stretched by the levels of the blurred result clipped at both ends, and drawn in the
// host's two colours on RGB images.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

struct HalftoneScreenSettings {
    int size = 1;       // 1..12
    int type = 1;       // 0 circle, 1 dot, 2 line
    int contrast = 5;   // 0..50
};

constexpr int kScreenDark = 40;
constexpr int kScreenLight = 84;

inline int HalftoneCell(int size) { return 2 * size + 1; }
inline int HalftoneBlur(int size) {
    static const int kBlur[12] = {3, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13};
    return kBlur[size - 1];
}

// One quarter of the ring screen of a whole area of ws x hs: (hs div 2 + 1) rows of
// (ws div 2 + 1) bytes, its corner at the centre. Each outline is drawn by the midpoint rule over one
// octant and mirrored about the diagonal.
inline Plane RingQuadrant(int c, int hs, int ws) {
    Plane q(ws / 2 + 1, hs / 2 + 1, kScreenDark);
    auto plot = [&q](int x, int y) {
        if (x < q.w && y < q.h) q(x, y) = kScreenLight;
        if (y < q.w && x < q.h) q(y, x) = kScreenLight;
    };
    auto outline = [&plot](int r) {
        int x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
        plot(0, r);
        if (r <= 0) return;
        do {
            if (d < 0) {
                d += dE;
                dSE += 2;
                dE += 2;
            } else {
                d += dSE;
                dE += 2;
                dSE += 4;
                --y;
            }
            ++x;
            plot(x, y);
        } while (y > x);
    };
    const int outer = static_cast<int>(std::sqrt(static_cast<double>(ws) * ws + static_cast<double>(hs) * hs) + 0.5);
    for (int r = 0; r < (c + 1) / 2; ++r) outline(r);
    for (int r = (c + 1) / 2 + c; r < outer; r += 2 * c)
        for (int k = 0; k < c && r + k < outer; ++k) outline(r + k);
    return q;
}

// The screen level of every pixel of an area at (x0, y0) in a whole area of ws x hs. Dot and line
// screens start their phase at the area's own top-left pixel.
inline Plane HalftoneScreenLevels(const HalftoneScreenSettings& s, int w, int h, int ws, int hs, int x0 = 0, int y0 = 0) {
    const int c = HalftoneCell(s.size);
    Plane screen(w, h);
    const Plane quadrant = s.type == 0 ? RingQuadrant(c, hs, ws) : Plane();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (s.type == 0) {
                screen(x, y) = quadrant(std::abs(x0 + x - ws / 2), std::abs(y0 + y - hs / 2));
            } else if (s.type == 1) {
                const bool lowerHalf = y % (2 * c) >= c, rightHalf = x % (2 * c) >= c;
                screen(x, y) = lowerHalf != rightHalf ? kScreenLight : kScreenDark;
            } else {
                screen(x, y) = y % (2 * c) < c ? kScreenDark : kScreenLight;
            }
        }
    return screen;
}

// The levelled grey (0 dark .. 255 light) of the area.
inline Plane HalftoneScreenValues(const Pixels& src, const HalftoneScreenSettings& s, int ws, int hs, int x0 = 0,
                                  int y0 = 0) {
    const Plane screen = HalftoneScreenLevels(s, src.w, src.h, ws, hs, x0, y0);
    Plane v = GreyAverage(src);
    for (size_t i = 0; i < v.v.size(); ++i) v.v[i] = v.v[i] * screen.v[i] / 255;
    const int a = HalftoneBlur(s.size);
    v = BoxMean(BoxMean(v, a, a), a, a);
    int32_t hist[256] = {};
    for (int value : v.v) ++hist[value];
    const float clip = static_cast<float>(s.contrast);
    const std::vector<uint8_t> levels = AutoLevelsLut(clip, clip, src.w, src.h, hist);
    for (int& value : v.v) value = levels[static_cast<size_t>(value)];
    return v;
}

inline Pixels HalftoneScreen(const Pixels& src, const HalftoneScreenSettings& s, std::array<uint8_t, 3> fore,
                             std::array<uint8_t, 3> back, int ws, int hs, int x0 = 0, int y0 = 0) {
    return TwoColourRendering(HalftoneScreenValues(src, s, ws, hs, x0, y0), src.planes, fore, back);
}

}  // namespace ref
