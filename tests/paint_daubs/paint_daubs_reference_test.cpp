// The Paint Daubs module against the whole-area reference: both sample photographs, every Brush Type
// with the controls at their ends, the smallest area with the largest daub, selections inside a
// larger image and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/paint_daubs/paint_daubs_reference.h"

namespace {

class CheckPaintDaubs : public ReferenceCheck {
protected:
    CheckPaintDaubs()
        : ReferenceCheck("OV Paint Daubs.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            return ref::PaintDaubs(a, ref::ClampPaintDaubs(c.controls[0], c.controls[1], c.controls[2]));
        }) {}
};

TEST_F(CheckPaintDaubs, SamplePhotographsAtDefaults) {
    Check(Cases({{8, 0, 7}}, kPhotographs));
}

// Every Brush Type, with sizes of both parities, the sharpness at both ends and in between.
TEST_F(CheckPaintDaubs, EveryBrushTypeOnCrops) {
    Check(Cases({{1, 0, 0}, {2, 0, 40}, {8, 1, 7}, {7, 1, 0}, {5, 2, 40}, {12, 2, 3}, {9, 3, 7}, {4, 3, 40}, {15, 4, 0},
                 {6, 4, 13}, {3, 5, 7}, {10, 5, 40}}, kCrops));
}

// Brush Size 50 (half window 25) over the smallest area, 26 x 26, where the daub window mirrors rows
// and columns from edge to edge; and over an area of 26 rows inside a wider picture.
TEST_F(CheckPaintDaubs, LargestDaubOnTheSmallestArea) {
    std::vector<ReferenceCase> cases;
    for (int16_t type = 0; type <= 5; ++type) {
        cases.push_back({"coffee.png", Rect16{200, 300, 226, 326}, {50, type, 40}});
        cases.push_back({"camera.png", Rect16{0, 0, 26, 26}, {50, type, type == 0 ? int16_t(0) : int16_t(7)}});
    }
    cases.push_back({"camera.png", Rect16{486, 400, 512, 463}, {50, 5, 20}});
    cases.push_back({"coffee.png", Rect16{10, 574, 71, 600}, {49, 1, 7}});
    Check(cases);
}

TEST_F(CheckPaintDaubs, SelectionsAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 134}, {8, 0, 7}},
           {"camera.png", Rect16{300, 17, 415, 92}, {11, 3, 25}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {0, -3, -5}},    // size 1, Simple, sharpness 0
           {"camera.png", Rect16{100, 100, 171, 163}, {60, 9, 99}}});  // size 50, Sparkle, sharpness 40
}

TEST_F(CheckPaintDaubs, SyntheticStepsAndFlatFields) {
    std::vector<ReferenceCase> cases;
    for (const char* picture : {"synthetic planes 1", "synthetic planes 3"})
        for (int16_t type = 0; type <= 5; ++type) cases.push_back({picture, {}, {6, type, 10}});
    Check(cases);
}

}  // namespace
