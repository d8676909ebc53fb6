// Table builders: byte look-up tables, histograms and the levels and percentile tables built from
// them, and the 16-bit scaled-sum and blend-weight tables. Float factors are single precision; the
// products with an index are formed in double precision.
#pragma once

#include <cstdint>

#include "shell/host_records.h"

inline constexpr int32_t kLutSize = 256;
inline constexpr int32_t kHistogramSize = 256;
inline constexpr int32_t kScaledSumTableSize = 766;       // every sum of three bytes, 0..765
inline constexpr int32_t kScaledSumTable1024Size = 1024;  // every sum of four bytes, 0..1020

// hist: 256 signed 32-bit counters.
void ClearHistogram(int32_t* hist);
void AccumulateHistogram(int32_t* hist, int32_t n, const uint8_t* row);

// lut[i] = 0 below level, 255 from level on (level <= 0: all 255; level >= 256: all 0).
void BuildThresholdLut(int32_t level, uint8_t* lut);
// Threshold at the level below which p percent of the pixels of rect lie; hist holds one count per
// pixel of rect.
void BuildPercentileThresholdLut(int32_t p, const Rect16* rect, const int32_t* hist, uint8_t* lut);
// Linear stretch that clips lo percent of the pixels of rect at the dark end and hi percent at the
// light end (lo, hi below 100).
void BuildAutoLevelsLut(float lo, float hi, const Rect16* rect, const int32_t* hist, uint8_t* lut);
void BuildInvertLut(uint8_t* lut);
// lut[i] = min(trunc(i gain + 0.5), 255), gain >= 0.
void BuildGainLut(float gain, uint8_t* lut);
// A threshold for ModuleRand() results: 327 p.
void PercentToRandThreshold(int32_t p, int32_t* out);
// Brightness/contrast table; the ranges need bmax > bmin and cmax > cmin.
void BuildContrastLut(int16_t brightness, int16_t contrast, int16_t bmin, int16_t bmax, int16_t cmin, int16_t cmax,
                      uint8_t* lut);
// The slope of the contrast line for a contrast fraction c in 0..1.
void ContrastSlope(double c, double* out);

// T[i] = trunc(i x + 0.5): 766 entries (BuildScaledSumTable) or 1024 (BuildScaledSumTable1024).
void BuildScaledSumTable(float x, int16_t* table);
void BuildScaledSumTable1024(float x, int16_t* table);
// t1[i] = trunc(i x + 0.5), t2[i] = i - t1[i] for i = 0..n-1, x in 0..1.
void BuildBlendWeightTables(float x, int32_t n, int16_t* t1, int16_t* t2);
// The same as bytes over 256 entries.
void BuildByteBlendWeightTables(float x, uint8_t* t1, uint8_t* t2);
