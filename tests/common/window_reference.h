// Plain whole-image references of the window effects (Dry Brush, Dark Strokes) and the runner that
// compares a real module with one: every window is gathered pixel by pixel from the mirrored image
// and every order statistic is selected from the whole window, with none of the sliding histograms,
// ring buffers or delay lines of the row pipeline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/image.h"
#include "tests/common/module_run.h"
#include "tests/common/private_modules.h"
#include "tests/common/plane_reference.h"
#include "tests/common/reference_check.h"

namespace window_ref {

// The image-level layer over the shared plane stages.
using namespace ref;
using ref::Plane;
using ovhost::Image;

// ---------------------------------------------------------------------------------------------
// Reference building blocks

// The area's pixels as planes; `grey` is the (r + g + b + 2) / 3 average for RGB.
struct Area {
    int planes = 1;
    std::vector<Plane> channel;
    std::optional<Plane> grey;
};

inline Area Cut(const Image& image, const Rect16& r) {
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

// Writes `result` (one plane per channel) into the area `r` of `image`.
inline void Paste(Image& image, const Rect16& r, const std::vector<Plane>& result) {
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) {
            uint8_t* p = image.Row(r.top + y) + static_cast<size_t>(r.left + x) * image.planes;
            for (int c = 0; c < image.planes; ++c) p[c] = static_cast<uint8_t>(result[c](x, y));
        }
}


// ---------------------------------------------------------------------------------------------
// Running the modules

inline testing::AssertionResult SameImage(const Image& actual, const Image& expected) {
    const std::string difference = FirstDifference(actual, expected);
    if (difference.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

inline Image Sample(const char* name) {
    Image image;
    std::string error;
    EXPECT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + name, image, error)) << error;
    return image;
}

// Noise over the whole byte range, or few levels in small blocks (many ties in every window).
inline Image Random(int w, int h, int planes, bool fewLevels, unsigned seed) {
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

inline Rect16 Whole(const Image& image) {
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
        Run(image, selection, SliderRecord(static_cast<int16_t>(s1), static_cast<int16_t>(s2), static_cast<int16_t>(s3)));
    }

    // The same with a whole parameter record, as a host that kept it from an earlier run.
    void Run(Image& image, const Rect16& selection, const EffectParamRecord& record) {
        ovhost::HostSession session(module_->Entry());
        session.SetRecord(record);
        ovhost::RunOptions options;
        options.showDialog = false;
        options.selection = selection;
        const ovhost::RunResult result = session.Run(image, options);
        EXPECT_TRUE(result.Ok()) << "result " << result.result << " " << result.protocolError;
    }

private:
    PrivateModules modules_;
    std::unique_ptr<ovhost::Module> module_;
};

struct Settings {
    int s1, s2, s3;
};

struct Subject {
    const char* what;
    Image image;
    std::optional<Rect16> selection;
};

inline std::vector<Subject> RandomSubjects() {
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

using Reference = std::function<Image(const Image&, const Rect16&, int, int, int)>;

inline void CompareAll(const char* file, Reference reference, const std::vector<Settings>& table,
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

// Selections of the two sample photographs: a part of the grey camera and a part of the RGB coffee.
inline std::vector<Subject> PhotographCrops(const Rect16& camera, const Rect16& coffee) {
    std::vector<Subject> s;
    s.push_back({"camera crop", Sample("camera.png"), camera});
    s.push_back({"coffee crop", Sample("coffee.png"), coffee});
    return s;
}

inline std::vector<Subject> Photographs() {
    std::vector<Subject> s;
    s.push_back({"camera", Sample("camera.png"), std::nullopt});
    s.push_back({"coffee", Sample("coffee.png"), std::nullopt});
    return s;
}

}  // namespace window_ref
