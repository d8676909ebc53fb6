// Ink Outlines as a plain whole-image reference: the edge map (3 x 3 mean of the 3 x 3 range of the
// grey) through its levels table (40 percent dark, 10 percent light clip) gives a mask m; per channel
// A and B are rank L of the slanted L x 2 windows ("\" and "/"); the blend
// (B (255 - m) + (A m div 255) m) div 255 inks the outlines; the four-neighbour sharpen with gain 1
// and a final levels stretch of the result's histogram (of the HSV value for RGB) follow.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

// Reflection about the edge pixels, repeated until the index lies inside: a row mirrored with a
// margin as wide as the row reflects its outermost pixels twice.
inline int ReflectInside(int i, int n) {
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

// Rank `rank` of the slanted window of k rows (k div 2 below the pixel, the rest above) and n
// columns. In the row at offset t from the pixel (t > 0 below), slant 0 ("/") covers the columns
// x - t - n div 2 .. + n - 1; any other slant ("\") starts at x + t + k - 1 - 2 (k div 2) - n div 2,
// so for even k the falling band lies one column further left than for odd k.
inline Plane DiagonalRank(const Plane& p, int k, int n, int slant, int rank) {
    Plane out(p.w, p.h);
    std::vector<int> window;
    const int h = k / 2;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            window.clear();
            for (int t = h - k + 1; t <= h; ++t) {
                const int first = slant == 0 ? x - t - n / 2 : x + t + k - 1 - 2 * h - n / 2;
                for (int c = first; c < first + n; ++c)
                    window.push_back(p(ReflectInside(c, p.w), ReflectInside(y + t, p.h)));
            }
            out(x, y) = KthSmallest(window, rank);
        }
    return out;
}

inline Image InkOutlinesReference(const Image& source, const Rect16& r, int length, int dark, int light) {
    length = std::clamp(length, 1, 50);
    dark = std::clamp(dark, 0, 50);
    light = std::clamp(light, 0, 50);
    Area a = Cut(source, r);
    Plane mask = MeanWindows(RangeWindows(*a.grey, 3, 3), 3, 3);
    ApplyLut(mask, LevelsOf(mask, 40.0f, 10.0f));

    for (Plane& channel : a.channel) {
        const Plane strokeA = DiagonalRank(channel, length, 2, 1, length);
        const Plane strokeB = DiagonalRank(channel, length, 2, 0, length);
        Plane blended(channel.w, channel.h);
        for (size_t i = 0; i < blended.v.size(); ++i) {
            const int m = mask.v[i];
            const int ink = strokeA.v[i] * m / 255;
            blended.v[i] = m == 0 ? strokeB.v[i] : (strokeB.v[i] * (255 - m) + ink * m) / 255;
        }
        channel = SharpenCross(blended, 1.0f);
    }

    if (a.planes == 3) ToHsv(a.channel);
    Plane& value = a.channel[static_cast<size_t>(a.planes == 3 ? 2 : 0)];
    ApplyLut(value, LevelsOf(value, static_cast<float>(dark), static_cast<float>(light)));
    if (a.planes == 3) ToRgb(a.channel);
    Image result = source;
    Paste(result, r, a.channel);
    return result;
}

}  // namespace window_ref
