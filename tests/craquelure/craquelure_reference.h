// Craquelure over a whole area, written plainly. One noise row of W bytes is drawn from the module's
// generator per call of the grey pass, H rows of which make the noise field; it is blurred twice by
// 11 x 11 means and turned into gradient coordinates. The grey (largest channel) is blurred twice by
// 9 x 9 means, turned into gradient coordinates and smoothed twice by 5 x 5 means. The noise
// coordinates are pulled toward each pixel's own position with the weight 0.8, the image coordinates
// toward that result with the weight 0.9; the grid of period Crack Spacing in the warped coordinates,
// widened by a 2 x 2 minimum and twice the second largest of a 2 x 2 window, darkens the 5 x 5 median
// of the grey, part of the brightness is given back, and a 3 x 3 relief lit from direction 5 finishes
// it. RGB images take the result as the value channel of their HSV form.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct CraquelureSettings {
    int spacing = 15;     // Crack Spacing 2..100
    int depth = 6;        // Crack Depth 0..10
    int brightness = 9;   // Crack Brightness 0..10
};

// Calls of the grey pass: every area row plus the 17 rows the output trails the input by.
inline int CraquelureNoiseRowsDrawn(int h) { return h + 17; }

// The crack mask: the grid in the warped coordinates, then the minimum and twice the second largest
// of the 2 x 2 window.
inline Plane CraquelureMask(const Plane& noise, const Plane& grey, int spacing) {
    const std::array<int, 511> t = SlopeAngleTable(512);
    const CoordMap byNoise = GradientCoords(BoxMean(BoxMean(noise, 11, 11), 11, 11), t, t, 0, 0);
    const CoordMap byImage =
        BoxMeanPairs(BoxMeanPairs(GradientCoords(BoxMean(BoxMean(grey, 9, 9), 9, 9), t, t, 0, 0), 5, 5), 5, 5);
    Plane grid(grey.w, grey.h);
    for (int y = 0; y < grey.h; ++y)
        for (int x = 0; x < grey.w; ++x) {
            const int nx = CoordinateToward(byNoise.x(x, y), x, 0.8f), ny = CoordinateToward(byNoise.y(x, y), y, 0.8f);
            const int wx = CoordinateToward(byImage.x(x, y), nx, 0.9f), wy = CoordinateToward(byImage.y(x, y), ny, 0.9f);
            grid(x, y) = GridMask(wx, wy, spacing, spacing);
        }
    return RankFilter(RankFilter(RankFilter(grid, 2, 2, 1), 2, 2, 3), 2, 2, 3);
}

inline Pixels Craquelure(const Pixels& src, const CraquelureSettings& s, ModuleRandom& rnd) {
    const int w = src.w, h = src.h;
    const Plane noise = NoiseField(w, h, CraquelureNoiseRowsDrawn(h), rnd);
    const Plane grey = GreyMax(src);
    const Plane mask = CraquelureMask(noise, grey, s.spacing);
    const Plane base = RankFilter(grey, 5, 5, 13);
    return DarkenLightenRelief(src, mask, base, ValueBlendScale(TenthAmount(s.depth)),
                               ValueBlendScale(TenthAmount(s.brightness)));
}

}  // namespace ref
