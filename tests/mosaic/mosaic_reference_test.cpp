// The Mosaic module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, every control's extremes, selections inside
// larger images (one starting on an odd row), the smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/mosaic/mosaic_reference.h"

namespace {

class CheckMosaic : public EffectCheck {
protected:
    void SetUp() override { Load("OV Mosaic.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::MosaicSettings& clamped) {
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::Mosaic(a, clamped, random_); });
    }

    ref::ModuleRandom random_;
};

TEST_F(CheckMosaic, SamplePhotographsAndControlExtremes) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {12, 3, 9}, {12, 3, 9});
    Check("camera.png", camera, Whole(camera), {12, 3, 9}, {12, 3, 9});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    struct Setting { int16_t tile, grout, lighten; };
    const Setting settings[] = {{2, 1, 0}, {2, 15, 10}, {100, 1, 10}, {100, 15, 0}, {7, 2, 5}, {30, 8, 1}};
    for (const Setting& s : settings) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {s.tile, s.grout, s.lighten}, {s.tile, s.grout, s.lighten});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {s.tile, s.grout, s.lighten}, {s.tile, s.grout, s.lighten});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckMosaic, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {9, 4, 6}, {9, 4, 6});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {5, 5, 2}, {5, 5, 2});
    Check("coffee.png", coffee, Rect16{390, 590, 400, 600}, {3, 15, 7}, {3, 15, 7});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {2, 15, 10}, {2, 15, 10});
    Check("coffee.png", coffee, Rect16{101, 100, 171, 163}, {0, 0, -4}, {2, 1, 0});
    Check("camera.png", camera, Rect16{101, 100, 171, 163}, {200, 40, 30}, {100, 15, 10});
}

}  // namespace
