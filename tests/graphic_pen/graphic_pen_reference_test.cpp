// The Graphic Pen module against the whole-area reference: both sample photographs, every direction
// with stroke lengths of both parities, the balance at its ends, the smallest area with the longest
// strokes, selections inside a larger image, values beyond the control ranges and host colours other
// than black and white. The module is loaded fresh for each test; its generator then runs on from
// check to check, and so does the reference's.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/graphic_pen/graphic_pen_reference.h"

namespace {

class CheckGraphicPen : public ReferenceCheck {
protected:
    CheckGraphicPen()
        : ReferenceCheck("OV Graphic Pen.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const ref::GraphicPenSettings s = ref::ClampGraphicPen(c.controls[0], c.controls[1], c.controls[2]);
            return ref::GraphicPen(a, s, c.fore, c.back, random_);
        }) {}
};

TEST_F(CheckGraphicPen, SamplePhotographsAtDefaults) {
    Check(Cases({{15, 0, 50}}, kPhotographs));
}

TEST_F(CheckGraphicPen, DirectionsAndLengthsOnCrops) {
    Check(Cases({{1, 0, 50}, {2, 0, 30}, {15, 1, 50}, {8, 1, 70}, {15, 2, 50}, {6, 2, 20}, {15, 3, 50}, {9, 3, 80},
                 {4, 3, 0}, {11, 2, 100}, {14, 0, 1}, {3, 1, 99}}, kCrops));
}

TEST_F(CheckGraphicPen, HostColours) {
    const Colour a{200, 30, 90}, b{10, 240, 160};
    Check({{"coffee crop", {}, {10, 0, 50}, {}, a, b},
           {"coffee crop", {}, {5, 3, 40}, {}, b, a},
           {"camera crop", {}, {10, 2, 50}, {}, a, b}});
}

// The smallest area, 10 x 10, with strokes 15 long mirrored 7 rows at both edges; areas of 10 rows
// or columns inside the photographs; values beyond the ranges.
TEST_F(CheckGraphicPen, SmallestAreaSelectionsAndClampedControls) {
    std::vector<ReferenceCase> cases;
    for (int16_t direction = 0; direction <= 3; ++direction) {
        cases.push_back(
            {"coffee.png", Rect16{200, 300, 210, 310}, {15, direction, 50}, {}, {0, 0, 128}, {255, 255, 0}});
        cases.push_back({"camera.png", Rect16{0, 0, 10, 10}, {15, direction, 60}});
    }
    cases.insert(cases.end(), {{"camera.png", Rect16{502, 100, 512, 181}, {12, 3, 30}},
                               {"coffee.png", Rect16{37, 590, 141, 600}, {13, 1, 60}},
                               {"coffee.png", Rect16{37, 51, 141, 134}, {7, 2, 45}},
                               {"coffee.png", Rect16{100, 100, 171, 163}, {-4, 20, 200}},    // 1, 3, 100
                               {"camera.png", Rect16{100, 100, 171, 163}, {30, -2, -7}}});  // 15, 0, 0
    Check(cases);
}

}  // namespace
