// Rank engine: sliding-histogram order statistics over rectangular and slanted windows.
#include "toolkit/rank.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- Lanes: independent slides interleaved in one loop ------------------------------------------
//
// One slide is a chain of dependent steps (each histogram update and search waits for the one
// before it), so a single slide leaves most of the processor idle. The channels of an RGB row, and
// stretches of a long grey row, are independent slides; sliding them side by side in one loop lets
// the processor overlap their chains. Every lane computes exactly what its own slide would.

// Histogram bins with 8 empty bins below value 0 and 8 above value 255, so that the vector search
// may read the 8 bins below and the 7 above any value without a bounds check.
constexpr int32_t kBinPad = 8;
struct PaddedHistogram {
    alignas(16) int32_t bins[kBinPad + 256 + kBinPad] = {};
    int32_t* values() { return bins + kBinPad; }
};

#if defined(__SSE2__)
// Prefix sums of four 32-bit lanes.
inline __m128i PrefixSum4(__m128i v) {
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}

// The move of MoveValue when the new value lies between 8 bins below and 7 above the old one, with
// no branch that depends on the data: prefix sums of those 16 bins tell how many of them have at
// most r0 elements at or below them. Returns false, s unchanged, when the value moved further.
inline bool MoveValueNear(const int32_t* hist, int32_t r0, RankSearch& s) {
    const int32_t* first = hist + s.v - 8;
    const __m128i p0 = PrefixSum4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
    __m128i p1 = PrefixSum4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4)));
    __m128i p2 = PrefixSum4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8)));
    __m128i p3 = PrefixSum4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 12)));
    p1 = _mm_add_epi32(p1, _mm_shuffle_epi32(p0, 0xFF));
    const __m128i lower = _mm_shuffle_epi32(p1, 0xFF);  // elements in bins v - 8 .. v - 1
    p2 = _mm_add_epi32(p2, lower);
    p3 = _mm_add_epi32(p3, _mm_shuffle_epi32(p2, 0xFF));
    // Lane j holds the elements in bins v - 8 .. v - 8 + j, so bin v - 8 + j has at most r0 elements
    // at or below it when lane j <= r0 - below + lower.
    const int32_t lowerCount = _mm_cvtsi128_si32(lower);
    const __m128i limit = _mm_set1_epi32(r0 - s.below + lowerCount);
    const __m128i over01 = _mm_packs_epi32(_mm_cmpgt_epi32(p0, limit), _mm_cmpgt_epi32(p1, limit));
    const __m128i over23 = _mm_packs_epi32(_mm_cmpgt_epi32(p2, limit), _mm_cmpgt_epi32(p3, limit));
    const uint32_t over = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(over01, over23)));
    const int32_t m = over == 0 ? 16 : __builtin_ctz(over);  // bins v - 8 .. v - 9 + m stay below
    if (m == 0 || m == 16) return false;
    alignas(16) int32_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), p0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), p1);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), p2);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 12), p3);
    s.below += lanes[m - 1] - lowerCount;
    s.v += m - 8;
    return true;
}
#endif

inline void MoveLaneValue(const int32_t* hist, int32_t r0, RankSearch& s) {
#if defined(__SSE2__)
    if (MoveValueNear(hist, r0, s)) return;
#endif
    MoveValue(hist, r0, s);
}

// L slides of a k x n window over elements `Stride` bytes apart, each keeping S order statistics
// (0-based ranks r0) in its own histogram. Lane l reads every window row from byte start[l] on and
// covers len output pixels; emit(l, x, searches) receives lane l's pixel x (from its start).
template <int Stride, int L, int S, typename Emit>
inline void SlideLanes(const uint8_t* const* rows, int32_t k, int32_t n, const int32_t (&r0)[S],
                       const size_t (&start)[L], int32_t len, Emit emit) {
    PaddedHistogram histograms[L];
    int32_t* hist[L];
    RankSearch s[L][S];
    for (int l = 0; l < L; ++l) {
        hist[l] = histograms[l].values();
        for (int32_t i = 0; i < k; ++i) {
            const uint8_t* row = rows[i] + start[l];
            for (int32_t j = 0; j < n; ++j) hist[l][row[j * Stride]] += 1;
        }
        for (int q = 0; q < S; ++q) s[l][q] = FirstValue(hist[l], r0[q]);
        emit(l, 0, s[l]);
    }
    for (int32_t x = 1; x < len; ++x) {
        const size_t trail = static_cast<size_t>(x - 1) * Stride;
        const size_t lead = static_cast<size_t>(x + n - 1) * Stride;
        for (int l = 0; l < L; ++l) {
            // The updates lane by lane, with the lane's state in registers; the searches follow
            // once every lane is updated, so that the other lanes' updates run while a lane's
            // search waits for its own fresh ones.
            int32_t* h = hist[l];
            const size_t first = start[l] + trail, last = start[l] + lead;
            int32_t v[S], below[S];
            for (int q = 0; q < S; ++q) {
                v[q] = s[l][q].v;
                below[q] = s[l][q].below;
            }
            for (int32_t i = 0; i < k; ++i) {
                const uint8_t* row = rows[i];
                const int32_t out = row[first];
                const int32_t in = row[last];
                h[out] -= 1;
                h[in] += 1;
                for (int q = 0; q < S; ++q)
                    below[q] += static_cast<int32_t>(in < v[q]) - static_cast<int32_t>(out < v[q]);
            }
            for (int q = 0; q < S; ++q) s[l][q].below = below[q];
        }
        for (int l = 0; l < L; ++l)
            for (int q = 0; q < S; ++q) MoveLaneValue(hist[l], r0[q], s[l][q]);
        for (int l = 0; l < L; ++l) emit(l, x, s[l]);
    }
}

// Grey rows of small windows are cut into this many stretches, when each is long enough to pay for
// its own first window; larger windows spend their time in the updates, where lanes do not help.
constexpr int kGreyStretches = 4;
constexpr int32_t kMinStretch = 256;
constexpr int32_t kMaxStretchedWindow = 49;

// The slides of one row of C-byte pixels, one per channel, emit(offset, searches) receiving the
// statistics of the output element at byte offset x C + c.
template <int C, int S, typename Emit>
inline void SlideChannels(const uint8_t* const* rows, int32_t k, int32_t n, const int32_t (&r0)[S], int32_t w,
                          Emit emit) {
    if constexpr (C == 1) {
        if (k * n > kMaxStretchedWindow || w < kGreyStretches * kMinStretch) {
            SlideWindow<1, S>(rows, k, n, r0, w, [&](int32_t x, const RankSearch (&s)[S]) {
                emit(static_cast<size_t>(x), s);
            });
            return;
        }
        // Stretches of equal length; the last one ends at the row's end and may overlap the one
        // before it, whose last pixels it then computes again (to the same values).
        const int32_t len = (w + kGreyStretches - 1) / kGreyStretches;
        size_t start[kGreyStretches];
        for (int t = 0; t < kGreyStretches; ++t)
            start[t] = static_cast<size_t>(t == kGreyStretches - 1 ? w - len : t * len);
        SlideLanes<1, kGreyStretches, S>(rows, k, n, r0, start, len, [&](int l, int32_t x, const RankSearch (&s)[S]) {
            emit(start[l] + static_cast<size_t>(x), s);
        });
    } else {
        size_t start[C];
        for (int c = 0; c < C; ++c) start[c] = static_cast<size_t>(c);
        SlideLanes<C, C, S>(rows, k, n, r0, start, w, [&](int l, int32_t x, const RankSearch (&s)[S]) {
            emit(static_cast<size_t>(x) * C + start[l], s);
        });
    }
}

// The rank filter over rows of C-byte pixels: each channel ranked by itself.
template <int C>
void RankRows(const uint8_t* const* rows, int32_t k, int32_t n, int32_t rank, int32_t w, uint8_t* out) {
    const int32_t r0[1] = {rank - 1};
    SlideChannels<C, 1>(rows, k, n, r0, w, [out](size_t offset, const RankSearch (&s)[1]) {
        out[offset] = static_cast<uint8_t>(s[0].v);
    });
}

// Two ranks of the same windows from one histogram per channel.
template <int C>
void RankPairRows(const uint8_t* const* rows, int32_t k, int32_t n, int32_t rank1, int32_t rank2, int32_t w,
                  uint8_t* out1, uint8_t* out2) {
    const int32_t r0[2] = {rank1 - 1, rank2 - 1};
    SlideChannels<C, 2>(rows, k, n, r0, w, [out1, out2](size_t offset, const RankSearch (&s)[2]) {
        out1[offset] = static_cast<uint8_t>(s[0].v);
        out2[offset] = static_cast<uint8_t>(s[1].v);
    });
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

int32_t RankPairFilterRow(int32_t k, int32_t n, int32_t rank1, int32_t rank2, int32_t w, uint8_t* out1,
                          uint8_t* out2, uint8_t* const* ring) {
    RankPairRows<1>(ring, k, n, rank1, rank2, w, out1, out2);
    return 1;
}

int32_t RankPairFilterRgbRow(int32_t k, int32_t n, int32_t rank1, int32_t rank2, int32_t w, uint8_t* out1,
                             uint8_t* out2, uint8_t* const* ring) {
    RankPairRows<3>(ring, k, n, rank1, rank2, w, out1, out2);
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
