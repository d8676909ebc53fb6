// The Paint Daubs module against the whole-area reference: both sample photographs, every Brush Type
// with the controls at their ends, the smallest area with the largest daub, selections inside a
// larger image and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/paint_daubs/paint_daubs_reference.h"

namespace {

class CheckPaintDaubs : public EffectCheck {
protected:
    void SetUp() override { Load("OV Paint Daubs.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders) {
        const ref::PaintDaubsSettings s = ref::ClampPaintDaubs(sliders[0], sliders[1], sliders[2]);
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::PaintDaubs(a, s); });
    }
};

TEST_F(CheckPaintDaubs, SamplePhotographsAtDefaults) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {8, 0, 7});
    Check("camera.png", camera, Whole(camera), {8, 0, 7});
}

// Every Brush Type, with sizes of both parities, the sharpness at both ends and in between.
TEST_F(CheckPaintDaubs, EveryBrushTypeOnCrops) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 3> table[] = {
        {1, 0, 0},  {2, 0, 40}, {8, 1, 7},  {7, 1, 0},  {5, 2, 40}, {12, 2, 3},
        {9, 3, 7},  {4, 3, 40}, {15, 4, 0}, {6, 4, 13}, {3, 5, 7},  {10, 5, 40},
    };
    for (const auto& sliders : table) {
        Check("coffee crop", coffee, Whole(coffee), sliders);
        Check("camera crop", camera, Whole(camera), sliders);
        if (HasFatalFailure()) return;
    }
}

// Brush Size 50 (half window 25) over the smallest area, 26 x 26, where the daub window mirrors rows
// and columns from edge to edge; and over an area of 26 rows inside a wider picture.
TEST_F(CheckPaintDaubs, LargestDaubOnTheSmallestArea) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    for (int16_t type = 0; type <= 5; ++type) {
        Check("coffee.png", coffee, Rect16{200, 300, 226, 326}, {50, type, 40});
        Check("camera.png", camera, Rect16{0, 0, 26, 26}, {50, type, type == 0 ? int16_t(0) : int16_t(7)});
        if (HasFatalFailure()) return;
    }
    Check("camera.png", camera, Rect16{486, 400, 512, 463}, {50, 5, 20});
    Check("coffee.png", coffee, Rect16{10, 574, 71, 600}, {49, 1, 7});
}

TEST_F(CheckPaintDaubs, SelectionsAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 134}, {8, 0, 7});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {11, 3, 25});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {0, -3, -5});   // size 1, Simple, sharpness 0
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {60, 9, 99});   // size 50, Sparkle, sharpness 40
}

TEST_F(CheckPaintDaubs, SyntheticStepsAndFlatFields) {
    for (int planes : {1, 3}) {
        const ovhost::Image image = Synthetic(67, 43, planes, 1);
        for (int16_t type = 0; type <= 5; ++type) {
            Check("synthetic planes " + std::to_string(planes), image, Whole(image), {6, type, 10});
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
