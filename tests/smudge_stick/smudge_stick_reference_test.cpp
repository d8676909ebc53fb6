// The Smudge Stick module against its whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, every control at both ends and the
// highlight gains where the precision of 0.1 shows, a selection inside a larger image and the
// 10 x 10 minimum with the longest band.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/smudge_stick/smudge_stick_reference.h"

namespace {

class SmudgeStickReference : public ReferenceCheck {
protected:
    SmudgeStickReference()
        : ReferenceCheck("OV Smudge Stick.q7f", [this](const ref::Pixels& area, const ReferenceCase& c) {
            return ref::SmudgeStickReference(area, c.controls[0], c.controls[1], c.controls[2], random_);
        }) {}
};

TEST_F(SmudgeStickReference, SamplePhotographs) {
    Check(Cases({{2, 0, 10}}, kPhotographs));
}

TEST_F(SmudgeStickReference, ControlExtremes) {
    Check(Cases({{0, 0, 0}, {10, 20, 10}, {0, 20, 7}, {10, 0, 9}, {1, 3, 7}, {3, 10, 9}, {4, 17, 1}, {5, 5, 5},
                 {6, 1, 3}, {7, 12, 10}, {8, 19, 2}, {9, 8, 6}}, kCrops));
}

TEST_F(SmudgeStickReference, SelectionAndMinimumArea) {
    Check({{"coffee.png", Rect16{101, 233, 180, 330}, {6, 14, 8}},
           {"camera.png", Rect16{300, 17, 361, 92}, {3, 2, 4}}});
    // 10 x 10 and 11 x 10 areas.
    Check(Cases({{10, 20, 10}, {0, 0, 0}, {9, 10, 7}},
                {{"coffee.png", Rect16{200, 300, 210, 310}}, {"camera.png", Rect16{0, 502, 10, 512}},
                 {"camera.png", Rect16{250, 250, 261, 260}}}));
}

}  // namespace
