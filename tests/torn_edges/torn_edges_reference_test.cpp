// The Torn Edges module against the whole-area reference, with the module's generator followed run by
// run from its state at load: both sample photographs, every control's extremes, the contrast
// factors and balance levels whose single-precision constants decide the tables, host colours other
// than black on white, selections inside larger images and the smallest area.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/torn_edges/torn_edges_reference.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckTornEdges : public EffectCheck {
protected:
    void SetUp() override { Load("OV Torn Edges.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::TornEdgesSettings& clamped, Colour fore = {0, 0, 0}, Colour back = {255, 255, 255}) {
        CheckAgainst(
            name, source, sel, sliders,
            [&](const ref::Pixels& a) { return ref::TornEdges(a, clamped, fore, back, random_); }, fore, back);
    }

    ref::ModuleRandom random_;
};

TEST_F(CheckTornEdges, SamplePhotographsAndControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {25, 11, 17}, {25, 11, 17});
    Check("camera.png", camera, Whole(camera), {25, 11, 17}, {25, 11, 17});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    struct Setting { int16_t balance, smoothness, contrast; };
    const Setting settings[] = {{0, 1, 1},   {50, 15, 25}, {10, 1, 2},  {20, 15, 4}, {30, 7, 7},
                                {40, 2, 25}, {25, 14, 1},  {33, 11, 13}, {17, 3, 20}};
    for (const Setting& s : settings) {
        const std::array<int16_t, 3> sliders = {s.balance, s.smoothness, s.contrast};
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), sliders, {s.balance, s.smoothness, s.contrast});
        Check("camera crop", cameraCrop, Whole(cameraCrop), sliders, {s.balance, s.smoothness, s.contrast});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckTornEdges, ColoursSelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    const Colour red = {200, 30, 10}, teal = {20, 140, 160};
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {25, 11, 17}, {25, 11, 17}, red, teal);
    Check("coffee.png", coffee, Rect16{101, 17, 180, 92}, {30, 5, 22}, {30, 5, 22}, {255, 255, 255}, {0, 0, 0});
    // Grey images take the grey result; the colours are not read.
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {20, 9, 10}, {20, 9, 10}, red, teal);
    Check("camera.png", camera, Rect16{0, 0, 8, 8}, {25, 1, 17}, {25, 1, 17});
    Check("coffee.png", coffee, Rect16{392, 592, 400, 600}, {40, 1, 25}, {40, 1, 25}, teal, red);
    Check("coffee.png", coffee, Rect16{101, 100, 171, 163}, {-5, 0, 0}, {0, 1, 1});
    Check("camera.png", camera, Rect16{101, 100, 171, 163}, {90, 30, 40}, {50, 15, 25});
}

}  // namespace
