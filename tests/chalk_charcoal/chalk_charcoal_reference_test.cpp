// The Chalk & Charcoal module against the whole-area reference: both sample photographs, every control
// at its ends, the smallest area, selections inside a larger image, values beyond the control ranges
// and host colours other than black and white. The module is loaded fresh for each test; its
// generator then runs on from check to check, and so does the reference's.
#include <gtest/gtest.h>

#include "tests/chalk_charcoal/chalk_charcoal_reference.h"
#include "tests/common/effect_check.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckChalkCharcoal : public EffectCheck {
protected:
    void SetUp() override { Load("OV Chalk & Charcoal.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               Colour fore = {0, 0, 0}, Colour back = {255, 255, 255}) {
        const ref::ChalkCharcoalSettings s = ref::ClampChalkCharcoal(sliders[0], sliders[1], sliders[2]);
        CheckAgainst(name, source, sel, sliders,
                     [&](const ref::Pixels& a) { return ref::ChalkCharcoal(a, s, fore, back, rng_); }, fore, back);
    }

    ref::ModuleRandom rng_;
};

TEST_F(CheckChalkCharcoal, SamplePhotographsAtDefaults) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {6, 6, 1});
    Check("camera.png", camera, Whole(camera), {6, 6, 1});
}

TEST_F(CheckChalkCharcoal, ControlsOnCrops) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 3> table[] = {
        {0, 0, 0}, {20, 20, 5}, {0, 20, 2}, {20, 0, 3}, {3, 17, 1}, {11, 9, 4}, {14, 5, 0},
    };
    for (const auto& sliders : table) {
        Check("coffee crop", coffee, Whole(coffee), sliders);
        Check("camera crop", camera, Whole(camera), sliders);
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckChalkCharcoal, HostColours) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const Colour a{200, 30, 90}, b{10, 240, 160};
    Check("coffee crop", coffee, Whole(coffee), {6, 6, 3}, a, b);
    Check("coffee crop", coffee, Whole(coffee), {10, 4, 5}, b, a);
    Check("camera crop", camera, Whole(camera), {6, 6, 3}, a, b);
}

// The smallest area, 10 x 10; areas of 10 rows or columns inside the photographs; values beyond the
// ranges.
TEST_F(CheckChalkCharcoal, SmallestAreaSelectionsAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{200, 300, 210, 310}, {20, 20, 5}, {0, 0, 128}, {255, 255, 0});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {0, 0, 5});
    Check("camera.png", camera, Rect16{502, 100, 512, 181}, {8, 12, 2});
    Check("coffee.png", coffee, Rect16{37, 590, 141, 600}, {5, 15, 4});
    Check("coffee.png", coffee, Rect16{37, 51, 141, 134}, {6, 6, 1});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {-4, 30, 9});   // 0, 20, 5
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {30, -2, -7});  // 20, 0, 0
}

}  // namespace
