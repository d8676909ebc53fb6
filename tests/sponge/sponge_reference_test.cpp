// Sponge through its real module against the plain whole-image reference, one module loaded for a
// whole table of runs so that its generator carries on from run to run: every control at both ends,
// the Definition values whose sharpen tables depend on the precision of the gain, the painter's
// delays on either branch, selections, the smallest area and both sample photographs.
#include <gtest/gtest.h>

#include "tests/sponge/sponge_reference.h"

namespace {

using namespace window_ref;

// The sharpen gain is f32(D x f32(0.1)): a product kept in double (Definition 7) or a double 0.1
// (Definition 9) gives another T[5].
TEST(SpongeReference, SharpenGain) {
    EXPECT_EQ(ref::ScaledSumTable(SpongeGain(7), 1024)[5], 3);
    EXPECT_EQ(ref::ScaledSumTable(SpongeGain(9), 1024)[5], 5);
    EXPECT_EQ(ref::ScaledSumTable(SpongeGain(0), 1024)[1020], 0);
    EXPECT_EQ(SpongeGain(25), 2.5f);
}

// A flat area still gets texture: its brightness becomes T1[v] + T2[noise] before any window, so the
// output is not flat; the run draws one noise byte per pixel.
TEST(SpongeReference, FlatAreaGetsTexture) {
    const Image flat = FlatImage(16, 12, 1, 120);
    ModuleRandom generator;
    const Image out = SpongeReference(flat, Whole(flat), 2, 12, 1, generator);
    EXPECT_NE(std::count(out.pixels.begin(), out.pixels.end(), out.pixels[0]), static_cast<long>(out.pixels.size()));
    EXPECT_EQ(generator.state, [] {
        ModuleRandom g;
        for (int i = 0; i < 16 * 12; ++i) g.Next();
        return g.state;
    }());
}

// Brush Size (E = size + 5), Definition, Smoothness.
const std::vector<Settings> kSettings = {
    {2, 12, 5},   // defaults
    {0, 0, 1},    // E 5: grey branches 1 row late; no sharpen; no smoothing
    {10, 25, 15},  // E 15: image branches 4 rows late
    {0, 25, 15},  {10, 0, 1},
    {1, 7, 2},    {3, 19, 4},   {5, 23, 9},   {7, 9, 6},   {8, 13, 3},   {9, 21, 14},
    {-1, 30, 0},  // clamped to 0, 25, 1
};

std::vector<Subject> Subjects() {
    std::vector<Subject> s = RandomSubjects();
    s.push_back({"8x8 RGB noise", Random(8, 8, 3, false, 21), std::nullopt});
    s.push_back({"8x8 grey levels", Random(8, 8, 1, true, 22), std::nullopt});
    const std::vector<Subject> crops = PhotographCrops(Rect16{190, 160, 300, 290}, Rect16{100, 250, 210, 390});
    s.insert(s.end(), crops.begin(), crops.end());
    return s;
}

TEST(SpongeReference, RandomImagesAndCrops) {
    CompareAllDrawing("OV Sponge.q7f", SpongeReference, kSettings, Subjects());
}

TEST(SpongeReference, Photographs) {
    CompareAllDrawing("OV Sponge.q7f", SpongeReference, {{2, 12, 5}, {6, 21, 8}}, Photographs());
}

}  // namespace
