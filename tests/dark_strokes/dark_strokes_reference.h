// Dark Strokes as a plain whole-image reference: the percentile mask, the short "\\" minimum and the
// long "/" band of mirrored windows, then the levels on grey or on the value of the HSV form.
#pragma once

#include "tests/common/window_reference.h"

namespace window_ref {

// What the passes leave: the stroke mask (0 short strokes .. 255 long strokes), the image after the
// strokes as it is parked between the passes (HSV for RGB), and the final image.
struct DarkStrokesStages {
    Plane mask;
    Image parked;
    Image final;
};

inline DarkStrokesStages DarkStrokesReferenceStages(const Image& source, const Rect16& r, int balance, int black,
                                                    int white) {
    const Area a = Cut(source, r);
    const Plane& grey = *a.grey;
    const int w = grey.w, h = grey.h;

    const Plane threshold = MapPlane(grey, PercentileThresholdLut(10 * balance, w, h, HistogramOf(grey).data()));

    Plane mask(w, h);
    std::vector<Plane> stroked(static_cast<size_t>(a.planes), Plane(w, h));
    std::vector<int> window, band;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int maskSum = 0;
            for (int value : WindowValues(threshold, x, y, 3, 3, window)) maskSum += value;
            const int m = maskSum / 9;
            mask(x, y) = m;
            for (int c = 0; c < a.planes; ++c) {
                const Plane& p = a.channel[c];
                // Long strokes: 2 columns per row over 15 rows, one column further right per row up.
                band.clear();
                for (int t = -7; t <= 7; ++t) {
                    band.push_back(p.Mirrored(x - t - 1, y + t));
                    band.push_back(p.Mirrored(x - t, y + t));
                }
                const int longStroke = KthSmallest(band, 16);
                // Short strokes: the minimum along the falling diagonal through the pixel, 5 long.
                int shortStroke = 255;
                for (int t = -2; t <= 2; ++t) shortStroke = std::min(shortStroke, p.Mirrored(x + t, y + t));
                stroked[c](x, y) = m == 0 ? shortStroke : (shortStroke * (255 - m) + longStroke * m) / 255;
            }
        }

    // Levels on the grey result, or on the value channel of the RGB result.
    const size_t pixels = static_cast<size_t>(w) * h;
    std::vector<std::array<uint8_t, 3>> hsv(pixels);
    std::array<int32_t, 256> hist2{};
    for (size_t i = 0; i < pixels; ++i) {
        if (a.planes == 3) {
            const uint8_t rgb[3] = {static_cast<uint8_t>(stroked[0].v[i]), static_cast<uint8_t>(stroked[1].v[i]),
                                    static_cast<uint8_t>(stroked[2].v[i])};
            ref::RgbToHsv(rgb, hsv[i].data());
        } else {
            hsv[i][2] = static_cast<uint8_t>(stroked[0].v[i]);
        }
        ++hist2[hsv[i][2]];
    }
    const std::vector<uint8_t> levels =
        ref::AutoLevelsLut(static_cast<float>(black * 4.9), static_cast<float>(white * 4.9), w, h, hist2.data());

    std::vector<Plane> parked(static_cast<size_t>(a.planes), Plane(w, h));
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < a.planes; ++c) parked[c].v[i] = a.planes == 1 ? hsv[i][2] : hsv[i][c];

    std::vector<Plane> out(static_cast<size_t>(a.planes), Plane(w, h));
    for (size_t i = 0; i < pixels; ++i) {
        hsv[i][2] = levels[hsv[i][2]];
        if (a.planes == 1) {
            out[0].v[i] = hsv[i][2];
        } else {
            uint8_t rgb[3];
            ref::HsvToRgb(hsv[i].data(), rgb);
            for (int c = 0; c < 3; ++c) out[c].v[i] = rgb[c];
        }
    }
    DarkStrokesStages stages{std::move(mask), source, source};
    Paste(stages.parked, r, parked);
    Paste(stages.final, r, out);
    return stages;
}

inline Image DarkStrokesReference(const Image& source, const Rect16& r, int balance, int black, int white) {
    return DarkStrokesReferenceStages(source, r, balance, black, white).final;
}

}  // namespace window_ref
