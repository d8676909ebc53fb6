// Plaster over a whole area, written plainly: the grey smoothed and thresholded, dilated by a 2 x 2
// maximum and softened into the mask M; M blurred again and turned into gradient coordinates in the
// whole filter area on a scale of at least 256; the coordinates shaded toward the light; the shade
// kept where M stands; and the result drawn in the host's two colours on RGB images.
#pragma once

#include <array>
#include <cstdint>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

struct PlasterSettings {
    int balance = 20;      // Image Balance 0..50
    int light = 4;         // Light Position 0..7 ("Top")
    int smoothness = 2;    // 1..15
};

// trunc(Image Balance x 5.1) with the single-precision constant.
inline int PlasterLevel(int balance) { return static_cast<int>(static_cast<double>(balance) * static_cast<double>(5.1f)); }

// The shade of one coordinate pair lit from light index L on a scale of cw x ch.
inline int PlasterShade(int cx, int cy, int lightIndex, int cw, int ch) {
    const unsigned a = static_cast<unsigned>(cw - 1), b = static_cast<unsigned>(ch - 1), c = a + b;
    const unsigned x = static_cast<unsigned>(FoldCoordinate(cx, static_cast<int>(a)));
    const unsigned y = static_cast<unsigned>(FoldCoordinate(cy, static_cast<int>(b)));
    unsigned num = 0, den = 1;
    switch (lightIndex) {
        case 0: num = b - y; den = b; break;
        case 1: num = x + b - y; den = c; break;
        case 2: num = x; den = a; break;
        case 3: num = x + y; den = c; break;
        case 4: num = y; den = b; break;
        case 5: num = y + a - x; den = c; break;
        case 6: num = a - x; den = a; break;
        default: num = a + b - x - y; den = c; break;
    }
    return static_cast<int>(255u * num / den);
}

// The grey result row values v (0 dark .. 255 light) of the area; it lies at (x0, y0) in a whole
// filter area of wholeW x wholeH.
inline Plane PlasterValues(const Pixels& src, const PlasterSettings& s, int wholeW, int wholeH, int x0 = 0, int y0 = 0) {
    const int level = PlasterLevel(s.balance);
    Plane mask = BoxMean(GreyAverage(src), s.smoothness, s.smoothness);
    for (int& v : mask.v) v = v < level ? 0 : 255;
    mask = RankFilter(mask, 2, 2, 4);
    mask = BoxMean(BoxMean(mask, 3, 3), 3, 3);
    const Plane relief = BoxMean(BoxMean(mask, 5, 5), 5, 5);
    const int cw = std::max(256, wholeW), ch = std::max(256, wholeH);
    const CoordMap coords =
        BoxMeanPairs(BoxMeanPairs(GradientCoords(relief, SlopeAngleTable(cw), SlopeAngleTable(ch), x0, y0), 5, 5), 5, 5);
    const int lightIndex = (s.light + 4) % 8;
    Plane out(src.w, src.h);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const int shade = PlasterShade(coords.x(x, y), coords.y(x, y), lightIndex, cw, ch);
            const int m = mask(x, y);
            out(x, y) = (shade * m + m * (255 - m)) / 255;
        }
    return out;
}

// The finished area: the values themselves on grey images; on RGB images light values take the
// background colour and dark values the foreground colour.
inline Pixels Plaster(const Pixels& src, const PlasterSettings& s, std::array<uint8_t, 3> fore,
                      std::array<uint8_t, 3> back, int wholeW, int wholeH, int x0 = 0, int y0 = 0) {
    return TwoColourRendering(PlasterValues(src, s, wholeW, wholeH, x0, y0), src.planes, fore, back);
}

}  // namespace ref
