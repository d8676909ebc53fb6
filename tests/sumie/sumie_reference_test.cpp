// The Sumi-e module against its whole-area reference: both sample photographs, every control at
// both ends, Stroke Widths of both parities, a selection inside a larger image and the 8 x 8
// minimum with the widest windows.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/sumie/sumie_reference.h"

namespace {

class SumieReference : public EffectCheck {
protected:
    void SetUp() override { Load("OV Sumi-e.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> s) {
        CheckAgainst(name, source, sel, s,
                     [&](const ref::Pixels& area) { return ref::SumieReference(area, s[0], s[1], s[2]); });
    }
};

TEST_F(SumieReference, SamplePhotographs) {
    for (const char* file : {"coffee.png", "camera.png"}) {
        const ovhost::Image image = Sample(file);
        Check(file, image, Whole(image), {10, 2, 16});
    }
}

TEST_F(SumieReference, ControlExtremes) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    // Width (both parities; 3 has no levels delay), Pressure (every step of the gain table's
    // three slopes at least once), Contrast 0 and 40 (the step table).
    const std::array<int16_t, 3> cases[] = {{3, 0, 0},  {15, 15, 40}, {3, 15, 40}, {15, 0, 0},  {4, 5, 1},
                                            {11, 6, 39}, {8, 8, 20},  {13, 11, 7}, {6, 14, 33}, {9, 1, 16}};
    for (const auto& s : cases) {
        Check("coffee crop", coffee, Whole(coffee), s);
        Check("camera crop", camera, Whole(camera), s);
        if (HasFatalFailure()) return;
    }
}

TEST_F(SumieReference, SelectionAndMinimumArea) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{101, 233, 180, 330}, {12, 4, 25});
    Check("camera.png", camera, Rect16{300, 17, 361, 92}, {5, 9, 3});
    for (const auto& s : {std::array<int16_t, 3>{15, 15, 40}, {3, 0, 0}, {10, 2, 16}}) {
        Check("coffee.png 8 x 8", coffee, Rect16{200, 300, 208, 308}, s);
        Check("camera.png 8 x 8", camera, Rect16{0, 504, 8, 512}, s);
        Check("camera.png 8 x 9", camera, Rect16{250, 250, 259, 258}, s);
    }
}

}  // namespace
