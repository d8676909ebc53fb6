// The Mosaic module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, every control's extremes, selections inside
// larger images (one starting on an odd row), the smallest area and clamped controls.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/mosaic/mosaic_reference.h"

namespace {

class CheckMosaic : public ReferenceCheck {
protected:
    CheckMosaic()
        : ReferenceCheck("OV Mosaic.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::Mosaic(a, {s[0], s[1], s[2]}, random_);
        }) {}
};

TEST_F(CheckMosaic, SamplePhotographsAndControlExtremes) {
    Check(Cases({{12, 3, 9}}, kPhotographs));
    // Tile Size, Grout Width, Lighten Grout.
    Check(Cases({{2, 1, 0}, {2, 15, 10}, {100, 1, 10}, {100, 15, 0}, {7, 2, 5}, {30, 8, 1}}, kCrops));
}

TEST_F(CheckMosaic, SelectionsSmallestAreaAndClampedControls) {
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {9, 4, 6}},
           {"camera.png", Rect16{300, 17, 415, 92}, {5, 5, 2}},
           {"coffee.png", Rect16{390, 590, 400, 600}, {3, 15, 7}},
           {"camera.png", Rect16{0, 0, 10, 10}, {2, 15, 10}},
           {"coffee.png", Rect16{101, 100, 171, 163}, {0, 0, -4}, {{2, 1, 0}}},
           {"camera.png", Rect16{101, 100, 171, 163}, {200, 40, 30}, {{100, 15, 10}}}});
}

}  // namespace
