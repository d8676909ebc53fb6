// The Reticulation module against its whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, every control at both ends, host
// colours, a selection inside a larger image and the 8 x 8 minimum.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/reticulation/reticulation_reference.h"

namespace {

class ReticulationReference : public ReferenceCheck {
protected:
    ReticulationReference()
        : ReferenceCheck("OV Reticulation.q7f", [this](const ref::Pixels& area, const ReferenceCase& c) {
            return ref::ReticulationReference(area, c.controls[0], c.controls[1], c.controls[2], c.fore, c.back,
                                              random_);
        }) {}
};

TEST_F(ReticulationReference, SamplePhotographs) {
    Check(Cases({{12, 40, 5}}, kPhotographs));
}

TEST_F(ReticulationReference, ControlsAndColours) {
    std::vector<ReferenceCase> cases;
    for (const std::array<int16_t, 3> controls : {std::array<int16_t, 3>{0, 0, 0}, {50, 50, 50}, {0, 50, 0},
                                                  {50, 0, 50}, {25, 10, 30}, {1, 49, 2}, {49, 3, 45}}) {
        cases.push_back({"coffee crop", {}, controls, {}, {30, 60, 90}, {250, 220, 180}});
        cases.push_back({"camera crop", {}, controls, {}, {200, 0, 0}, {0, 0, 0}});
    }
    Check(cases);
}

TEST_F(ReticulationReference, SelectionAndMinimumArea) {
    std::vector<ReferenceCase> cases = {
        {"coffee.png", Rect16{101, 233, 180, 330}, {30, 20, 10}, {}, {0, 90, 0}, {255, 255, 0}},
        {"camera.png", Rect16{300, 17, 361, 92}, {12, 40, 5}}};
    for (const std::array<int16_t, 3> controls : {std::array<int16_t, 3>{50, 50, 50}, {0, 0, 0}, {12, 40, 5}}) {
        cases.push_back({"coffee.png", Rect16{200, 300, 208, 308}, controls, {}, {5, 10, 15}, {100, 200, 250}});
        cases.push_back({"camera.png", Rect16{0, 504, 8, 512}, controls});
        cases.push_back({"camera.png", Rect16{250, 250, 258, 259}, controls});
    }
    Check(cases);
}

}  // namespace
