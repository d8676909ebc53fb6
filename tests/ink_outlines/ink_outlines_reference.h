// Ink Outlines as a plain whole-image reference: the edge map (3 x 3 mean of the 3 x 3 range of the
// grey) through its levels table (40 percent dark, 10 percent light clip) gives a mask m; per channel
// A and B are rank L of the slanted L x 2 windows ("\" and "/"); the blend
// (B (255 - m) + (A m div 255) m) div 255 inks the outlines; the four-neighbour sharpen with gain 1
// and a final levels stretch of the result's histogram (of the HSV value for RGB) follow.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

inline Image InkOutlinesReference(const Image& source, const Rect16& r, int length, int dark, int light) {
    length = std::clamp(length, 1, 50);
    dark = std::clamp(dark, 0, 50);
    light = std::clamp(light, 0, 50);
    Area a = Cut(source, r);
    Plane mask = BoxMean(RangeFilter(*a.grey, 3, 3), 3, 3);
    mask = MapPlane(mask, LevelsOf(mask, 40.0f, 10.0f));

    for (Plane& channel : a.channel) {
        const Plane strokeA = SlantedRank(channel, length, 2, 1, length);
        const Plane strokeB = SlantedRank(channel, length, 2, 0, length);
        Plane blended(channel.w, channel.h);
        for (size_t i = 0; i < blended.v.size(); ++i)
            blended.v[i] = MaskBlend(strokeA.v[i] * mask.v[i] / 255, mask.v[i], strokeB.v[i]);
        channel = SharpenCross(blended, 1.0f);
    }

    if (a.planes == 3) ToHsv(a.channel);
    Plane& value = a.channel[static_cast<size_t>(a.planes == 3 ? 2 : 0)];
    value = MapPlane(value, LevelsOf(value, static_cast<float>(dark), static_cast<float>(light)));
    if (a.planes == 3) ToRgb(a.channel);
    Image result = source;
    Paste(result, r, a.channel);
    return result;
}

}  // namespace window_ref
