// The Graphic Pen module against the whole-area reference: both sample photographs, every direction
// with stroke lengths of both parities, the balance at its ends, the smallest area with the longest
// strokes, selections inside a larger image, values beyond the control ranges and host colours other
// than black and white. The module is loaded fresh for each test; its generator then runs on from
// check to check, and so does the reference's.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/graphic_pen/graphic_pen_reference.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckGraphicPen : public EffectCheck {
protected:
    void SetUp() override { Load("OV Graphic Pen.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               Colour fore = {0, 0, 0}, Colour back = {255, 255, 255}) {
        const ref::GraphicPenSettings s = ref::ClampGraphicPen(sliders[0], sliders[1], sliders[2]);
        CheckAgainst(name, source, sel, sliders,
                     [&](const ref::Pixels& a) { return ref::GraphicPen(a, s, fore, back, rng_); }, fore, back);
    }

    ref::ModuleRandom rng_;
};

TEST_F(CheckGraphicPen, SamplePhotographsAtDefaults) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {15, 0, 50});
    Check("camera.png", camera, Whole(camera), {15, 0, 50});
}

TEST_F(CheckGraphicPen, DirectionsAndLengthsOnCrops) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 3> table[] = {
        {1, 0, 50}, {2, 0, 30}, {15, 1, 50}, {8, 1, 70}, {15, 2, 50}, {6, 2, 20},
        {15, 3, 50}, {9, 3, 80}, {4, 3, 0},  {11, 2, 100}, {14, 0, 1}, {3, 1, 99},
    };
    for (const auto& sliders : table) {
        Check("coffee crop", coffee, Whole(coffee), sliders);
        Check("camera crop", camera, Whole(camera), sliders);
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckGraphicPen, HostColours) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const Colour a{200, 30, 90}, b{10, 240, 160};
    Check("coffee crop", coffee, Whole(coffee), {10, 0, 50}, a, b);
    Check("coffee crop", coffee, Whole(coffee), {5, 3, 40}, b, a);
    Check("camera crop", camera, Whole(camera), {10, 2, 50}, a, b);
}

// The smallest area, 10 x 10, with strokes 15 long mirrored 7 rows at both edges; areas of 10 rows
// or columns inside the photographs; values beyond the ranges.
TEST_F(CheckGraphicPen, SmallestAreaSelectionsAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    for (int16_t direction = 0; direction <= 3; ++direction) {
        Check("coffee.png", coffee, Rect16{200, 300, 210, 310}, {15, direction, 50}, {0, 0, 128}, {255, 255, 0});
        Check("camera.png", camera, Rect16{0, 0, 10, 10}, {15, direction, 60});
    }
    Check("camera.png", camera, Rect16{502, 100, 512, 181}, {12, 3, 30});
    Check("coffee.png", coffee, Rect16{37, 590, 141, 600}, {13, 1, 60});
    Check("coffee.png", coffee, Rect16{37, 51, 141, 134}, {7, 2, 45});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {-4, 20, 200});   // 1, 3, 100
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {30, -2, -7});    // 15, 0, 0
}

}  // namespace
