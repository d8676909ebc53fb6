// The Water Paper module against its whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, Fiber Length, Brightness and Contrast
// at both ends, a selection inside a larger image and the 26 x 26 minimum with the longest fibres.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/water_paper/water_paper_reference.h"

namespace {

class WaterPaperReference : public EffectCheck {
protected:
    void SetUp() override { Load("OV Water Paper.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> s) {
        CheckAgainst(name, source, sel, s, [&](const ref::Pixels& area) {
            return ref::WaterPaperReference(area, s[0], s[1], s[2], random_);
        });
    }

    ref::ModuleRandom random_;
};

TEST_F(WaterPaperReference, SamplePhotographs) {
    for (const char* file : {"coffee.png", "camera.png"}) {
        const ovhost::Image image = Sample(file);
        Check(file, image, Whole(image), {15, 60, 80});
    }
}

TEST_F(WaterPaperReference, Controls) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    // Fiber Lengths of both parities, with b odd and even; Brightness and Contrast at both ends.
    const std::array<int16_t, 3> cases[] = {{3, 0, 0},    {50, 100, 100}, {3, 100, 100}, {50, 0, 0}, {4, 50, 50},
                                            {7, 73, 21},  {10, 30, 60},   {22, 90, 3},   {31, 12, 97}};
    for (const auto& s : cases) {
        Check("coffee crop", coffee, Whole(coffee), s);
        Check("camera crop", camera, Whole(camera), s);
        if (HasFatalFailure()) return;
    }
}

TEST_F(WaterPaperReference, SelectionAndMinimumArea) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{101, 233, 180, 330}, {12, 40, 65});
    Check("camera.png", camera, Rect16{300, 17, 361, 92}, {15, 60, 80});
    for (const auto& s : {std::array<int16_t, 3>{50, 60, 80}, {3, 60, 80}, {49, 100, 0}}) {
        Check("coffee.png 26 x 26", coffee, Rect16{200, 300, 226, 326}, s);
        Check("camera.png 26 x 26", camera, Rect16{0, 486, 26, 512}, s);
        Check("camera.png 27 x 26", camera, Rect16{250, 250, 277, 276}, s);
    }
}

}  // namespace
