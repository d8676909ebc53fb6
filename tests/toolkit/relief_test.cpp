// Sharpen and relief over a real three-row window against a direct model of the mirrored image.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "shell/runtime.h"
#include "toolkit/relief.h"
#include "toolkit/tables.h"
#include "relief_model.h"

namespace {

// Pixels are stored row-major with bpp bytes each, channel c at offset c inside its pixel.
struct Image {
    int width, height, bpp;
    std::vector<uint8_t> bytes;
    // Byte of channel c at (x, y), mirrored one pixel beyond every edge.
    int At(int x, int y, int c) const {
        // Any negative coordinate reads index 1 and any coordinate at or past the size reads size
        // - 2, mirroring across the edge pixel without repeating it: with width 5, x = 5 reads
        // column 3. This needs width and height of at least 2.
        if (x < 0) x = 1;
        if (x >= width) x = width - 2;
        if (y < 0) y = 1;
        if (y >= height) y = height - 2;
        return bytes[(static_cast<size_t>(y) * width + x) * bpp + c];
    }
};

// Feeds the image row by row through a three-row window (as the effects do, one flush call after the
// last row) and calls `stage` with the output counter whenever a row is ready. Returns the rows made.
template <typename Stage>
std::vector<std::vector<uint8_t>> RunWindow(const Image& image, int16_t top, Stage stage) {
    // The rectangle spans rows top .. top + height, so the counter handed to the stage counts from
    // top rather than from 0.
    const Rect16 rect{top, 0, static_cast<int16_t>(top + image.height), static_cast<int16_t>(image.width)};
    uint8_t* ring[3] = {};
    // The test requires a return of 0 from AllocRowArray.
    EXPECT_EQ(AllocRowArray(ring, 3, 1, image.width, static_cast<int16_t>(image.bpp)), 0);
    int32_t inRow = top, outRow = top;
    std::vector<std::vector<uint8_t>> rows;
    const size_t rowBytes = static_cast<size_t>(image.width) * image.bpp;
    // The loop makes height + 1 calls. The last call passes no source row and a flag of 0, which
    // lets the final output row come out with its missing row below.
    for (int call = 0; call <= image.height; ++call) {
        const bool have = call < image.height;
        const uint8_t* src = have ? image.bytes.data() + call * rowBytes : nullptr;
        // A return of 1 means an output row is ready. outRow is then passed to the stage as its
        // counter.
        if (AdvanceRowWindow(1, 1, 3, image.width, &rect, &inRow, &outRow, static_cast<int16_t>(image.bpp), src, ring,
                             have ? 1 : 0) == 1) {
            // Starting from 0xCD makes any byte the stage leaves unwritten show up as a mismatch
            // against the model.
            std::vector<uint8_t> out(rowBytes, 0xCD);
            EXPECT_EQ(stage(&rect, &outRow, out.data(), ring), 1);
            rows.push_back(out);
        }
    }
    FreeRowArray(3, ring);
    return rows;
}

Image RandomImage(std::mt19937& rng, int width, int height, int bpp) {
    Image image{width, height, bpp, std::vector<uint8_t>(static_cast<size_t>(width) * height * bpp)};
    // Three bytes in four fall in 100..139 and the rest take the low byte of a full random draw.
    // This gives close neighbours with occasional outliers, so clamping at 0 and 255 gets
    // exercised.
    for (auto& b : image.bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 100 + rng() % 40);
    return image;
}

TEST(Relief, EveryDirectionMatchesTheModel) {
    std::mt19937 rng(3);
    std::vector<int16_t> table(kScaledSumTableSize);
    for (int bpp : {1, 3}) {
        for (float factor : {0.0f, 0.7f, 1.3f, 10.0f}) {
            BuildScaledSumTable(factor, table.data());
            // Width 3..22 and height 3..11 keep every mirrored read inside the image.
            const Image image = RandomImage(rng, 3 + static_cast<int>(rng() % 20), 3 + static_cast<int>(rng() % 9), bpp);
            for (int dir = 0; dir < 8; ++dir) {
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << " factor " << factor << " direction " << dir);
                const auto rows = RunWindow(image, 5, [&](const Rect16* rect, const int32_t* counter, uint8_t* out,
                                                          uint8_t* const* ring) {
                    return ReliefRow(dir, table.data(), image.width, bpp, rect, counter, out, ring);
                });
                // The flush call means exactly one output row per input row.
                ASSERT_EQ(static_cast<int>(rows.size()), image.height);
                for (int y = 0; y < image.height; ++y)
                    for (int x = 0; x < image.width; ++x)
                        for (int c = 0; c < bpp; ++c) {
                            // The model reads through image.At, so it sees the same mirrored
                            // edges, and looks each neighbour sum up in the same table.
                            const int expected = relief_model::Relief(
                                dir, x, y, [&](int px, int py) { return image.At(px, py, c); },
                                [&](int sum) { return static_cast<int>(table[sum]); });
                            ASSERT_EQ(rows[y][static_cast<size_t>(x) * bpp + c], expected) << "x " << x << " y " << y;
                        }
            }
        }
    }
}

TEST(Sharpen, MatchesTheModel) {
    std::mt19937 rng(5);
    // Both indexes fit in 1024 entries: 4 * centre is at most 1020, and the sum of four neighbours
    // is at most 4 * 255 = 1020.
    std::vector<int16_t> table(kScaledSumTable1024Size);
    for (int bpp : {1, 3}) {
        for (float gain : {0.0f, 0.25f, 1.0f, 2.5f}) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " gain " << gain);
            BuildScaledSumTable1024(gain, table.data());
            const Image image = RandomImage(rng, 3 + static_cast<int>(rng() % 20), 3 + static_cast<int>(rng() % 9), bpp);
            const auto rows = RunWindow(image, 0, [&](const Rect16* rect, const int32_t* counter, uint8_t* out,
                                                      uint8_t* const* ring) {
                return SharpenCrossRow(image.width, bpp, rect, counter, table.data(), out, ring);
            });
            ASSERT_EQ(static_cast<int>(rows.size()), image.height);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < bpp; ++c) {
                        const int centre = image.At(x, y, c);
                        const int around = image.At(x - 1, y, c) + image.At(x + 1, y, c) + image.At(x, y - 1, c) +
                                           image.At(x, y + 1, c);
                        // The centre is scaled as four times itself, so a flat area gives
                        // table[4v] - table[4v] = 0 and stays unchanged.
                        const int expected = std::clamp(centre + table[4 * centre] - table[around], 0, 255);
                        ASSERT_EQ(rows[y][static_cast<size_t>(x) * bpp + c], expected) << "x " << x << " y " << y;
                    }
        }
    }
}

TEST(Relief, ListedCases) {
    // Identity table: above all 200, below all 100, centre 128.
    std::vector<int16_t> identity(1024);
    for (int i = 0; i < 1024; ++i) identity[i] = static_cast<int16_t>(i);
    std::vector<uint8_t> above(6, 200), centre(6, 128), below(6, 100);
    // Output counter top + 2: the row y = top + 1 sits in slot 1, below in slot 2, above in slot 0.
    uint8_t* ring[3] = {above.data(), centre.data(), below.data()};
    const Rect16 rect{0, 0, 10, 4};
    const int32_t counter = 2;
    uint8_t out[4] = {};
    // Direction 0 adds the three pixels above and subtracts the three below: 128 + 600 - 300 =
    // 428, which clamps to 255.
    ReliefRow(0, identity.data(), 4, 1, &rect, &counter, out, ring);
    EXPECT_EQ(out[1], 255);
    // Direction 4 swaps the two sets: 128 + 300 - 600 = -172, which clamps to 0.
    ReliefRow(4, identity.data(), 4, 1, &rect, &counter, out, ring);
    EXPECT_EQ(out[1], 0);
    uint8_t untouched[4] = {1, 2, 3, 4};
    // Directions outside 0..7 still return 1 but write nothing.
    for (int dir : {8, -1}) {
        EXPECT_EQ(ReliefRow(dir, identity.data(), 4, 1, &rect, &counter, untouched, ring), 1);
        EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    // Sharpen, gain 1: centre 100 with neighbours 90 gives 140, with neighbours 200 gives 0.
    std::vector<uint8_t> n90(3, 90), mid{90, 100, 90}, n200(3, 200), mid200{200, 100, 200};
    // The three-byte rows hold the single pixel at index 1, with a neighbour on each side. The
    // cross sum is 4 * 90 = 360, so 100 + 400 - 360 = 140.
    uint8_t* sharpRing[3] = {n90.data(), mid.data(), n90.data()};
    uint8_t one = 0;
    SharpenCrossRow(1, 1, &rect, &counter, identity.data(), &one, sharpRing);
    EXPECT_EQ(one, 140);
    uint8_t* sharpRing200[3] = {n200.data(), mid200.data(), n200.data()};
    // 100 + 400 - 4 * 200 = -300, which clamps to 0.
    SharpenCrossRow(1, 1, &rect, &counter, identity.data(), &one, sharpRing200);
    EXPECT_EQ(one, 0);
}

}  // namespace
