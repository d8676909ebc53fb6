// Plain whole-plane forms of the window stages and row operations that the brush and stroke references
// share: the diagonal rank over a slanted band, the four-neighbour sharpen, the per-pixel look-up and
// the masked blend, all on the mirrored planes of coordinate_reference.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

// The rank-th smallest (1-based) of the k x n band of every pixel: rows y + t for t = k/2 - k + 1 ..
// k/2; in row y + t the n columns from x - t - n/2 (slant 0, "/"), or from x + t - n/2 - e (any other
// slant, "\"; e = 1 for even k, whose band then reaches one column further left).
inline Plane DiagonalRank(const Plane& p, int k, int n, int slant, int rank) {
    Plane out(p.w, p.h);
    std::vector<int> band;
    const int e = k % 2 == 0 ? 1 : 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            band.clear();
            for (int t = k / 2 - k + 1; t <= k / 2; ++t) {
                const int first = slant == 0 ? x - t - n / 2 : x + t - n / 2 - e;
                for (int j = 0; j < n; ++j) band.push_back(p.Mirrored(first + j, y + t));
            }
            std::nth_element(band.begin(), band.begin() + (rank - 1), band.end());
            out(x, y) = band[static_cast<size_t>(rank - 1)];
        }
    return out;
}

// Four-neighbour sharpen with the table of gain g: c + T[4c] - T[up + down + left + right], clamped.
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

inline Plane Lookup(const Plane& p, const std::vector<uint8_t>& lut) {
    Plane out(p.w, p.h);
    for (size_t i = 0; i < p.v.size(); ++i) out.v[i] = lut[static_cast<size_t>(p.v[i])];
    return out;
}

// b moved toward a by the weight m: (b (255 - m) + a m) div 255, b unchanged where m is 0.
inline int MaskBlend(int a, int m, int b) { return m == 0 ? b : (b * (255 - m) + a * m) / 255; }

// The count of every byte value of a plane.
inline std::vector<int32_t> HistogramOf(const Plane& p) {
    std::vector<int32_t> hist(256, 0);
    for (int v : p.v) ++hist[static_cast<size_t>(v)];
    return hist;
}

}  // namespace ref
