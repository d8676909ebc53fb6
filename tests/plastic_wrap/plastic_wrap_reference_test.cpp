// The Plastic Wrap module against the whole-area reference: both sample photographs, every control
// at its extremes, sizes whose slope tables round on a tie, a selection inside a larger image, the
// smallest area and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/plastic_wrap/plastic_wrap_reference.h"

namespace {

class CheckPlasticWrap : public ReferenceCheck {
protected:
    // The reference at the controls as the module clamps them.
    CheckPlasticWrap()
        : ReferenceCheck("OV Plastic Wrap.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::PlasticWrap(a, {s[0], s[1], s[2]}, a.w, a.h);
        }) { syntheticSeed_ = 3; }
};

TEST_F(CheckPlasticWrap, SamplePhotographsAtDefaultsAndExtremes) {
    Check(Cases({{15, 9, 7}}, kPhotographs));
    Check(Cases({{15, 9, 7}, {0, 1, 1}, {20, 15, 15}, {20, 1, 15}, {1, 15, 1}, {7, 4, 12}}, kCrops));
}

TEST_F(CheckPlasticWrap, SelectionsSmallestAreaAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {12, 5, 3}},
           {"camera.png", Rect16{300, 17, 415, 92}, {20, 11, 9}},
           {"coffee.png", Rect16{392, 592, 400, 600}, {20, 1, 15}},
           {"camera.png", Rect16{0, 0, 8, 8}, {15, 1, 15}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {25, 0, 30}, {{20, 1, 15}}},
           {"camera.png", Rect16{100, 100, 171, 163}, {-3, 40, -1}, {{0, 15, 1}}}});
}

// Flat fields and hard steps: the highlight spot of flat areas and steep gradients, grey and RGB.
TEST_F(CheckPlasticWrap, SyntheticStepsAndFlatFields) {
    std::vector<ReferenceCase> cases;
    for (const char* picture : {"synthetic planes 1", "synthetic planes 3"})
        for (int16_t strength : {5, 20}) cases.push_back({picture, {}, {strength, 12, 4}});
    Check(cases);
}

}  // namespace
