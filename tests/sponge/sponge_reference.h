// Sponge as a plain whole-image reference: the brightness (grey, or the HSV value) mixed with one
// generator noise byte per pixel in row order as T1[v] + T2[noise] (T1[i] = trunc(0.8 i + 0.5),
// T2[i] = i - T1[i]), the 3 x 3 mean, the four-neighbour sharpen with gain 0.1 x Definition, the
// image rebuilt with that brightness (RGB: the input's hue and saturation), the painter with
// E = Brush Size + 5 and a 7 x 7 rank window (light rank 40, dark rank 10), and per channel the
// median of the Smoothness x Smoothness window.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

// 0.1 is a single-precision constant and the product is kept as a float.
inline float SpongeGain(int definition) { return static_cast<float>(definition * static_cast<double>(0.1f)); }

inline Image SpongeReference(const Image& source, const Rect16& r, int brushSize, int definition, int smoothness,
                             ModuleRandom& generator) {
    brushSize = std::clamp(brushSize, 0, 10);
    definition = std::clamp(definition, 0, 25);
    smoothness = std::clamp(smoothness, 1, 15);
    Area a = Cut(source, r);
    if (a.planes == 3) ToHsv(a.channel);
    Plane& value = a.channel[static_cast<size_t>(a.planes == 3 ? 2 : 0)];

    const float mixWeight = 0.8f;
    Plane mix(value.w, value.h);
    for (size_t i = 0; i < value.v.size(); ++i) {
        const int noise = generator.NoiseByte();
        const int t1Value = static_cast<int>(value.v[i] * static_cast<double>(mixWeight) + 0.5);
        const int t1Noise = static_cast<int>(noise * static_cast<double>(mixWeight) + 0.5);
        mix.v[i] = (t1Value + noise - t1Noise) & 255;
    }
    value = SharpenCross(BoxMean(mix, 3, 3), SpongeGain(definition));
    if (a.planes == 3) ToRgb(a.channel);

    const Plane grey = a.planes == 3 ? AverageGrey(a.channel) : a.channel[0];
    std::vector<Plane> painted = Paint(grey, a.channel, PainterFor(brushSize + 5, 7, 1));
    for (Plane& p : painted) p = RankFilter(p, smoothness, smoothness, kMedianRank[static_cast<size_t>(smoothness)]);
    Image result = source;
    Paste(result, r, painted);
    return result;
}

}  // namespace window_ref
