// The Charcoal module against the whole-area reference: both sample photographs, every control at its
// ends, the smallest area with the widest detail box, selections inside a larger image, values beyond
// the control ranges and host colours other than black and white.
#include <gtest/gtest.h>

#include "tests/charcoal/charcoal_reference.h"
#include "tests/common/effect_check.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckCharcoal : public EffectCheck {
protected:
    void SetUp() override { Load("OV Charcoal.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               Colour fore = {0, 0, 0}, Colour back = {255, 255, 255}) {
        const ref::CharcoalSettings s = ref::ClampCharcoal(sliders[0], sliders[1], sliders[2]);
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::Charcoal(a, s, fore, back); },
                     fore, back);
    }
};

TEST_F(CheckCharcoal, SamplePhotographsAtDefaults) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {1, 5, 50});
    Check("camera.png", camera, Whole(camera), {1, 5, 50});
}

TEST_F(CheckCharcoal, ControlsOnCrops) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 3> table[] = {
        {1, 0, 0}, {7, 5, 100}, {7, 0, 50}, {2, 1, 100}, {3, 2, 25}, {4, 3, 75}, {5, 4, 10}, {6, 5, 0}, {1, 4, 99},
    };
    for (const auto& sliders : table) {
        Check("coffee crop", coffee, Whole(coffee), sliders);
        Check("camera crop", camera, Whole(camera), sliders);
        if (HasFatalFailure()) return;
    }
}

// Host colours other than black on white, and the same colours swapped; greyscale ignores them.
TEST_F(CheckCharcoal, HostColours) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const Colour a{200, 30, 90}, b{10, 240, 160};
    Check("coffee crop", coffee, Whole(coffee), {3, 5, 50}, a, b);
    Check("coffee crop", coffee, Whole(coffee), {2, 2, 80}, b, a);
    Check("camera crop", camera, Whole(camera), {3, 5, 50}, a, b);
}

// The smallest area, 10 x 10, with the 15 x 15 detail box and the 15-row strokes mirrored at both
// edges; areas of 10 rows or columns inside the photographs; values beyond the ranges.
TEST_F(CheckCharcoal, SmallestAreaSelectionsAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{200, 300, 210, 310}, {7, 5, 50}, {0, 0, 128}, {255, 255, 0});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {7, 0, 100});
    Check("camera.png", camera, Rect16{502, 100, 512, 181}, {4, 3, 30});
    Check("coffee.png", coffee, Rect16{37, 590, 141, 600}, {7, 1, 60});
    Check("coffee.png", coffee, Rect16{37, 51, 141, 134}, {2, 4, 45});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {-4, 20, 200});   // 1, 5, 100
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {30, -2, -7});    // 7, 0, 0
}

TEST_F(CheckCharcoal, SyntheticStepsAndFlatFields) {
    for (int planes : {1, 3}) {
        const ovhost::Image image = Synthetic(67, 43, planes, 1);
        Check("synthetic planes " + std::to_string(planes), image, Whole(image), {3, 3, 40});
    }
}

}  // namespace
