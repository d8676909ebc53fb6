// Byte HSV conversions. The forward conversion divides by the value and by the spread of every
// pixel; both divisors are bytes, so each quotient is taken as a product with an exact reciprocal.
#include <array>
#include <cstddef>

#include "toolkit/rowops.h"

namespace {

// recip[d] = ceil(2^32 / d). For 0 <= x < 2^32 / d, (x recip[d]) >> 32 equals x div d exactly:
// x recip[d] / 2^32 = x / d + x e / (d 2^32) with 0 <= e < d, and the excess stays below 1/d.
// Every numerator below is at most 255 x 255 (saturation) or 43 x 5 x 255 (hue).
constexpr std::array<uint64_t, 256> MakeReciprocals() {
    std::array<uint64_t, 256> recip{};
    for (uint64_t d = 1; d < 256; ++d) recip[d] = ((uint64_t{1} << 32) + d - 1) / d;
    return recip;
}
constexpr std::array<uint64_t, 256> kReciprocal = MakeReciprocals();

inline uint32_t DivideByByte(uint32_t x, uint32_t d) {
    return static_cast<uint32_t>((static_cast<uint64_t>(x) * kReciprocal[d]) >> 32);
}

// Hue sector k = 6c div 255 and position f = 6c - 255k for each hue byte (255 counts as 0).
struct HueSector {
    uint8_t sector;
    uint8_t position;
};
constexpr std::array<HueSector, 256> MakeHueSectors() {
    std::array<HueSector, 256> table{};
    for (uint32_t h = 0; h < 256; ++h) {
        const uint32_t c = h == 255 ? 0 : h;
        const uint32_t k = 6 * c / 255;
        table[h] = {static_cast<uint8_t>(k), static_cast<uint8_t>(6 * c - 255 * k)};
    }
    return table;
}
constexpr std::array<HueSector, 256> kHueSector = MakeHueSectors();

}  // namespace

int32_t RgbToHsvRow(uint8_t* row, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = row + 3 * static_cast<size_t>(i);
        const int32_t r = p[0], g = p[1], b = p[2];
        const int32_t rg = r > g ? r : g;
        const int32_t v = b > rg ? b : rg;
        const int32_t rgMin = r < g ? r : g;
        const int32_t mn = b < rgMin ? b : rgMin;
        const int32_t d = v - mn;
        if (d == 0) {
            p[0] = 0;
            p[1] = 0;
            p[2] = static_cast<uint8_t>(v);
            continue;
        }
        const uint32_t s = DivideByByte(static_cast<uint32_t>(255 * d), static_cast<uint32_t>(v));
        int32_t h;
        if (b > rg) {
            h = static_cast<int32_t>(DivideByByte(static_cast<uint32_t>(43 * (4 * d + r - g)), static_cast<uint32_t>(d)));
        } else if (g > r) {
            h = static_cast<int32_t>(DivideByByte(static_cast<uint32_t>(43 * (2 * d + b - r)), static_cast<uint32_t>(d)));
        } else {
            // The only signed case: the quotient is truncated toward zero; a negative hue wraps by 255.
            const int32_t num = 43 * (g - b);
            const auto q = static_cast<int32_t>(DivideByByte(static_cast<uint32_t>(num < 0 ? -num : num),
                                                             static_cast<uint32_t>(d)));
            h = num < 0 && q != 0 ? 255 - q : q;
        }
        p[0] = static_cast<uint8_t>(h);
        p[1] = static_cast<uint8_t>(s);
        p[2] = static_cast<uint8_t>(v);
    }
    return 1;
}

int32_t HsvToRgbRow(uint8_t* row, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* px = row + 3 * static_cast<size_t>(i);
        const uint32_t s = px[1], v = px[2];
        if (s == 0) {
            px[0] = px[1] = static_cast<uint8_t>(v);
            continue;
        }
        const HueSector hs = kHueSector[px[0]];
        const uint32_t f = hs.position;
        const auto p = static_cast<uint8_t>((255 - s) * v / 255);
        const auto q = static_cast<uint8_t>((255 - s * f / 255) * v / 255);
        const auto t = static_cast<uint8_t>((255 - s * (255 - f) / 255) * v / 255);
        const auto vv = static_cast<uint8_t>(v);
        switch (hs.sector) {
            case 0: px[0] = vv; px[1] = t; px[2] = p; break;
            case 1: px[0] = q; px[1] = vv; px[2] = p; break;
            case 2: px[0] = p; px[1] = vv; px[2] = t; break;
            case 3: px[0] = p; px[1] = q; px[2] = vv; break;
            case 4: px[0] = t; px[1] = p; px[2] = vv; break;
            default: px[0] = vv; px[1] = p; px[2] = q; break;
        }
    }
    return 1;
}
