// The Chrome module against the whole-area reference: both sample photographs, the smallest and
// largest windows, sizes whose slope tables round on a tie, selections inside a larger image, the
// smallest area and values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/chrome/chrome_reference.h"
#include "tests/common/effect_check.h"

namespace {

class CheckChrome : public EffectCheck {
protected:
    void SetUp() override { Load("OV Chrome.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::ChromeSettings& clamped) {
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::Chrome(a, clamped); });
    }
};

TEST_F(CheckChrome, SamplePhotographsAtDefaultsAndExtremes) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {4, 7, 5}, {4, 7});
    Check("camera.png", camera, Whole(camera), {4, 7, 5}, {4, 7});
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    const std::pair<int16_t, int16_t> controls[] = {{4, 7}, {10, 0}, {0, 10}, {3, 8}, {7, 1}};
    for (const auto& [detail, smoothness] : controls) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {detail, smoothness, 5}, {detail, smoothness});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {detail, smoothness, 5}, {detail, smoothness});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckChrome, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {2, 9, 5}, {2, 9});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {6, 2, 0}, {6, 2});
    Check("coffee.png", coffee, Rect16{390, 590, 400, 600}, {0, 10, 5}, {0, 10});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {0, 10, 10}, {0, 10});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {-5, 20, 50}, {0, 10});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {30, -2, -7}, {10, 0});
}

TEST_F(CheckChrome, SyntheticStepsAndFlatFields) {
    for (int planes : {1, 3}) {
        const ovhost::Image image = Synthetic(67, 43, planes, 1);
        Check("synthetic planes " + std::to_string(planes), image, Whole(image), {9, 3, 5}, {9, 3});
    }
}

}  // namespace
