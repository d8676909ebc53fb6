// Rank engine against a model that sorts every window, over random rows and the worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "toolkit/rank.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t*> Pointers(Rows& rows) {
    std::vector<uint8_t*> p;
    for (auto& r : rows) p.push_back(r.data());
    return p;
}

// Random rows of `elements` bytes. Kind 0: uniform; 1: four values (many ties, flat runs);
// 2: a slow ramp with noise (the rank value keeps moving).
Rows RandomRows(std::mt19937& rng, int32_t k, size_t elements, int kind) {
    Rows rows(static_cast<size_t>(k), std::vector<uint8_t>(elements));
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = 0; j < elements; ++j) {
            int v = byte(rng);
            if (kind == 1) v = (v & 3) * 60;
            if (kind == 2) v = std::clamp(static_cast<int>((j * 7 + i * 3) % 256) + (v & 15) - 8, 0, 255);
            rows[i][j] = static_cast<uint8_t>(v);
        }
    }
    return rows;
}

// The rank-th smallest of the values (1-based).
uint8_t SortedRank(std::vector<uint8_t> values, int32_t rank) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(rank - 1)];
}

// Rectangle window of output pixel x, channel c of C: ring columns x .. x + n - 1 of every row.
std::vector<uint8_t> RectWindow(const Rows& rows, int32_t n, int32_t x, int C, int c) {
    std::vector<uint8_t> values;
    for (const auto& r : rows)
        for (int32_t j = 0; j < n; ++j) values.push_back(r[static_cast<size_t>((x + j) * C + c)]);
    return values;
}

void CheckRank(const Rows& rows, int32_t k, int32_t n, int32_t rank, int32_t w, int C) {
    Rows copy = rows;
    std::vector<uint8_t*> ring = Pointers(copy);
    std::vector<uint8_t> out(static_cast<size_t>(w * C), 0xAB);
    const int32_t result = C == 1 ? RankFilterRow(k, n, rank, w, out.data(), ring.data())
                                  : RankFilterRgbRow(k, n, rank, w, out.data(), ring.data());
    ASSERT_EQ(result, 1);
    for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < C; ++c)
            ASSERT_EQ(out[static_cast<size_t>(x * C + c)], SortedRank(RectWindow(rows, n, x, C, c), rank))
                << "k " << k << " n " << n << " rank " << rank << " x " << x << " channel " << c;
    EXPECT_EQ(copy, rows) << "the ring is not modified";
}

TEST(RankFilter, MatchesSortedWindowsForEveryRankOfSmallWindows) {
    std::mt19937 rng(7);
    for (int C : {1, 3})
        for (int32_t k = 1; k <= 4; ++k)
            for (int32_t n = 1; n <= 4; ++n)
                for (int kind = 0; kind < 3; ++kind) {
                    const int32_t w = 1 + static_cast<int32_t>(rng() % 40);
                    const Rows rows = RandomRows(rng, k, static_cast<size_t>((w + n - 1) * C), kind);
                    for (int32_t rank = 1; rank <= k * n; ++rank) CheckRank(rows, k, n, rank, w, C);
                }
}

TEST(RankFilter, MatchesSortedWindowsForLargeWindows) {
    std::mt19937 rng(11);
    for (int C : {1, 3})
        for (int32_t k = 1; k <= 50; ++k) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % 50);
            const int32_t w = 1 + static_cast<int32_t>(rng() % 60);
            const int kind = k % 3;
            const Rows rows = RandomRows(rng, k, static_cast<size_t>((w + n - 1) * C), kind);
            const int32_t kn = k * n;
            const int32_t random = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(kn));
            for (int32_t rank : {1, (kn + 1) / 2, random, kn}) CheckRank(rows, k, n, rank, w, C);
        }
}

// Long rows take other paths through the engine (RGB channels and stretches of grey rows slide
// side by side, the last stretch overlapping the one before it when the width does not divide).
TEST(RankFilter, MatchesSortedWindowsOnLongRows) {
    std::mt19937 rng(17);
    for (int C : {1, 3})
        for (const auto& [k, n] : {std::pair{1, 1}, {3, 3}, {7, 7}, {5, 9}, {2, 25}, {8, 7}})
            for (int32_t w : {1023, 1024, 1027, 1601}) {
                const int kind = static_cast<int>(rng() % 3);
                const Rows rows = RandomRows(rng, k, static_cast<size_t>((w + n - 1) * C), kind);
                const int32_t kn = k * n;
                for (int32_t rank : {1, (kn + 1) / 2, kn}) CheckRank(rows, k, n, rank, w, C);
            }
}

// Two ranks from one slide are the ranks of two separate slides.
TEST(RankPairFilter, GivesBothRanksOfSortedWindows) {
    std::mt19937 rng(19);
    for (int C : {1, 3})
        for (const auto& [k, n] : {std::pair{1, 1}, {3, 4}, {7, 7}, {15, 15}, {50, 3}})
            for (int32_t w : {1, 37, 1030}) {
                const int kind = static_cast<int>(rng() % 3);
                Rows rows = RandomRows(rng, k, static_cast<size_t>((w + n - 1) * C), kind);
                const int32_t kn = k * n;
                const int32_t rank1 = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(kn));
                const int32_t rank2 = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(kn));
                std::vector<uint8_t> out1(static_cast<size_t>(w * C)), out2(static_cast<size_t>(w * C));
                const std::vector<uint8_t*> ring = Pointers(rows);
                ASSERT_EQ(C == 1 ? RankPairFilterRow(k, n, rank1, rank2, w, out1.data(), out2.data(), ring.data())
                                 : RankPairFilterRgbRow(k, n, rank1, rank2, w, out1.data(), out2.data(), ring.data()),
                          1);
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < C; ++c) {
                        const auto window = RectWindow(rows, n, x, C, c);
                        const size_t at = static_cast<size_t>(x * C + c);
                        ASSERT_EQ(out1[at], SortedRank(window, rank1)) << "k " << k << " n " << n << " x " << x;
                        ASSERT_EQ(out2[at], SortedRank(window, rank2)) << "k " << k << " n " << n << " x " << x;
                    }
            }
}

TEST(RangeFilter, IsMaximumMinusMinimum) {
    std::mt19937 rng(13);
    for (int32_t k : {1, 2, 3, 7, 15, 50})
        for (int32_t n : {1, 2, 5, 50})
            for (int kind = 0; kind < 3; ++kind) {
                const int32_t w = 1 + static_cast<int32_t>(rng() % 50);
                Rows rows = RandomRows(rng, k, static_cast<size_t>(w + n - 1), kind);
                std::vector<uint8_t*> ring = Pointers(rows);
                std::vector<uint8_t> out(static_cast<size_t>(w));
                ASSERT_EQ(RangeFilterRow(k, n, w, out.data(), ring.data()), 1);
                for (int32_t x = 0; x < w; ++x) {
                    const auto values = RectWindow(rows, n, x, 1, 0);
                    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
                    ASSERT_EQ(out[static_cast<size_t>(x)], *hi - *lo) << "k " << k << " n " << n << " x " << x;
                }
            }
}

TEST(RankFilter, WorkedExamples) {
    // A 1 x 1 window copies element 0 onward.
    Rows one{{9, 200, 0, 77}};
    std::vector<uint8_t> out(4);
    RankFilterRow(1, 1, 1, 4, out.data(), Pointers(one).data());
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 200, 0, 77}));

    // A flat window gives the flat value for any rank, and a range of 0.
    Rows flat(5, std::vector<uint8_t>(12, 93));
    std::vector<uint8_t> flatOut(8);
    for (int32_t rank : {1, 13, 25}) {
        RankFilterRow(5, 5, rank, 8, flatOut.data(), Pointers(flat).data());
        EXPECT_EQ(flatOut, std::vector<uint8_t>(8, 93));
    }
    RangeFilterRow(5, 5, 8, flatOut.data(), Pointers(flat).data());
    EXPECT_EQ(flatOut, std::vector<uint8_t>(8, 0));

    // Values 10, 20, 30 in a 3 x 1 window: rank 2 is 20.
    Rows three{{30}, {10}, {20}};
    RankFilterRow(3, 1, 2, 1, out.data(), Pointers(three).data());
    EXPECT_EQ(out[0], 20);

    // A 3 x 3 median removes a one-pixel spike.
    Rows spike{{0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}};
    std::vector<uint8_t> row(3);
    RankFilterRow(3, 3, 5, 3, row.data(), Pointers(spike).data());
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0}));

    // Each channel is ranked by itself: the maximum of green, red and blue pixels is white.
    Rows rgb{{0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
    std::vector<uint8_t> colour(3);
    RankFilterRgbRow(3, 1, 3, 1, colour.data(), Pointers(rgb).data());
    EXPECT_EQ(colour, (std::vector<uint8_t>{255, 255, 255}));
}

// ---- Diagonal stages --------------------------------------------------------------------------

// A window of k image rows around output row y as a RowWindow holds it: image row r in ring slot
// (r - top) mod k, each row with margin m = k/2 + n/2 on both sides. image(t, col) gives the value
// of the row at offset t from y in image column col (col from -m to w + m - 1), per channel.
struct DiagonalSetup {
    int32_t k, n, w, C, top, y;
    Rows image;  // index t + k/2 ... stored by offset, padded columns
    int32_t margin() const { return k / 2 + n / 2; }
    int32_t firstOffset() const { return k % 2 == 1 ? -(k / 2) : -(k / 2) + 1; }
    uint8_t at(int32_t t, int32_t col, int c) const {
        return image[static_cast<size_t>(t - firstOffset())][static_cast<size_t>((col + margin()) * C + c)];
    }
    Rows Ring() const {
        Rows ring(static_cast<size_t>(k));
        for (int32_t t = firstOffset(); t < firstOffset() + k; ++t) {
            int32_t slot = (y + t - top) % k;
            if (slot < 0) slot += k;
            ring[static_cast<size_t>(slot)] = image[static_cast<size_t>(t - firstOffset())];
        }
        return ring;
    }
};

DiagonalSetup RandomDiagonal(std::mt19937& rng, int32_t k, int32_t n, int32_t w, int C, int kind) {
    DiagonalSetup s{k, n, w, C, 3 + static_cast<int32_t>(rng() % 20), 0, {}};
    s.y = s.top + static_cast<int32_t>(rng() % 200);
    s.image = RandomRows(rng, k, static_cast<size_t>((w + 2 * s.margin()) * C), kind);
    return s;
}

// Output pixel x at slant 0 covers, in the row at offset t, image columns x - t - n/2 .. + n - 1;
// the other slant starts the row at offset t where slant 0 starts the row at offset -t, which for
// even k (rows -k/2 + 1 .. k/2) lies one column further left.
std::vector<uint8_t> SlantedWindow(const DiagonalSetup& s, int32_t slant, int32_t x, int c) {
    std::vector<uint8_t> values;
    for (int32_t t = s.firstOffset(); t < s.firstOffset() + s.k; ++t) {
        const int32_t first = slant == 0 ? x - t - s.n / 2 : x + t - s.n / 2 - (s.k % 2 == 0 ? 1 : 0);
        for (int32_t j = 0; j < s.n; ++j) values.push_back(s.at(t, first + j, c));
    }
    return values;
}

void CheckDiagonal(const DiagonalSetup& s, int32_t slant, int32_t rank) {
    Rows ring = s.Ring();
    std::vector<uint8_t*> pointers = Pointers(ring);
    const Rect16 rect{static_cast<int16_t>(s.top), 0, static_cast<int16_t>(s.y + 300), static_cast<int16_t>(s.w)};
    const int32_t counter = s.y + 1;
    std::vector<uint8_t> out(static_cast<size_t>(s.w * s.C));
    const int32_t result =
        s.C == 1 ? DiagonalRankFilterRow(s.k, s.n, slant, rank, s.w, &rect, &counter, out.data(), pointers.data())
                 : DiagonalRankFilterRgbRow(s.k, s.n, slant, rank, s.w, &rect, &counter, out.data(), pointers.data());
    ASSERT_EQ(result, 1);
    for (int32_t x = 0; x < s.w; ++x)
        for (int c = 0; c < s.C; ++c)
            ASSERT_EQ(out[static_cast<size_t>(x * s.C + c)], SortedRank(SlantedWindow(s, slant, x, c), rank))
                << "k " << s.k << " n " << s.n << " slant " << slant << " rank " << rank << " y " << s.y << " x "
                << x << " channel " << c;
}

TEST(DiagonalRankFilter, MatchesSortedSlantedWindows) {
    std::mt19937 rng(17);
    for (int C : {1, 3})
        for (int32_t k = 1; k <= 6; ++k)
            for (int32_t n = 1; n <= 3; ++n)
                for (int32_t slant : {0, 1, -4}) {
                    const DiagonalSetup s = RandomDiagonal(rng, k, n, 1 + static_cast<int32_t>(rng() % 30), C, k % 3);
                    for (int32_t rank = 1; rank <= k * n; ++rank) CheckDiagonal(s, slant, rank);
                }
    for (int C : {1, 3})
        for (int32_t k : {7, 14, 15, 16, 33, 50})
            for (int32_t n : {1, 2, 9})
                for (int32_t slant : {0, 1}) {
                    const DiagonalSetup s = RandomDiagonal(rng, k, n, 1 + static_cast<int32_t>(rng() % 40), C, n % 3);
                    const int32_t kn = k * n;
                    for (int32_t rank : {1, (kn + 1) / 2, kn}) CheckDiagonal(s, slant, rank);
                }
}

// Runs a 3 x 1 diagonal maximum over the interior rows of a grey image whose margins hold 0.
std::vector<uint8_t> DiagonalMaximum3(const std::vector<uint8_t>& image, int32_t w, int32_t h, int32_t slant) {
    std::vector<uint8_t> result(image.size(), 0);
    const int32_t m = 1;
    for (int32_t y = 1; y + 1 < h; ++y) {
        Rows ring(3, std::vector<uint8_t>(static_cast<size_t>(w + 2 * m), 0));
        for (int32_t r = y - 1; r <= y + 1; ++r)
            std::copy_n(image.begin() + r * w, w, ring[static_cast<size_t>(r % 3)].begin() + m);
        const Rect16 rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        const int32_t counter = y + 1;
        DiagonalRankFilterRow(3, 1, slant, 3, w, &rect, &counter, result.data() + y * w, Pointers(ring).data());
    }
    return result;
}

TEST(DiagonalRankFilter, OnePixelLinesFollowOrCrossTheSlant) {
    constexpr int32_t w = 16, h = 16;
    std::vector<uint8_t> rising(w * h, 0), falling(w * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        rising[static_cast<size_t>(y * w + (15 - y))] = 255;  // x + y = 15
        falling[static_cast<size_t>(y * w + y)] = 255;        // x - y = 0
    }
    const auto keep = DiagonalMaximum3(rising, w, h, 0);
    const auto spread = DiagonalMaximum3(falling, w, h, 0);
    const auto mirrored = DiagonalMaximum3(falling, w, h, 1);
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            // Slant 0 takes (x + 1, y - 1), (x, y), (x - 1, y + 1): the rising line stays as it is.
            EXPECT_EQ(keep[i], rising[i]) << x << "," << y;
            // A falling line is spread along the rising diagonal: x - y in {-2, 0, 2}.
            const int32_t d = x - y;
            EXPECT_EQ(spread[i], (d == -2 || d == 0 || d == 2) ? 255 : 0) << x << "," << y;
            // The falling slant keeps the falling line.
            EXPECT_EQ(mirrored[i], falling[i]) << x << "," << y;
        }
}

}  // namespace
