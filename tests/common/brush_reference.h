// The painter of the brush references (the median and the mean of the mirrored E x E grey window
// choose between the light and the dark rank of the F x F window of each channel) with its rank
// tables, flat test images, and the runner for references that draw from the module's generator.
// The plane stages themselves are those of tests/common/plane_reference.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/image.h"
#include "tests/common/window_reference.h"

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

// ---- The painter ----------------------------------------------------------------------------------

// The painter over a grey plane and the image's channels.
inline std::vector<Plane> Paint(const Plane& grey, const std::vector<Plane>& image, const PainterRanks& r) {
    std::vector<Plane> out(image.size(), Plane(grey.w, grey.h));
    std::vector<int> window;
    for (int y = 0; y < grey.h; ++y)
        for (int x = 0; x < grey.w; ++x) {
            WindowValues(grey, x, y, r.e, r.e, window);
            int sum = 0;
            for (int value : window) sum += value;
            const bool takeLight = KthSmallest(window, r.median) > sum / (r.e * r.e);
            for (size_t c = 0; c < image.size(); ++c)
                out[c](x, y) = KthSmallest(WindowValues(image[c], x, y, r.f, r.f, window), takeLight ? r.light : r.dark);
        }
    return out;
}

// The module's generator as the brush references and their module tests name it.
using ModuleGenerator = ModuleRandom;

// A reference of an effect that draws from the module's generator, which it advances.
using DrawingReference = Image (*)(const Image&, const Rect16&, int, int, int, ModuleRandom&);

// Runs every setting over every subject through one loaded module, so that the module's generator
// carries on from run to run, and the reference's generator with it.
inline void CompareAllDrawing(const char* file, DrawingReference reference, const std::vector<Settings>& table,
                              std::vector<Subject> subjects) {
    ModuleRandom generator;
    CompareAll(
        file,
        [&](const Image& image, const Rect16& area, int s1, int s2, int s3) {
            return reference(image, area, s1, s2, s3, generator);
        },
        table, std::move(subjects));
}

}  // namespace window_ref
