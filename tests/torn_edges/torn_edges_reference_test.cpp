// The Torn Edges module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, every control's extremes, the contrast
// factors and balance levels whose single-precision constants decide the tables, host colours other
// than black on white, selections inside larger images and the smallest area.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/torn_edges/torn_edges_reference.h"

namespace {

class CheckTornEdges : public ReferenceCheck {
protected:
    CheckTornEdges()
        : ReferenceCheck("OV Torn Edges.q7f", [this](const ref::Pixels& a, const ReferenceCase& c) {
            const std::array<int, 3> s = c.Settings();
            return ref::TornEdges(a, {s[0], s[1], s[2]}, c.fore, c.back, random_);
        }) {}
};

TEST_F(CheckTornEdges, SamplePhotographsAndControls) {
    Check(Cases({{25, 11, 17}}, kPhotographs));
    // Image Balance, Smoothness, Contrast.
    Check(Cases({{0, 1, 1}, {50, 15, 25}, {10, 1, 2}, {20, 15, 4}, {30, 7, 7}, {40, 2, 25}, {25, 14, 1}, {33, 11, 13},
                 {17, 3, 20}}, kCrops));
}

TEST_F(CheckTornEdges, ColoursSelectionsSmallestAreaAndClampedControls) {
    const Colour red = {200, 30, 10}, teal = {20, 140, 160};
    Check({{"coffee.png", Rect16{37, 51, 141, 334}, {25, 11, 17}, {}, red, teal},
           {"coffee.png", Rect16{101, 17, 180, 92}, {30, 5, 22}, {}, {255, 255, 255}, {0, 0, 0}},
           // Grey images take the grey result; the colours are not read.
           {"camera.png", Rect16{300, 17, 415, 92}, {20, 9, 10}, {}, red, teal},
           {"camera.png", Rect16{0, 0, 8, 8}, {25, 1, 17}},
           {"coffee.png", Rect16{392, 592, 400, 600}, {40, 1, 25}, {}, teal, red},
           {"coffee.png", Rect16{101, 100, 171, 163}, {-5, 0, 0}, {{0, 1, 1}}},
           {"camera.png", Rect16{101, 100, 171, 163}, {90, 30, 40}, {{50, 15, 25}}}});
}

}  // namespace
