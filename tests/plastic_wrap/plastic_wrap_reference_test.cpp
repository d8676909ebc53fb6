// The Plastic Wrap module against the whole-area reference: both sample photographs, every control
// at its extremes, sizes whose slope tables round on a tie, a selection inside a larger image, the
// smallest area and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/plastic_wrap/plastic_wrap_reference.h"

namespace {

class CheckPlasticWrap : public EffectCheck {
protected:
    void SetUp() override { Load("OV Plastic Wrap.q7f"); }

    // The reference at the controls as the module clamps them.
    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::PlasticWrapSettings& clamped) {
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::PlasticWrap(a, clamped, a.w, a.h); });
    }
};

TEST_F(CheckPlasticWrap, SamplePhotographsAtDefaultsAndExtremes) {
    struct Case { int16_t strength, detail, smoothness; };
    const Case cases[] = {{15, 9, 7}, {0, 1, 1}, {20, 15, 15}, {20, 1, 15}, {1, 15, 1}, {7, 4, 12}};
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {15, 9, 7}, {15, 9, 7});
    Check("camera.png", camera, Whole(camera), {15, 9, 7}, {15, 9, 7});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    for (const Case& c : cases) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {c.strength, c.detail, c.smoothness},
              {c.strength, c.detail, c.smoothness});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {c.strength, c.detail, c.smoothness},
              {c.strength, c.detail, c.smoothness});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckPlasticWrap, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {12, 5, 3}, {12, 5, 3});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {20, 11, 9}, {20, 11, 9});
    Check("coffee.png", coffee, Rect16{392, 592, 400, 600}, {20, 1, 15}, {20, 1, 15});
    Check("camera.png", camera, Rect16{0, 0, 8, 8}, {15, 1, 15}, {15, 1, 15});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {25, 0, 30}, {20, 1, 15});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {-3, 40, -1}, {0, 15, 1});
}

// Flat fields and hard steps: the highlight spot of flat areas and steep gradients, grey and RGB.
TEST_F(CheckPlasticWrap, SyntheticStepsAndFlatFields) {
    for (int planes : {1, 3}) {
        const ovhost::Image image = Synthetic(67, 43, planes, 3);
        for (int16_t strength : {5, 20})
            Check("synthetic planes " + std::to_string(planes), image, Whole(image), {strength, 12, 4},
                  {strength, 12, 4});
    }
}

}  // namespace
