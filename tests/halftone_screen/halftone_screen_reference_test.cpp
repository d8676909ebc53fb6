// The Halftone Screen module against the whole-area reference: both sample photographs, every screen
// type at small and large cells, both contrast extremes, host colours, selections whose ring centre is
// their own, the smallest area and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/halftone_screen/halftone_screen_reference.h"

namespace {

class CheckHalftoneScreen : public ReferenceCheck {
protected:
    CheckHalftoneScreen()
        : ReferenceCheck("OV Halftone Screen.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::HalftoneScreen(a, {s[0], s[1], s[2]}, c.fore, c.back, a.w, a.h);
        }) {}
};

TEST_F(CheckHalftoneScreen, SamplePhotographsAndHostColours) {
    Check({{"coffee.png", {}, {1, 1, 5}},
           {"coffee.png", {}, {4, 0, 12}, {}, {20, 40, 160}, {250, 230, 120}},
           {"camera.png", {}, {1, 1, 5}},
           {"camera.png", {}, {7, 0, 20}, {}, {255, 255, 255}, {0, 0, 0}}});
}

TEST_F(CheckHalftoneScreen, EveryScreenSizeAndContrast) {
    std::vector<ReferenceCase> cases;
    for (int16_t type = 0; type <= 2; ++type)
        for (int16_t size : {1, 2, 6, 12})
            for (int16_t contrast : {0, 50}) {
                cases.push_back({"coffee crop", {}, {size, type, contrast}, {}, {90, 10, 10}, {240, 250, 255}});
                cases.push_back({"camera crop", {}, {size, type, contrast}});
            }
    Check(cases);
}

TEST_F(CheckHalftoneScreen, SelectionsSmallestAreaAndClampedControls) {
    std::vector<ReferenceCase> cases = {{"coffee.png", Rect16{37, 51, 141, 334}, {3, 0, 9}},
                                        {"camera.png", Rect16{300, 17, 415, 92}, {5, 2, 17}},
                                        {"camera.png", Rect16{11, 301, 200, 400}, {9, 1, 33}}};
    for (int16_t type = 0; type <= 2; ++type) {
        cases.push_back({"coffee.png", Rect16{392, 592, 400, 600}, {12, type, 5}});
        cases.push_back({"camera.png", Rect16{0, 0, 8, 8}, {12, type, 5}});
    }
    cases.push_back({"coffee.png", Rect16{100, 100, 171, 163}, {0, 5, 60}, {{1, 2, 50}}});
    cases.push_back({"camera.png", Rect16{100, 100, 171, 163}, {20, -1, -3}, {{12, 0, 0}}});
    Check(cases);
}

}  // namespace
