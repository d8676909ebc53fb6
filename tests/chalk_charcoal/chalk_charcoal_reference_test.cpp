// The Chalk & Charcoal module against the whole-area reference: both sample photographs, every control
// at its ends, the smallest area, selections inside a larger image, values beyond the control ranges
// and host colours other than black and white. The module is loaded fresh for each test; its
// generator then runs on from check to check, and so does the reference's.
#include <gtest/gtest.h>

#include "tests/chalk_charcoal/chalk_charcoal_reference.h"
#include "tests/common/reference_check.h"

namespace {

class CheckChalkCharcoal : public ReferenceCheck {
protected:
    CheckChalkCharcoal()
        : ReferenceCheck("OV Chalk & Charcoal.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const ref::ChalkCharcoalSettings s = ref::ClampChalkCharcoal(c.controls[0], c.controls[1], c.controls[2]);
            return ref::ChalkCharcoal(a, s, c.fore, c.back, random_);
        }) {}
};

TEST_F(CheckChalkCharcoal, SamplePhotographsAtDefaults) {
    Check(Cases({{6, 6, 1}}, kPhotographs));
}

TEST_F(CheckChalkCharcoal, ControlsOnCrops) {
    Check(Cases({{0, 0, 0}, {20, 20, 5}, {0, 20, 2}, {20, 0, 3}, {3, 17, 1}, {11, 9, 4}, {14, 5, 0}}, kCrops));
}

TEST_F(CheckChalkCharcoal, HostColours) {
    const Colour a{200, 30, 90}, b{10, 240, 160};
    Check({{"coffee crop", {}, {6, 6, 3}, {}, a, b},
           {"coffee crop", {}, {10, 4, 5}, {}, b, a},
           {"camera crop", {}, {6, 6, 3}, {}, a, b}});
}

// The smallest area, 10 x 10; areas of 10 rows or columns inside the photographs; values beyond the
// ranges.
TEST_F(CheckChalkCharcoal, SmallestAreaSelectionsAndClampedControls) {
    Check({{"coffee.png", Rect16{200, 300, 210, 310}, {20, 20, 5}, {}, {0, 0, 128}, {255, 255, 0}},
           {"camera.png", Rect16{0, 0, 10, 10}, {0, 0, 5}},
           {"camera.png", Rect16{502, 100, 512, 181}, {8, 12, 2}},
           {"coffee.png", Rect16{37, 590, 141, 600}, {5, 15, 4}},
           {"coffee.png", Rect16{37, 51, 141, 134}, {6, 6, 1}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {-4, 30, 9}},     // 0, 20, 5
           {"camera.png", Rect16{100, 100, 171, 163}, {30, -2, -7}}});  // 20, 0, 0
}

}  // namespace
