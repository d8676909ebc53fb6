// Paint Daubs over a whole area, written plainly: every channel by itself goes through the daub (a
// high order statistic of the Brush Size window), then the chain that the Brush Type picks, each
// stage a whole-plane function over mirrored windows (sorting for ranks), with no rows, rings or
// histograms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/common/plane_reference.h"

namespace ref {

struct PaintDaubsSettings {
    int size = 8;       // Brush Size 1..50
    int type = 0;       // Brush Type 0..5
    int sharpness = 7;  // 0..40
};

inline PaintDaubsSettings ClampPaintDaubs(int size, int type, int sharpness) {
    return {std::clamp(size, 1, 50), std::clamp(type, 0, 5), std::clamp(sharpness, 0, 40)};
}

// The daub rank: 80 % of the S x S window with the single-precision 0.8 (at least 1), and the
// second daub's rank, the rest of the window (at least 1).
inline int PaintDaubsRank(int s) {
    const int r = static_cast<int>(static_cast<double>(s * s) * static_cast<double>(0.8f));
    return std::max(r, 1);
}
inline int PaintDaubsSecondRank(int s) { return std::max(s * s - PaintDaubsRank(s), 1); }

// The final window side and rank of each Brush Type (side 0: no final rank).
struct FinalRank {
    int side, rank;
};
inline FinalRank PaintDaubsFinalRank(int type) {
    static constexpr FinalRank kTable[6] = {{0, 0}, {5, 20}, {5, 5}, {0, 0}, {5, 13}, {3, 8}};
    return kTable[type];
}

inline Plane PaintDaubsPlane(const Plane& src, const PaintDaubsSettings& s) {
    const int size = s.size;
    Plane p = RankFilter(src, size, size, PaintDaubsRank(size));
    if (s.type == 5) p = RankFilter(p, size, size, PaintDaubsSecondRank(size));
    if (s.type != 0) p = SharpenCross(p, 1.0f);
    p = SharpenCross(p, 0.25f * static_cast<float>(s.sharpness));
    const FinalRank last = PaintDaubsFinalRank(s.type);
    if (last.side > 0) p = RankFilter(p, last.side, last.side, last.rank);
    if (s.type == 3) p = BoxMean(p, 2, 2);
    return p;
}

inline Pixels PaintDaubs(const Pixels& src, const PaintDaubsSettings& s) {
    return PerChannel(src, [&](const Plane& channel) { return PaintDaubsPlane(channel, s); });
}

}  // namespace ref
