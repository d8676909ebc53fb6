// Graphic Pen over a whole area, written plainly: a plane of the module's byte noise, ranked along the
// stroke direction into streaks, added to the grey; the sum cut at the Light/Dark Balance percentile
// of its own histogram, below the cut ink (the host's foreground colour, or 0), above it paper.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct GraphicPenSettings {
    int length = 15;     // Stroke Length 1..15
    int direction = 0;   // 0 "Right Diag.", 1 "Horizontal", 2 "Left Diag.", 3 "Vertical"
    int balance = 50;    // Light/Dark Balance 0..100
};

inline GraphicPenSettings ClampGraphicPen(int length, int direction, int balance) {
    return {std::clamp(length, 1, 15), std::clamp(direction, 0, 3), std::clamp(balance, 0, 100)};
}

// The stroke rank: the median of an odd length, the lower median of an even one.
inline int GraphicPenRank(int length) { return (length + 1) / 2; }

// The rows the stroke window lags behind its noise: none for horizontal strokes.
inline int GraphicPenLatency(const GraphicPenSettings& s) { return s.direction == 1 ? 0 : s.length / 2; }

// The streak plane. The first pass draws one noise row of W bytes (rand() / 128) in each of its
// H + latency calls; only the first H rows enter the stroke window, the rest are drawn and dropped.
inline Plane GraphicPenStreaks(int w, int h, const GraphicPenSettings& s, ModuleRandom& rng) {
    const Plane noise = NoiseField(w, h, h + GraphicPenLatency(s), rng);
    const int k = s.length, r = GraphicPenRank(k);
    switch (s.direction) {
        case 0: return SlantedRank(noise, k, 1, 0, r);
        case 2: return SlantedRank(noise, k, 1, 1, r);
        case 1: return RankFilter(noise, 1, k, r);
        default: return RankFilter(noise, k, 1, r);
    }
}

// The two-valued plane (0 ink, 255 paper).
inline Plane GraphicPenValue(const Plane& grey, const GraphicPenSettings& s, ModuleRandom& rng) {
    const Plane streaks = GraphicPenStreaks(grey.w, grey.h, s, rng);
    Plane sum(grey.w, grey.h);
    for (size_t i = 0; i < sum.v.size(); ++i) sum.v[i] = std::min(streaks.v[i] + grey.v[i], 255);
    const std::vector<int32_t> hist = HistogramOf(sum);
    return MapPlane(sum, PercentileThresholdLut(s.balance, grey.w, grey.h, hist.data()));
}

inline Pixels GraphicPen(const Pixels& src, const GraphicPenSettings& s, std::array<uint8_t, 3> fore,
                         std::array<uint8_t, 3> back, ModuleRandom& rng) {
    return TwoColourRendering(GraphicPenValue(GreyAverage(src), s, rng), src.planes, fore, back);
}

}  // namespace ref
