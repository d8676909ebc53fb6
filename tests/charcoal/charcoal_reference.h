// Charcoal over a whole area, written plainly: the dark detail of the grey (its box mean above it)
// gained into a mask, a diagonal rank of that mask laying the grey over mid grey, a 3 x 3 mean, the
// average of two crossed 15 x 2 diagonal strokes, a sharpen, a steep ramp and a 2 x 2 mean, drawn in
// the host's two colours. Each stage is a whole-plane function; the delay lines of the row pipeline
// only align rows and have no counterpart here.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct CharcoalSettings {
    int thickness = 1;  // Charcoal Thickness 1..7
    int detail = 5;     // Detail 0..5
    int balance = 50;   // Light/Dark Balance 0..100
};

inline CharcoalSettings ClampCharcoal(int thickness, int detail, int balance) {
    return {std::clamp(thickness, 1, 7), std::clamp(detail, 0, 5), std::clamp(balance, 0, 100)};
}

// The ramp's ends: lo = 50 + trunc(B x 0.73f), hi = lo + the width for the Detail, at most 128.
inline int CharcoalRampLow(int balance) {
    return 50 + static_cast<int>(static_cast<double>(balance) * static_cast<double>(0.73f));
}
inline int CharcoalRampHigh(int balance, int detail) {
    static constexpr int kWidth[6] = {5, 15, 25, 35, 50, 65};
    return std::min(CharcoalRampLow(balance) + kWidth[detail], 128);
}

// (255 i - 255 lo) / (hi - lo), truncated toward zero, limited to 0..255.
inline std::vector<uint8_t> RampLut(int lo, int hi) {
    std::vector<uint8_t> lut(256);
    for (int i = 0; i < 256; ++i) lut[static_cast<size_t>(i)] = static_cast<uint8_t>(Clamp255((255 * i - 255 * lo) / (hi - lo)));
    return lut;
}

// The grey value plane of the result, before the colours.
inline Plane CharcoalValue(const Plane& grey, const CharcoalSettings& s) {
    const int side = 2 * s.thickness + 1;
    const Plane box = BoxMean(grey, side, side);
    const std::vector<uint8_t> gain = GainLut(65.0f);
    Plane detail(grey.w, grey.h);
    for (size_t i = 0; i < grey.v.size(); ++i) detail.v[i] = gain[static_cast<size_t>(std::max(box.v[i] - grey.v[i], 0))];
    const Plane mask = SlantedRank(detail, 9, 3, 0, 20);
    Plane composite(grey.w, grey.h);
    for (size_t i = 0; i < grey.v.size(); ++i) composite.v[i] = MaskBlend(grey.v[i], mask.v[i], 128);
    const Plane boxed = BoxMean(composite, 3, 3);
    const Plane rising = SlantedRank(boxed, 15, 2, 0, 16), falling = SlantedRank(boxed, 15, 2, 1, 16);
    Plane strokes(grey.w, grey.h);
    for (size_t i = 0; i < grey.v.size(); ++i) strokes.v[i] = (rising.v[i] + falling.v[i]) / 2;
    const Plane ramped = MapPlane(SharpenCross(strokes, 2.0f),
                                RampLut(CharcoalRampLow(s.balance), CharcoalRampHigh(s.balance, s.detail)));
    return BoxMean(ramped, 2, 2);
}

inline Pixels Charcoal(const Pixels& src, const CharcoalSettings& s, std::array<uint8_t, 3> fore,
                       std::array<uint8_t, 3> back) {
    return TwoColourRendering(CharcoalValue(GreyAverage(src), s), src.planes, fore, back);
}

}  // namespace ref
