// Spatter over a whole area, written plainly: the module's generator gives every pixel of one row per
// call a random position a few pixels away (x first, two draws per pixel), the positions are replaced
// by the median of each axis over a square window, and the source pixel at the result (reflected once
// at the edges) is the output.
#pragma once

#include <algorithm>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

struct SpatterSettings {
    int radius = 10;      // Spray Radius 0..25
    int smoothness = 5;   // 1..15
};

// 0.02 x radius with the single-precision constant, the product kept as a float; then the steps of
// the last five values.
inline float SpatterFactor(int radius) {
    if (radius >= 0 && radius <= 20) return static_cast<float>(static_cast<double>(0.02f) * radius);
    static const float kHigh[5] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f};
    return radius >= 21 && radius <= 25 ? kHigh[radius - 21] : 0.05f;
}

inline int SpatterWindow(int smoothness) { return smoothness >= 1 && smoothness <= 15 ? smoothness : 5; }
// ceil(S x S / 2): the median of the window.
inline int SpatterRank(int smoothness) {
    const int s = SpatterWindow(smoothness);
    return (s * s + 1) / 2;
}

inline Pixels Spatter(const Pixels& src, const SpatterSettings& s, ModuleRandom& rnd) {
    const int w = src.w, h = src.h, window = SpatterWindow(s.smoothness);
    const int limit = std::max({w, h, 512}) - 1;
    const std::vector<uint8_t> offsets = GainLut(SpatterFactor(s.radius));
    auto offset = [&](int centre) {
        const int r = rnd.Next();
        const int d = offsets[static_cast<size_t>(r >> 9)];
        return std::clamp(r & 1 ? centre + d : centre - d, 0, limit);
    };
    CoordMap positions(w, h);
    for (int call = 0; call < h + window / 2; ++call)
        for (int x = 0; x < w; ++x) {
            const int px = offset(x);
            const int py = offset(call);
            if (call < h) {
                positions.x(x, call) = px;
                positions.y(x, call) = py;
            }
        }
    const Plane mx = RankFilter(positions.x, window, window, SpatterRank(s.smoothness));
    const Plane my = RankFilter(positions.y, window, window, SpatterRank(s.smoothness));
    Pixels out(w, h, src.planes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n(src.At(ReflectOnce(Signed16(mx(x, y)), w), ReflectOnce(Signed16(my(x, y)), h)), src.planes,
                        out.At(x, y));
    return out;
}

}  // namespace ref
