// Dry Brush through its real module against the plain whole-image reference: random pictures with
// every control at both ends and window sizes of both parities, every rank table entry, and both
// sample photographs.
#include <gtest/gtest.h>

#include "tests/dry_brush/dry_brush_reference.h"

namespace {

using namespace window_ref;

// Every control at both ends, the defaults, and window sizes of both parities in every pairing.
// Dry Brush: Brush Size (E = size + 5), Brush Detail (F = 15 - detail), Texture.
const std::vector<Settings> kDryBrushSettings = {
    {2, 8, 1},   // defaults: E 7, F 7
    {0, 0, 1},   // E 5, F 15: grey branches delayed
    {10, 10, 3}, // E 15, F 5: image branches delayed
    {0, 10, 2},  // E 5, F 5
    {10, 0, 3},  // E 15, F 15
    {1, 6, 1},   // E 6, F 9
    {3, 10, 2},  // E 8, F 5
    {1, 3, 3},   // E 6, F 12
    {5, 5, 1},   // E 10, F 10
    {7, 2, 2},   // E 12, F 13
};

TEST(DryBrushReference, RandomImages) {
    CompareAll("OV Dry Brush.q7f", DryBrushReference, kDryBrushSettings, RandomSubjects());
}

// Every entry of the rank tables that the controls reach: each Brush Detail with each Texture, and
// each Brush Size along the way, on noise where a rank one off changes the picture.
TEST(DryBrushReference, EveryRankTableEntry) {
    std::vector<Settings> table;
    for (int detail = 0; detail <= 10; ++detail)
        for (int texture = 1; texture <= 3; ++texture) table.push_back({(3 * detail + texture) % 11, detail, texture});
    std::vector<Subject> subjects;
    subjects.push_back({"23x19 RGB noise", Random(23, 19, 3, false, 9), std::nullopt});
    CompareAll("OV Dry Brush.q7f", DryBrushReference, table, std::move(subjects));
}

TEST(DryBrushReference, Photographs) {
    CompareAll("OV Dry Brush.q7f", DryBrushReference, {{2, 8, 1}, {0, 0, 2}, {10, 10, 3}, {1, 6, 1}},
               Photographs());
}

}  // namespace
