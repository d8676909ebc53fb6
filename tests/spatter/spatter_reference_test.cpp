// The Spatter module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, the radii whose offset tables single precision
// decides, both smoothness extremes, selections, small areas whose positions land far outside, the
// smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/spatter/spatter_reference.h"

namespace {

class CheckSpatter : public EffectCheck {
protected:
    void SetUp() override { Load("OV Spatter.q7f"); }

    // Every run moves the module's generator; the reference's generator follows it in the same order.
    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::SpatterSettings& clamped) {
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::Spatter(a, clamped, random_); });
    }

    ref::ModuleRandom random_;
};

TEST_F(CheckSpatter, SamplePhotographsAndRadii) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {10, 5, 5}, {10, 5});
    Check("camera.png", camera, Whole(camera), {10, 5, 5}, {10, 5});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    for (int16_t radius : {0, 5, 9, 15, 18, 20, 21, 25}) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {radius, 3, 5}, {radius, 3});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {radius, 2, 5}, {radius, 2});
        if (HasFatalFailure()) return;
    }
    for (int16_t smoothness : {1, 4, 15}) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {25, smoothness, 5}, {25, smoothness});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {0, smoothness, 5}, {0, smoothness});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckSpatter, SelectionsSmallAreasAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {14, 7, 5}, {14, 7});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {23, 2, 0}, {23, 2});
    // Areas far smaller than the offsets: positions beyond one size take the edge pixel.
    Check("coffee.png", coffee, Rect16{390, 590, 400, 600}, {25, 1, 5}, {25, 1});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {25, 15, 10}, {25, 15});
    Check("camera.png", camera, Rect16{250, 3, 262, 40}, {22, 1, 5}, {22, 1});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {30, 0, 20}, {25, 1});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {-2, 16, -5}, {0, 15});
}

}  // namespace
