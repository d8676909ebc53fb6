// Dry Brush and Dark Strokes through their real modules, against a plain whole-image reference:
// every window is gathered pixel by pixel from the mirrored image and every order statistic is
// selected from the whole window, with none of the sliding histograms, ring buffers or delay lines
// of the row pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/image.h"
#include "tests/check/toolkit_reference.h"
#include "tests/common/module_run.h"
#include "tests/common/private_modules.h"

namespace {

using ovhost::Image;

// ---------------------------------------------------------------------------------------------
// Reference building blocks

// One byte plane of the filtered area.
struct Plane {
    int w = 0, h = 0;
    std::vector<int> v;
    Plane(int width, int height) : w(width), h(height), v(static_cast<size_t>(width) * height) {}
    int& operator()(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    int operator()(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
    // Reflection about the edge pixels, which are not repeated.
    int Mirrored(int x, int y) const { return (*this)(ref::Mirror(x, w), ref::Mirror(y, h)); }
};

// The area's pixels as planes; `grey` is the (r + g + b + 2) / 3 average for RGB.
struct Area {
    int planes = 1;
    std::vector<Plane> channel;
    std::optional<Plane> grey;
};

Area Cut(const Image& image, const Rect16& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    Area a;
    a.planes = image.planes;
    a.channel.assign(static_cast<size_t>(image.planes), Plane(w, h));
    Plane g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = image.Row(r.top + y) + static_cast<size_t>(r.left + x) * image.planes;
            for (int c = 0; c < image.planes; ++c) a.channel[c](x, y) = p[c];
            g(x, y) = image.planes == 3 ? (p[0] + p[1] + p[2] + 2) / 3 : p[0];
        }
    a.grey = g;
    return a;
}

// The k-th smallest (1-based) of a set of byte values (reordered in place).
int KthSmallest(std::vector<int>& values, int k) {
    std::nth_element(values.begin(), values.begin() + (k - 1), values.end());
    return values[static_cast<size_t>(k - 1)];
}

// Rows of a window k high around row y: k div 2 below it, the rest above (one row fewer above
// than below for even k). Columns of a window n wide around x: n div 2 to the left, the rest right.
int FirstRow(int y, int k) { return y + k / 2 - k + 1; }
int FirstColumn(int x, int n) { return x - n / 2; }

// The k x n window around (x, y), row by row, into `out`.
std::vector<int>& Rectangle(const Plane& p, int x, int y, int k, int n, std::vector<int>& out) {
    out.clear();
    for (int yy = FirstRow(y, k); yy < FirstRow(y, k) + k; ++yy)
        for (int xx = FirstColumn(x, n); xx < FirstColumn(x, n) + n; ++xx) out.push_back(p.Mirrored(xx, yy));
    return out;
}

// Writes `result` (one plane per channel) into the area `r` of `image`.
void Paste(Image& image, const Rect16& r, const std::vector<Plane>& result) {
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) {
            uint8_t* p = image.Row(r.top + y) + static_cast<size_t>(r.left + x) * image.planes;
            for (int c = 0; c < image.planes; ++c) p[c] = static_cast<uint8_t>(result[c](x, y));
        }
}

// ---------------------------------------------------------------------------------------------
// Dry Brush

constexpr std::array<int, 16> kMedianRank = {0, 1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};
constexpr int kLightRank[3][16] = {
    {0, 1, 3, 7, 13, 20, 29, 40, 51, 65, 80, 97, 115, 135, 157, 180},
    {0, 1, 3, 8, 14, 22, 32, 45, 57, 73, 90, 109, 129, 152, 176, 202},
    {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225}};
constexpr int kDarkRank[3][16] = {
    {0, 1, 2, 2, 3, 5, 7, 10, 13, 16, 20, 24, 29, 34, 39, 45},
    {0, 1, 1, 2, 2, 3, 4, 5, 7, 9, 10, 13, 15, 18, 20, 23},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

Image DryBrushReference(const Image& source, const Rect16& r, int brushSize, int detail, int texture) {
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

// ---------------------------------------------------------------------------------------------
// Dark Strokes

Image DarkStrokesReference(const Image& source, const Rect16& r, int balance, int black, int white) {
    const Area a = Cut(source, r);
    const Plane& grey = *a.grey;
    const int w = grey.w, h = grey.h;

    std::array<int32_t, 256> hist{};
    for (int value : grey.v) ++hist[value];
    const std::vector<uint8_t> percentile = ref::PercentileThresholdLut(10 * balance, w, h, hist.data());
    Plane threshold(w, h);
    for (size_t i = 0; i < grey.v.size(); ++i) threshold.v[i] = percentile[grey.v[i]];

    std::vector<Plane> stroked(static_cast<size_t>(a.planes), Plane(w, h));
    std::vector<int> window, band;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int maskSum = 0;
            for (int value : Rectangle(threshold, x, y, 3, 3, window)) maskSum += value;
            const int m = maskSum / 9;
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
    Image result = source;
    Paste(result, r, out);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Running the modules

testing::AssertionResult SameImage(const Image& actual, const Image& expected) {
    if (actual.pixels.size() != expected.pixels.size()) return testing::AssertionFailure() << "sizes differ";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i)
        if (actual.pixels[i] != expected.pixels[i] && differing++ == 0) first = i;
    if (differing == 0) return testing::AssertionSuccess();
    const size_t pixel = first / static_cast<size_t>(actual.planes);
    return testing::AssertionFailure() << differing << " bytes differ; the first at x "
                                       << pixel % static_cast<size_t>(actual.width) << ", y "
                                       << pixel / static_cast<size_t>(actual.width) << ", byte "
                                       << first % static_cast<size_t>(actual.planes) << ": "
                                       << int(actual.pixels[first]) << " instead of " << int(expected.pixels[first]);
}

Image Sample(const char* name) {
    Image image;
    std::string error;
    EXPECT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + name, image, error)) << error;
    return image;
}

// Noise over the whole byte range, or few levels in small blocks (many ties in every window).
Image Random(int w, int h, int planes, bool fewLevels, unsigned seed) {
    std::mt19937 rng(seed);
    Image image;
    image.width = w;
    image.height = h;
    image.planes = static_cast<int16_t>(planes);
    image.pixels.resize(image.RowBytes() * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < planes; ++c) {
                const size_t i = (static_cast<size_t>(y) * w + x) * planes + c;
                image.pixels[i] = fewLevels ? static_cast<uint8_t>(std::array<int, 4>{0, 40, 128, 255}[rng() % 4])
                                            : static_cast<uint8_t>(rng() & 255);
            }
    if (fewLevels)  // blocks of 3 x 2 pixels
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(image.Row(y / 2 * 2) + static_cast<size_t>(x / 3 * 3) * planes, planes,
                            image.Row(y) + static_cast<size_t>(x) * planes);
    return image;
}

Rect16 Whole(const Image& image) {
    return {0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
}

class ModuleRun {
public:
    explicit ModuleRun(const std::string& file) : modules_(OV_MODULE_DIR, {file}) {
        std::string error;
        module_ = ovhost::Module::Load(modules_.File(file), error);
        EXPECT_NE(module_, nullptr) << error;
    }
    bool Loaded() const { return module_ != nullptr; }

    // Filters `image` in place with the three sliders, without the dialog.
    void Run(Image& image, const Rect16& selection, int s1, int s2, int s3) {
        const ovhost::RunResult result = RunWithSliders(module_->Entry(), image, selection, static_cast<int16_t>(s1),
                                                        static_cast<int16_t>(s2), static_cast<int16_t>(s3));
        EXPECT_TRUE(result.Ok()) << "result " << result.result << " " << result.protocolError;
    }

private:
    PrivateModules modules_;
    std::unique_ptr<ovhost::Module> module_;
};

struct Settings {
    int s1, s2, s3;
};

// Every control at both ends, the defaults, and window sizes of both parities in every pairing.
// Dry Brush: Brush Size (E = size + 5), Brush Detail (F = 15 - detail), Texture.
const std::vector<Settings> kDryBrushSettings = {
    {2, 8, 1},   // defaults: E 7, F 7
    {0, 0, 1},   // E 5, F 15: grey branches delayed
    {10, 10, 3}, // E 15, F 5: image branches delayed
    {0, 10, 2},  // E 5, F 5
    {10, 0, 3},  // E 15, F 15
    {1, 6, 1},   // E 6, F 9
    {3, 10, 2},  // E 8, F 5
    {1, 3, 3},   // E 6, F 12
    {5, 5, 1},   // E 10, F 10
    {7, 2, 2},   // E 12, F 13
};
// Dark Strokes: Balance, Black Intensity, White Intensity.
const std::vector<Settings> kDarkStrokesSettings = {
    {5, 6, 2}, {0, 0, 0}, {10, 10, 10}, {10, 0, 10}, {0, 10, 0}, {3, 1, 9}, {7, 4, 5}, {1, 9, 3},
};

struct Subject {
    const char* what;
    Image image;
    std::optional<Rect16> selection;
};

std::vector<Subject> RandomSubjects() {
    std::vector<Subject> s;
    s.push_back({"10x10 grey noise", Random(10, 10, 1, false, 1), std::nullopt});
    s.push_back({"10x10 RGB noise", Random(10, 10, 3, false, 2), std::nullopt});
    s.push_back({"37x10 grey levels", Random(37, 10, 1, true, 3), std::nullopt});
    s.push_back({"11x23 RGB levels", Random(11, 23, 3, true, 4), std::nullopt});
    s.push_back({"41x33 RGB noise", Random(41, 33, 3, false, 5), std::nullopt});
    s.push_back({"29x31 grey noise", Random(29, 31, 1, false, 6), std::nullopt});
    // A selection away from the top left corner: the filter area's own edges are mirrored.
    s.push_back({"selection in 40x36 RGB", Random(40, 36, 3, true, 7), Rect16{5, 3, 31, 30}});
    s.push_back({"selection in 30x30 grey", Random(30, 30, 1, false, 8), Rect16{7, 11, 19, 29}});
    return s;
}

using Reference = Image (*)(const Image&, const Rect16&, int, int, int);

void CompareAll(const char* file, Reference reference, const std::vector<Settings>& table,
                std::vector<Subject> subjects) {
    ModuleRun module(file);
    ASSERT_TRUE(module.Loaded());
    for (const Subject& subject : subjects)
        for (const Settings& s : table) {
            SCOPED_TRACE(std::string(subject.what) + ", sliders " + std::to_string(s.s1) + " " +
                         std::to_string(s.s2) + " " + std::to_string(s.s3));
            const Rect16 area = subject.selection.value_or(Whole(subject.image));
            Image actual = subject.image;
            module.Run(actual, area, s.s1, s.s2, s.s3);
            EXPECT_TRUE(SameImage(actual, reference(subject.image, area, s.s1, s.s2, s.s3)));
        }
}

TEST(PainterStrokesReference, DryBrushRandomImages) {
    CompareAll("OV Dry Brush.q7f", DryBrushReference, kDryBrushSettings, RandomSubjects());
}

TEST(PainterStrokesReference, DarkStrokesRandomImages) {
    CompareAll("OV Dark Strokes.q7f", DarkStrokesReference, kDarkStrokesSettings, RandomSubjects());
}

// Every entry of the rank tables that the controls reach: each Brush Detail with each Texture, and
// each Brush Size along the way, on noise where a rank one off changes the picture.
TEST(PainterStrokesReference, DryBrushEveryRankTableEntry) {
    std::vector<Settings> table;
    for (int detail = 0; detail <= 10; ++detail)
        for (int texture = 1; texture <= 3; ++texture) table.push_back({(3 * detail + texture) % 11, detail, texture});
    std::vector<Subject> subjects;
    subjects.push_back({"23x19 RGB noise", Random(23, 19, 3, false, 9), std::nullopt});
    CompareAll("OV Dry Brush.q7f", DryBrushReference, table, std::move(subjects));
}

std::vector<Subject> Photographs() {
    std::vector<Subject> s;
    s.push_back({"camera", Sample("camera.png"), std::nullopt});
    s.push_back({"coffee", Sample("coffee.png"), std::nullopt});
    return s;
}

TEST(PainterStrokesReference, DryBrushPhotographs) {
    CompareAll("OV Dry Brush.q7f", DryBrushReference, {{2, 8, 1}, {0, 0, 2}, {10, 10, 3}, {1, 6, 1}},
               Photographs());
}

TEST(PainterStrokesReference, DarkStrokesPhotographs) {
    CompareAll("OV Dark Strokes.q7f", DarkStrokesReference, {{5, 6, 2}, {0, 0, 0}, {10, 10, 10}, {3, 1, 9}},
               Photographs());
}

// Balance 10 leaves only the short minimum strokes, which turn this 20 x 50 picture into exactly
// 147 pixels of 50, 147 of 250 and the rest 128. With Black and White Intensity 3 (14.7 percent of
// 1000 pixels) the dark target is the double product truncated, 146, so the dark end is 50; the
// light target is the same product rounded to single precision first, 147, so the 147 lightest
// pixels are clipped and the light end is 128.
Image BoundaryPicture(int planes) {
    Image image;
    image.width = 20;
    image.height = 50;
    image.planes = static_cast<int16_t>(planes);
    image.pixels.assign(image.RowBytes() * 50, 128);
    auto block = [&](int x0, int y0, int w, int h, uint8_t value) {
        for (int y = y0; y < y0 + h; ++y) std::fill_n(image.Row(y) + x0 * planes, w * planes, value);
    };
    block(5, 2, 11, 25, 250);  // erodes to 7 x 21 = 147
    block(5, 31, 3, 3, 50);    // spreads to 9 + 4 x 5 = 29
    block(13, 28, 2, 19, 50);  // spreads to 38 + 4 x 20 = 118
    return image;
}

TEST(PainterStrokesReference, DarkStrokesLevelTargetsRoundDifferently) {
    ModuleRun module("OV Dark Strokes.q7f");
    ASSERT_TRUE(module.Loaded());
    for (int planes : {1, 3}) {
        SCOPED_TRACE(planes);
        const Image source = BoundaryPicture(planes);
        Image actual = source;
        module.Run(actual, Whole(source), 10, 3, 3);
        EXPECT_TRUE(SameImage(actual, DarkStrokesReference(source, Whole(source), 10, 3, 3)));
        // The stretch runs from 50 to 128: the background becomes white, the dark strokes black.
        std::array<int, 256> counts{};
        for (uint8_t v : actual.pixels) ++counts[v];
        EXPECT_EQ(counts[0], 147 * planes);
        EXPECT_EQ(counts[255], 853 * planes);
    }
}

}  // namespace
