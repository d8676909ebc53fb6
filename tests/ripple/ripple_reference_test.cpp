// The Ripple module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, the magnitudes whose weight tables single
// precision decides, both size extremes, selections, the smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/ripple/ripple_reference.h"

namespace {

class CheckRipple : public ReferenceCheck {
protected:
    // Every run moves the module's generator; the reference's generator follows it in the same order.
    // The reference takes Ripple Size and Magnitude; the third control is not read.
    CheckRipple()
        : ReferenceCheck("OV Ripple.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::Ripple(a, {s[0], s[1]}, random_);
        }) {}
};

TEST_F(CheckRipple, SamplePhotographsAndMagnitudes) {
    std::vector<ReferenceCase> cases = {{"coffee.png", {}, {9, 9, 50}}, {"camera.png", {}, {9, 9, 50}}};
    for (int16_t magnitude : {0, 1, 10, 12, 13, 16, 19, 20}) {
        cases.push_back({"coffee crop", {}, {6, magnitude, 50}});
        cases.push_back({"camera crop", {}, {4, magnitude, 50}});
    }
    for (int16_t size : {1, 2, 15}) {
        cases.push_back({"coffee crop", {}, {size, 20, 50}});
        cases.push_back({"camera crop", {}, {size, 14, 50}});
    }
    Check(cases);
}

TEST_F(CheckRipple, SelectionsSmallestAreaAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {11, 17, 50}},
           {"camera.png", Rect16{300, 17, 415, 92}, {3, 20, 0}},
           {"coffee.png", Rect16{390, 590, 400, 600}, {15, 20, 50}},
           {"camera.png", Rect16{0, 0, 10, 10}, {15, 9, 100}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {0, 25, 200}, {{1, 20, 200}}},
           {"camera.png", Rect16{100, 100, 171, 163}, {40, -3, -1}, {{15, 0, -1}}}});
}

}  // namespace
