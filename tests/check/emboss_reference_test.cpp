// The Emboss module, loaded and driven as a host drives it, against the whole-image reference of
// toolkit_reference.h over the sample photographs: every Relief value, every light position.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/driver.h"
#include "tests/common/module_run.h"
#include "host/image.h"
#include "tests/check/toolkit_reference.h"
#include "tests/common/private_modules.h"

namespace {

class CheckEmboss : public ::testing::Test {
protected:
    void SetUp() override {
        modules_ = std::make_unique<PrivateModules>(OV_MODULE_DIR, std::vector<std::string>{"OV Emboss.q7f"});
        std::string error;
        module_ = ovhost::Module::Load(modules_->File("OV Emboss.q7f"), error);
        ASSERT_TRUE(module_) << error;
    }

    static ovhost::Image Sample(const std::string& name) {
        ovhost::Image image;
        std::string error;
        EXPECT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + name, image, error)) << error;
        return image;
    }

    // Runs the module over `image` (the selection, or the whole image) with the given controls.
    ovhost::Image Run(const ovhost::Image& source, int16_t relief, int16_t light, std::optional<Rect16> selection = {}) {
        ovhost::Image image = source;
        const ovhost::RunResult result = RunWithSliders(module_->Entry(), image, selection, relief, light, 9);
        EXPECT_TRUE(result.Ok()) << "result " << result.result << " " << result.protocolError;
        return image;
    }

    // The reference over the selection of `source`; pixels outside it stay.
    static ovhost::Image Expected(const ovhost::Image& source, int relief, int light, const Rect16& sel) {
        const int w = sel.right - sel.left, h = sel.bottom - sel.top, p = source.planes;
        std::vector<uint8_t> crop(static_cast<size_t>(w) * h * p);
        for (int y = 0; y < h; ++y)
            std::copy_n(source.Row(sel.top + y) + sel.left * p, w * p, crop.begin() + static_cast<ptrdiff_t>(y) * w * p);
        const std::vector<uint8_t> embossed = ref::Emboss(crop, w, h, p, relief, light);
        ovhost::Image out = source;
        for (int y = 0; y < h; ++y)
            std::copy_n(embossed.begin() + static_cast<ptrdiff_t>(y) * w * p, w * p, out.Row(sel.top + y) + sel.left * p);
        return out;
    }

    static void ExpectSame(const ovhost::Image& got, const ovhost::Image& want, const std::string& what) {
        ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;
        for (size_t i = 0; i < got.pixels.size(); ++i) {
            if (got.pixels[i] != want.pixels[i]) {
                const size_t row = i / got.RowBytes();
                FAIL() << what << ": first difference at row " << row << " byte " << i - row * got.RowBytes() << ": "
                       << int(got.pixels[i]) << " instead of " << int(want.pixels[i]);
            }
        }
    }

    std::unique_ptr<PrivateModules> modules_;
    std::unique_ptr<ovhost::Module> module_;
};

// Every Relief value with every light position, on the grey and the RGB photograph.
TEST_F(CheckEmboss, SamplePhotographsEveryReliefAndLight) {
    for (const char* name : {"camera.png", "coffee.png"}) {
        const ovhost::Image source = Sample(name);
        ASSERT_GT(source.width, 0);
        const Rect16 whole{0, 0, static_cast<int16_t>(source.height), static_cast<int16_t>(source.width)};
        for (int16_t relief = 0; relief <= 25; ++relief)
            for (int16_t light = 0; light <= 7; ++light) {
                // All eight positions at the low, default and extreme reliefs; one position per relief
                // elsewhere, turning with the relief value.
                const bool full = relief <= 1 || relief == 11 || relief == 14 || relief >= 24;
                if (!full && light != (relief * 3) % 8) continue;
                ExpectSame(Run(source, relief, light), Expected(source, relief, light, whole),
                           std::string(name) + " relief " + std::to_string(relief) + " light " + std::to_string(light));
                if (HasFatalFailure()) return;
            }
    }
}

// Selections with their own mirrored edges, down to the smallest accepted one, and values beyond the
// control ranges, which the module clamps before use.
TEST_F(CheckEmboss, SelectionsAndClampedControls) {
    struct Case { const char* image; Rect16 sel; int16_t relief, light; int expectRelief, expectLight; };
    const Case cases[] = {
        {"camera.png", {100, 200, 110, 210}, 11, 5, 11, 5},
        {"coffee.png", {390, 590, 400, 600}, 25, 3, 25, 3},
        {"coffee.png", {0, 0, 10, 10}, 20, 6, 20, 6},
        {"coffee.png", {37, 51, 141, 333}, 17, 1, 17, 1},
        {"camera.png", {0, 7, 512, 48}, 9, 2, 9, 2},
        {"coffee.png", {5, 5, 60, 80}, 40, 12, 25, 7},
        {"camera.png", {5, 5, 60, 80}, -4, -2, 0, 0},
    };
    for (const Case& c : cases) {
        const ovhost::Image source = Sample(c.image);
        ExpectSame(Run(source, c.relief, c.light, c.sel), Expected(source, c.expectRelief, c.expectLight, c.sel),
                   std::string(c.image) + " selection " + std::to_string(c.sel.top) + "," + std::to_string(c.sel.left) +
                       " relief " + std::to_string(c.relief) + " light " + std::to_string(c.light));
    }
}

// Grey and colour pictures of strong edges and flat areas, where the clamps and every hue sector occur.
TEST_F(CheckEmboss, SyntheticEdgesAndHues) {
    for (int16_t planes : {1, 3}) {
        ovhost::Image image;
        image.width = 97;
        image.height = 31;
        image.planes = planes;
        image.pixels.resize(image.RowBytes() * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < planes; ++c)
                    image.Row(y)[x * planes + c] = static_cast<uint8_t>(
                        ((x / 7 + y / 5) % 2) ? (x * 37 + c * 91 + y * 11) % 256 : ((x + c) % 3 == 0 ? 255 : 0));
        const Rect16 whole{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
        for (int16_t relief : {0, 3, 8, 16, 25})
            for (int16_t light = 0; light <= 7; ++light)
                ExpectSame(Run(image, relief, light), Expected(image, relief, light, whole),
                           "planes " + std::to_string(planes) + " relief " + std::to_string(relief) + " light " +
                               std::to_string(light));
    }
}

}  // namespace
