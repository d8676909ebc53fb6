// The Sumi-e module against its whole-area reference: both sample photographs, every control at
// both ends, Stroke Widths of both parities, a selection inside a larger image and the 8 x 8
// minimum with the widest windows.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/sumie/sumie_reference.h"

namespace {

class SumieReference : public ReferenceCheck {
protected:
    SumieReference()
        : ReferenceCheck("OV Sumi-e.q7f", [](const ref::Pixels& area, const ReferenceCase& c) {
            return ref::SumieReference(area, c.controls[0], c.controls[1], c.controls[2]);
        }) {}
};

TEST_F(SumieReference, SamplePhotographs) {
    Check(Cases({{10, 2, 16}}, kPhotographs));
}

TEST_F(SumieReference, ControlExtremes) {
    // Width (both parities; 3 has no levels delay), Pressure (every step of the gain table's
    // three slopes at least once), Contrast 0 and 40 (the step table).
    Check(Cases({{3, 0, 0}, {15, 15, 40}, {3, 15, 40}, {15, 0, 0}, {4, 5, 1}, {11, 6, 39}, {8, 8, 20}, {13, 11, 7},
                 {6, 14, 33}, {9, 1, 16}}, kCrops));
}

TEST_F(SumieReference, SelectionAndMinimumArea) {
    Check({{"coffee.png", Rect16{101, 233, 180, 330}, {12, 4, 25}},
           {"camera.png", Rect16{300, 17, 361, 92}, {5, 9, 3}}});
    // 8 x 8 and 8 x 9 areas.
    Check(Cases({{15, 15, 40}, {3, 0, 0}, {10, 2, 16}},
                {{"coffee.png", Rect16{200, 300, 208, 308}}, {"camera.png", Rect16{0, 504, 8, 512}},
                 {"camera.png", Rect16{250, 250, 259, 258}}}));
}

}  // namespace
