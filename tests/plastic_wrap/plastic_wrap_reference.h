// Plastic Wrap over a whole area, written plainly: grey, two box blurs, gradient coordinates in the
// whole filter area, two coordinate means, the octagonal highlight around the area's centre, and the
// blend of the source toward that highlight.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

struct PlasticWrapSettings {
    int strength = 15;    // Highlight Strength 0..20
    int detail = 9;       // Detail 1..15
    int smoothness = 7;   // Smoothness 1..15
};

// Highlight Strength x 0.05 with the single-precision constant, the product kept as a float.
inline float PlasticWrapStrength(int strength) {
    return static_cast<float>(static_cast<double>(strength) * static_cast<double>(0.05f));
}

// Highlight of one coordinate pair in a whole area of wholeW x wholeH pixels.
inline int PlasticWrapHighlight(int cx, int cy, int wholeW, int wholeH) {
    const int x = FoldCoordinate(cx, wholeW - 1), y = FoldCoordinate(cy, wholeH - 1);
    const int ux = std::abs(x - wholeW / 2), uy = std::abs(y - wholeH / 2);
    const int m = std::min(wholeW / 2, wholeH / 2);
    const int h = 255 + ((std::min(ux, uy) >> 1) - ux - uy) * 255 / m;
    return h < 0 ? 0 : h;
}

// `src` is the filtered area; it lies at (x0, y0) in a whole filter area of wholeW x wholeH (the
// same area outside a preview: 0, 0, src.w, src.h).
inline Pixels PlasticWrap(const Pixels& src, const PlasticWrapSettings& s, int wholeW, int wholeH, int x0 = 0,
                          int y0 = 0) {
    const int b = 16 - s.detail;
    const Plane blurred = BoxMean(BoxMean(GreyAverage(src), b, b), b, b);
    const CoordMap grad = GradientCoords(blurred, SlopeAngleTable(wholeW), SlopeAngleTable(wholeH), x0, y0);
    const CoordMap coords = BoxMeanPairs(BoxMeanPairs(grad, s.smoothness, s.smoothness), s.smoothness, s.smoothness);
    const int weight = static_cast<int>(255.0 * static_cast<double>(PlasticWrapStrength(s.strength)));
    Pixels out(src.w, src.h, src.planes);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const int h = PlasticWrapHighlight(coords.x(x, y), coords.y(x, y), wholeW, wholeH);
            const int w = weight * h / 255;
            for (int c = 0; c < src.planes; ++c)
                out.At(x, y)[c] = static_cast<uint8_t>((src.At(x, y)[c] * (255 - w) + h * w) / 255);
        }
    return out;
}

}  // namespace ref
