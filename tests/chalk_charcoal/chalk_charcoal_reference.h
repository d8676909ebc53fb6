// Chalk & Charcoal over a whole area, written plainly: the grey stretched by a levels table from its
// histogram (chalk) and the inverted grey by one from its own (charcoal), each with about 40 % of its
// pixels scattered to 0 by the module's generator, boxed and ranked along a diagonal to the largest of
// its band, gained by the Stroke Pressure and laid over mid grey: chalk toward the background colour
// (or 255), charcoal toward the foreground colour (or 0).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct ChalkCharcoalSettings {
    int charcoal = 6;  // Charcoal Area 0..20
    int chalk = 6;     // Chalk Area 0..20
    int pressure = 1;  // Stroke Pressure 0..5
};

inline ChalkCharcoalSettings ClampChalkCharcoal(int charcoal, int chalk, int pressure) {
    return {std::clamp(charcoal, 0, 20), std::clamp(chalk, 0, 20), std::clamp(pressure, 0, 5)};
}

// The dark-end clip percent of a path's levels table, and the gain of both stroke masks.
inline float ChalkCharcoalClip(int area) { return static_cast<float>(-3.0 * area + 80.0); }
inline float ChalkCharcoalGain(int pressure) { return static_cast<float>(0.5 * pressure + 0.5); }

// The `rand()` threshold of 40 percent.
inline constexpr int kChalkCharcoalScatter = 327 * 40;

struct ChalkCharcoalMasks {
    Plane chalk, charcoal;
};

// Both stroke masks after their gains. Every input row of the second pass scatters its W chalk bytes
// and then its W charcoal bytes, one rand() value each, from the top row down.
inline ChalkCharcoalMasks ChalkCharcoalStrokes(const Plane& grey, const ChalkCharcoalSettings& s, ModuleRandom& rng) {
    std::vector<int32_t> hist = HistogramOf(grey);
    std::vector<int32_t> inverted(256);
    for (int i = 0; i < 256; ++i) inverted[static_cast<size_t>(i)] = hist[static_cast<size_t>(255 - i)];
    const std::vector<uint8_t> chalkLevels = AutoLevelsLut(ChalkCharcoalClip(s.chalk), 5.0f, grey.w, grey.h, hist.data());
    const std::vector<uint8_t> charcoalLevels =
        AutoLevelsLut(ChalkCharcoalClip(s.charcoal), 5.0f, grey.w, grey.h, inverted.data());
    Plane chalk(grey.w, grey.h), charcoal(grey.w, grey.h);
    for (int y = 0; y < grey.h; ++y) {
        for (int x = 0; x < grey.w; ++x) {
            chalk(x, y) = chalkLevels[static_cast<size_t>(grey(x, y))];
            if (rng.Next() < kChalkCharcoalScatter) chalk(x, y) = 0;
        }
        for (int x = 0; x < grey.w; ++x) {
            charcoal(x, y) = charcoalLevels[static_cast<size_t>(255 - grey(x, y))];
            if (rng.Next() < kChalkCharcoalScatter) charcoal(x, y) = 0;
        }
    }
    const std::vector<uint8_t> gain = GainLut(ChalkCharcoalGain(s.pressure));
    return {MapPlane(SlantedRank(BoxMean(chalk, 3, 3), 9, 3, 0, 27), gain),
            MapPlane(SlantedRank(BoxMean(charcoal, 2, 2), 5, 3, 1, 15), gain)};
}

inline Pixels ChalkCharcoal(const Pixels& src, const ChalkCharcoalSettings& s, std::array<uint8_t, 3> fore,
                            std::array<uint8_t, 3> back, ModuleRandom& rng) {
    const ChalkCharcoalMasks masks = ChalkCharcoalStrokes(GreyAverage(src), s, rng);
    // Greyscale images: chalk in white and charcoal in black, whatever the host's colours.
    if (src.planes == 1) {
        fore = {0, 0, 0};
        back = {255, 255, 255};
    }
    Pixels out(src.w, src.h, src.planes);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            for (int c = 0; c < src.planes; ++c) {
                const int ground = MaskBlend(back[static_cast<size_t>(c)], masks.chalk(x, y), 128);
                out.At(x, y)[c] = static_cast<uint8_t>(MaskBlend(fore[static_cast<size_t>(c)], masks.charcoal(x, y), ground));
            }
    return out;
}

}  // namespace ref
