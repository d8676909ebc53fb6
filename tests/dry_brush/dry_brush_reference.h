// Dry Brush as a plain whole-image reference: per pixel the median and the mean of the mirrored
// E x E grey window choose between the light and the dark rank of the mirrored F x F window of each
// channel, the ranks taken from the effect's tables.
#pragma once

#include "tests/common/window_reference.h"

namespace window_ref {

constexpr std::array<int, 16> kMedianRank = {0, 1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};
constexpr int kLightRank[3][16] = {
    {0, 1, 3, 7, 13, 20, 29, 40, 51, 65, 80, 97, 115, 135, 157, 180},
    {0, 1, 3, 8, 14, 22, 32, 45, 57, 73, 90, 109, 129, 152, 176, 202},
    {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225}};
constexpr int kDarkRank[3][16] = {
    {0, 1, 2, 2, 3, 5, 7, 10, 13, 16, 20, 24, 29, 34, 39, 45},
    {0, 1, 1, 2, 2, 3, 4, 5, 7, 9, 10, 13, 15, 18, 20, 23},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

inline Image DryBrushReference(const Image& source, const Rect16& r, int brushSize, int detail, int texture) {
    const int e = brushSize + 5, f = 15 - detail;
    const int median = kMedianRank[e], light = kLightRank[texture - 1][f], dark = kDarkRank[texture - 1][f];
    const Area a = Cut(source, r);
    const Plane& grey = *a.grey;
    std::vector<Plane> out(static_cast<size_t>(a.planes), Plane(grey.w, grey.h));
    std::vector<int> window;
    for (int y = 0; y < grey.h; ++y)
        for (int x = 0; x < grey.w; ++x) {
            Rectangle(grey, x, y, e, e, window);
            int sum = 0;
            for (int value : window) sum += value;
            const bool takeLight = KthSmallest(window, median) > sum / (e * e);
            for (int c = 0; c < a.planes; ++c)
                out[c](x, y) = KthSmallest(Rectangle(a.channel[c], x, y, f, f, window), takeLight ? light : dark);
        }
    Image result = source;
    Paste(result, r, out);
    return result;
}

}  // namespace window_ref
