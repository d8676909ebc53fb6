// The Plaster module against the whole-area reference: both sample photographs, every light
// position, the threshold levels that single precision decides, both smoothness extremes, areas above
// 256 pixels whose slope tables round on a tie, selections, the smallest area, host colours and
// values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/plaster/plaster_reference.h"

namespace {

class CheckPlaster : public ReferenceCheck {
protected:
    CheckPlaster()
        : ReferenceCheck("OV Plaster.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::Plaster(a, {s[0], s[1], s[2]}, c.fore, c.back, a.w, a.h);
        }) { syntheticSeed_ = 2; }
};

TEST_F(CheckPlaster, SamplePhotographsAndHostColours) {
    Check({{"coffee.png", {}, {20, 4, 2}},
           {"coffee.png", {}, {20, 4, 2}, {}, {180, 40, 20}, {30, 200, 250}},
           {"camera.png", {}, {20, 4, 2}},
           {"camera.png", {}, {35, 1, 6}, {}, {255, 255, 255}, {0, 0, 0}}});
}

TEST_F(CheckPlaster, EveryLightPositionBalanceAndSmoothness) {
    std::vector<ReferenceCase> cases;
    for (int16_t light = 0; light <= 7; ++light) {
        cases.push_back({"coffee crop", {}, {20, light, 2}, {}, {20, 60, 140}, {250, 240, 200}});
        cases.push_back({"camera crop", {}, {25, light, 5}});
    }
    for (int16_t balance : {0, 10, 20, 30, 40, 50, 33})
        for (int16_t smoothness : {1, 15}) {
            cases.push_back({"coffee crop", {}, {balance, 3, smoothness}});
            cases.push_back({"camera crop", {}, {balance, 6, smoothness}});
        }
    Check(cases);
}

TEST_F(CheckPlaster, SelectionsSmallestAreaAndClampedControls) {
    // 283 wide and 259 high: slope-table sizes above 256 of 3 mod 4.
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {20, 2, 4}, {}, {0, 0, 120}, {255, 255, 0}},
           {"camera.png", Rect16{100, 50, 359, 150}, {18, 5, 3}},
           {"coffee.png", Rect16{392, 592, 400, 600}, {20, 4, 15}},
           {"camera.png", Rect16{0, 0, 8, 8}, {10, 7, 15}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {60, 9, 0}, {{50, 7, 1}}},
           {"camera.png", Rect16{100, 100, 171, 163}, {-4, -1, 20}, {{0, 0, 15}}}});
}

TEST_F(CheckPlaster, SyntheticStepsAndFlatFields) {
    std::vector<ReferenceCase> cases;
    for (const char* picture : {"synthetic planes 1", "synthetic planes 3"})
        for (int16_t light : {0, 5}) cases.push_back({picture, {}, {20, light, 3}, {}, {10, 20, 30}, {240, 230, 220}});
    Check(cases);
}

}  // namespace
