// Torn Edges over a whole area, written plainly. The grey (channel average) is thresholded at
// Image Balance x 5.1, blurred twice by s x s means (s = 16 - Smoothness) into the soft mask h; noise
// from the module's generator, one row of W bytes per mask row, is let in where h is dark or grey,
// the result is pulled back toward h, sharpened by the contrast curve and its inverse, and the 2 x 2
// window's second smallest value is drawn in the host's two colours (grey images take it as it is).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct TornEdgesSettings {
    int balance = 25;     // Image Balance 0..50
    int smoothness = 11;  // Smoothness 1..15
    int contrast = 17;    // Contrast 1..25
};

// trunc(I x 5.1) with 5.1 the nearest float.
inline int TornEdgesThresholdLevel(int balance) { return static_cast<int>(balance * static_cast<double>(5.1f)); }

inline float TornEdgesContrastFactor(int contrast) {
    static const float kFactors[25] = {1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f, 1.35f, 1.4f,
                                       1.45f, 1.5f,  1.6f, 1.7f,  1.8f, 2.0f,  2.25f, 2.5f, 2.75f,
                                       3.0f, 3.5f,  4.0f, 5.0f,  6.0f, 8.0f,  10.0f};
    return contrast >= 1 && contrast <= 25 ? kFactors[contrast - 1] : 2.5f;
}

// The contrast curve: the gain min(255, trunc(i c + 0.5)), then the inverse gain
// 255 - min(255, trunc((255 - i) c + 0.5)), products in double.
inline int TornEdgesContrast(int i, float c) {
    const int gained = std::min(255, RoundedProduct(i, c));
    return 255 - std::min(255, RoundedProduct(255 - gained, c));
}

// The value plane before the two-colour drawing; draws w x h noise values, row by row.
inline Plane TornEdgesValues(const Plane& grey, const TornEdgesSettings& s, ModuleRandom& rnd) {
    const int w = grey.w, h = grey.h, level = TornEdgesThresholdLevel(s.balance), size = 16 - s.smoothness;
    const float c = TornEdgesContrastFactor(s.contrast);
    Plane mask(w, h);
    for (size_t i = 0; i < mask.v.size(); ++i) mask.v[i] = grey.v[i] >= level ? 255 : 0;
    const Plane soft = BoxMean(BoxMean(mask, size, size), size, size);
    // One noise row is drawn per soft-mask row, in the call that produces it.
    const Plane noise = NoiseField(w, h, h, rnd);
    Plane torn(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = soft(x, y);
            const int speckled = BlendTowardValue(true, 255, v, noise(x, y));
            const int pulled = BlendTowardValue(false, ValueBlendScale(0.75f), v, speckled);
            torn(x, y) = TornEdgesContrast(pulled, c);
        }
    return RankFilter(torn, 2, 2, 2);
}

inline Pixels TornEdges(const Pixels& src, const TornEdgesSettings& s, std::array<uint8_t, 3> fore,
                        std::array<uint8_t, 3> back, ModuleRandom& rnd) {
    return TwoColourRendering(TornEdgesValues(GreyAverage(src), s, rnd), src.planes, fore, back);
}

}  // namespace ref
