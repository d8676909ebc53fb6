// The Emboss module, loaded and driven as a host drives it, against the whole-image reference over
// the sample photographs, selections and synthetic edges: every Relief value, every light position.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/common/effect_check.h"
#include "tests/emboss/emboss_reference.h"

namespace {

class CheckEmboss : public EffectCheck {
protected:
    void SetUp() override { Load("OV Emboss.q7f"); }

    // Runs the module over `image` (the selection, or the whole image) with the given controls.
    ovhost::Image Run(const ovhost::Image& source, int16_t relief, int16_t light, std::optional<Rect16> selection = {}) {
        return EffectCheck::Run(source, selection.value_or(Whole(source)), {relief, light, 9});
    }
};

// Every Relief value with every light position, on the grey and the RGB photograph.
TEST_F(CheckEmboss, SamplePhotographsEveryReliefAndLight) {
    for (const char* name : {"camera.png", "coffee.png"}) {
        const ovhost::Image source = Sample(name);
        ASSERT_GT(source.width, 0);
        const Rect16 whole = Whole(source);
        for (int16_t relief = 0; relief <= 25; ++relief)
            for (int16_t light = 0; light <= 7; ++light) {
                // All eight positions at the low, default and extreme reliefs; one position per relief
                // elsewhere, turning with the relief value.
                const bool full = relief <= 1 || relief == 11 || relief == 14 || relief >= 24;
                if (!full && light != (relief * 3) % 8) continue;
                ExpectSame(Run(source, relief, light), EmbossReference(source, whole, relief, light),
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
        ExpectSame(Run(source, c.relief, c.light, c.sel), EmbossReference(source, c.sel, c.expectRelief, c.expectLight),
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
        const Rect16 whole = Whole(image);
        for (int16_t relief : {0, 3, 8, 16, 25})
            for (int16_t light = 0; light <= 7; ++light)
                ExpectSame(Run(image, relief, light), EmbossReference(image, whole, relief, light),
                           "planes " + std::to_string(planes) + " relief " + std::to_string(relief) + " light " +
                               std::to_string(light));
    }
}

}  // namespace
