// The Ripple module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, the magnitudes whose weight tables single
// precision decides, both size extremes, selections, the smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/ripple/ripple_reference.h"

namespace {

class CheckRipple : public EffectCheck {
protected:
    void SetUp() override { Load("OV Ripple.q7f"); }

    // Every run moves the module's generator; the reference's generator follows it in the same order.
    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::RippleSettings& clamped) {
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::Ripple(a, clamped, random_); });
    }

    ref::ModuleRandom random_;
};

TEST_F(CheckRipple, SamplePhotographsAndMagnitudes) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {9, 9, 50}, {9, 9});
    Check("camera.png", camera, Whole(camera), {9, 9, 50}, {9, 9});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    for (int16_t magnitude : {0, 1, 10, 12, 13, 16, 19, 20}) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {6, magnitude, 50}, {6, magnitude});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {4, magnitude, 50}, {4, magnitude});
        if (HasFatalFailure()) return;
    }
    for (int16_t size : {1, 2, 15}) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {size, 20, 50}, {size, 20});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {size, 14, 50}, {size, 14});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckRipple, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {11, 17, 50}, {11, 17});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {3, 20, 0}, {3, 20});
    Check("coffee.png", coffee, Rect16{390, 590, 400, 600}, {15, 20, 50}, {15, 20});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {15, 9, 100}, {15, 9});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {0, 25, 200}, {1, 20});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {40, -3, -1}, {15, 0});
}

}  // namespace
