// The Craquelure module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, every control's extremes, selections inside
// larger images (one starting on an odd row), the smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/craquelure/craquelure_reference.h"

namespace {

class CheckCraquelure : public EffectCheck {
protected:
    void SetUp() override { Load("OV Craquelure.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::CraquelureSettings& clamped) {
        CheckAgainst(name, source, sel, sliders,
                     [&](const ref::Pixels& a) { return ref::Craquelure(a, clamped, random_); });
    }

    ref::ModuleRandom random_;
};

TEST_F(CheckCraquelure, SamplePhotographsAndControlExtremes) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {15, 6, 9}, {15, 6, 9});
    Check("camera.png", camera, Whole(camera), {15, 6, 9}, {15, 6, 9});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    struct Setting { int16_t spacing, depth, brightness; };
    const Setting settings[] = {{2, 10, 0}, {2, 0, 10}, {100, 10, 10}, {100, 0, 0}, {5, 7, 3}, {31, 10, 1}};
    for (const Setting& s : settings) {
        const std::array<int16_t, 3> sliders = {s.spacing, s.depth, s.brightness};
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), sliders, {s.spacing, s.depth, s.brightness});
        Check("camera crop", cameraCrop, Whole(cameraCrop), sliders, {s.spacing, s.depth, s.brightness});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckCraquelure, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {9, 8, 4}, {9, 8, 4});
    Check("camera.png", camera, Rect16{301, 17, 415, 92}, {4, 10, 2}, {4, 10, 2});
    Check("coffee.png", coffee, Rect16{390, 590, 400, 600}, {3, 10, 5}, {3, 10, 5});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {2, 6, 9}, {2, 6, 9});
    Check("coffee.png", coffee, Rect16{101, 100, 171, 163}, {0, -3, -1}, {2, 0, 0});
    Check("camera.png", camera, Rect16{101, 100, 171, 163}, {300, 20, 11}, {100, 10, 10});
}

}  // namespace
