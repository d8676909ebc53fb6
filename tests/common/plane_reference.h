// Plain whole-plane stages that every whole-image reference is built from, on top of the box means,
// rank windows and module generator of tests/toolkit/coordinate_reference.h: windows gathered pixel
// by pixel from the mirrored plane, sorting ranks, the slanted rank band, the four-neighbour
// sharpen, table look-ups, histograms and levels, the blends, the HSV planes, the relief finish and
// the noise fields drawn from the module's generator. Each stage takes whole planes and returns a
// whole plane: no sliding histograms, ring buffers or delay lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"
#include "tests/toolkit/toolkit_reference.h"

namespace ref {

// ---- Windows -------------------------------------------------------------------------------------

// Reflection about the edge pixels, repeated until the index lies inside: a row padded with a margin
// as wide as the row reflects its outermost pixels twice (pixel -k takes pixel k, then pixel
// w - 1 + k takes pixel w - 1 - k, for k = 1, 2, ...).
inline int ReflectInside(int i, int n) {
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

// The k-th smallest (1-based) of a set of values (reordered in place).
inline int KthSmallest(std::vector<int>& values, int k) {
    std::nth_element(values.begin(), values.begin() + (k - 1), values.end());
    return values[static_cast<size_t>(k - 1)];
}

// The mirrored k x n window (k rows, n columns) around (x, y), row by row, into `out`.
inline std::vector<int>& WindowValues(const Plane& p, int x, int y, int k, int n, std::vector<int>& out) {
    out.clear();
    for (int r = FirstWindowRow(y, k); r < FirstWindowRow(y, k) + k; ++r)
        for (int c = FirstWindowColumn(x, n); c < FirstWindowColumn(x, n) + n; ++c) out.push_back(p.Mirrored(c, r));
    return out;
}

// Maximum minus minimum of the k x n window of every pixel.
inline Plane RangeFilter(const Plane& p, int k, int n) {
    Plane out(p.w, p.h);
    std::vector<int> window;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            WindowValues(p, x, y, k, n, window);
            const auto [lo, hi] = std::minmax_element(window.begin(), window.end());
            out(x, y) = *hi - *lo;
        }
    return out;
}

// The rank-th smallest (1-based) of the slanted k x n band of every pixel. The band holds rows y + t,
// t from -(k - 1 - k div 2) to k div 2; in row y + t it covers n columns from x - t - n div 2 (slant
// 0, "/", rising to the right) or from x + t - n div 2 - e (any other slant, "\", falling to the
// right; e = 1 for even k, whose band then reaches one column further left). Rows and columns
// beyond the edges reflect until they lie inside.
inline Plane SlantedRank(const Plane& p, int k, int n, int slant, int rank) {
    Plane out(p.w, p.h);
    std::vector<int> band;
    const int e = k % 2 == 0 ? 1 : 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            band.clear();
            for (int t = FirstWindowRow(y, k) - y; t <= k / 2; ++t) {
                const int first = slant == 0 ? x - t - n / 2 : x + t - n / 2 - e;
                for (int j = 0; j < n; ++j)
                    band.push_back(p(ReflectInside(first + j, p.w), ReflectInside(y + t, p.h)));
            }
            out(x, y) = KthSmallest(band, rank);
        }
    return out;
}

// Four-neighbour sharpen with the table of gain g, mirrored neighbours:
// clamp(c + T[4c] - T[up + down + left + right]) with T[i] = trunc(i g + 0.5).
inline Plane SharpenCross(const Plane& p, float gain) {
    const std::vector<int16_t> t = ScaledSumTable(gain, 1024);
    Plane out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int c = p(x, y);
            const int around = p.Mirrored(x, y - 1) + p.Mirrored(x, y + 1) + p.Mirrored(x - 1, y) + p.Mirrored(x + 1, y);
            out(x, y) = Clamp255(c + t[static_cast<size_t>(4 * c)] - t[static_cast<size_t>(around)]);
        }
    return out;
}

// ---- Tables --------------------------------------------------------------------------------------

inline Plane MapPlane(const Plane& p, const std::vector<uint8_t>& lut) {
    Plane out = p;
    for (int& v : out.v) v = lut[static_cast<size_t>(v)];
    return out;
}

// The count of every byte value of a plane.
inline std::vector<int32_t> HistogramOf(const Plane& p) {
    std::vector<int32_t> hist(256, 0);
    for (int v : p.v) ++hist[static_cast<size_t>(v)];
    return hist;
}

// The automatic levels table of a plane's histogram (dark clip lo, light clip hi, in percent).
inline std::vector<uint8_t> LevelsOf(const Plane& p, float lo, float hi) {
    return AutoLevelsLut(lo, hi, p.w, p.h, HistogramOf(p).data());
}

// A slider value x 0.1: the nearest float of 0.1, the product in double stored as a float.
inline float TenthAmount(int slider) { return static_cast<float>(slider * static_cast<double>(0.1f)); }

// ---- Blends --------------------------------------------------------------------------------------

// b moved toward a by the weight m: (b (255 - m) + a m) div 255.
inline int MaskBlend(int a, int m, int b) { return (b * (255 - m) + a * m) / 255; }

// The weight scale trunc(255 x) of a blend by value.
inline int ValueBlendScale(float x) { return static_cast<int>(255.0 * static_cast<double>(x)); }

// b blended toward v: w = v s div 255 (light-weighted) or (255 - v) s div 255 (dark-weighted).
inline int BlendTowardValue(bool lightWeighted, int s, int v, int b) {
    return MaskBlend(v, (lightWeighted ? v : 255 - v) * s / 255, b);
}

// The value-weighted blend of plane b toward plane v with the scale of x (mode not 0: light-weighted).
inline Plane BlendByValue(int mode, float x, const Plane& v, const Plane& b) {
    const int s = ValueBlendScale(x);
    Plane out(v.w, v.h);
    for (size_t i = 0; i < out.v.size(); ++i) out.v[i] = BlendTowardValue(mode != 0, s, v.v[i], b.v[i]);
    return out;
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

// ---- Colour --------------------------------------------------------------------------------------

// The grey of each pixel: the byte itself, or max(R, G, B) of an RGB pixel (the V of HSV).
inline Plane GreyMax(const Pixels& area) {
    Plane p(area.w, area.h);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const uint8_t* px = area.At(x, y);
            p(x, y) = area.planes == 3 ? std::max({px[0], px[1], px[2]}) : px[0];
        }
    return p;
}

// (r + g + b + 2) div 3 of three channel planes.
inline Plane AverageGrey(const std::vector<Plane>& rgb) {
    Plane g(rgb[0].w, rgb[0].h);
    for (size_t i = 0; i < g.v.size(); ++i) g.v[i] = (rgb[0].v[i] + rgb[1].v[i] + rgb[2].v[i] + 2) / 3;
    return g;
}

// Channel c of an interleaved area as a plane, and the planes back as an interleaved area.
inline Plane ChannelPlane(const Pixels& area, int c) {
    Plane channel(area.w, area.h);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) channel(x, y) = area.At(x, y)[c];
    return channel;
}

inline Pixels FromPlanes(const std::vector<Plane>& channels) {
    Pixels out(channels[0].w, channels[0].h, static_cast<int>(channels.size()));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            for (int c = 0; c < out.planes; ++c) out.At(x, y)[c] = static_cast<uint8_t>(channels[c](x, y));
    return out;
}

// `filter`(plane) of each channel of an interleaved area.
template <class Filter>
inline Pixels PerChannel(const Pixels& area, Filter filter) {
    std::vector<Plane> channels;
    for (int c = 0; c < area.planes; ++c) channels.push_back(filter(ChannelPlane(area, c)));
    return FromPlanes(channels);
}

// Each pixel of `colour` (RGB) with its value channel replaced by `value`, keeping hue and
// saturation; a grey area is `value`.
inline Pixels WithValue(const Pixels& colour, const Plane& value) {
    if (colour.planes == 1) return GreyToPixels(value, 1);
    Pixels out(colour.w, colour.h, 3);
    for (int y = 0; y < colour.h; ++y)
        for (int x = 0; x < colour.w; ++x) {
            uint8_t hsv[3];
            RgbToHsv(colour.At(x, y), hsv);
            hsv[2] = static_cast<uint8_t>(value(x, y));
            HsvToRgb(hsv, out.At(x, y));
        }
    return out;
}

// Three channel planes converted pixel by pixel in place, between RGB and the byte HSV form.
inline void ConvertPixels(std::vector<Plane>& ch, void (*convert)(const uint8_t*, uint8_t*)) {
    for (size_t i = 0; i < ch[0].v.size(); ++i) {
        const uint8_t in[3] = {static_cast<uint8_t>(ch[0].v[i]), static_cast<uint8_t>(ch[1].v[i]),
                               static_cast<uint8_t>(ch[2].v[i])};
        uint8_t out[3];
        convert(in, out);
        for (int c = 0; c < 3; ++c) ch[c].v[i] = out[c];
    }
}

inline void ToHsv(std::vector<Plane>& ch) { ConvertPixels(ch, RgbToHsv); }
inline void ToRgb(std::vector<Plane>& ch) { ConvertPixels(ch, HsvToRgb); }

// ---- Relief --------------------------------------------------------------------------------------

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

// The finish of the tile and crack effects: the base darkened where the mask is dark (dark-weighted
// with scale darkScale), brightness given back where the base is light (light-weighted with scale
// lightScale), the relief lit from direction 5, and the result as the grey or the value channel of
// `src`.
inline Pixels DarkenLightenRelief(const Pixels& src, const Plane& mask, const Plane& base, int darkScale, int lightScale) {
    Plane blended(base.w, base.h);
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            const int darkened = BlendTowardValue(false, darkScale, mask(x, y), base(x, y));
            blended(x, y) = BlendTowardValue(true, lightScale, base(x, y), darkened);
        }
    return WithValue(src, ReliefOfPlane(blended, 5));
}

// ---- Noise ---------------------------------------------------------------------------------------

// The noise field: `calls` rows of `drawsPerRow` values rand() / 128 (w when 0), the first w values
// of each of the first h rows kept.
inline Plane NoiseField(int w, int h, int calls, ModuleRandom& rnd, int drawsPerRow = 0) {
    Plane noise(w, h);
    for (int call = 0; call < calls; ++call)
        for (int x = 0; x < (drawsPerRow > 0 ? drawsPerRow : w); ++x) {
            const int v = rnd.NoiseByte();
            if (call < h && x < w) noise(x, call) = v;
        }
    return noise;
}

}  // namespace ref
