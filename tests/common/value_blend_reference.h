// Plain whole-plane forms shared by the tile, crack and paper references: the blend of a byte toward
// a value with a strength that follows that value, coordinates pulled toward others, the grid mask,
// the largest-channel grey, the 3 x 3 relief of a plane, the grey result carried into the value
// channel of an RGB picture, the darken-lighten-relief finish, and a noise field drawn row by row from the module's generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

// A slider value x 0.1: the nearest float of 0.1, the product in double stored as a float.
inline float TenthAmount(int slider) { return static_cast<float>(slider * static_cast<double>(0.1f)); }

// The weight scale trunc(255 x) of a blend by value.
inline int ValueBlendScale(float x) { return static_cast<int>(255.0 * static_cast<double>(x)); }

// b blended toward v: w = v s div 255 (light-weighted, mode 1) or (255 - v) s div 255 (mode 0).
inline int BlendTowardValue(bool lightWeighted, int s, int v, int b) {
    const int w = (lightWeighted ? v : 255 - v) * s / 255;
    return (b * (255 - w) + v * w) / 255;
}

// Coordinate c moved toward the coordinate a by the weight x: T2[c] + T1[a] with
// T1[i] = trunc(i x + 0.5) and T2[i] = i - T1[i], a 16-bit sum.
inline int CoordinateToward(int c, int a, float x) {
    return (c - RoundedProduct(c, x) + RoundedProduct(a, x)) & 0xFFFF;
}

// 0 on the grid lines (two units wide at the start of every period), 255 in the cells.
inline int GridMask(int x, int y, int periodX, int periodY) {
    return (y % periodY < 2 || x % periodX < 2) ? 0 : 255;
}

// The grey value of every pixel: the byte itself, or the largest channel.
inline Plane GreyMax(const Pixels& src) {
    Plane g(src.w, src.h);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const uint8_t* p = src.At(x, y);
            g(x, y) = src.planes == 3 ? std::max({p[0], p[1], p[2]}) : p[0];
        }
    return g;
}

// The 3 x 3 relief of direction `direction` with the table of factor 1.0, edges mirrored.
inline Plane ReliefOfPlane(const Plane& p, int direction) {
    const std::vector<int16_t> table = ScaledSumTable(1.0f, 766);
    Plane out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            int rows[3][3];
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) rows[dy][dx] = p.Mirrored(x + dx - 1, y + dy - 1);
            out(x, y) = ReliefValue(direction, table.data(), rows[0], rows[1], rows[2]);
        }
    return out;
}

// A grey result as the output: grey images take it, RGB images take it as the value channel of each
// pixel's HSV form, keeping hue and saturation of the input.
inline Pixels ValueChannelResult(const Pixels& src, const Plane& v) {
    Pixels out(src.w, src.h, src.planes);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            if (src.planes == 1) {
                out.At(x, y)[0] = static_cast<uint8_t>(v(x, y));
                continue;
            }
            uint8_t hsv[3];
            RgbToHsv(src.At(x, y), hsv);
            hsv[2] = static_cast<uint8_t>(v(x, y));
            HsvToRgb(hsv, out.At(x, y));
        }
    return out;
}

// The finish of the tile and crack effects: the base darkened where the mask is dark (mode 0 with
// scale darkScale), brightness given back where the base is light (mode 1 with scale lightScale), the
// relief lit from direction 5, and the result as the grey or the value channel of `src`.
inline Pixels DarkenLightenRelief(const Pixels& src, const Plane& mask, const Plane& base, int darkScale, int lightScale) {
    Plane blended(base.w, base.h);
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            const int darkened = BlendTowardValue(false, darkScale, mask(x, y), base(x, y));
            blended(x, y) = BlendTowardValue(true, lightScale, base(x, y), darkened);
        }
    return ValueChannelResult(src, ReliefOfPlane(blended, 5));
}

// The noise field: one row of w values rand() / 128 per call, the first h rows kept.
inline Plane NoiseField(int w, int h, int calls, ModuleRandom& rnd) {
    Plane noise(w, h);
    for (int call = 0; call < calls; ++call)
        for (int x = 0; x < w; ++x) {
            const int v = rnd.Next() / 128;
            if (call < h) noise(x, call) = v;
        }
    return noise;
}

}  // namespace ref
