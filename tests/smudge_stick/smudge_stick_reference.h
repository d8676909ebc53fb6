// Smudge Stick over a whole area, on whole planes: the value (the grey, or V of HSV) mixed 0.8 : 0.2
// with noise bytes from the module's generator, plus the levelled value scaled by the highlight
// gain (saturating), then the r-th smallest of a k x 3 falling band. RGB puts the result into the
// value channel of each input pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct SmudgeStickWindow {
    int k, rank;
};

// Stroke window by Stroke Length (out of range: rank 2).
inline SmudgeStickWindow SmudgeStickStroke(int length) {
    static constexpr int kRank[11] = {1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5};
    return {length + 3, length >= 0 && length <= 10 ? kRank[length] : 2};
}

// The highlight gain f32(Highlight Intensity x f32(0.1)).
inline float SmudgeStickHighlightGain(int intensity) {
    return static_cast<float>(static_cast<double>(intensity) * static_cast<double>(0.1f));
}

// The levels table of the value: 60 - 2.75 x Highlight Area percent clipped dark, the rest of 65
// percent light.
inline std::vector<uint8_t> SmudgeStickLevels(const Plane& value, int area) {
    const float dark = static_cast<float>(60.0 - static_cast<double>(2.75f) * area);
    const float light = static_cast<float>(65.0 - static_cast<double>(dark));
    const std::vector<int32_t> hist = HistogramOf(value);
    return AutoLevelsLut(dark, light, value.w, value.h, hist.data());
}

// Controls clamped (length 0..10, area 0..20, intensity 0..10). `random` is the module's generator
// as the run finds it; one noise byte (a draw div 128) per pixel, row by row, is taken from it.
inline Pixels SmudgeStickReference(const Pixels& area, int length, int highlightArea, int intensity,
                                   ModuleRandom& random) {
    const Plane value = GreyMax(area);
    const std::vector<uint8_t> levels = SmudgeStickLevels(value, highlightArea);
    const std::vector<uint8_t> highlight = GainLut(SmudgeStickHighlightGain(intensity));
    Plane sum(area.w, area.h);
    for (size_t i = 0; i < sum.v.size(); ++i) {
        const int noise = random.Next() / 128;
        const int v = value.v[i];
        const int keep = RoundedProduct(v, 0.8f);                    // T1[v]
        const int mix = keep + (noise - RoundedProduct(noise, 0.8f));  // + T2[noise]
        sum.v[i] = std::min(mix + highlight[levels[static_cast<size_t>(v)]], 255);
    }
    const SmudgeStickWindow stroke = SmudgeStickStroke(length);
    return WithValue(area, SlantedRank(sum, stroke.k, 3, 1, stroke.rank));
}

}  // namespace ref
