// Box means against a direct sum over random windows, and the delay line's timing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "shell/row_ring.h"
#include "toolkit/boxmean.h"

namespace {

// The k rows get random bytes, and their data pointers go into pointers, which is the
// array-of-row-pointers ring the box-mean calls read; rows is sized before any pointer is taken,
// so the pointers stay valid.
struct Ring {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t*> pointers;
    Ring(int k, size_t bytes, std::mt19937& rng) : rows(k, std::vector<uint8_t>(bytes)) {
        for (auto& row : rows) {
            for (auto& b : row) b = static_cast<uint8_t>(rng());
            pointers.push_back(row.data());
        }
    }
};

// Copies two bytes in native order, so a 16-bit channel can be read at any byte offset of a row.
uint16_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(BoxMean, MatchesDirectSumOverRandomWindows) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const int k = 1 + static_cast<int>(rng() % 50);
        const int n = 1 + static_cast<int>(rng() % 50);
        const int w = 1 + static_cast<int>(rng() % 120);
        // Each ring row holds w + n - 1 elements, so the window of output x covers elements x to x
        // + n - 1 with no padding.
        const size_t elements = static_cast<size_t>(w + n - 1);
        // The divisor is at most 50 x 50 = 2500, so byte sums and 16-bit sums (at most 65535 x
        // 2500) fit in 32 bits.
        const uint32_t count = static_cast<uint32_t>(k * n);
        SCOPED_TRACE(testing::Message() << "k " << k << " n " << n << " w " << w);

        Ring grey(k, elements, rng), rgb(k, 3 * elements, rng), pairs(k, 4 * elements, rng);
        std::vector<uint8_t> outGrey(w), outGreySigned(w), outRgb(3 * w), outRgbSigned(3 * w);
        std::vector<uint16_t> outPairs(2 * w);
        // Each call returns 1, and the signed grey and RGB forms must match the plain forms byte
        // for byte on the same rings.
        EXPECT_EQ(BoxMeanRow(k, n, w, outGrey.data(), grey.pointers.data()), 1);
        EXPECT_EQ(BoxMeanRowSigned(k, n, w, outGreySigned.data(), grey.pointers.data()), 1);
        EXPECT_EQ(BoxMeanRgbRow(k, n, w, outRgb.data(), rgb.pointers.data()), 1);
        EXPECT_EQ(BoxMeanRgbRowSigned(k, n, w, outRgbSigned.data(), rgb.pointers.data()), 1);
        EXPECT_EQ(BoxMeanPairRow(k, n, w, outPairs.data(), pairs.pointers.data()), 1);
        EXPECT_EQ(outGrey, outGreySigned);
        EXPECT_EQ(outRgb, outRgbSigned);

        for (int x = 0; x < w; ++x) {
            uint32_t g = 0, c[3] = {}, p[2] = {};
            for (int r = 0; r < k; ++r) {
                for (int j = x; j < x + n; ++j) {
                    g += grey.rows[r][j];
                    for (int ch = 0; ch < 3; ++ch) c[ch] += rgb.rows[r][3 * j + ch];
                    // A pair element takes 4 bytes, with channel ch at byte 4j + 2ch.
                    for (int ch = 0; ch < 2; ++ch) p[ch] += Read16(&pairs.rows[r][4 * j + 2 * ch]);
                }
            }
            // The expected value is the truncated quotient of the direct sum.
            ASSERT_EQ(outGrey[x], g / count) << "x " << x;
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(outRgb[3 * x + ch], c[ch] / count) << "x " << x;
            for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(outPairs[2 * x + ch], p[ch] / count) << "x " << x;
        }
    }
}

TEST(BoxMean, EdgeCases) {
    // 1 x 1 copies ring row 0 from its first element; 1 and 0 in a 1 x 2 window truncate to 0.
    uint8_t row[4] = {9, 1, 0, 200};
    uint8_t* ring[1] = {row};
    uint8_t out[4] = {};
    BoxMeanRow(1, 1, 4, out, ring);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(row, row + 4));
    BoxMeanRow(1, 2, 2, out, ring);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[0], 5);

    // Pairs are averaged as unsigned: (65535, 0) and (1, 0) give (32768, 0).
    uint16_t pairRow[4] = {65535, 0, 1, 0};
    uint8_t* pairRing[1] = {reinterpret_cast<uint8_t*>(pairRow)};
    // The outputs start at 1 so that the second channel's 0 shows it was written.
    uint16_t pairOut[2] = {1, 1};
    BoxMeanPairRow(1, 2, 1, pairOut, pairRing);
    EXPECT_EQ(pairOut[0], 32768);
    EXPECT_EQ(pairOut[1], 0);
}

// Feeds rows top..bottom-1 (tagged with their row number) in the first calls, then calls without
// input; returns what each call handed out (-1 for nothing).
std::vector<int> DelayTimeline(int n, int16_t top, int16_t bottom, int calls) {
    const Rect16 rect{top, 0, bottom, 4};
    // Ring rows start at 0xEE, which no row tag in these cases reaches, so a handed-out row that
    // was never fed would not match its tag.
    std::vector<std::vector<uint8_t>> storage(n, std::vector<uint8_t>(4, 0xEE));
    std::vector<uint8_t*> ring;
    for (auto& r : storage) ring.push_back(r.data());
    int32_t fed = top, handed = top;
    std::vector<int> timeline;
    for (int call = 0; call < calls; ++call) {
        const int row = top + call;
        const bool have = row < bottom;
        // Byte 0 tags the row number, and byte 3 is checked on output to show the row was copied
        // past its first byte.
        uint8_t src[4] = {static_cast<uint8_t>(row), 1, 2, 3};
        uint8_t dst[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        // Input is offered only while rows remain, and later calls pass 0 so the line hands out
        // what it still holds.
        const int32_t produced = DelayRow(n, 4, &rect, &fed, &handed, src, dst, ring.data(), have ? 1 : 0);
        if (produced == 1) {
            EXPECT_EQ(dst[3], 3);
            timeline.push_back(dst[0]);
        } else {
            EXPECT_EQ(dst[0], 0xFF) << "dst must stay untouched";
            timeline.push_back(-1);
        }
    }
    return timeline;
}

TEST(DelayRow, Timing) {
    struct Case {
        int n;
        int16_t top, bottom;
        std::vector<int> expected;
    };
    // A line of n rows hands row top out on call n and each later row one call after. With n = 3
    // over rows 0..4, calls 3 to 7 give 0..4 and call 8 gives nothing. With n = 0, each row passes
    // straight through.
    const Case cases[] = {
        {3, 0, 5, {-1, -1, -1, 0, 1, 2, 3, 4, -1}},
        {1, 0, 5, {-1, 0, 1, 2, 3, 4, -1}},
        {0, 0, 5, {0, 1, 2, 3, 4, -1}},
        {7, 0, 5, {-1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1}},
        {2, 10, 14, {-1, -1, 10, 11, 12, 13, -1}},
        {4, 20, 21, {-1, -1, -1, -1, 20, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.n << " rows " << c.top << ".." << c.bottom);
        EXPECT_EQ(DelayTimeline(c.n, c.top, c.bottom, static_cast<int>(c.expected.size())), c.expected);
    }
}

}  // namespace
