// Plain whole-plane stages for the whole-image references of the stroke, paper and glow effects, on
// top of the box means and rank windows of tests/toolkit/coordinate_reference.h: the slanted rank
// band gathered pixel by pixel from padded rows, the value-weighted blend, table look-ups,
// histograms and the value-channel rebuild. The slanted band's rows are padded by the row padding
// loop itself (pixel -k takes pixel k, then pixel w - 1 + k takes pixel w - 1 - k, for k = 1, 2,
// ...), which reflects a second time where the margin reaches the width.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"
#include "tests/toolkit/toolkit_reference.h"

namespace ref {

// Row y of `p` padded with `margin` pixels on each side; element margin + x holds pixel x.
inline std::vector<int> PaddedRow(const Plane& p, int y, int margin) {
    std::vector<int> row(static_cast<size_t>(p.w + 2 * margin));
    for (int x = 0; x < p.w; ++x) row[static_cast<size_t>(margin + x)] = p(x, y);
    for (int k = 1; k <= margin; ++k) {
        row[static_cast<size_t>(margin - k)] = row[static_cast<size_t>(margin + k)];
        row[static_cast<size_t>(margin + p.w - 1 + k)] = row[static_cast<size_t>(margin + p.w - 1 - k)];
    }
    return row;
}

// rank-th smallest of the slanted k x n band. The band holds rows y + t, t from
// -(k - 1 - k div 2) to k div 2 (rows reflected about the edge rows); in row y + t it covers n
// columns from x - t - n div 2 (slant 0, rising to the right) or from
// x + t - n div 2 - (1 when k is even) (any other slant, falling to the right). Rows are padded by
// k div 2 + n div 2, the margin of the band's window.
inline Plane SlantedRank(const Plane& p, int k, int n, int slant, int rank) {
    const int margin = k / 2 + n / 2;
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < p.h; ++y) rows.push_back(PaddedRow(p, y, margin));
    Plane out(p.w, p.h);
    std::vector<int> values;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            values.clear();
            for (int t = FirstWindowRow(y, k) - y; t <= k / 2; ++t) {
                const int first = slant == 0 ? x - t - n / 2 : x + t - n / 2 - (k % 2 == 0 ? 1 : 0);
                const std::vector<int>& row = rows[static_cast<size_t>(Mirror(y + t, p.h))];
                for (int j = 0; j < n; ++j) values.push_back(row[static_cast<size_t>(margin + first + j)]);
            }
            std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
            out(x, y) = values[static_cast<size_t>(rank - 1)];
        }
    return out;
}

// The value-weighted blend of b toward v: s = trunc(255 x), weight v s div 255 (mode not 0) or
// (255 - v) s div 255 (mode 0), result (b (255 - w) + v w) div 255.
inline Plane BlendByValue(int mode, float x, const Plane& v, const Plane& b) {
    const int s = static_cast<int>(255.0 * static_cast<double>(x));
    Plane out(v.w, v.h);
    for (size_t i = 0; i < out.v.size(); ++i) {
        const int w = mode != 0 ? v.v[i] * s / 255 : (255 - v.v[i]) * s / 255;
        out.v[i] = (b.v[i] * (255 - w) + v.v[i] * w) / 255;
    }
    return out;
}

inline Plane MapPlane(const Plane& p, const std::vector<uint8_t>& lut) {
    Plane out = p;
    for (int& v : out.v) v = lut[static_cast<size_t>(v)];
    return out;
}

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

// The 256-bin histogram of a plane.
inline std::vector<int32_t> Histogram(const Plane& p) {
    std::vector<int32_t> hist(256, 0);
    for (int v : p.v) ++hist[static_cast<size_t>(v)];
    return hist;
}

// `filter`(plane) of each channel of an interleaved area.
template <class Filter>
inline Pixels PerChannel(const Pixels& area, Filter filter) {
    Pixels out(area.w, area.h, area.planes);
    for (int c = 0; c < area.planes; ++c) {
        Plane channel(area.w, area.h);
        for (int y = 0; y < area.h; ++y)
            for (int x = 0; x < area.w; ++x) channel(x, y) = area.At(x, y)[c];
        const Plane result = filter(channel);
        for (int y = 0; y < area.h; ++y)
            for (int x = 0; x < area.w; ++x) out.At(x, y)[c] = static_cast<uint8_t>(result(x, y));
    }
    return out;
}

// Each pixel of `colour` (RGB) with its value channel replaced by `value`; a grey area is `value`.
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

}  // namespace ref
