// The Poster Edges module against the whole-area reference: both sample photographs, every control
// at its ends, the smallest area with the largest window, selections inside a larger image and
// values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/poster_edges/poster_edges_reference.h"

namespace {

class CheckPosterEdges : public ReferenceCheck {
protected:
    CheckPosterEdges()
        : ReferenceCheck("OV Poster Edges.q7f", [](const ref::Pixels& a, const ReferenceCase& c) {
            return ref::PosterEdges(a, ref::ClampPosterEdges(c.controls[0], c.controls[1], c.controls[2]));
        }) {}
};

TEST_F(CheckPosterEdges, SamplePhotographs) {
    Check(Cases({{2, 1, 2}, {10, 10, 6}, {0, 0, 0}}, kPhotographs));
}

// Both window parities, every Edge Intensity and every Posterization on the crops.
TEST_F(CheckPosterEdges, ControlsOnCrops) {
    std::vector<ReferenceCase> cases;
    for (int16_t i = 0; i <= 10; ++i)
        for (const char* crop : {"coffee crop", "camera crop"})
            cases.push_back({crop, {}, {static_cast<int16_t>(10 - i), i, static_cast<int16_t>(i % 7)}});
    Check(cases);
}

// The smallest area, 10 x 10, with the largest window (K 15, half window 7); areas of 10 rows or
// columns inside the photographs; values beyond the ranges.
TEST_F(CheckPosterEdges, SmallestAreaSelectionsAndClampedControls) {
    Check({{"coffee.png", Rect16{200, 300, 210, 310}, {10, 10, 6}},
           {"camera.png", Rect16{0, 0, 10, 10}, {10, 0, 0}},
           {"camera.png", Rect16{502, 100, 512, 181}, {9, 3, 4}},
           {"coffee.png", Rect16{37, 590, 141, 600}, {10, 5, 1}},
           {"coffee.png", Rect16{37, 51, 141, 134}, {3, 2, 3}},
           {"coffee.png", Rect16{100, 100, 171, 163}, {-4, 20, 9}},     // 0, 10, 6
           {"camera.png", Rect16{100, 100, 171, 163}, {30, -2, -7}}});  // 10, 0, 0
}

TEST_F(CheckPosterEdges, SyntheticStepsAndFlatFields) {
    Check(Cases({{5, 4, 3}}, kSynthetic));
}

}  // namespace
