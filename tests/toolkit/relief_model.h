// A direct model of the 3 x 3 relief for tests: the neighbours of each light direction as offsets.
#pragma once

#include <algorithm>

namespace relief_model {

// Neighbours added and subtracted for each direction, as (dx, dy); 0 "Bottom" .. 7 "Bot. Right".
struct Offsets {
    int add[3][2];
    int sub[3][2];
};
inline constexpr Offsets kDirections[8] = {
    {{{-1, -1}, {0, -1}, {1, -1}}, {{-1, 1}, {0, 1}, {1, 1}}},
    {{{0, -1}, {1, -1}, {1, 0}}, {{-1, 1}, {0, 1}, {-1, 0}}},
    {{{1, -1}, {1, 0}, {1, 1}}, {{-1, -1}, {-1, 0}, {-1, 1}}},
    {{{1, 0}, {0, 1}, {1, 1}}, {{-1, -1}, {0, -1}, {-1, 0}}},
    {{{-1, 1}, {0, 1}, {1, 1}}, {{-1, -1}, {0, -1}, {1, -1}}},
    {{{-1, 1}, {0, 1}, {-1, 0}}, {{0, -1}, {1, -1}, {1, 0}}},
    {{{-1, -1}, {-1, 0}, {-1, 1}}, {{1, -1}, {1, 0}, {1, 1}}},
    {{{-1, -1}, {0, -1}, {-1, 0}}, {{1, 0}, {0, 1}, {1, 1}}},
};

// clamp(v(x, y) + scaled(s1) - scaled(s2), 0, 255) for direction dir; value(x, y) reads the image
// (mirrored beyond its edges), scaled(sum) is the table entry of a neighbour sum.
template <typename Value, typename Scaled>
int Relief(int dir, int x, int y, Value value, Scaled scaled) {
    const Offsets& o = kDirections[dir];
    int s1 = 0, s2 = 0;
    for (int t = 0; t < 3; ++t) {
        s1 += value(x + o.add[t][0], y + o.add[t][1]);
        s2 += value(x + o.sub[t][0], y + o.sub[t][1]);
    }
    return std::clamp(value(x, y) + scaled(s1) - scaled(s2), 0, 255);
}

}  // namespace relief_model
