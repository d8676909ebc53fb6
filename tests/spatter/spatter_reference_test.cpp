// The Spatter module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, the radii whose offset tables single precision
// decides, both smoothness extremes, selections, small areas whose positions land far outside, the
// smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/spatter/spatter_reference.h"

namespace {

class CheckSpatter : public ReferenceCheck {
protected:
    // Every run moves the module's generator; the reference's generator follows it in the same order.
    // The reference takes Spray Radius and Smoothness; the third control is not read.
    CheckSpatter()
        : ReferenceCheck("OV Spatter.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::Spatter(a, {s[0], s[1]}, random_);
        }) {}
};

TEST_F(CheckSpatter, SamplePhotographsAndRadii) {
    std::vector<ReferenceCase> cases = {{"coffee.png", {}, {10, 5, 5}}, {"camera.png", {}, {10, 5, 5}}};
    for (int16_t radius : {0, 5, 9, 15, 18, 20, 21, 25}) {
        cases.push_back({"coffee crop", {}, {radius, 3, 5}});
        cases.push_back({"camera crop", {}, {radius, 2, 5}});
    }
    for (int16_t smoothness : {1, 4, 15}) {
        cases.push_back({"coffee crop", {}, {25, smoothness, 5}});
        cases.push_back({"camera crop", {}, {0, smoothness, 5}});
    }
    Check(cases);
}

TEST_F(CheckSpatter, SelectionsSmallAreasAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {14, 7, 5}},
           {"camera.png", Rect16{300, 17, 415, 92}, {23, 2, 0}},
           // Areas far smaller than the offsets: positions beyond one size take the edge pixel.
           {"coffee.png", Rect16{390, 590, 400, 600}, {25, 1, 5}},
           {"camera.png", Rect16{0, 0, 10, 10}, {25, 15, 10}},
           {"camera.png", Rect16{250, 3, 262, 40}, {22, 1, 5}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {30, 0, 20}, {{25, 1, 20}}},
           {"camera.png", Rect16{100, 100, 171, 163}, {-2, 16, -5}, {{0, 15, -5}}}});
}

}  // namespace
