// Film Grain through its real module against the plain whole-image reference, one module loaded for
// a whole table of runs so that its generator carries on from run to run: every control at both
// ends, the control values whose tables depend on the precision of the factors, selections, the
// smallest area and both sample photographs.
#include <gtest/gtest.h>

#include "tests/film_grain/film_grain_reference.h"

namespace {

using namespace window_ref;

// The derived values and tables where a double weight or a double 0.1 would differ.
TEST(FilmGrainReference, DerivedValues) {
    EXPECT_EQ(FilmGrainDerive(11, 0, 10).weight, 0.449999988f);
    EXPECT_EQ(GrainWeights(FilmGrainDerive(11, 0, 10).weight)[10], 4);  // a double g gives 5
    EXPECT_EQ(GrainWeights(FilmGrainDerive(1, 0, 10).weight)[10], 9);   // a double g gives 10
    EXPECT_EQ(GrainWeights(FilmGrainDerive(0, 0, 10).weight)[255], 255);
    EXPECT_EQ(GrainWeights(FilmGrainDerive(20, 0, 10).weight)[255], 0);
    EXPECT_EQ(ref::GainLut(FilmGrainDerive(4, 0, 7).gain)[5], 3);  // a product kept in double gives 4
    EXPECT_EQ(ref::GainLut(FilmGrainDerive(4, 0, 9).gain)[5], 5);  // a double 0.1 gives 4
    const FilmGrainValues low = FilmGrainDerive(4, 0, 10), high = FilmGrainDerive(4, 20, 10);
    EXPECT_EQ(low.darkClip, 60.0f);
    EXPECT_EQ(low.lightClip, 5.0f);
    EXPECT_EQ(high.darkClip, 5.0f);
    EXPECT_EQ(high.lightClip, 60.0f);
    EXPECT_EQ(FilmGrainDerive(4, 7, 10).darkClip + FilmGrainDerive(4, 7, 10).lightClip, 65.0f);
}

// Grain 0 lets no noise through; on a flat area the levels map the one level to 0, so the output
// is the input; Grain 20 with no highlight gives the noise bytes themselves.
TEST(FilmGrainReference, GrainEnds) {
    const Image flat = FlatImage(10, 10, 1, 90);
    ModuleRandom generator;
    EXPECT_EQ(FilmGrainReference(flat, Whole(flat), 0, 5, 10, generator).pixels, flat.pixels);
    const ModuleRandom before = generator;
    const Image noise = FilmGrainReference(flat, Whole(flat), 20, 0, 0, generator);
    ModuleRandom replay = before;
    for (uint8_t v : noise.pixels) EXPECT_EQ(v, replay.Next() / 128);
    EXPECT_EQ(generator.state, replay.state);
}

// Grain, Highlight Area, Highlight Intensity.
const std::vector<Settings> kSettings = {
    {4, 0, 10},   // defaults
    {0, 0, 0},    {20, 20, 10}, {0, 20, 10}, {20, 0, 0},
    {1, 3, 7},    {2, 7, 9},    {6, 13, 7},  {7, 10, 9},  {11, 1, 5}, {13, 19, 3},
    {25, -3, 12},  // clamped to 20, 0, 10
};

TEST(FilmGrainReference, RandomImagesAndPhotographs) {
    std::vector<Subject> subjects = RandomSubjects();
    for (Subject& photo : Photographs()) subjects.push_back(std::move(photo));
    subjects.push_back({"coffee selection", Sample("coffee.png"), Rect16{33, 71, 291, 402}});
    CompareAllDrawing("OV Film Grain.q7f", FilmGrainReference, kSettings, subjects);
}

}  // namespace
