// Stateless row operations: look-ups, grey conversions, channel moves, row arithmetic, fills and blends.
#include "toolkit/rowops.h"

#include <algorithm>
#include <cstring>

#include "shell/runtime.h"

int32_t ApplyLutRow(uint8_t* row, int32_t n, const uint8_t* lut) {
    for (int32_t i = 0; i < n; ++i) row[i] = lut[row[i]];
    return 1;
}

void ApplyContrastLutPixel(uint8_t* pixel, const uint8_t* lut) {
    // The pixel keeps its channel ratios: (100, 50, 0) with lut[100] = 200 becomes (200, 100, 0).
    // Because every channel is at most m, each result stays within d and never exceeds 255.
    const uint32_t m = std::max({pixel[0], pixel[1], pixel[2]});
    const uint32_t d = lut[m];
    // A black pixel has no ratio to keep and would divide by zero, so all three channels take
    // lut[0].
    if (m == 0) {
        pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(d);
        return;
    }
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(pixel[c] * d / m);
}

void ApplyContrastLutRow(uint8_t* row, int32_t n, const uint8_t* lut, int32_t planes) {
    if (planes == 1) {
        ApplyLutRow(row, n, lut);
    } else if (planes == 3) {
        for (int32_t i = 0; i < n; ++i) ApplyContrastLutPixel(row + 3 * static_cast<size_t>(i), lut);
    }
}

int32_t RgbToGreyAverage(uint8_t* row, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * static_cast<size_t>(i);
        // Writing in place is possible because pixel i is read at byte 3i before byte i is
        // written, and later pixels lie beyond it. Adding 2 rounds any remainder up: (0, 0, 1)
        // gives 1.
        row[i] = static_cast<uint8_t>((p[0] + p[1] + p[2] + 2) / 3);
    }
    return 1;
}

int32_t RgbToGreyMax(uint8_t* row, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * static_cast<size_t>(i);
        row[i] = std::max({p[0], p[1], p[2]});
    }
    return 1;
}

int32_t GreyToRgbRow(const uint8_t* grey, uint8_t* rgb, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = rgb + 3 * static_cast<size_t>(i);
        p[0] = p[1] = p[2] = grey[i];
    }
    return 1;
}

int32_t ExtractChannel(const uint8_t* src, uint8_t* dst, int32_t channel, int32_t n) {
    const size_t offset = channel == 2 ? 2 : channel == 1 ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[3 * static_cast<size_t>(i) + offset];
    return 1;
}

int32_t InsertChannel(const uint8_t* src, uint8_t* dst, int32_t channel, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[3 * static_cast<size_t>(i) + channel] = src[i];
    return 1;
}

int32_t SubtractRowsClamped(const uint8_t* a, uint8_t* b, int32_t n) {
    // The result stops at 0 instead of wrapping: 10 - 30 gives 0.
    for (int32_t i = 0; i < n; ++i) b[i] = a[i] > b[i] ? static_cast<uint8_t>(a[i] - b[i]) : 0;
    return 1;
}

int32_t AddRowsSaturated(const uint8_t* a, uint8_t* b, int32_t n) {
    // The sum is formed as int, so 200 + 100 is capped at 255 instead of wrapping to 44.
    for (int32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(std::min(a[i] + b[i], 255));
    return 1;
}

int32_t AverageRows(const uint8_t* a, uint8_t* b, int32_t n) {
    // The division truncates: 3 and 4 average to 3.
    for (int32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
    return 1;
}

int32_t FillRow(uint8_t* row, int32_t n, int32_t value) {
    // A count of 0 or below skips memset; the value is cut to its low byte.
    if (n > 0) std::memset(row, static_cast<uint8_t>(value), static_cast<size_t>(n));
    return 1;
}

int32_t FillRowWithColor(uint8_t* row, int32_t n, const uint16_t* colour) {
    for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) row[3 * static_cast<size_t>(i) + c] = static_cast<uint8_t>(colour[c] >> 8);
    return 1;
}

int32_t ScatterValue(uint8_t* row, int32_t n, int32_t value, int32_t threshold) {
    for (int32_t i = 0; i < n; ++i)
        if (ModuleRand() < threshold) row[i] = static_cast<uint8_t>(value);
    return 1;
}

namespace {

// (b (255 - m) + a m) div 255 for a mask byte m.
inline uint8_t MixByMask(uint32_t a, uint32_t b, uint32_t m) {
    // m = 255 gives a and m = 0 gives b. Example: a 200, b 100 and m 128 give 38300 / 255 = 150.
    return static_cast<uint8_t>((b * (255 - m) + a * m) / 255);
}

// Blends `channels` bytes per mask byte of src toward a into dst; m = 0 copies src.
void BlendByMask(const uint8_t* a, const uint8_t* mask, const uint8_t* src, uint8_t* dst, int32_t n, int channels) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t m = mask[i];
        const size_t at = static_cast<size_t>(i) * channels;
        // A zero mask copies src directly; MixByMask would give the same result.
        for (int c = 0; c < channels; ++c) dst[at + c] = m == 0 ? src[at + c] : MixByMask(a[at + c], src[at + c], m);
    }
}

}  // namespace

int32_t BlendRgbRowsByMask(const uint8_t* a, const uint8_t* mask, uint8_t* b, int32_t n) {
    BlendByMask(a, mask, b, b, n, 3);
    return 1;
}

int32_t BlendGreyRowsByMask(const uint8_t* a, const uint8_t* mask, uint8_t* b, int32_t n) {
    BlendByMask(a, mask, b, b, n, 1);
    return 1;
}

void MaskBlendRows(const uint8_t* a, const uint8_t* mask, const uint8_t* src, uint8_t* dst, int32_t n,
                   int32_t planes) {
    if (planes == 1 || planes == 3) BlendByMask(a, mask, src, dst, n, planes);
}

int32_t BlendByValue(int32_t mode, float x, const uint8_t* v, const uint8_t* b, uint8_t* out, int32_t n) {
    // The strength 255x is truncated, so x = 0.5 gives s = 127.
    const auto s = static_cast<uint32_t>(static_cast<int32_t>(255.0 * static_cast<double>(x)));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t value = v[i];
        // Example: mode 1 with s 255 and v 255 gives w 255, so out equals v. Mode 0 with the same
        // v gives w 0, so out equals b.
        const uint32_t w = mode != 0 ? s * value / 255 : (255 - value) * s / 255;
        out[i] = static_cast<uint8_t>((b[i] * (255 - w) + value * w) / 255);
    }
    return 1;
}

int32_t BlendRowsByTables(const uint8_t* a, uint8_t* b, int32_t n, const uint8_t* t1, const uint8_t* t2) {
    // The two table bytes are added as int and cut to a byte, so 200 + 100 wraps to 44.
    for (int32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(t2[b[i]] + t1[a[i]]);
    return 1;
}

void ApplyLutToValueChannel(uint8_t* hsv, uint8_t* value, int32_t n, const uint8_t* lut) {
    // Channel 2 holds the HSV value. It is copied out, mapped and put back before the whole row
    // returns to RGB.
    ExtractChannel(hsv, value, 2, n);
    ApplyLutRow(value, n, lut);
    InsertChannel(value, hsv, 2, n);
    HsvToRgbRow(hsv, n);
}
