// Plain whole-plane building blocks of the brush, grain and stroke references: rank, range and mean
// of mirrored windows gathered pixel by pixel, the painter (the median and the mean of the E x E grey
// window choose between the light and the dark rank of the F x F window of each channel), the byte
// HSV planes, histograms and levels tables, and the module's random generator. No sliding histograms,
// no ring buffers, no delay lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/image.h"
#include "tests/common/window_reference.h"
#include "tests/toolkit/toolkit_reference.h"

namespace window_ref {

// ---- Rank tables of the painter ------------------------------------------------------------------

constexpr std::array<int, 16> kMedianRank = {0, 1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};
constexpr int kLightRank[3][16] = {
    {0, 1, 3, 7, 13, 20, 29, 40, 51, 65, 80, 97, 115, 135, 157, 180},
    {0, 1, 3, 8, 14, 22, 32, 45, 57, 73, 90, 109, 129, 152, 176, 202},
    {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225}};
constexpr int kDarkRank[3][16] = {
    {0, 1, 2, 2, 3, 5, 7, 10, 13, 16, 20, 24, 29, 34, 39, 45},
    {0, 1, 1, 2, 2, 3, 4, 5, 7, 9, 10, 13, 15, 18, 20, 23},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

struct PainterRanks {
    int e, f, median, light, dark;
};

// E x E median window and F x F light and dark ranks of texture `texture` (1..3).
inline PainterRanks PainterFor(int e, int f, int texture) {
    return {e, f, kMedianRank[static_cast<size_t>(e)], kLightRank[texture - 1][f], kDarkRank[texture - 1][f]};
}

// An image of one value.
inline Image FlatImage(int w, int h, int planes, int value) {
    Image image;
    image.width = w;
    image.height = h;
    image.planes = static_cast<int16_t>(planes);
    image.pixels.assign(image.RowBytes() * static_cast<size_t>(h), static_cast<uint8_t>(value));
    return image;
}

// ---- Window stages over whole planes ---------------------------------------------------------------

// Applies `f` to the mirrored k x n window (k rows, n columns) of every pixel of `p`.
template <class F>
inline Plane MapWindows(const Plane& p, int k, int n, F f) {
    Plane out(p.w, p.h);
    std::vector<int> window;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) out(x, y) = f(Rectangle(p, x, y, k, n, window));
    return out;
}

inline Plane RankWindows(const Plane& p, int k, int n, int rank) {
    return MapWindows(p, k, n, [rank](std::vector<int>& w) { return KthSmallest(w, rank); });
}

inline Plane RangeWindows(const Plane& p, int k, int n) {
    return MapWindows(p, k, n, [](std::vector<int>& w) {
        const auto [lo, hi] = std::minmax_element(w.begin(), w.end());
        return *hi - *lo;
    });
}

// The truncated mean.
inline Plane MeanWindows(const Plane& p, int k, int n) {
    return MapWindows(p, k, n, [](std::vector<int>& w) {
        int sum = 0;
        for (int v : w) sum += v;
        return sum / static_cast<int>(w.size());
    });
}

// clamp(c + T[4c] - T[up + down + left + right]) with T[i] = trunc(i x gain + 0.5), mirrored edges.
inline Plane SharpenCross(const Plane& p, float gain) {
    const std::vector<int16_t> t = ref::ScaledSumTable(gain, 1024);
    Plane out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int c = p(x, y);
            const int sum = p.Mirrored(x, y - 1) + p.Mirrored(x, y + 1) + p.Mirrored(x - 1, y) + p.Mirrored(x + 1, y);
            out(x, y) = ref::Clamp255(c + t[static_cast<size_t>(4 * c)] - t[static_cast<size_t>(sum)]);
        }
    return out;
}

// The painter over a grey plane and the image's channels.
inline std::vector<Plane> Paint(const Plane& grey, const std::vector<Plane>& image, const PainterRanks& r) {
    std::vector<Plane> out(image.size(), Plane(grey.w, grey.h));
    std::vector<int> window;
    for (int y = 0; y < grey.h; ++y)
        for (int x = 0; x < grey.w; ++x) {
            Rectangle(grey, x, y, r.e, r.e, window);
            int sum = 0;
            for (int value : window) sum += value;
            const bool takeLight = KthSmallest(window, r.median) > sum / (r.e * r.e);
            for (size_t c = 0; c < image.size(); ++c)
                out[c](x, y) = KthSmallest(Rectangle(image[c], x, y, r.f, r.f, window), takeLight ? r.light : r.dark);
        }
    return out;
}

// ---- Colour planes ---------------------------------------------------------------------------------

// (r + g + b + 2) div 3 of three channels.
inline Plane AverageGrey(const std::vector<Plane>& rgb) {
    Plane g(rgb[0].w, rgb[0].h);
    for (size_t i = 0; i < g.v.size(); ++i) g.v[i] = (rgb[0].v[i] + rgb[1].v[i] + rgb[2].v[i] + 2) / 3;
    return g;
}

// The three channels converted pixel by pixel in place, between RGB and the byte HSV form (H, S, V).
inline void ConvertPixels(std::vector<Plane>& ch, void (*convert)(const uint8_t*, uint8_t*)) {
    for (size_t i = 0; i < ch[0].v.size(); ++i) {
        const uint8_t in[3] = {static_cast<uint8_t>(ch[0].v[i]), static_cast<uint8_t>(ch[1].v[i]),
                               static_cast<uint8_t>(ch[2].v[i])};
        uint8_t out[3];
        convert(in, out);
        for (int c = 0; c < 3; ++c) ch[c].v[i] = out[c];
    }
}

inline void ToHsv(std::vector<Plane>& ch) { ConvertPixels(ch, ref::RgbToHsv); }
inline void ToRgb(std::vector<Plane>& ch) { ConvertPixels(ch, ref::HsvToRgb); }

// ---- Tables ----------------------------------------------------------------------------------------

inline std::array<int32_t, 256> HistogramOf(const Plane& p) {
    std::array<int32_t, 256> h{};
    for (int v : p.v) ++h[static_cast<size_t>(v)];
    return h;
}

// The automatic levels table of a plane's histogram (dark clip lo, light clip hi, in percent).
inline std::vector<uint8_t> LevelsOf(const Plane& p, float lo, float hi) {
    return ref::AutoLevelsLut(lo, hi, p.w, p.h, HistogramOf(p).data());
}

inline void ApplyLut(Plane& p, const std::vector<uint8_t>& lut) {
    for (int& v : p.v) v = lut[static_cast<size_t>(v)];
}

// ---- The module's random generator ----------------------------------------------------------------

// One per module and process; state 1 when the module is loaded.
struct ModuleGenerator {
    uint32_t state = 1;
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
    // One noise byte, rand() / 128.
    int NoiseByte() { return Next() / 128; }
};

// A reference of an effect that draws from the module's generator, which it advances.
using DrawingReference = Image (*)(const Image&, const Rect16&, int, int, int, ModuleGenerator&);

// Runs every setting over every subject through one loaded module, so that the module's generator
// carries on from run to run, and the reference's generator with it.
inline void CompareAllDrawing(const char* file, DrawingReference reference, const std::vector<Settings>& table,
                              std::vector<Subject> subjects) {
    ModuleGenerator generator;
    CompareAll(
        file,
        [&](const Image& image, const Rect16& area, int s1, int s2, int s3) {
            return reference(image, area, s1, s2, s3, generator);
        },
        table, std::move(subjects));
}

}  // namespace window_ref
