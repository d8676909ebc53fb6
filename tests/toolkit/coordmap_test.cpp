// Coordinate maps: the slope tables, the gradient rows over a real two-row window against a model of
// the mirrored image, the blends, masks and folds, and both gathers at and beyond the image edges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "shell/runtime.h"
#include "toolkit/coordmap.h"
#include "toolkit/tables.h"

namespace {

std::vector<int16_t> SlopeTable(int32_t size) {
    std::vector<int16_t> tx(kSlopeAngleTableSize, -1), ty(kSlopeAngleTableSize, -1);
    BuildSlopeAngleTables(size, size, tx.data(), ty.data());
    EXPECT_EQ(tx, ty);
    return tx;
}

TEST(SlopeAngleTables, KnownEntries) {
    struct Case {
        int32_t size;
        int16_t t0, t254, t256, t300, t509, t510;
    };
    // Sizes 7 and 259 (3 mod 4) put entries 254 and 256 on a rounding tie that the table's own
    // reciprocal of pi decides: 1 and 0 at size 7, 64 and 195 at 259 (a true pi gives 2, 5 and 65, 194).
    const Case cases[] = {
        {512, 1, 128, 384, 508, 0, 0},
        {7, 0, 1, 0, 0, 0, 0},
        {259, 0, 64, 195, 257, 0, 0},
        {1001, 1, 250, 751, 994, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<int16_t> t = SlopeTable(c.size);
        EXPECT_EQ(t[255], 0);
        EXPECT_EQ(t[0], c.t0);
        EXPECT_EQ(t[254], c.t254);
        EXPECT_EQ(t[256], c.t256);
        EXPECT_EQ(t[300], c.t300);
        EXPECT_EQ(t[509], c.t509);
        EXPECT_EQ(t[510], c.t510);
    }
}

TEST(SlopeAngleTables, AxesFollowTheirOwnSizeAndStayInRange) {
    std::vector<int16_t> tx(kSlopeAngleTableSize), ty(kSlopeAngleTableSize);
    BuildSlopeAngleTables(31, 2000, tx.data(), ty.data());
    EXPECT_EQ(tx[254], 500);  // 1999 / 4 + 0.5 truncated
    EXPECT_EQ(ty[254], 7);    // 30 / 4 + 0.5 lands just below 8
    for (int i = 0; i < kSlopeAngleTableSize; ++i) {
        EXPECT_GE(tx[i], 0);
        EXPECT_LT(tx[i], 2000);
        EXPECT_GE(ty[i], 0);
        EXPECT_LT(ty[i], 31);
        // Negative differences give the small coordinates, growing toward difference -1.
        if (i > 0 && i < 255) {
            EXPECT_GE(tx[i], tx[i - 1]);
        }
    }
}

// A grey image with flat patches (differences 0) and busy ones.
std::vector<uint8_t> PatchImage(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>((x / 4 + y / 3) % 3 == 0 ? 90 : rng() % 256);
    return image;
}

// The coordinates of the gradient at image row y, pixel x, from the text: the newer row is y + 1 (or
// its mirror y - 1 on the last row), the difference across uses the mirrored pixel at x = -1.
void ModelPair(const std::vector<uint8_t>& image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t x0,
               int32_t fallbackY, const std::vector<int16_t>& tx, const std::vector<int16_t>& ty, uint16_t* pair) {
    auto at = [&](int32_t cx, int32_t cy) {
        if (cx < 0) cx = -cx;
        return static_cast<int32_t>(image[static_cast<size_t>(cy) * width + cx]);
    };
    const int32_t newer = y + 1 < height ? y + 1 : y - 1;
    const int32_t dx = at(x, newer) - at(x - 1, newer);
    const int32_t dy = at(x, newer) - at(x, y);
    pair[0] = static_cast<uint16_t>(dx != 0 ? tx[static_cast<size_t>(dx + 255)] : x0 + x);
    pair[1] = static_cast<uint16_t>(dy != 0 ? ty[static_cast<size_t>(dy + 255)] : fallbackY);
}

// Feeds the image through a two-row window over an area starting at row `top` and returns the
// coordinate rows of GradientAngleRowAt (one flush call after the last input row).
std::vector<std::vector<uint16_t>> GradientRows(const std::vector<uint8_t>& image, int32_t width, int32_t height,
                                                int16_t top, int32_t origin, int32_t x0,
                                                const std::vector<int16_t>& tx, const std::vector<int16_t>& ty) {
    const Rect16 rect{top, 0, static_cast<int16_t>(top + height), static_cast<int16_t>(width)};
    uint8_t* ring[2] = {};
    EXPECT_EQ(AllocRowArray(ring, 2, 1, width, 1), 0);
    int32_t inRow = top, outRow = top;
    std::vector<std::vector<uint16_t>> rows;
    for (int32_t call = 0; call <= height; ++call) {
        const bool have = call < height;
        const uint8_t* src = have ? image.data() + static_cast<size_t>(call) * width : nullptr;
        if (AdvanceRowWindow(1, 1, 2, width, &rect, &inRow, &outRow, 1, src, ring, have ? 1 : 0) == 1) {
            std::vector<uint16_t> out(2 * static_cast<size_t>(width), 0xABCD);
            EXPECT_EQ(GradientAngleRowAt(ring, out.data(), x0, width, outRow, top, origin, tx.data(), ty.data()), 1);
            rows.push_back(out);
        }
    }
    FreeRowArray(2, ring);
    return rows;
}

TEST(GradientAngleRow, MatchesTheMirroredImageWhateverTheAreaTopAndOrigin) {
    const int32_t width = 23, height = 17;
    const std::vector<uint8_t> image = PatchImage(width, height, 4);
    std::vector<int16_t> tx(kSlopeAngleTableSize), ty(kSlopeAngleTableSize);
    BuildSlopeAngleTables(300, 512, tx.data(), ty.data());
    struct Case {
        int16_t top;
        int32_t originOffset;  // origin = top + originOffset
        int32_t x0;
    };
    // Even and odd tops; origins above the area (a preview crop inside a larger saved area).
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{6, 0, 0}, Case{7, -3, 5}, Case{100, -41, 12}}) {
        SCOPED_TRACE(c.top);
        const auto rows = GradientRows(image, width, height, c.top, c.top + c.originOffset, c.x0, tx, ty);
        ASSERT_EQ(rows.size(), static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint16_t pair[2];
                ModelPair(image, width, height, x, y, c.x0, y - c.originOffset, tx, ty, pair);
                ASSERT_EQ(rows[y][2 * x], pair[0]) << x << "," << y;
                ASSERT_EQ(rows[y][2 * x + 1], pair[1]) << x << "," << y;
            }
    }
}

TEST(GradientAngleRow, FlatRowsGiveTheIdentityCoordinates) {
    const int32_t width = 12, height = 5;
    const std::vector<uint8_t> image(static_cast<size_t>(width) * height, 77);
    std::vector<int16_t> tx(kSlopeAngleTableSize), ty(kSlopeAngleTableSize);
    BuildSlopeAngleTables(512, 512, tx.data(), ty.data());
    const int16_t top = 3;
    const Rect16 rect{top, 0, static_cast<int16_t>(top + height), static_cast<int16_t>(width)};
    uint8_t* ring[2] = {};
    ASSERT_EQ(AllocRowArray(ring, 2, 1, width, 1), 0);
    int32_t inRow = top, outRow = top;
    int32_t produced = 0;
    for (int32_t call = 0; call <= height; ++call) {
        if (AdvanceRowWindow(1, 1, 2, width, &rect, &inRow, &outRow, 1, image.data(), ring, call < height ? 1 : 0) != 1)
            continue;
        std::vector<uint16_t> out(2 * width), identity(2 * width);
        GradientAngleRow(ring, out.data(), width, outRow, top, top, tx.data(), ty.data());
        IdentityCoordRow(identity.data(), produced, width);
        EXPECT_EQ(out, identity) << "row " << produced;
        ++produced;
    }
    EXPECT_EQ(produced, height);
    FreeRowArray(2, ring);
}

TEST(IdentityCoordRow, StoresTheLow16BitsOfTheRow) {
    std::vector<uint16_t> out(6);
    EXPECT_EQ(IdentityCoordRow(out.data(), 70000, 3), 1);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 4464, 1, 4464, 2, 4464}));
}

TEST(BlendCoordinateMaps, MixesEveryValueThroughTheWeightTables) {
    const int32_t n = 600;
    std::vector<int16_t> t1(n), t2(n);
    std::vector<uint16_t> a{3, 7, 599, 0}, b{511, 0, 10, 599};
    // Weight 1.0: the result is a.
    BuildBlendWeightTables(1.0f, n, t1.data(), t2.data());
    std::vector<uint16_t> same = b;
    BlendCoordinateMaps(a.data(), same.data(), 2, t1.data(), t2.data());
    EXPECT_EQ(same, a);
    // Weight 0.8: T2[b] + T1[a] with T1[i] = trunc(0.8 i + 0.5), T2[i] = i - T1[i].
    BuildBlendWeightTables(0.8f, n, t1.data(), t2.data());
    BlendCoordinateMaps(a.data(), b.data(), 2, t1.data(), t2.data());
    EXPECT_EQ(b, (std::vector<uint16_t>{102 + 2, 0 + 6, 2 + 479, 120 + 0}));
}

TEST(GridMaskFromCoords, LinesAreTwoUnitsWide) {
    const std::vector<uint16_t> pairs{5, 5, 12, 13, 10, 5, 11, 5, 5, 20, 5, 21, 22, 22, 39, 38};
    std::vector<uint8_t> out(8, 0);
    EXPECT_EQ(GridMaskFromCoords(pairs.data(), out.data(), 10, 10, 0x1FF, 200, 8), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{200, 200, 255, 255, 255, 255, 200, 200}));
    // The two periods are separate: sy 3, sx 7.
    const std::vector<uint16_t> mixed{2, 2, 9, 5, 9, 6};
    GridMaskFromCoords(mixed.data(), out.data(), 3, 7, 1, 2, 3);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 1);
}

TEST(FoldCoordinate, TriangleWaveBetweenZeroAndD) {
    const uint16_t cases[][3] = {{5, 10, 5},  {10, 10, 10}, {15, 10, 5}, {20, 10, 0},     {25, 10, 5},
                                 {30, 10, 10}, {0, 1, 0},   {7, 1, 1},   {65535, 2, 1},   {65535, 65535, 65535}};
    for (const auto& c : cases) EXPECT_EQ(FoldCoordinate(c[0], c[1]), c[2]) << c[0] << " fold " << c[1];
}

// A 10 x 10 image of pixels (3 bytes: x, y, x + y) and a grey one of 10y + x.
std::vector<uint8_t> IndexImage(int32_t width, int32_t height, int32_t bpp) {
    std::vector<uint8_t> image;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (bpp == 1) {
                image.push_back(static_cast<uint8_t>(10 * y + x));
            } else {
                image.push_back(static_cast<uint8_t>(x));
                image.push_back(static_cast<uint8_t>(y));
                image.push_back(static_cast<uint8_t>(x + y));
            }
        }
    return image;
}

struct GatherCase {
    int16_t in;
    int32_t displaced;  // DisplaceRow: period 2 (size - 1), negatives to 0
    int32_t mirrored;   // SampleImageMirrored: one reflection, then the edge
};
// Size 10 on both axes.
constexpr GatherCase kGatherCases[] = {
    {0, 0, 0},   {4, 4, 4},  {9, 9, 9},   {10, 8, 8},   {18, 0, 0},    {19, 1, 9},    {27, 9, 9},
    {-3, 0, 3}, {-5, 0, 5}, {-9, 0, 9}, {-10, 0, 0}, {-32768, 0, 0}, {32767, 7, 9}, {11, 7, 7},
};

TEST(Gathers, FoldAndReflectEachAxis) {
    const int32_t size = 10;
    for (int32_t bpp : {1, 3}) {
        const std::vector<uint8_t> image = IndexImage(size, size, bpp);
        // Row 0 pairs vary x at y = 2; row 1 pairs vary y at x = 6.
        std::vector<uint16_t> across, down;
        for (const GatherCase& c : kGatherCases) {
            across.insert(across.end(), {static_cast<uint16_t>(c.in), 2});
            down.insert(down.end(), {6, static_cast<uint16_t>(c.in)});
        }
        const int32_t n = static_cast<int32_t>(std::size(kGatherCases));
        std::vector<uint8_t> dAcross(n * bpp), dDown(n * bpp);
        EXPECT_EQ(DisplaceRow(across.data(), dAcross.data(), image.data(), n, size, size, bpp), 1);
        EXPECT_EQ(DisplaceRow(down.data(), dDown.data(), image.data(), n, size, size, bpp), 1);
        // SampleImageMirrored produces W pixels: an image as wide as the case list, 10 rows.
        const std::vector<uint8_t> wide = IndexImage(n, size, bpp);
        std::vector<uint8_t> mDown(n * bpp);
        EXPECT_EQ(SampleImageMirrored(down.data(), mDown.data(), wide.data(), n, size, bpp), 1);
        for (int32_t i = 0; i < n; ++i) {
            const GatherCase& c = kGatherCases[i];
            SCOPED_TRACE(c.in);
            const auto pixel = [&](const std::vector<uint8_t>& img, int32_t w, int32_t x, int32_t y) {
                return std::vector<uint8_t>(img.begin() + (static_cast<size_t>(y) * w + x) * bpp,
                                            img.begin() + (static_cast<size_t>(y) * w + x + 1) * bpp);
            };
            const auto got = [&](const std::vector<uint8_t>& row) {
                return std::vector<uint8_t>(row.begin() + i * bpp, row.begin() + (i + 1) * bpp);
            };
            EXPECT_EQ(got(dAcross), pixel(image, size, c.displaced, 2));
            EXPECT_EQ(got(dDown), pixel(image, size, 6, c.displaced));
            EXPECT_EQ(got(mDown), pixel(wide, n, 6, c.mirrored));
        }
    }
}

TEST(Gathers, SampleImageMirroredAcross) {
    // Ten pixels across, three rows: x runs through the cases' columns on row 1.
    const int32_t width = 10, height = 3;
    const std::vector<uint8_t> image = IndexImage(width, height, 1);
    const int16_t xs[10] = {10, 18, 19, -3, -9, -10, 9, 0, 11, -1};
    const int32_t expected[10] = {8, 0, 9, 3, 9, 0, 9, 0, 7, 1};
    std::vector<uint16_t> pairs;
    for (int16_t x : xs) pairs.insert(pairs.end(), {static_cast<uint16_t>(x), 1});
    std::vector<uint8_t> out(width);
    SampleImageMirrored(pairs.data(), out.data(), image.data(), width, height, 1);
    for (int i = 0; i < width; ++i) EXPECT_EQ(out[i], 10 + expected[i]) << xs[i];
    // Both coordinates outside at once: (-2, 4) on the 3-row image reflects to column 2, row 0.
    std::vector<uint16_t> corner;
    for (int i = 0; i < width; ++i) corner.insert(corner.end(), {static_cast<uint16_t>(-2), 4});
    SampleImageMirrored(corner.data(), out.data(), image.data(), width, height, 1);
    EXPECT_EQ(out, std::vector<uint8_t>(width, 2));
}

TEST(PointInRect, EdgesAreExclusiveAtBottomAndRight) {
    const Rect16 rect{2, 3, 5, 7};
    auto packed = [](int32_t row, int32_t column) {
        return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(column)) << 16) |
                                    static_cast<uint16_t>(row));
    };
    EXPECT_EQ(PointInRect(packed(2, 3), &rect), 1);
    EXPECT_EQ(PointInRect(packed(4, 6), &rect), 1);
    EXPECT_EQ(PointInRect(packed(5, 6), &rect), 0);
    EXPECT_EQ(PointInRect(packed(4, 7), &rect), 0);
    EXPECT_EQ(PointInRect(packed(1, 3), &rect), 0);
    EXPECT_EQ(PointInRect(packed(2, 2), &rect), 0);
    EXPECT_EQ(PointInRect(packed(-1, 4), &rect), 0);
    EXPECT_EQ(PointInRect(packed(3, -4), &rect), 0);
}

TEST(StoredImage, RowsRoundTripAndPixelsAreAddressedByRow) {
    const int32_t len = 7, rows = 4;
    std::vector<uint8_t> base(len * rows, 0);
    for (int32_t r = 0; r < rows; ++r) {
        std::vector<uint8_t> row(len, static_cast<uint8_t>(r + 1));
        row[0] = static_cast<uint8_t>(100 + r);
        PutBufferRow(row.data(), r, len, base.data());
    }
    std::vector<uint8_t> back(len);
    EXPECT_EQ(GetBufferRow(back.data(), 2, len, base.data()), 1);
    EXPECT_EQ(back, (std::vector<uint8_t>{102, 3, 3, 3, 3, 3, 3}));
    uint8_t pixel[2] = {};
    CopyPixel(pixel, 3, 0, len, 2, base.data());
    EXPECT_EQ(pixel[0], 103);
    EXPECT_EQ(pixel[1], 4);
}

}  // namespace
