// Neon Glow over a whole area, on whole planes: the grey (average of R, G, B), inverted for Glow
// Size 0 or more, is mask m1; two A x A means of it through the first gain give m2; two B x B means
// of m2 through the second gain give m3. The output layers the glow colour over the foreground by
// m3, the background over that by m2 and the foreground over that by m1.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

using Colour16 = std::array<uint16_t, 3>;

// The narrow window A for s = |Glow Size| (0..24).
inline int NeonGlowNarrow(int s) {
    static constexpr int kNarrow[25] = {1, 1, 3, 5, 5, 7, 7, 9, 11, 11, 13, 13, 15,
                                        15, 17, 17, 19, 21, 21, 23, 25, 25, 27, 27, 29};
    return kNarrow[s];
}

// g1 = f32(GB x f32(0.1)); g2 = f32(P x f32(0.8666666)) with P the unrounded GB x f32(0.1).
inline std::array<float, 2> NeonGlowGains(int brightness) {
    const double p = static_cast<double>(brightness) * static_cast<double>(0.1f);
    return {static_cast<float>(p), static_cast<float>(p * static_cast<double>(0.8666666f))};
}

// The bytes a colour row holds: the high bytes of R, G, B, or for a grey area the high byte of
// (R + G + B + 2) div 3 on the 16-bit channels.
inline std::array<int, 3> NeonGlowColourBytes(const Colour16& c, int planes) {
    if (planes == 1) {
        const int grey = (c[0] + c[1] + c[2] + 2) / 3;
        return {grey >> 8, grey >> 8, grey >> 8};
    }
    return {c[0] >> 8, c[1] >> 8, c[2] >> 8};
}

// Glow Size -24..24 and Glow Brightness 0..50 (clamped values); fore and back are the host's
// 8-bit colours, which reach the module as their value x 256.
inline Pixels NeonGlowReference(const Pixels& area, int size, int brightness, const Colour16& glow,
                                const std::array<uint8_t, 3>& fore, const std::array<uint8_t, 3>& back) {
    Plane grey = GreyAverage(area);
    if (size >= 0)
        for (int& v : grey.v) v = 255 - v;
    const int s = std::abs(size), a = NeonGlowNarrow(s), b = 2 * s + 1;
    const std::array<float, 2> gains = NeonGlowGains(brightness);
    const Plane& m1 = grey;
    const Plane m2 = MapPlane(BoxMean(BoxMean(grey, a, a), a, a), GainLut(gains[0]));
    const Plane m3 = MapPlane(BoxMean(BoxMean(m2, b, b), b, b), GainLut(gains[1]));
    const auto colour16 = [](const std::array<uint8_t, 3>& c) {
        return Colour16{static_cast<uint16_t>(c[0] << 8), static_cast<uint16_t>(c[1] << 8),
                        static_cast<uint16_t>(c[2] << 8)};
    };
    const std::array<int, 3> g = NeonGlowColourBytes(glow, area.planes);
    const std::array<int, 3> f = NeonGlowColourBytes(colour16(fore), area.planes);
    const std::array<int, 3> k = NeonGlowColourBytes(colour16(back), area.planes);
    Pixels out(area.w, area.h, area.planes);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            for (int c = 0; c < area.planes; ++c) {
                const int first = MaskBlend(g[c], m3(x, y), f[c]);
                const int second = MaskBlend(k[c], m2(x, y), first);
                out.At(x, y)[c] = static_cast<uint8_t>(MaskBlend(f[c], m1(x, y), second));
            }
    return out;
}

}  // namespace ref
