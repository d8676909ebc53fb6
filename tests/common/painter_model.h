// Whole-image models of the brush family's stages, built from mirrored windows and sorting: the
// painter (median and mean of an E x E grey window choose the light or dark rank of the F x F
// window of each channel) and plain rank, range, mean and sharpen filters of one plane.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/common/effect_run.h"

struct PainterSetting {
    int32_t E, F, M, L, D;
};

// The painter over `in`: the grey is the plane itself or the rounded average of R, G and B.
inline ovhost::Image PainterModel(const ovhost::Image& in, const PainterSetting& s) {
    ovhost::Image out = in;
    const Plane grey = GreyOf(in);
    std::vector<Plane> channels;
    for (int c = 0; c < in.planes; ++c) channels.push_back(ChannelOf(in, c));
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const std::vector<int> window = MirroredWindow(grey, x, y, s.E);
            int sum = 0;
            for (int v : window) sum += v;
            const bool light = RankOf(window, s.M) > sum / (s.E * s.E);
            for (int c = 0; c < in.planes; ++c)
                out.Row(y)[x * in.planes + c] =
                    static_cast<uint8_t>(RankOf(MirroredWindow(channels[c], x, y, s.F), light ? s.L : s.D));
        }
    return out;
}

// Rank `rank` of the mirrored k x k window of every value of `p`.
inline Plane RankPlane(const Plane& p, int32_t k, int32_t rank) {
    Plane out = p;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            out.values[static_cast<size_t>(y) * p.width + x] = RankOf(MirroredWindow(p, x, y, k), rank);
    return out;
}

// Maximum minus minimum of the mirrored k x k window.
inline Plane RangePlane(const Plane& p, int32_t k) {
    Plane out = p;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const std::vector<int> w = MirroredWindow(p, x, y, k);
            out.values[static_cast<size_t>(y) * p.width + x] =
                *std::max_element(w.begin(), w.end()) - *std::min_element(w.begin(), w.end());
        }
    return out;
}

// The four-neighbour sharpen of every value with mirrored neighbours:
// clamp(c + T[4c] - T[up + down + left + right], 0, 255) with T[i] = trunc(i gain + 0.5).
inline Plane SharpenPlane(const Plane& p, double gain) {
    const auto T = [gain](int i) { return static_cast<int>(std::trunc(gain * i + 0.5)); };
    Plane out = p;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const int c = p.at(x, y);
            const int sum = p.at(x, Reflect(y - 1, p.height)) + p.at(x, Reflect(y + 1, p.height)) +
                            p.at(Reflect(x - 1, p.width), y) + p.at(Reflect(x + 1, p.width), y);
            out.values[static_cast<size_t>(y) * p.width + x] = std::clamp(c + T(4 * c) - T(sum), 0, 255);
        }
    return out;
}

// The truncated mean of the mirrored k x k window of every value.
inline Plane MeanPlane(const Plane& p, int32_t k) {
    Plane out = p;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            int sum = 0;
            for (int v : MirroredWindow(p, x, y, k)) sum += v;
            out.values[static_cast<size_t>(y) * p.width + x] = sum / (k * k);
        }
    return out;
}
