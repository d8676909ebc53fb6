// The Craquelure module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, every control's extremes, selections inside
// larger images (one starting on an odd row), the smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/craquelure/craquelure_reference.h"

namespace {

class CheckCraquelure : public ReferenceCheck {
protected:
    CheckCraquelure()
        : ReferenceCheck("OV Craquelure.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::Craquelure(a, {s[0], s[1], s[2]}, random_);
        }) {}
};

TEST_F(CheckCraquelure, SamplePhotographsAndControlExtremes) {
    Check(Cases({{15, 6, 9}}, kPhotographs));
    // Crack Spacing, Depth, Brightness.
    Check(Cases({{2, 10, 0}, {2, 0, 10}, {100, 10, 10}, {100, 0, 0}, {5, 7, 3}, {31, 10, 1}}, kCrops));
}

TEST_F(CheckCraquelure, SelectionsSmallestAreaAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {9, 8, 4}},
           {"camera.png", Rect16{301, 17, 415, 92}, {4, 10, 2}},
           {"coffee.png", Rect16{390, 590, 400, 600}, {3, 10, 5}},
           {"camera.png", Rect16{0, 0, 10, 10}, {2, 6, 9}},
           {"coffee.png", Rect16{101, 100, 171, 163}, {0, -3, -1}, {{2, 0, 0}}},
           {"camera.png", Rect16{101, 100, 171, 163}, {300, 20, 11}, {{100, 10, 10}}}});
}

}  // namespace
