// Water Paper over a whole area, on whole planes: a vertical and a horizontal stripe texture, each
// blended toward the module's noise and then toward the grey (max of R, G, B) with weights equal to
// the texture itself; the vertical one smeared by an a x 1 and an a x 3 rank, the horizontal one by a
// 1 x a and a 3 x a rank; their average through the brightness/contrast table. RGB puts the average
// into the value channel of the input's twice b x b-blurred colours and passes each pixel through the
// table by its largest channel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct WaterPaperWindows {
    int a, b, c, d;
};

inline WaterPaperWindows WaterPaperDerive(int fiberLength) {
    const int a = fiberLength;
    return {a, a / 2, std::max(a / 5, 1), std::max(6 * a / 9, 1)};
}

// One stripe pattern over a w x h area: a row is all line (0) when y mod rowPeriod < 2 or within
// the last two rows; otherwise a pixel is line when x mod colPeriod < 2 or within the last two
// columns, and cell (255) elsewhere.
inline Plane WaterPaperStripes(int w, int h, int rowPeriod, int colPeriod) {
    Plane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool line = y % rowPeriod < 2 || y >= h - 2 || x % colPeriod < 2 || x >= w - 2;
            p(x, y) = line ? 0 : 255;
        }
    return p;
}

// Fibre Length 3..50, Brightness and Contrast 0..100 (clamped values).
inline Pixels WaterPaperReference(const Pixels& area, int fiberLength, int brightness, int contrast,
                                  ModuleRandom& random) {
    const WaterPaperWindows k = WaterPaperDerive(fiberLength);
    const Plane grey = GreyMax(area);
    const Plane noise = NoiseField(area.w, area.h, area.h, random, area.w * area.planes);
    const auto texture = [&](const Plane& stripes) {
        const Plane noisy = BlendByValue(1, 1.0f, stripes, noise);
        return BlendByValue(1, 1.0f, noisy, grey);
    };
    const Plane vertical =
        RankFilter(RankFilter(texture(WaterPaperStripes(area.w, area.h, 32000, 4)), k.a, 1, k.c), k.a, 3, k.d);
    const Plane horizontal =
        RankFilter(RankFilter(texture(WaterPaperStripes(area.w, area.h, 4, 32000)), 1, k.a, k.c), 3, k.a, k.d);
    Plane average(area.w, area.h);
    for (size_t i = 0; i < average.v.size(); ++i) average.v[i] = (vertical.v[i] + horizontal.v[i]) / 2;
    const std::vector<uint8_t> table = ContrastLut(brightness, contrast, 0, 100, 0, 100);
    if (area.planes == 1) return WithValue(area, MapPlane(average, table));
    Pixels out = WithValue(PerChannel(area, [&](const Plane& p) { return BoxMean(BoxMean(p, k.b, k.b), k.b, k.b); }),
                           average);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            uint8_t* px = out.At(x, y);
            const unsigned m = std::max({px[0], px[1], px[2]});
            const unsigned d = table[m];
            for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(m == 0 ? d : px[c] * d / m);
        }
    return out;
}

}  // namespace ref
