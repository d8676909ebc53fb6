// Sumi-e over a whole area, stage by stage on whole planes: the grey (max of R, G, B) smeared by the
// 15th smallest of a 15 x 2 rising band (D); the levels table from D's histogram; the 3 x 3 mean of
// the levelled D less the gained amount by which D lies below its B x B mean; the 3 x 3 mean of that
// and the 2nd smallest of a 3 x 2 falling band. RGB takes hue and saturation from the 15 x 15 mean of
// the input at the same pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

// Stroke gain by Stroke Pressure (out of range: 65).
inline float SumieGain(int pressure) {
    static constexpr float kGain[16] = {0.0f,  5.0f,  10.0f,  15.0f,  20.0f,  25.0f,  35.0f,  45.0f,
                                        65.0f, 85.0f, 105.0f, 125.0f, 145.0f, 165.0f, 185.0f, 205.0f};
    return pressure >= 0 && pressure <= 15 ? kGain[pressure] : 65.0f;
}

// The levels table of D: Contrast percent clipped dark, 1.5 x Contrast percent light.
inline std::vector<uint8_t> SumieLevels(const Plane& d, int contrast) {
    const float dark = static_cast<float>(contrast);
    const float light = static_cast<float>(static_cast<double>(contrast) * static_cast<double>(1.5f));
    const std::vector<int32_t> hist = HistogramOf(d);
    return AutoLevelsLut(dark, light, d.w, d.h, hist.data());
}

// The stroke value of every pixel (width 3..15, pressure 0..15, contrast 0..40: clamped values).
inline Plane SumieValue(const Pixels& area, int width, int pressure, int contrast) {
    const Plane d = SlantedRank(GreyMax(area), 15, 2, 0, 15);
    const Plane darkMean = BoxMean(d, width, width);
    const Plane levelled = BoxMean(MapPlane(d, SumieLevels(d, contrast)), 3, 3);
    const std::vector<uint8_t> gain = GainLut(SumieGain(pressure));
    Plane stroke(area.w, area.h);
    for (size_t i = 0; i < stroke.v.size(); ++i) {
        const int darkness = darkMean.v[i] > d.v[i] ? darkMean.v[i] - d.v[i] : 0;
        const int gained = gain[static_cast<size_t>(darkness)];
        stroke.v[i] = levelled.v[i] > gained ? levelled.v[i] - gained : 0;
    }
    return SlantedRank(BoxMean(stroke, 3, 3), 3, 2, 1, 2);
}

inline Pixels SumieReference(const Pixels& area, int width, int pressure, int contrast) {
    const Plane value = SumieValue(area, width, pressure, contrast);
    if (area.planes == 1) return WithValue(area, value);
    return WithValue(PerChannel(area, [](const Plane& p) { return BoxMean(p, 15, 15); }), value);
}

}  // namespace ref
