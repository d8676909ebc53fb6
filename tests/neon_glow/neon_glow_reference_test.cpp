// The Neon Glow module against its whole-area reference: both sample photographs, Glow Size at both
// ends and 0 (the 26 x 26 minimum with the 49 x 49 windows, where the delay exceeds the height),
// every Glow Brightness at which the gains' precision shows, chosen glow colours and host colours,
// grey images with colours that are not grey, and a selection inside a larger image.
#include <gtest/gtest.h>

#include "tests/common/reference_check.h"
#include "tests/neon_glow/neon_glow_reference.h"

namespace {

constexpr ref::Colour16 kBlue = {0, 0, 65535};

class NeonGlowReference : public ReferenceCheck {
protected:
    // Glow Size and Brightness; the third control is left at 1. The glow colour is the case's chosen
    // colour.
    NeonGlowReference()
        : ReferenceCheck("OV Neon Glow.q7f", [](const ref::Pixels& area, const ReferenceCase& c) {
            return ref::NeonGlowReference(area, c.controls[0], c.controls[1], *c.chosen, c.fore, c.back);
        }) {}
};

TEST_F(NeonGlowReference, SamplePhotographs) {
    std::vector<ReferenceCase> cases;
    for (const char* file : {"coffee.png", "camera.png"}) {
        cases.push_back({file, {}, {5, 15, 1}, {}, {0, 0, 0}, {255, 255, 255}, kBlue});
        cases.push_back({file, {}, {-3, 40, 1}, {}, {20, 40, 90}, {250, 240, 200}, ref::Colour16{65535, 30000, 4660}});
    }
    Check(cases);
}

TEST_F(NeonGlowReference, GlowSizeAndBrightness) {
    std::vector<ReferenceCase> cases;
    for (const std::array<int16_t, 2> c : {std::array<int16_t, 2>{-24, 50}, {24, 0}, {0, 21}, {5, 31}, {-5, 31}, {1, 7},
                                           {2, 19}, {-12, 23}, {13, 33}, {-7, 41}, {8, 9}, {17, 13}, {-20, 47}, {3, 15},
                                           {24, 50}, {0, 0}}) {
        cases.push_back({"coffee crop", {}, {c[0], c[1], 1}, {}, {0, 0, 0}, {255, 255, 255}, kBlue});
        cases.push_back({"camera crop", {}, {c[0], c[1], 1}, {}, {200, 30, 30}, {10, 10, 120},
                         ref::Colour16{40000, 12345, 65535}});
    }
    Check(cases);
}

TEST_F(NeonGlowReference, ColoursSelectionAndMinimumArea) {
    std::vector<ReferenceCase> cases = {{"coffee.png",
                                         Rect16{101, 233, 180, 330},
                                         {9, 27, 1},
                                         {},
                                         {255, 255, 255},
                                         {0, 0, 0},
                                         ref::Colour16{0x12ff, 0xfe01, 0x8080}},
                                        {"camera.png",
                                         Rect16{300, 17, 361, 92},
                                         {-6, 35, 1},
                                         {},
                                         {0, 255, 0},
                                         {0, 0, 255},
                                         ref::Colour16{65535, 0, 0}}};
    // 26 x 26 and 27 x 26 areas.
    for (const int16_t size : std::array<int16_t, 4>{-24, 24, 0, 11}) {
        cases.push_back({"coffee.png", Rect16{200, 300, 226, 326}, {size, 50, 1}, {}, {90, 0, 90}, {255, 255, 255},
                         ref::Colour16{65535, 65535, 0}});
        cases.push_back({"camera.png", Rect16{486, 0, 512, 26}, {size, 33, 1}, {}, {128, 64, 32}, {1, 2, 3},
                         ref::Colour16{0x0100, 0x0100, 0x01ff}});
        cases.push_back(
            {"camera.png", Rect16{250, 250, 277, 276}, {size, 15, 1}, {}, {0, 0, 0}, {255, 255, 255}, kBlue});
    }
    Check(cases);
}

}  // namespace
