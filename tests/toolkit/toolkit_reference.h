// Plain, unoptimised reference forms of the toolkit arithmetic and of the Emboss effect over a whole
// image, written from the behaviour the effects must have, independently of the toolkit's code. The
// checks compare the toolkit routines and the real module with these byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ref {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// trunc(i x + 0.5) with the product formed in double precision from the single-precision factor.
inline int RoundedProduct(int i, float x) { return static_cast<int>(static_cast<double>(i) * static_cast<double>(x) + 0.5); }

// ---- Table builders ---------------------------------------------------------------------------

inline std::vector<uint8_t> ThresholdLut(int level) {
    std::vector<uint8_t> lut(256);
    // A level of 0 or below makes every entry 255, and a level of 256 or above makes every entry
    // 0.
    for (int i = 0; i < 256; ++i) lut[i] = i < level ? 0 : 255;
    return lut;
}

inline std::vector<uint8_t> PercentileThresholdLut(int p, int w, int h, const int32_t* hist) {
    // The area product is formed in double, so it cannot overflow int on large images. For 10 x 10
    // pixels and p 50 the target is 50.
    const int target = static_cast<int>(static_cast<double>(p) * w * h * 0.01 + 0.5);
    int level = -1;
    if (target >= 0) {
        level = 256;
        long long sum = 0;
        for (int bin = 0; bin < 256; ++bin) {
            sum += hist[bin];
            // The level is the first bin whose running count passes the target. With one pixel at
            // each of 0..99, target 50 is passed at bin 50. A negative target leaves -1, so every
            // entry is 255, and a target never passed leaves 256, so every entry is 0.
            if (sum > target) {
                level = bin;
                break;
            }
        }
    }
    // For 100 pixels at 255 and p 99, the level found is 255, and this lowers it to 254.
    if (p != 100 && level > 254) level = 254;
    return ThresholdLut(level);
}

inline std::vector<uint8_t> AutoLevelsLut(float lo, float hi, int w, int h, const int32_t* hist) {
    const int dark = static_cast<int>(static_cast<double>(lo) * w * h * 0.01);
    // The light count passes through single precision before truncation, while the dark count is
    // truncated straight from the double.
    const int light = static_cast<int>(static_cast<float>(static_cast<double>(hi) * w * h * 0.01));
    int a = -1;
    if (dark >= 0) {
        long long sum = 0;
        for (int bin = 0; bin < 256; ++bin) {
            sum += hist[bin];
            if (sum > dark) {
                a = bin;
                break;
            }
        }
    }
    int b = 256;
    if (light >= 0) {
        long long sum = 0;
        for (int bin = 255; bin >= 0; --bin) {
            sum += hist[bin];
            if (sum > light) {
                b = bin;
                break;
            }
        }
    }
    // This keeps b above a so the divisor is at least 1. A flat image at 90 gives a = b = 90, then
    // b = 91, so 90 maps to 0 and 91 and above to 255.
    if (b <= a) b = a + 1;
    // An all-white image gives a = b = 255, so b becomes 256 above, and this turns the pair into a
    // = 254 and b = 255.
    if (b >= 256) {
        b = 255;
        a = 254;
    }
    // The scale is rounded to float. For a = 50 and b = 200 it is the float nearest 1.7, and entry
    // 125 is trunc(75 x that + 0.5) = 128.
    const float scale = static_cast<float>(255.0 / (b - a));
    std::vector<uint8_t> lut(256);
    for (int i = 0; i < 256; ++i)
        lut[i] = static_cast<uint8_t>(Clamp255(static_cast<int>((i - a) * static_cast<double>(scale) + 0.5)));
    return lut;
}

inline std::vector<uint8_t> GainLut(float gain) {
    std::vector<uint8_t> lut(256);
    // Gain 2 maps 127 to 254 and 128 to 256, which is capped at 255.
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(std::min(RoundedProduct(i, gain), 255));
    return lut;
}

inline double ContrastSlope(double o) {
    // Up to 0.5 the slope rises linearly to 1. Above that it is 0.5 / (1 - o), which reaches 2 at
    // 0.75, and 1 is replaced so the division stays finite.
    if (o <= 0.5) return 2.0 * o;
    if (o == 1.0) o = 0.9999;
    return 0.5 / (1.0 - o);
}

inline std::vector<uint8_t> ContrastLut(int br, int co, int bmin, int bmax, int cmin, int cmax) {
    if (br < 4) br = 4;
    if (co < 4) co = 4;
    double t = static_cast<double>(bmax - br) / static_cast<double>(bmax - bmin);
    if (t > 0.95) t = 0.95;
    double o = static_cast<double>(co) / static_cast<double>(cmax - cmin);
    if (o > 1.0) o = 1.0;
    const double r = ContrastSlope(o);
    const int32_t s = static_cast<int32_t>(256.0 * r);
    // The base truncates toward zero. Brightness 4 of 0..100 gives t 0.96, capped to 0.95, and at
    // slope 1 the base is trunc(256 x -0.45) = -115, so entry i is max(i - 115, 0).
    const int32_t base = static_cast<int32_t>(256.0 * (0.5 - t * r));
    std::vector<uint8_t> lut(256);
    for (int i = 0; i < 256; ++i) {
        // This is fixed point with eight fraction bits. At brightness and contrast 50 of 0..100, s
        // is 256 and base is 0, which gives the identity.
        const int32_t v = (base * 256 + i * s) >> 8;
        lut[i] = static_cast<uint8_t>(Clamp255(v));
    }
    return lut;
}

inline std::vector<int16_t> ScaledSumTable(float x, int size) {
    std::vector<int16_t> t(size);
    for (int i = 0; i < size; ++i) t[i] = static_cast<int16_t>(RoundedProduct(i, x));
    return t;
}

// ---- Colour conversions -----------------------------------------------------------------------

inline void RgbToHsv(const uint8_t* rgb, uint8_t* hsv) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    const int v = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    const int d = v - mn;
    if (d == 0) {
        hsv[0] = 0;
        hsv[1] = 0;
        hsv[2] = static_cast<uint8_t>(v);
        return;
    }
    int h;
    if (b > std::max(r, g)) h = 43 * (4 * d + r - g) / d;
    else if (g > r) h = 43 * (2 * d + b - r) / d;
    else h = 43 * (g - b) / d;
    if (h < 0) h += 255;
    hsv[0] = static_cast<uint8_t>(h);
    hsv[1] = static_cast<uint8_t>(255 * d / v);
    hsv[2] = static_cast<uint8_t>(v);
}

inline void HsvToRgb(const uint8_t* hsv, uint8_t* rgb) {
    const int s = hsv[1], v = hsv[2];
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(v);
        return;
    }
    const int c = hsv[0] == 255 ? 0 : hsv[0];
    const int k = 6 * c / 255;
    const int f = 6 * c - 255 * k;
    const int p = (255 - s) * v / 255;
    const int q = (255 - s * f / 255) * v / 255;
    const int t = (255 - s * (255 - f) / 255) * v / 255;
    int out[3];
    switch (k) {
        case 0: out[0] = v; out[1] = t; out[2] = p; break;
        case 1: out[0] = q; out[1] = v; out[2] = p; break;
        case 2: out[0] = p; out[1] = v; out[2] = t; break;
        case 3: out[0] = p; out[1] = q; out[2] = v; break;
        case 4: out[0] = t; out[1] = p; out[2] = v; break;
        default: out[0] = v; out[1] = p; out[2] = q; break;
    }
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(out[i]);
}

// ---- 3 x 3 stages on explicit neighbourhoods ----------------------------------------------------

// The two neighbour sums of light direction 0..7; a, c, b are the rows above, centre and below at
// columns x - 1, x, x + 1 (index 0, 1, 2).
inline void ReliefSums(int direction, const int* a, const int* c, const int* b, int& s1, int& s2) {
    // The low two bits pick the pair compared. 0 compares the row above with the row below, 1 the
    // upper-right corner with the lower-left, 2 the right column with the left, and 3 the
    // lower-right corner with the upper-left.
    switch (direction & 3) {
        case 0: s1 = a[0] + a[1] + a[2]; s2 = b[0] + b[1] + b[2]; break;
        case 1: s1 = a[1] + a[2] + c[2]; s2 = b[0] + b[1] + c[0]; break;
        case 2: s1 = a[2] + c[2] + b[2]; s2 = a[0] + c[0] + b[0]; break;
        default: s1 = c[2] + b[1] + b[2]; s2 = a[0] + a[1] + c[0]; break;
    }
    // Directions 4 to 7 swap the sums, so each lights from the side opposite its counterpart in 0
    // to 3.
    if (direction >= 4) std::swap(s1, s2);
}

inline int ReliefValue(int direction, const int16_t* table, const int* a, const int* c, const int* b) {
    int s1, s2;
    ReliefSums(direction, a, c, b, s1, s2);
    // Each sum is rounded through the table before the subtraction, and the difference is added to
    // the centre and then clamped.
    return Clamp255(c[1] + table[s1] - table[s2]);
}

// ---- Emboss over a whole image ------------------------------------------------------------------

inline float EmbossFactor(int relief) {
    static const float kFactors[26] = {0.0f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f,
                                       1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.7f, 2.0f, 2.5f, 3.0f,
                                       3.5f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f};
    // Reliefs 0..25 index the factor table, and any other value gets 1.33.
    return relief >= 0 && relief <= 25 ? kFactors[relief] : 1.33f;
}

// Mirror about the edge without repeating it (n >= 2).
inline int Mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); }

// Relief of one plane of w x h bytes.
inline std::vector<uint8_t> ReliefPlane(const std::vector<uint8_t>& plane, int w, int h, int relief, int direction) {
    // Indices reach 765, the largest sum of three bytes.
    const std::vector<int16_t> table = ScaledSumTable(EmbossFactor(relief), 766);
    std::vector<uint8_t> out(plane.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Neighbours are read from the input plane while results go to a separate buffer, so
            // no pixel reads an already embossed value.
            int rows[3][3];
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    rows[dy][dx] = plane[static_cast<size_t>(Mirror(y + dy - 1, h)) * w + Mirror(x + dx - 1, w)];
            out[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(ReliefValue(direction, table.data(), rows[0], rows[1], rows[2]));
        }
    return out;
}

// Emboss of an interleaved image of 1 or 3 planes: grey directly, RGB in the value channel.
inline std::vector<uint8_t> Emboss(const std::vector<uint8_t>& pixels, int w, int h, int planes, int relief,
                                   int direction) {
    // Any plane count other than 1 takes the three-channel path.
    if (planes == 1) return ReliefPlane(pixels, w, h, relief, direction);
    const size_t count = static_cast<size_t>(w) * h;
    std::vector<uint8_t> hsv(count * 3), value(count);
    for (size_t i = 0; i < count; ++i) {
        RgbToHsv(&pixels[3 * i], &hsv[3 * i]);
        value[i] = hsv[3 * i + 2];
    }
    const std::vector<uint8_t> embossed = ReliefPlane(value, w, h, relief, direction);
    std::vector<uint8_t> out(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // Only the value channel is replaced, so each pixel keeps its hue and saturation.
        hsv[3 * i + 2] = embossed[i];
        HsvToRgb(&hsv[3 * i], &out[3 * i]);
    }
    return out;
}

}  // namespace ref
