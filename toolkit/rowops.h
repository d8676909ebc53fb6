// Stateless row operations: look-ups, grey and HSV conversions, channel moves, two-row arithmetic,
// fills, random scattering and masked blends. Counts are pixels for RGB rows and bytes for grey rows;
// a count of 0 does nothing. Routines with a result return 1 (a row-produced flag).
#pragma once

#include <cstdint>

// ---- Look-ups and grey conversions -------------------------------------------------------------
int32_t ApplyLutRow(uint8_t* row, int32_t n, const uint8_t* lut);
// planes 1: lut per byte; planes 3: ApplyContrastLutPixel per pixel; any other value: nothing.
void ApplyContrastLutRow(uint8_t* row, int32_t n, const uint8_t* lut, int32_t planes);
// Maps the pixel's maximum through lut and scales all three channels by the same ratio.
void ApplyContrastLutPixel(uint8_t* pixel, const uint8_t* lut);
// grey = (R + G + B + 2) div 3 into the first n bytes of the same buffer.
int32_t RgbToGreyAverage(uint8_t* row, int32_t n);
// grey = max(R, G, B) into the first n bytes of the same buffer (the V of RgbToHsvRow).
int32_t RgbToGreyMax(uint8_t* row, int32_t n);
// rgb (a different buffer) gets each grey byte three times.
int32_t GreyToRgbRow(const uint8_t* grey, uint8_t* rgb, int32_t n);

// ---- HSV and channels ----------------------------------------------------------------------------
// In place: RGB to byte HSV (hue 0..254 in six sectors of 43 steps).
int32_t RgbToHsvRow(uint8_t* row, int32_t n);
// In place: byte HSV back to RGB (six sectors of 255/6, hue 255 taken as 0).
int32_t HsvToRgbRow(uint8_t* row, int32_t n);
// dst[i] = src[3i + o], o = 2 for channel 2, 1 for channel 1, 0 for any other value.
int32_t ExtractChannel(const uint8_t* src, uint8_t* dst, int32_t channel, int32_t n);
// dst[3i + channel] = src[i] (channel 0..2); the other bytes stay.
int32_t InsertChannel(const uint8_t* src, uint8_t* dst, int32_t channel, int32_t n);
// A levels table on the value channel of an HSV row parked between passes, then the row back to
// RGB in place; value receives the n value bytes on the way.
void ApplyLutToValueChannel(uint8_t* hsv, uint8_t* value, int32_t n, const uint8_t* lut);

// ---- Two-row arithmetic and fills (b is updated in place) ---------------------------------------
int32_t SubtractRowsClamped(const uint8_t* a, uint8_t* b, int32_t n);
int32_t AddRowsSaturated(const uint8_t* a, uint8_t* b, int32_t n);
int32_t AverageRows(const uint8_t* a, uint8_t* b, int32_t n);
int32_t FillRow(uint8_t* row, int32_t n, int32_t value);
// colour: three 16-bit channels R, G, B of which the high bytes are used.
int32_t FillRowWithColor(uint8_t* row, int32_t n, const uint16_t* colour);
// One ModuleRand() call per byte, in order; a result below threshold writes value there.
int32_t ScatterValue(uint8_t* row, int32_t n, int32_t value, int32_t threshold);

// ---- Blends (a mask byte m pulls toward the first row) --------------------------------------------
// m = 0 leaves pixel i of b; else each channel b = (b (255 - m) + a m) div 255.
int32_t BlendRgbRowsByMask(const uint8_t* a, const uint8_t* mask, uint8_t* b, int32_t n);
int32_t BlendGreyRowsByMask(const uint8_t* a, const uint8_t* mask, uint8_t* b, int32_t n);
// dst = the blend of src toward a (src where m = 0); planes 1 or 3, any other value does nothing.
void MaskBlendRows(const uint8_t* a, const uint8_t* mask, const uint8_t* src, uint8_t* dst, int32_t n,
                   int32_t planes);
// Blends b toward v with a strength from v (mode != 0) or 255 - v (mode 0), scaled by x in 0..1.
int32_t BlendByValue(int32_t mode, float x, const uint8_t* v, const uint8_t* b, uint8_t* out, int32_t n);
// b[i] = t2[b[i]] + t1[a[i]] (a byte sum).
int32_t BlendRowsByTables(const uint8_t* a, uint8_t* b, int32_t n, const uint8_t* t1, const uint8_t* t2);
