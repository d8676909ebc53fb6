// The Chrome module against the whole-area reference: both sample photographs, the smallest and
// largest windows, sizes whose slope tables round on a tie, selections inside a larger image, the
// smallest area and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/chrome/chrome_reference.h"
#include "tests/common/reference_check.h"

namespace {

class CheckChrome : public ReferenceCheck {
protected:
    // The reference takes Detail and Smoothness; the third control is not read.
    CheckChrome()
        : ReferenceCheck("OV Chrome.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::Chrome(a, {s[0], s[1]});
        }) {}
};

TEST_F(CheckChrome, SamplePhotographsAtDefaultsAndExtremes) {
    std::vector<ReferenceCase> cases = {{"coffee.png", {}, {4, 7, 5}}, {"camera.png", {}, {4, 7, 5}}};
    for (const std::array<int16_t, 2> c : {std::array<int16_t, 2>{4, 7}, {10, 0}, {0, 10}, {3, 8}, {7, 1}})
        for (const char* crop : {"coffee crop", "camera crop"}) cases.push_back({crop, {}, {c[0], c[1], 5}});
    Check(cases);
}

TEST_F(CheckChrome, SelectionsSmallestAreaAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {2, 9, 5}},
           {"camera.png", Rect16{300, 17, 415, 92}, {6, 2, 0}},
           {"coffee.png", Rect16{390, 590, 400, 600}, {0, 10, 5}},
           {"camera.png", Rect16{0, 0, 10, 10}, {0, 10, 10}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {-5, 20, 50}, {{0, 10, 50}}},
           {"camera.png", Rect16{100, 100, 171, 163}, {30, -2, -7}, {{10, 0, -7}}}});
}

TEST_F(CheckChrome, SyntheticStepsAndFlatFields) {
    Check(Cases({{9, 3, 5}}, kSynthetic));
}

}  // namespace
