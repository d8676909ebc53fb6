// The Halftone Screen module against the whole-area reference: both sample photographs, every screen
// type at small and large cells, both contrast extremes, host colours, selections whose ring centre is
// their own, the smallest area and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/halftone_screen/halftone_screen_reference.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckHalftoneScreen : public EffectCheck {
protected:
    void SetUp() override { Load("OV Halftone Screen.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::HalftoneScreenSettings& clamped, Colour fore = {0, 0, 0}, Colour back = {255, 255, 255}) {
        CheckAgainst(
            name, source, sel, sliders,
            [&](const ref::Pixels& a) { return ref::HalftoneScreen(a, clamped, fore, back, a.w, a.h); }, fore, back);
    }
};

TEST_F(CheckHalftoneScreen, SamplePhotographsAndHostColours) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {1, 1, 5}, {1, 1, 5});
    Check("coffee.png", coffee, Whole(coffee), {4, 0, 12}, {4, 0, 12}, {20, 40, 160}, {250, 230, 120});
    Check("camera.png", camera, Whole(camera), {1, 1, 5}, {1, 1, 5});
    Check("camera.png", camera, Whole(camera), {7, 0, 20}, {7, 0, 20}, {255, 255, 255}, {0, 0, 0});
}

TEST_F(CheckHalftoneScreen, EveryScreenSizeAndContrast) {
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    for (int16_t type = 0; type <= 2; ++type)
        for (int16_t size : {1, 2, 6, 12})
            for (int16_t contrast : {0, 50}) {
                Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {size, type, contrast}, {size, type, contrast},
                      {90, 10, 10}, {240, 250, 255});
                Check("camera crop", cameraCrop, Whole(cameraCrop), {size, type, contrast}, {size, type, contrast});
                if (HasFatalFailure()) return;
            }
}

TEST_F(CheckHalftoneScreen, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {3, 0, 9}, {3, 0, 9});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {5, 2, 17}, {5, 2, 17});
    Check("camera.png", camera, Rect16{11, 301, 200, 400}, {9, 1, 33}, {9, 1, 33});
    for (int16_t type = 0; type <= 2; ++type) {
        Check("coffee.png", coffee, Rect16{392, 592, 400, 600}, {12, type, 5}, {12, type, 5});
        Check("camera.png", camera, Rect16{0, 0, 8, 8}, {12, type, 5}, {12, type, 5});
    }
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {0, 5, 60}, {1, 2, 50});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {20, -1, -3}, {12, 0, 0});
}

}  // namespace
