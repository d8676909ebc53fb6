// The Plaster module against the whole-area reference: both sample photographs, every light
// position, the threshold levels that single precision decides, both smoothness extremes, areas above
// 256 pixels whose slope tables round on a tie, selections, the smallest area, host colours and
// values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/plaster/plaster_reference.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckPlaster : public EffectCheck {
protected:
    void SetUp() override { Load("OV Plaster.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::PlasterSettings& clamped, Colour fore = {0, 0, 0}, Colour back = {255, 255, 255}) {
        CheckAgainst(
            name, source, sel, sliders,
            [&](const ref::Pixels& a) { return ref::Plaster(a, clamped, fore, back, a.w, a.h); }, fore, back);
    }
};

TEST_F(CheckPlaster, SamplePhotographsAndHostColours) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {20, 4, 2}, {20, 4, 2});
    Check("coffee.png", coffee, Whole(coffee), {20, 4, 2}, {20, 4, 2}, {180, 40, 20}, {30, 200, 250});
    Check("camera.png", camera, Whole(camera), {20, 4, 2}, {20, 4, 2});
    Check("camera.png", camera, Whole(camera), {35, 1, 6}, {35, 1, 6}, {255, 255, 255}, {0, 0, 0});
}

TEST_F(CheckPlaster, EveryLightPositionBalanceAndSmoothness) {
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    for (int16_t light = 0; light <= 7; ++light) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {20, light, 2}, {20, light, 2}, {20, 60, 140}, {250, 240, 200});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {25, light, 5}, {25, light, 5});
        if (HasFatalFailure()) return;
    }
    for (int16_t balance : {0, 10, 20, 30, 40, 50, 33})
        for (int16_t smoothness : {1, 15}) {
            Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {balance, 3, smoothness}, {balance, 3, smoothness});
            Check("camera crop", cameraCrop, Whole(cameraCrop), {balance, 6, smoothness}, {balance, 6, smoothness});
            if (HasFatalFailure()) return;
        }
}

TEST_F(CheckPlaster, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    // 283 wide and 259 high: slope-table sizes above 256 of 3 mod 4.
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {20, 2, 4}, {20, 2, 4}, {0, 0, 120}, {255, 255, 0});
    Check("camera.png", camera, Rect16{100, 50, 359, 150}, {18, 5, 3}, {18, 5, 3});
    Check("coffee.png", coffee, Rect16{392, 592, 400, 600}, {20, 4, 15}, {20, 4, 15});
    Check("camera.png", camera, Rect16{0, 0, 8, 8}, {10, 7, 15}, {10, 7, 15});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {60, 9, 0}, {50, 7, 1});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {-4, -1, 20}, {0, 0, 15});
}

TEST_F(CheckPlaster, SyntheticStepsAndFlatFields) {
    for (int planes : {1, 3}) {
        const ovhost::Image image = Synthetic(67, 43, planes, 2);
        for (int16_t light : {0, 5})
            Check("synthetic planes " + std::to_string(planes), image, Whole(image), {20, light, 3}, {20, light, 3},
                  {10, 20, 30}, {240, 230, 220});
    }
}

}  // namespace
