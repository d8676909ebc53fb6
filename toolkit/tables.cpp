// Table builders and histograms.
#include "toolkit/tables.h"

#include <algorithm>
#include <cmath>

namespace {

// Saturates instead of wrapping: -3 gives 0, 300 gives 255.
inline uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Pixel count of rect as a double, so that percentages of large areas do not overflow.
inline double AreaWidth(const Rect16* rect) { return static_cast<double>(rect->right - rect->left); }
inline double AreaHeight(const Rect16* rect) { return static_cast<double>(rect->bottom - rect->top); }

// First bin, walking upward from 0, at which the running count exceeds target; 256 when none does.
int32_t WalkUp(const int32_t* hist, int64_t target) {
    int64_t sum = 0;
    for (int32_t i = 0; i < kHistogramSize; ++i) {
        sum += hist[i];
        // The test is strict: bin i is returned once bins 0..i together hold more than target
        // pixels.
        if (sum > target) return i;
    }
    return kHistogramSize;
}

// First bin, walking downward from 255, at which the running count exceeds target; -1 when none does.
int32_t WalkDown(const int32_t* hist, int64_t target) {
    int64_t sum = 0;
    for (int32_t i = kHistogramSize - 1; i >= 0; --i) {
        sum += hist[i];
        if (sum > target) return i;
    }
    return -1;
}

// trunc(i x + 0.5) with the single-precision factor widened to double.
inline int64_t RoundedProduct(int32_t i, float x) {
    // Adding 0.5 before truncating rounds halves up for non-negative products: i = 5, x = 0.5
    // gives trunc(3.0) = 3.
    return static_cast<int64_t>(static_cast<double>(i) * static_cast<double>(x) + 0.5);
}

}  // namespace

void ClearHistogram(int32_t* hist) { std::fill_n(hist, kHistogramSize, 0); }

void AccumulateHistogram(int32_t* hist, int32_t n, const uint8_t* row) {
    for (int32_t i = 0; i < n; ++i) hist[row[i]] += 1;
}

void BuildThresholdLut(int32_t level, uint8_t* lut) {
    for (int32_t i = 0; i < kLutSize; ++i) lut[i] = i < level ? 0 : 255;
}

void BuildPercentileThresholdLut(int32_t p, const Rect16* rect, const int32_t* hist, uint8_t* lut) {
    // Rounded pixel target: p = 10 over a 100 x 50 rect gives 500.5, truncated to 500, so level is
    // the first bin whose running count exceeds 500.
    const double target = static_cast<double>(p) * AreaWidth(rect) * AreaHeight(rect) * 0.01 + 0.5;
    const auto t = static_cast<int64_t>(target);
    int32_t level = -1;
    if (t >= 0) level = WalkUp(hist, t);
    // WalkUp gives 256 when the histogram total never exceeds the target; except at p = 100 the
    // level is held at 254, so bins 254 and 255 still map to 255.
    if (p != 100 && level > 254) level = 254;
    BuildThresholdLut(level, lut);
}

void BuildAutoLevelsLut(float lo, float hi, const Rect16* rect, const int32_t* hist, uint8_t* lut) {
    const double w = AreaWidth(rect);
    const double h = AreaHeight(rect);
    const auto dark = static_cast<int64_t>(static_cast<double>(lo) * w * h * 0.01);
    int32_t a = -1;
    if (dark >= 0) a = WalkUp(hist, dark);
    // Unlike the dark count, this one is rounded to single precision before it is truncated.
    const auto light = static_cast<int64_t>(static_cast<float>(static_cast<double>(hi) * w * h * 0.01));
    int32_t b = 256;
    if (light >= 0) b = WalkDown(hist, light);
    // Keeps b - a at least 1, so the scale below is finite and positive.
    if (b <= a) b = a + 1;
    // When b reaches 256 the stretch becomes the one-bin step 254..255, and every index up to 254
    // maps to 0.
    if (b >= 256) {
        b = 255;
        a = 254;
    }
    // With a = 10 and b = 245 the scale is 255 / 235, about 1.085: index 10 maps to 0, 245 to 255,
    // and indices outside 10..245 clamp.
    const auto scale = static_cast<float>(255.0 / static_cast<double>(b - a));
    for (int32_t i = 0; i < kLutSize; ++i)
        lut[i] = ClampByte(static_cast<int64_t>(static_cast<double>(i - a) * static_cast<double>(scale) + 0.5));
}

void BuildInvertLut(uint8_t* lut) {
    for (int32_t i = 0; i < kLutSize; ++i) lut[i] = static_cast<uint8_t>(255 - i);
}

void BuildGainLut(float gain, uint8_t* lut) {
    // Gain 1.5 maps index 100 to 150 and holds every index from 170 on at 255.
    for (int32_t i = 0; i < kLutSize; ++i) lut[i] = static_cast<uint8_t>(std::min<int64_t>(RoundedProduct(i, gain), 255));
}

void PercentToRandThreshold(int32_t p, int32_t* out) { *out = 327 * p; }

void ContrastSlope(double c, double* out) {
    // The slope is 2c up to c = 0.5, then 0.5 / (1 - c), so 0.75 gives 2.
    if (c <= 0.5) {
        *out = 2.0 * c;
        return;
    }
    // A fraction of exactly 1 becomes 0.9999, giving slope 5000 rather than a division by zero.
    if (c == 1.0) c = 0.9999;
    *out = 0.5 / (1.0 - c);
}

void BuildContrastLut(int16_t brightness, int16_t contrast, int16_t bmin, int16_t bmax, int16_t cmin, int16_t cmax,
                      uint8_t* lut) {
    const int32_t b = std::max<int32_t>(brightness, 4);
    const int32_t c = std::max<int32_t>(contrast, 4);
    const double offset = std::min(static_cast<double>(bmax - b) / static_cast<double>(bmax - bmin), 0.95);
    const double fraction = std::min(static_cast<double>(c) / static_cast<double>(cmax - cmin), 1.0);
    double slope = 0.0;
    ContrastSlope(fraction, &slope);
    // step and base are 8.8 fixed point: slope 1 gives step 256, one output level per index after
    // the shift.
    const auto step = static_cast<int32_t>(256.0 * slope);
    const auto base = static_cast<int32_t>(256.0 * (0.5 - offset * slope));
    // Offset 0.5 with slope 1 gives base 0 and step 256, so lut[i] = i.
    for (int32_t i = 0; i < kLutSize; ++i) lut[i] = ClampByte((int64_t{base} * 256 + int64_t{i} * step) >> 8);
}

void BuildScaledSumTable(float x, int16_t* table) {
    for (int32_t i = 0; i < kScaledSumTableSize; ++i) table[i] = static_cast<int16_t>(RoundedProduct(i, x));
}

void BuildScaledSumTable1024(float x, int16_t* table) {
    for (int32_t i = 0; i < kScaledSumTable1024Size; ++i) table[i] = static_cast<int16_t>(RoundedProduct(i, x));
}

void BuildBlendWeightTables(float x, int32_t n, int16_t* t1, int16_t* t2) {
    for (int32_t i = 0; i < n; ++i) {
        t1[i] = static_cast<int16_t>(RoundedProduct(i, x));
        // t2 is what t1 leaves of i, so t1[i] + t2[i] == i exactly: x = 0.3, i = 10 gives 3 and 7.
        t2[i] = static_cast<int16_t>(i - t1[i]);
    }
}

void BuildByteBlendWeightTables(float x, uint8_t* t1, uint8_t* t2) {
    for (int32_t i = 0; i < kLutSize; ++i) {
        const auto weight = static_cast<int32_t>(RoundedProduct(i, x));
        t1[i] = static_cast<uint8_t>(weight);
        t2[i] = static_cast<uint8_t>(i - weight);
    }
}
