// Reticulation over a whole area, on whole planes: the 9 x 9 median of the grey (average of R, G,
// B), levelled from its own histogram, mixed with the 3 x 3 mean of random specks by two blends
// whose weights follow it; its 3 x 3 rank 8 blended back over it, the 1.2 gain, sharpened (1.0),
// averaged 2 x 2, sharpened (2.0), the 1.2 gain again and averaged 2 x 2. Greyscale takes the
// result; RGB paints it from the foreground colour (0) to the background colour (255).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

inline Plane ReticulationSpecks(int w, int h, int density, ModuleRandom& random) {
    Plane specks(w, h);
    const int threshold = 654 * density;
    for (int& v : specks.v) v = random.Next() < threshold ? 255 : 0;
    return specks;
}

// The grey result of every pixel (density, black and white levels 0..50: clamped values).
inline Plane ReticulationValue(const Pixels& area, int density, int black, int white, ModuleRandom& random) {
    const Plane median = RankFilter(GreyAverage(area), 9, 9, 41);
    const std::vector<int32_t> hist = HistogramOf(median);
    const Plane levelled =
        MapPlane(median, AutoLevelsLut(static_cast<float>(black), static_cast<float>(white), area.w, area.h, hist.data()));
    const Plane specks = BoxMean(ReticulationSpecks(area.w, area.h, density, random), 3, 3);
    const Plane mixed = BlendByValue(1, 0.5f, levelled, BlendByValue(0, 0.75f, levelled, specks));
    const std::vector<uint8_t> gain = GainLut(1.2f);
    Plane v = MapPlane(BlendByValue(0, 0.75f, RankFilter(mixed, 3, 3, 8), mixed), gain);
    v = BoxMean(SharpenCross(v, 1.0f), 2, 2);
    return BoxMean(MapPlane(SharpenCross(v, 2.0f), gain), 2, 2);
}

inline Pixels ReticulationReference(const Pixels& area, int density, int black, int white,
                                    const std::array<uint8_t, 3>& fore, const std::array<uint8_t, 3>& back,
                                    ModuleRandom& random) {
    return TwoColourRendering(ReticulationValue(area, density, black, white, random), area.planes, fore, back);
}

}  // namespace ref
