// Rank engine: sliding-histogram order statistics over rectangular and slanted windows.
#include "toolkit/rank.h"

#include <cstddef>

#include "shell/row_ring.h"

namespace {

constexpr int32_t kMaxRankRows = 50;

// One order statistic kept in a histogram: v is the smallest value with more than r0 window
// elements at or below it, below the number of window elements smaller than v.
struct RankSearch {
    int32_t v;
    int32_t below;
};

// The first window: walk the bins upward from 0 until the running count exceeds r0.
inline RankSearch FirstValue(const int32_t* hist, int32_t r0) {
    RankSearch s{0, 0};
    while (s.below + hist[s.v] <= r0) {
        s.below += hist[s.v];
        ++s.v;
    }
    return s;
}

// After the window moved: step v down while too many elements lie below it, otherwise step it up
// while the elements at or below it are still not more than r0.
inline void MoveValue(const int32_t* hist, int32_t r0, RankSearch& s) {
    if (s.below > r0) {
        do {
            --s.v;
            s.below -= hist[s.v];
        } while (s.below > r0);
    } else {
        while (s.below + hist[s.v] <= r0) {
            s.below += hist[s.v];
            ++s.v;
        }
    }
}

// Slides a k x n window along rows whose elements lie `Stride` bytes apart and keeps S order
// statistics of it in one histogram, with 0-based ranks r0. rows[i] points at the first element
// read from window row i. emit(x, searches) receives the statistics of output pixel x.
template <int Stride, int S, typename Emit>
inline void SlideWindow(const uint8_t* const* rows, int32_t k, int32_t n, const int32_t (&r0)[S], int32_t w,
                        Emit emit) {
    int32_t hist[256] = {};
    for (int32_t i = 0; i < k; ++i) {
        const uint8_t* row = rows[i];
        for (int32_t j = 0; j < n; ++j) hist[row[j * Stride]] += 1;
    }
    RankSearch s[S];
    for (int q = 0; q < S; ++q) s[q] = FirstValue(hist, r0[q]);
    emit(0, s);

    for (int32_t x = 1; x < w; ++x) {
        const size_t trail = static_cast<size_t>(x - 1) * Stride;
        const size_t lead = static_cast<size_t>(x + n - 1) * Stride;
        for (int32_t i = 0; i < k; ++i) {
            const uint8_t* row = rows[i];
            const int32_t out = row[trail];
            hist[out] -= 1;
            for (int q = 0; q < S; ++q) s[q].below -= static_cast<int32_t>(out < s[q].v);
            const int32_t in = row[lead];
            hist[in] += 1;
            for (int q = 0; q < S; ++q) s[q].below += static_cast<int32_t>(in < s[q].v);
        }
        for (int q = 0; q < S; ++q) MoveValue(hist, r0[q], s[q]);
        emit(x, s);
    }
}

// The rank filter over rows of C-byte pixels: each channel slides its own histogram.
template <int C>
void RankRows(const uint8_t* const* rows, int32_t k, int32_t n, int32_t rank, int32_t w, uint8_t* out) {
    const int32_t r0[1] = {rank - 1};
    for (int c = 0; c < C; ++c) {
        const uint8_t* channel[kMaxRankRows];
        for (int32_t i = 0; i < k; ++i) channel[i] = rows[i] + c;
        uint8_t* target = out + c;
        SlideWindow<C, 1>(channel, k, n, r0, w, [target](int32_t x, const RankSearch (&s)[1]) {
            target[static_cast<size_t>(x) * C] = static_cast<uint8_t>(s[0].v);
        });
    }
}

// Window row i of a diagonal stage starts at element d_i = (k/2 + s + k - 1 - i) mod k for slant 0
// and k - 1 - d_i otherwise, s being the output row's position in the area counted from 1. With
// row r in slot (r - top) mod k this starts the row at offset t from the output row at element
// k/2 - t (slant 0), a band one column further right for each row up.
template <int C>
int32_t DiagonalRank(int32_t k, int32_t n, int32_t slant, int32_t rank, int32_t w, const Rect16* rect,
                     const int32_t* counter, uint8_t* out, uint8_t* const* ring) {
    const int64_t s = static_cast<int64_t>(*counter) - rect->top;
    const uint8_t* rows[kMaxRankRows];
    for (int32_t i = 0; i < k; ++i) {
        int32_t d = RingSlot(k / 2 + s + k - 1 - i, k);
        if (slant != 0) d = k - 1 - d;
        rows[i] = ring[i] + static_cast<size_t>(d) * C;
    }
    RankRows<C>(rows, k, n, rank, w, out);
    return 1;
}

}  // namespace

int32_t RankFilterRow(int32_t k, int32_t n, int32_t rank, int32_t w, uint8_t* out, uint8_t* const* ring) {
    RankRows<1>(ring, k, n, rank, w, out);
    return 1;
}

int32_t RankFilterRgbRow(int32_t k, int32_t n, int32_t rank, int32_t w, uint8_t* out, uint8_t* const* ring) {
    RankRows<3>(ring, k, n, rank, w, out);
    return 1;
}

int32_t RangeFilterRow(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring) {
    // The minimum and the maximum kept in the same histogram.
    const int32_t r0[2] = {0, k * n - 1};
    SlideWindow<1, 2>(ring, k, n, r0, w, [out](int32_t x, const RankSearch (&s)[2]) {
        out[x] = static_cast<uint8_t>(s[1].v - s[0].v);
    });
    return 1;
}

int32_t DiagonalRankFilterRow(int32_t k, int32_t n, int32_t slant, int32_t rank, int32_t w, const Rect16* rect,
                              const int32_t* counter, uint8_t* out, uint8_t* const* ring) {
    return DiagonalRank<1>(k, n, slant, rank, w, rect, counter, out, ring);
}

int32_t DiagonalRankFilterRgbRow(int32_t k, int32_t n, int32_t slant, int32_t rank, int32_t w, const Rect16* rect,
                                 const int32_t* counter, uint8_t* out, uint8_t* const* ring) {
    return DiagonalRank<3>(k, n, slant, rank, w, rect, counter, out, ring);
}
