// The Neon Glow module against its whole-area reference: both sample photographs, Glow Size at both
// ends and 0 (the 26 x 26 minimum with the 49 x 49 windows, where the delay exceeds the height),
// every Glow Brightness at which the gains' precision shows, chosen glow colours and host colours,
// grey images with colours that are not grey, and a selection inside a larger image.
#include <gtest/gtest.h>

#include "tests/common/effect_check.h"
#include "tests/neon_glow/neon_glow_reference.h"

namespace {

using Colour8 = std::array<uint8_t, 3>;

class NeonGlowReference : public EffectCheck {
protected:
    void SetUp() override { Load("OV Neon Glow.q7f"); }

    void Check(const std::string& name, const ovhost::Image& source, const Rect16& sel, int16_t size,
               int16_t brightness, ref::Colour16 glow = {0, 0, 65535}, Colour8 fore = {0, 0, 0},
               Colour8 back = {255, 255, 255}) {
        chosenColour_ = glow;
        CheckAgainst(
            name + " glow " + std::to_string(glow[0]) + "," + std::to_string(glow[1]) + "," + std::to_string(glow[2]),
            source, sel, {size, brightness, 1},
            [&](const ref::Pixels& area) { return ref::NeonGlowReference(area, size, brightness, glow, fore, back); },
            fore, back);
    }
};

TEST_F(NeonGlowReference, SamplePhotographs) {
    for (const char* file : {"coffee.png", "camera.png"}) {
        const ovhost::Image image = Sample(file);
        Check(file, image, Whole(image), 5, 15);
        Check(file, image, Whole(image), -3, 40, {65535, 30000, 4660}, {20, 40, 90}, {250, 240, 200});
    }
}

TEST_F(NeonGlowReference, GlowSizeAndBrightness) {
    const ovhost::Image coffee = CoffeeCrop(), camera = CameraCrop();
    const std::array<int16_t, 2> cases[] = {{-24, 50}, {24, 0},  {0, 21},   {5, 31},  {-5, 31}, {1, 7},
                                            {2, 19},   {-12, 23}, {13, 33}, {-7, 41}, {8, 9},   {17, 13},
                                            {-20, 47}, {3, 15},   {24, 50}, {0, 0}};
    for (const auto& c : cases) {
        Check("coffee crop", coffee, Whole(coffee), c[0], c[1]);
        Check("camera crop", camera, Whole(camera), c[0], c[1], {40000, 12345, 65535}, {200, 30, 30}, {10, 10, 120});
        if (HasFatalFailure()) return;
    }
}

TEST_F(NeonGlowReference, ColoursSelectionAndMinimumArea) {
    const ovhost::Image coffee = Sample("coffee.png"), camera = Sample("camera.png");
    Check("coffee.png", coffee, Rect16{101, 233, 180, 330}, 9, 27, {0x12ff, 0xfe01, 0x8080}, {255, 255, 255},
          {0, 0, 0});
    Check("camera.png", camera, Rect16{300, 17, 361, 92}, -6, 35, {65535, 0, 0}, {0, 255, 0}, {0, 0, 255});
    for (const int16_t size : std::array<int16_t, 4>{-24, 24, 0, 11}) {
        Check("coffee.png 26 x 26", coffee, Rect16{200, 300, 226, 326}, size, 50, {65535, 65535, 0}, {90, 0, 90});
        Check("camera.png 26 x 26", camera, Rect16{486, 0, 512, 26}, size, 33, {0x0100, 0x0100, 0x01ff},
              {128, 64, 32}, {1, 2, 3});
        Check("camera.png 27 x 26", camera, Rect16{250, 250, 277, 276}, size, 15);
    }
}

}  // namespace
