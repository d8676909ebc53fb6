// Mosaic over a whole area, written plainly. One noise row of W bytes is drawn from the module's
// generator per call of the pass, H rows of which make the noise field; it is blurred twice by
// 11 x 11 means, turned into gradient coordinates on a 512 x 512 scale, smoothed twice by 5 x 5
// means and pulled toward each pixel's own position with the weight 0.97. The grid of period
// Tile Size + Grout Width in those coordinates, widened by a Grout Width square minimum, darkens the
// grey (largest channel); part of the brightness is given back, and a 3 x 3 relief lit from
// direction 5 finishes it. RGB images take the result as the value channel of their HSV form.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct MosaicSettings {
    int tileSize = 12;    // 2..100
    int groutWidth = 3;   // 1..15
    int lighten = 9;      // 0..10
};

// Calls of the grey pass: every area row plus the rows the pipeline trails the noise by.
inline int MosaicNoiseRowsDrawn(int h, int groutWidth) { return h + 5 + 5 + 1 + 2 + 2 + groutWidth / 2 + 1; }

// The tile mask before the grout minimum: the grid in the noise-warped coordinates.
inline Plane MosaicGrid(const Plane& noise, int period) {
    const Plane smooth = BoxMean(BoxMean(noise, 11, 11), 11, 11);
    const std::array<int, 511> t = SlopeAngleTable(512);
    const CoordMap coords = BoxMeanPairs(BoxMeanPairs(GradientCoords(smooth, t, t, 0, 0), 5, 5), 5, 5);
    Plane grid(noise.w, noise.h);
    for (int y = 0; y < noise.h; ++y)
        for (int x = 0; x < noise.w; ++x) {
            const int wx = CoordinateToward(coords.x(x, y), x, 0.97f);
            const int wy = CoordinateToward(coords.y(x, y), y, 0.97f);
            grid(x, y) = GridMask(wx, wy, period, period);
        }
    return grid;
}

inline Pixels Mosaic(const Pixels& src, const MosaicSettings& s, ModuleRandom& rnd) {
    const int w = src.w, h = src.h;
    const Plane noise = NoiseField(w, h, MosaicNoiseRowsDrawn(h, s.groutWidth), rnd);
    const Plane mask = RankFilter(MosaicGrid(noise, s.tileSize + s.groutWidth), s.groutWidth, s.groutWidth, 1);
    return DarkenLightenRelief(src, mask, GreyMax(src), ValueBlendScale(0.6f), ValueBlendScale(TenthAmount(s.lighten)));
}

}  // namespace ref
