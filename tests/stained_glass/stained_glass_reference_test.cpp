// The Stained Glass module against the whole-area reference, with the module's generator followed
// run by run from its state at load: both sample photographs, cell sizes from the smallest to the
// largest, every line width class, light at both ends, the host's foreground colour, selections, the
// smallest area and values beyond the control ranges. Pixels that no cell paints (rare rounding gaps
// between neighbouring polygons) hold the cleared buffer and are left out of the comparison.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/stained_glass/stained_glass_reference.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class CheckStainedGlass : public EffectCheck {
protected:
    void SetUp() override { Load("OV Stained Glass.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, std::array<int16_t, 3> sliders,
               const ref::StainedGlassSettings& clamped, Colour fore = {0, 0, 0}) {
        const ref::Pixels area = Cut(source, sel);
        const ref::StainedGlassResult want = ref::StainedGlass(area, clamped, fore, random_, area.w, area.h);
        const ovhost::Image got = Run(source, sel, sliders, fore, {255, 255, 255});
        const std::string what = Describe(name, sel, sliders);
        // Outside the selection nothing changes.
        ExpectSame(Paste(got, sel, area), source, what + " outside the selection");
        const ref::Pixels gotArea = Cut(got, sel);
        for (int y = 0; y < area.h; ++y)
            for (int x = 0; x < area.w; ++x) {
                if (!want.painted[static_cast<size_t>(y) * area.w + x]) continue;
                for (int c = 0; c < area.planes; ++c)
                    if (gotArea.At(x, y)[c] != want.image.At(x, y)[c]) {
                        FAIL() << what << ": first difference at " << x << "," << y << " channel " << c << ": "
                               << int(gotArea.At(x, y)[c]) << " instead of " << int(want.image.At(x, y)[c]);
                    }
            }
    }

    ref::ModuleRandom random_;
};

TEST_F(CheckStainedGlass, SamplePhotographsAndForegroundColours) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Whole(coffee), {10, 4, 3}, {10, 4, 3});
    Check("coffee.png", coffee, Whole(coffee), {10, 4, 3}, {10, 4, 3}, {200, 150, 20});
    Check("camera.png", camera, Whole(camera), {10, 4, 3}, {10, 4, 3});
    Check("camera.png", camera, Whole(camera), {6, 9, 7}, {6, 9, 7}, {230, 20, 20});
}

TEST_F(CheckStainedGlass, CellSizesBordersAndLight) {
    const ovhost::Image coffeeCrop = CoffeeCrop(), cameraCrop = CameraCrop();
    struct Case { int16_t cell, border, light; };
    const Case cases[] = {{1, 1, 0},  {1, 20, 10}, {2, 4, 3},   {5, 2, 5},  {17, 13, 8},
                          {40, 7, 1}, {41, 18, 9}, {45, 20, 10}, {50, 1, 3}, {23, 11, 6}};
    for (const Case& c : cases) {
        Check("coffee crop", coffeeCrop, Whole(coffeeCrop), {c.cell, c.border, c.light}, {c.cell, c.border, c.light},
              {10, 60, 120});
        Check("camera crop", cameraCrop, Whole(cameraCrop), {c.cell, c.border, c.light}, {c.cell, c.border, c.light});
        if (HasFatalFailure()) return;
    }
}

TEST_F(CheckStainedGlass, SelectionsSmallestAreaAndClampedControls) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{37, 51, 141, 334}, {8, 5, 4}, {8, 5, 4});
    Check("camera.png", camera, Rect16{300, 17, 415, 92}, {3, 2, 6}, {3, 2, 6}, {255, 255, 255});
    Check("coffee.png", coffee, Rect16{390, 590, 400, 600}, {50, 4, 3}, {50, 4, 3});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {50, 20, 10}, {50, 20, 10});
    Check("camera.png", camera, Rect16{0, 0, 10, 10}, {1, 1, 0}, {1, 1, 0});
    Check("coffee.png", coffee, Rect16{100, 100, 171, 163}, {0, 30, 15}, {1, 20, 10});
    Check("camera.png", camera, Rect16{100, 100, 171, 163}, {70, -2, -1}, {50, 1, 0});
}

}  // namespace
