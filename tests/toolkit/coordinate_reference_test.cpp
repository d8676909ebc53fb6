// The plain coordinate-chain stages of coordinate_reference.h against the numbers they must give:
// slope tables, folds, the two gathers' edge rules, window placement and the random generator.
#include <gtest/gtest.h>

#include "tests/toolkit/coordinate_reference.h"

namespace {

TEST(CoordinateReference, SlopeAngleTables) {
    const auto t512 = ref::SlopeAngleTable(512);
    const std::pair<int, int> entries512[] = {{255, 0}, {509, 0}, {510, 0}, {254, 128}, {256, 384}, {0, 1}, {300, 508}};
    for (const auto& [i, v] : entries512) EXPECT_EQ(t512[static_cast<size_t>(i)], v) << "size 512 entry " << i;
    // Size 7 rounds on a tie at both entries next to 0: the literal 0.31830988614222805 decides.
    const auto t7 = ref::SlopeAngleTable(7);
    EXPECT_EQ(t7[254], 1);
    EXPECT_EQ(t7[256], 0);
    // Every entry is a coordinate of the axis.
    for (int size : {7, 10, 256, 283, 600})
        for (int v : ref::SlopeAngleTable(size)) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, size - 1);
        }
}

TEST(CoordinateReference, FoldsAndGathersAtTheEdges) {
    struct Case { int c, fold, reflect; };
    // Width 10: the periodic fold (negative clamps to 0) and the single reflection.
    const Case cases[] = {{9, 9, 9}, {10, 8, 8}, {18, 0, 0}, {19, 1, 9}, {27, 9, 9}, {-5, 0, 5},
                          {-3, 0, 3}, {-9, 0, 9}, {-10, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ref::FoldIntoImage(c.c, 10), c.fold) << c.c;
        EXPECT_EQ(ref::ReflectOnce(c.c, 10), c.reflect) << c.c;
    }
    const std::pair<int, int> folds[] = {{5, 5}, {10, 10}, {15, 5}, {20, 0}, {25, 5}, {30, 10}};
    for (const auto& [c, v] : folds) EXPECT_EQ(ref::FoldCoordinate(c, 10), v) << c;
    EXPECT_EQ(ref::Signed16(65535), -1);
    EXPECT_EQ(ref::Signed16(511), 511);
}

TEST(CoordinateReference, GradientOfFlatRowsIsTheIdentity) {
    const ref::Plane flat(12, 9, 77);
    const auto tx = ref::SlopeAngleTable(12), ty = ref::SlopeAngleTable(9);
    const ref::CoordMap m = ref::GradientCoords(flat, tx, ty, 5, 40);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(m.x(x, y), 5 + x);
            EXPECT_EQ(m.y(x, y), 40 + y);
        }
    // A step down between rows 3 and 4 takes its row coordinate from the table, on row 3 only.
    ref::Plane step(12, 9, 10);
    for (int x = 0; x < 12; ++x)
        for (int y = 4; y < 9; ++y) step(x, y) = 30;
    const ref::CoordMap s = ref::GradientCoords(step, tx, ty, 0, 0);
    EXPECT_EQ(s.y(2, 3), ty[255 + 20]);
    EXPECT_EQ(s.y(2, 2), 2);
    EXPECT_EQ(s.y(2, 4), 4);
    // The last row's next row is its mirror, row h - 2.
    ref::Plane last(12, 9, 10);
    for (int x = 0; x < 12; ++x) last(x, 7) = 50;
    EXPECT_EQ(ref::GradientCoords(last, tx, ty, 0, 0).y(3, 8), ty[255 + 40]);
}

TEST(CoordinateReference, WindowsMeansAndRanks) {
    // Window placement: an even window of 4 rows at row 0 covers rows -1..2, the first mirrored.
    EXPECT_EQ(ref::FirstWindowRow(0, 4), -1);
    EXPECT_EQ(ref::FirstWindowRow(10, 3), 9);
    EXPECT_EQ(ref::FirstWindowColumn(10, 2), 9);
    // 1 x 2 means truncate and average unsigned 16-bit values.
    ref::Plane pairs(2, 1);
    pairs(0, 0) = 65535;
    pairs(1, 0) = 1;
    EXPECT_EQ(ref::BoxMean(pairs, 1, 2)(1, 0), 32768);
    ref::Plane bits(2, 1);
    bits(0, 0) = 1;
    EXPECT_EQ(ref::BoxMean(bits, 1, 2)(1, 0), 0);
    // 3 x 1 values 10, 20, 30: rank 2 is 20; a 3 x 3 median removes a lone spike.
    ref::Plane column(1, 3);
    column(0, 0) = 10;
    column(0, 1) = 20;
    column(0, 2) = 30;
    EXPECT_EQ(ref::RankFilter(column, 3, 1, 2)(0, 1), 20);
    ref::Plane spike(5, 5);
    spike(2, 2) = 255;
    EXPECT_EQ(ref::RankFilter(spike, 3, 3, 5)(2, 2), 0);
    EXPECT_EQ(ref::RankFilter(spike, 3, 3, 9)(1, 1), 255);
}

TEST(CoordinateReference, ModuleRandomSequence) {
    ref::ModuleRandom r;
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
    EXPECT_EQ(r.Next(), 6334);
}

}  // namespace
