// Watercolor as a plain whole-image reference: the painter with a 7 x 7 median window and a k x k
// rank window (k = 16 - Brush Detail), the painted brightness darkened by twice its 3 x 3 range (each
// subtraction clamped at 0), rank 8 of the 3 x 3 window, and a levels stretch of the result's own
// histogram clipping 8 x Shadow Intensity percent dark and 1 percent light. RGB images are painted in
// colour; the brightness is the value channel of the painted colour, whose hue and saturation stay.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

inline Image WatercolorReference(const Image& source, const Rect16& r, int detail, int shadow, int texture) {
    detail = std::clamp(detail, 1, 14);
    shadow = std::clamp(shadow, 0, 10);
    texture = std::clamp(texture, 1, 3);
    const int k = 16 - detail;
    const Area a = Cut(source, r);
    std::vector<Plane> painted = Paint(*a.grey, a.channel, PainterFor(7, k, texture));
    if (a.planes == 3) ToHsv(painted);
    Plane& value = painted[static_cast<size_t>(a.planes == 3 ? 2 : 0)];

    const Plane range = RangeFilter(value, 3, 3);
    Plane edged(value.w, value.h);
    for (size_t i = 0; i < value.v.size(); ++i)
        edged.v[i] = std::max(std::max(value.v[i] - range.v[i], 0) - range.v[i], 0);
    value = RankFilter(edged, 3, 3, 8);

    // The dark clip is formed in double from the integer control and kept as a float.
    value = MapPlane(value, LevelsOf(value, static_cast<float>(8.0 * shadow), 1.0f));
    if (a.planes == 3) ToRgb(painted);
    Image result = source;
    Paste(result, r, painted);
    return result;
}

}  // namespace window_ref
