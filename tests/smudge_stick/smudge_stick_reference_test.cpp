// The Smudge Stick module against its whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, every control at both ends and the
// highlight gains where the precision of 0.1 shows, a selection inside a larger image and the
// 10 x 10 minimum with the longest band.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/smudge_stick/smudge_stick_reference.h"

namespace {

class SmudgeStickReference : public EffectCheck {
protected:
    void SetUp() override { Load("OV Smudge Stick.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> s) {
        CheckAgainst(name, source, sel, s, [&](const ref::Pixels& area) {
            return ref::SmudgeStickReference(area, s[0], s[1], s[2], random_);
        });
    }

    ref::ModuleRandom random_;
};

TEST_F(SmudgeStickReference, SamplePhotographs) {
    for (const char* file : {"coffee.png", "camera.png"}) {
        const ovhost::Image image = Sample(file);
        Check(file, image, Whole(image), {2, 0, 10});
    }
}

TEST_F(SmudgeStickReference, ControlExtremes) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 3> cases[] = {{0, 0, 0},  {10, 20, 10}, {0, 20, 7}, {10, 0, 9}, {1, 3, 7},
                                            {3, 10, 9}, {4, 17, 1},   {5, 5, 5},  {6, 1, 3},  {7, 12, 10},
                                            {8, 19, 2}, {9, 8, 6}};
    for (const auto& s : cases) {
        Check("coffee crop", coffee, Whole(coffee), s);
        Check("camera crop", camera, Whole(camera), s);
        if (HasFatalFailure()) return;
    }
}

TEST_F(SmudgeStickReference, SelectionAndMinimumArea) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{101, 233, 180, 330}, {6, 14, 8});
    Check("camera.png", camera, Rect16{300, 17, 361, 92}, {3, 2, 4});
    for (const auto& s : {std::array<int16_t, 3>{10, 20, 10}, {0, 0, 0}, {9, 10, 7}}) {
        Check("coffee.png 10 x 10", coffee, Rect16{200, 300, 210, 310}, s);
        Check("camera.png 10 x 10", camera, Rect16{0, 502, 10, 512}, s);
        Check("camera.png 11 x 10", camera, Rect16{250, 250, 261, 260}, s);
    }
}

}  // namespace
