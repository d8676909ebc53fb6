// Watercolor through its real module against the plain whole-image reference: every control at both
// ends, rank windows of both parities (the painter's delays on either branch), selections, the
// smallest area and both sample photographs.
#include <gtest/gtest.h>

#include "tests/watercolor/watercolor_reference.h"

namespace {

using namespace window_ref;

// The reference itself: a flat area has no range, keeps its value through painter and cleaning, and
// the levels of one occupied level below 255 map it to 0; a white area stays white.
TEST(WatercolorReference, FlatAreas) {
    for (int planes : {1, 3}) {
        const Image grey = FlatImage(12, 10, planes, 100);
        const Image white = FlatImage(12, 10, planes, 255);
        for (const Settings& s : {Settings{9, 1, 1}, Settings{1, 10, 3}, Settings{14, 0, 2}}) {
            EXPECT_EQ(WatercolorReference(grey, Whole(grey), s.s1, s.s2, s.s3).pixels, FlatImage(12, 10, planes, 0).pixels);
            EXPECT_EQ(WatercolorReference(white, Whole(white), s.s1, s.s2, s.s3).pixels, white.pixels);
        }
    }
}

// Brush Detail gives k = 16 - Brush Detail: 15 (grey branches 4 rows late) down to 2 (image
// branches 2 rows late), with both parities; Shadow Intensity 0 and 10; every Texture.
const std::vector<Settings> kSettings = {
    {9, 1, 1},    // defaults: k 7
    {1, 0, 1},    // k 15, no dark clip
    {14, 10, 3},  // k 2, dark clip 80 %
    {1, 10, 2},   // k 15
    {14, 0, 1},   // k 2
    {2, 5, 3},    // k 14
    {8, 3, 2},    // k 8: grey branches 1 row late
    {10, 7, 1},   // k 6
    {11, 2, 3},   // k 5: image branches 1 row late
    {13, 6, 2},   // k 3: image branches 2 rows late
    {0, 11, 4},   // clamped to 1, 10, 3
};

TEST(WatercolorReference, RandomImages) {
    CompareAll("OV Watercolor.q7f", WatercolorReference, kSettings, RandomSubjects());
}

TEST(WatercolorReference, Photographs) {
    CompareAll("OV Watercolor.q7f", WatercolorReference, kSettings,
               PhotographCrops(Rect16{180, 150, 300, 290}, Rect16{120, 230, 230, 370}));
    CompareAll("OV Watercolor.q7f", WatercolorReference, {{9, 1, 1}, {3, 6, 2}}, Photographs());
}

}  // namespace
