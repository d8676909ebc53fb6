// Fresco through its real module against the plain whole-image reference: every control at both
// ends, window sizes of both parities, selections inside larger images (the passes read ahead in the
// output strip), the smallest area and both sample photographs.
#include <gtest/gtest.h>

#include "tests/fresco/fresco_reference.h"

namespace {

using namespace window_ref;

// The reference itself: a flat area of v below 255 comes out black (its levels stretch v .. v + 1),
// a flat white one stays white.
TEST(FrescoReference, FlatAreas) {
    for (int planes : {1, 3})
        for (const Settings& s : {Settings{2, 8, 1}, Settings{10, 0, 3}, Settings{0, 10, 2}}) {
            const Image grey = FlatImage(11, 10, planes, 37);
            const Image white = FlatImage(11, 10, planes, 255);
            EXPECT_EQ(FrescoReference(grey, Whole(grey), s.s1, s.s2, s.s3).pixels, FlatImage(11, 10, planes, 0).pixels);
            EXPECT_EQ(FrescoReference(white, Whole(white), s.s1, s.s2, s.s3).pixels, white.pixels);
        }
}

// Brush Size (E = size + 5), Brush Detail (F = 15 - detail), Texture.
const std::vector<Settings> kSettings = {
    {2, 8, 1},    // defaults: E 7, F 7, three rows of read-ahead
    {10, 0, 3},   // E 15, F 15: eight rows of strip
    {0, 10, 2},   // E 5, F 5
    {10, 10, 1},  // E 15, F 5: image branches delayed
    {0, 0, 3},    // E 5, F 15: grey branches delayed
    {1, 6, 2},    // E 6, F 9
    {3, 10, 1},   // E 8, F 5
    {5, 5, 3},    // E 10, F 10
    {-2, 14, 0},  // clamped to 0, 10, 1
};

TEST(FrescoReference, RandomImages) {
    CompareAll("OV Fresco.q7f", FrescoReference, kSettings, RandomSubjects());
}

TEST(FrescoReference, Photographs) {
    // The coffee crop reaches the bottom of the photograph.
    CompareAll("OV Fresco.q7f", FrescoReference, kSettings,
               PhotographCrops(Rect16{200, 170, 330, 300}, Rect16{300, 50, 400, 210}));
    CompareAll("OV Fresco.q7f", FrescoReference, {{2, 8, 1}, {7, 3, 2}}, Photographs());
}

}  // namespace
