// The Reticulation module against its whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, every control at both ends, host
// colours, a selection inside a larger image and the 8 x 8 minimum.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/reticulation/reticulation_reference.h"

namespace {

using Colour8 = std::array<uint8_t, 3>;

class ReticulationReference : public EffectCheck {
protected:
    void SetUp() override { Load("OV Reticulation.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> s,
               Colour8 fore = {0, 0, 0}, Colour8 back = {255, 255, 255}) {
        CheckAgainst(
            name, source, sel, s,
            [&](const ref::Pixels& area) {
                return ref::ReticulationReference(area, s[0], s[1], s[2], fore, back, random_);
            },
            fore, back);
    }

    ref::ModuleRandom random_;
};

TEST_F(ReticulationReference, SamplePhotographs) {
    for (const char* file : {"coffee.png", "camera.png"}) {
        const ovhost::Image image = Sample(file);
        Check(file, image, Whole(image), {12, 40, 5});
    }
}

TEST_F(ReticulationReference, ControlsAndColours) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 3> cases[] = {{0, 0, 0},   {50, 50, 50}, {0, 50, 0}, {50, 0, 50},
                                            {25, 10, 30}, {1, 49, 2},  {49, 3, 45}};
    for (const auto& s : cases) {
        Check("coffee crop", coffee, Whole(coffee), s, {30, 60, 90}, {250, 220, 180});
        Check("camera crop", camera, Whole(camera), s, {200, 0, 0}, {0, 0, 0});
        if (HasFatalFailure()) return;
    }
}

TEST_F(ReticulationReference, SelectionAndMinimumArea) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{101, 233, 180, 330}, {30, 20, 10}, {0, 90, 0}, {255, 255, 0});
    Check("camera.png", camera, Rect16{300, 17, 361, 92}, {12, 40, 5});
    for (const auto& s : {std::array<int16_t, 3>{50, 50, 50}, {0, 0, 0}, {12, 40, 5}}) {
        Check("coffee.png 8 x 8", coffee, Rect16{200, 300, 208, 308}, s, {5, 10, 15}, {100, 200, 250});
        Check("camera.png 8 x 8", camera, Rect16{0, 504, 8, 512}, s);
        Check("camera.png 9 x 8", camera, Rect16{250, 250, 258, 259}, s);
    }
}

}  // namespace
