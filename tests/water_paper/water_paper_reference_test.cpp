// The Water Paper module against its whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, Fiber Length, Brightness and Contrast
// at both ends, a selection inside a larger image and the 26 x 26 minimum with the longest fibres.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/water_paper/water_paper_reference.h"

namespace {

class WaterPaperReference : public ReferenceCheck {
protected:
    WaterPaperReference()
        : ReferenceCheck("OV Water Paper.q7f", [this](const ref::Pixels& area, const ReferenceCase& c) {
            return ref::WaterPaperReference(area, c.controls[0], c.controls[1], c.controls[2], random_);
        }) {}
};

TEST_F(WaterPaperReference, SamplePhotographs) {
    Check(Cases({{15, 60, 80}}, kPhotographs));
}

TEST_F(WaterPaperReference, Controls) {
    // Fiber Lengths of both parities, with b odd and even; Brightness and Contrast at both ends.
    Check(Cases({{3, 0, 0}, {50, 100, 100}, {3, 100, 100}, {50, 0, 0}, {4, 50, 50}, {7, 73, 21}, {10, 30, 60},
                 {22, 90, 3}, {31, 12, 97}}, kCrops));
}

TEST_F(WaterPaperReference, SelectionAndMinimumArea) {
    Check({{"coffee.png", Rect16{101, 233, 180, 330}, {12, 40, 65}},
           {"camera.png", Rect16{300, 17, 361, 92}, {15, 60, 80}}});
    // 26 x 26 and 27 x 26 areas.
    Check(Cases({{50, 60, 80}, {3, 60, 80}, {49, 100, 0}},
                {{"coffee.png", Rect16{200, 300, 226, 326}}, {"camera.png", Rect16{0, 486, 26, 512}},
                 {"camera.png", Rect16{250, 250, 277, 276}}}));
}

}  // namespace
