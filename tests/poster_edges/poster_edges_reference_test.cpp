// The Poster Edges module against the whole-area reference: both sample photographs, every control
// at its ends, the smallest area with the largest window, selections inside a larger image and
// values beyond the control ranges.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/poster_edges/poster_edges_reference.h"

namespace {

class CheckPosterEdges : public EffectCheck {
protected:
    void SetUp() override { Load("OV Poster Edges.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders) {
        const ref::PosterEdgesSettings s = ref::ClampPosterEdges(sliders[0], sliders[1], sliders[2]);
        CheckAgainst(name, source, sel, sliders, [&](const ref::Pixels& a) { return ref::PosterEdges(a, s); });
    }
};

TEST_F(CheckPosterEdges, SamplePhotographs) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    for (const std::array<int16_t, 3>& sliders : {std::array<int16_t, 3>{2, 1, 2}, {10, 10, 6}, {0, 0, 0}}) {
        Check("coffee.png", coffee, Whole(coffee), sliders);
        Check("camera.png", camera, Whole(camera), sliders);
        if (HasFatalFailure()) return;
    }
}

// Both window parities, every Edge Intensity and every Posterization on the crops.
TEST_F(CheckPosterEdges, ControlsOnCrops) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    for (int16_t i = 0; i <= 10; ++i) {
        const std::array<int16_t, 3> sliders{static_cast<int16_t>(10 - i), i, static_cast<int16_t>(i % 7)};
        Check("coffee crop", coffee, Whole(coffee), sliders);
        Check("camera crop", camera, Whole(camera), sliders);
        if (HasFatalFailure()) return;
    }
}

// The smallest area, 10 x 10, with the largest window (K 15, half window 7); areas of 10 rows or
// columns inside the photographs; values beyond the ranges.
TEST_F(CheckPosterEdges, SmallestAreaSelectionsAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{200, 300, 210, 310}, {10, 10, 6});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {10, 0, 0});
    Check("camera.png", camera, Rect16{502, 100, 512, 181}, {9, 3, 4});
    Check("coffee.png", coffee, Rect16{37, 590, 141, 600}, {10, 5, 1});
    Check("coffee.png", coffee, Rect16{37, 51, 141, 134}, {3, 2, 3});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {-4, 20, 9});   // 0, 10, 6
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {30, -2, -7});  // 10, 0, 0
}

TEST_F(CheckPosterEdges, SyntheticStepsAndFlatFields) {
    for (int planes : {1, 3}) {
        const ovhost::Image image = Synthetic(67, 43, planes, 1);
        Check("synthetic planes " + std::to_string(planes), image, Whole(image), {5, 4, 3});
    }
}

}  // namespace
