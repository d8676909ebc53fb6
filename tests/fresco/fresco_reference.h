// Fresco as a plain whole-image reference, all on one grey plane (the grey, or the largest of R, G
// and B): the four-neighbour sharpen with gain 3, the minimum of the 2 x 2 window, a levels stretch
// of that result's histogram clipping 20 percent at each end, the 5 x 5 mean and the painter with
// E = Brush Size + 5 and F = 15 - Brush Detail over that plane alone. RGB images take the painted
// plane as the value channel of the input's HSV form.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

inline Image FrescoReference(const Image& source, const Rect16& r, int brushSize, int detail, int texture) {
    brushSize = std::clamp(brushSize, 0, 10);
    detail = std::clamp(detail, 0, 10);
    texture = std::clamp(texture, 1, 3);
    Area a = Cut(source, r);
    Plane grey = a.channel[0];
    if (a.planes == 3)
        for (size_t i = 0; i < grey.v.size(); ++i)
            grey.v[i] = std::max({a.channel[0].v[i], a.channel[1].v[i], a.channel[2].v[i]});

    Plane minimum = RankFilter(SharpenCross(grey, 3.0f), 2, 2, 1);
    minimum = MapPlane(minimum, LevelsOf(minimum, 20.0f, 20.0f));
    const Plane soft = BoxMean(minimum, 5, 5);
    const Plane painted = Paint(soft, {soft}, PainterFor(brushSize + 5, 15 - detail, texture))[0];

    if (a.planes == 3) {
        ToHsv(a.channel);
        a.channel[2] = painted;
        ToRgb(a.channel);
    } else {
        a.channel[0] = painted;
    }
    Image result = source;
    Paste(result, r, a.channel);
    return result;
}

}  // namespace window_ref
