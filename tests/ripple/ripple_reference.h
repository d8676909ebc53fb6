// Ripple over a whole area, written plainly. The module's generator makes two noise fields, one row
// of W bytes per call: the first (pass 1) only sets the levels table of its s x s minimum; the second
// (pass 2) is minimum-filtered, levelled, blurred twice, turned into gradient coordinates on a
// 512 x 512 scale, pulled toward each pixel's own position by the weight m, smoothed twice, and the
// source pixel at the result (reflected once at the edges) is the output.
#pragma once

#include <algorithm>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct RippleSettings {
    int size = 9;        // Ripple Size 1..15
    int magnitude = 9;   // Ripple Magnitude 0..20
};

inline float RippleWeight(int magnitude) {
    static const float kWeights[21] = {1.0f,  0.995f, 0.9925f, 0.99f, 0.9875f, 0.985f, 0.9825f,
                                       0.98f, 0.975f, 0.97f,   0.965f, 0.96f,  0.95f,  0.94f,
                                       0.93f, 0.91f,  0.89f,   0.87f,  0.85f,  0.83f,  0.80f};
    return magnitude >= 0 && magnitude <= 20 ? kWeights[magnitude] : 0.97f;
}

// T1[i] = trunc(m i + 0.5) with the single-precision m, the product in double.
inline int RippleOwnWeight(int i, int magnitude) { return RoundedProduct(i, RippleWeight(magnitude)); }

inline Pixels Ripple(const Pixels& src, const RippleSettings& s, ModuleRandom& rnd) {
    const int w = src.w, h = src.h, half = s.size / 2;
    // Pass 1: the levels table from the first field's minimum.
    const Plane measured = RankFilter(NoiseField(w, h, h + half, rnd), s.size, s.size, 1);
    const std::vector<uint8_t> levels = LevelsOf(measured, 1.0f, 1.0f);
    // Pass 2: the blob texture from a fresh field.
    Plane blobs = RankFilter(NoiseField(w, h, h + half + 5, rnd), s.size, s.size, 1);
    blobs = BoxMean(BoxMean(MapPlane(blobs, levels), 3, 3), 3, 3);
    CoordMap coords = GradientCoords(blobs, SlopeAngleTable(512), SlopeAngleTable(512), 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = coords.x(x, y), gy = coords.y(x, y);
            coords.x(x, y) = (gx - RippleOwnWeight(gx, s.magnitude) + RippleOwnWeight(x, s.magnitude)) & 0xFFFF;
            coords.y(x, y) = (gy - RippleOwnWeight(gy, s.magnitude) + RippleOwnWeight(y, s.magnitude)) & 0xFFFF;
        }
    coords = BoxMeanPairs(BoxMeanPairs(coords, 3, 3), 3, 3);
    Pixels out(w, h, src.planes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = ReflectOnce(Signed16(coords.x(x, y)), w), sy = ReflectOnce(Signed16(coords.y(x, y)), h);
            std::copy_n(src.At(sx, sy), src.planes, out.At(x, y));
        }
    return out;
}

}  // namespace ref
