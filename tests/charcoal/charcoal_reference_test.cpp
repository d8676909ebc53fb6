// The Charcoal module against the whole-area reference: both sample photographs, every control at its
// ends, the smallest area with the widest detail box, selections inside a larger image, values beyond
// the control ranges and host colours other than black and white.
#include <gtest/gtest.h>

#include "tests/charcoal/charcoal_reference.h"
#include "tests/common/reference_check.h"

namespace {

class CheckCharcoal : public ReferenceCheck {
protected:
    CheckCharcoal()
        : ReferenceCheck("OV Charcoal.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            return ref::Charcoal(a, ref::ClampCharcoal(c.controls[0], c.controls[1], c.controls[2]), c.fore, c.back);
        }) {}
};

TEST_F(CheckCharcoal, SamplePhotographsAtDefaults) {
    Check(Cases({{1, 5, 50}}, kPhotographs));
}

TEST_F(CheckCharcoal, ControlsOnCrops) {
    Check(Cases(
        {{1, 0, 0}, {7, 5, 100}, {7, 0, 50}, {2, 1, 100}, {3, 2, 25}, {4, 3, 75}, {5, 4, 10}, {6, 5, 0}, {1, 4, 99}},
        kCrops));
}

// Host colours other than black on white, and the same colours swapped; greyscale ignores them.
TEST_F(CheckCharcoal, HostColours) {
    const Colour a{200, 30, 90}, b{10, 240, 160};
    Check({{"coffee crop", {}, {3, 5, 50}, {}, a, b},
           {"coffee crop", {}, {2, 2, 80}, {}, b, a},
           {"camera crop", {}, {3, 5, 50}, {}, a, b}});
}

// The smallest area, 10 x 10, with the 15 x 15 detail box and the 15-row strokes mirrored at both
// edges; areas of 10 rows or columns inside the photographs; values beyond the ranges.
TEST_F(CheckCharcoal, SmallestAreaSelectionsAndClampedControls) {
    Check({{"coffee.png", Rect16{200, 300, 210, 310}, {7, 5, 50}, {}, {0, 0, 128}, {255, 255, 0}},
           {"camera.png", Rect16{0, 0, 10, 10}, {7, 0, 100}},
           {"camera.png", Rect16{502, 100, 512, 181}, {4, 3, 30}},
           {"coffee.png", Rect16{37, 590, 141, 600}, {7, 1, 60}},
           {"coffee.png", Rect16{37, 51, 141, 134}, {2, 4, 45}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {-4, 20, 200}},   // 1, 5, 100
           {"camera.png", Rect16{100, 100, 171, 163}, {30, -2, -7}}});  // 7, 0, 0
}

TEST_F(CheckCharcoal, SyntheticStepsAndFlatFields) {
    Check(Cases({{3, 3, 40}}, kSynthetic));
}

}  // namespace
