// Poster Edges over a whole area, written plainly: the grey (the largest channel) is smoothed by a
// 3 x 3 mean; the edge map is the amount by which the K x K mean of that exceeds it, stretched by a
// levels table from the edge map's histogram; the posterized small mean minus the stretched edge is
// the result, which RGB images receive as the value channel of their HSV form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct PosterEdgesSettings {
    int thickness = 2;     // Edge Thickness 0..10: large window K = thickness + 5
    int intensity = 1;     // Edge Intensity 0..10: light clip of the edge levels, in percent
    int posterization = 2; // 0..6: 2^(posterization + 1) + 1 levels
};

inline PosterEdgesSettings ClampPosterEdges(int thickness, int intensity, int posterization) {
    return {std::clamp(thickness, 0, 10), std::clamp(intensity, 0, 10), std::clamp(posterization, 0, 6)};
}

// The posterize table: v x g1 rounded, times g2 rounded, at most 255 (g1 = 2^p / 128, g2 = 128 / 2^p).
inline std::vector<uint8_t> PosterizeLut(int posterization) {
    const float g1 = static_cast<float>(1 << posterization) / 128.0f;
    const float g2 = 128.0f / static_cast<float>(1 << posterization);
    const std::vector<uint8_t> first = GainLut(g1), second = GainLut(g2);
    std::vector<uint8_t> lut(256);
    for (int v = 0; v < 256; ++v) lut[static_cast<size_t>(v)] = second[first[static_cast<size_t>(v)]];
    return lut;
}

// The value plane of the result, before it goes back into the image.
inline Plane PosterEdgesValue(const Plane& grey, const PosterEdgesSettings& s) {
    const int k = s.thickness + 5;
    const Plane small = BoxMean(grey, 3, 3);
    const Plane large = BoxMean(small, k, k);
    Plane edge(grey.w, grey.h);
    for (size_t i = 0; i < edge.v.size(); ++i) edge.v[i] = std::max(large.v[i] - small.v[i], 0);
    const std::vector<int32_t> hist = HistogramOf(edge);
    const std::vector<uint8_t> levels =
        AutoLevelsLut(1.0f, static_cast<float>(s.intensity), grey.w, grey.h, hist.data());
    const std::vector<uint8_t> poster = PosterizeLut(s.posterization);
    Plane out(grey.w, grey.h);
    for (size_t i = 0; i < out.v.size(); ++i)
        out.v[i] = std::max(poster[static_cast<size_t>(small.v[i])] - levels[static_cast<size_t>(edge.v[i])], 0);
    return out;
}

inline Pixels PosterEdges(const Pixels& src, const PosterEdgesSettings& s) {
    return WithValue(src, PosterEdgesValue(GreyMax(src), s));
}

}  // namespace ref
