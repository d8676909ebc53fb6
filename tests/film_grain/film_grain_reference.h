// Film Grain as a plain whole-image reference: every output value is
// min(255, T1[v] + T2[noise] + G[L[v]]), with v the grey or the largest channel (the HSV value) of
// the input pixel, noise one generator byte per pixel in row order, T1[i] = trunc(g i + 0.5) and
// T2[i] = i - T1[i] for the brightness weight g, L the levels table of the area's histogram of v and
// G the highlight gain table. RGB images keep each pixel's hue and saturation.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

struct FilmGrainValues {
    float weight, darkClip, lightClip, gain;
};

inline FilmGrainValues FilmGrainDerive(int grain, int area, int intensity) {
    grain = std::clamp(grain, 0, 20);
    area = std::clamp(area, 0, 20);
    intensity = std::clamp(intensity, 0, 10);
    const double dark = area * -2.75 + 60.0;
    return {static_cast<float>((20 - grain) * 0.05), static_cast<float>(dark), static_cast<float>(65.0 - dark),
            static_cast<float>(intensity * static_cast<double>(0.1f))};
}

// T1 of the brightness weight g; T2[i] = i - T1[i].
inline std::array<int, 256> GrainWeights(float g) {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<int>(i * static_cast<double>(g) + 0.5);
    return t;
}

inline Image FilmGrainReference(const Image& source, const Rect16& r, int grain, int area, int intensity,
                                ModuleRandom& generator) {
    const FilmGrainValues d = FilmGrainDerive(grain, area, intensity);
    Area a = Cut(source, r);
    if (a.planes == 3) ToHsv(a.channel);
    Plane& value = a.channel[static_cast<size_t>(a.planes == 3 ? 2 : 0)];
    const std::vector<uint8_t> levels = LevelsOf(value, d.darkClip, d.lightClip);
    const std::vector<uint8_t> highlight = ref::GainLut(d.gain);
    const std::array<int, 256> t1 = GrainWeights(d.weight);
    for (int& v : value.v) {
        const int noise = generator.NoiseByte();
        const int mix = (t1[static_cast<size_t>(v)] + noise - t1[static_cast<size_t>(noise)]) & 255;
        v = std::min(255, mix + highlight[levels[static_cast<size_t>(v)]]);
    }
    if (a.planes == 3) ToRgb(a.channel);
    Image result = source;
    Paste(result, r, a.channel);
    return result;
}

}  // namespace window_ref
