// Row operations: the HSV conversions against the plain formulas over every input, and the listed
// edge cases of the look-ups, row arithmetic, fills and blends.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "shell/runtime.h"
#include "toolkit/rowops.h"

namespace {

using Pixel = std::array<uint8_t, 3>;

// The conversions as plain formulas, one division at a time.
Pixel PlainRgbToHsv(int r, int g, int b) {
    // The value is the largest channel, and the hue sector goes by the dominant channel. Blue wins
    // only when it is strictly above both red and green, and green only when it is above red, so
    // ties fall to green or red.
    const int v = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    const int d = v - mn;
    // A grey input has no hue or saturation. Returning here also keeps the divisions below from
    // dividing by a d or v of 0.
    if (d == 0) return {0, 0, static_cast<uint8_t>(v)};
    const int s = 255 * d / v;
    int h;
    if (b > std::max(r, g)) {
        h = 43 * (4 * d + r - g) / d;
    } else if (g > r) {
        h = 43 * (2 * d + b - r) / d;
    } else {
        h = 43 * (g - b) / d;
    }
    // Integer division truncates toward zero. (255, 0, 50) gives 43 x -50 / 255 = -8, which wraps
    // to 247, while (255, 0, 1) gives -43 / 255 = 0 and stays 0.
    if (h < 0) h += 255;
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(s), static_cast<uint8_t>(v)};
}

Pixel PlainHsvToRgb(int h, int s, int v) {
    if (s == 0) return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
    // Without this fold, hue 255 would give k 6 and f 0, and the default case would return (v, p,
    // v) instead of the sector-0 colour.
    const int c = h == 255 ? 0 : h;
    const int k = 6 * c / 255;
    // Hue 86 gives 6 x 86 = 516, so k = 2 and f = 6. At s = v = 255, case 2 then yields (0, 255,
    // 6), the green round trip listed below.
    const int f = 6 * c - 255 * k;
    const auto p = static_cast<uint8_t>((255 - s) * v / 255);
    const auto q = static_cast<uint8_t>((255 - s * f / 255) * v / 255);
    const auto t = static_cast<uint8_t>((255 - s * (255 - f) / 255) * v / 255);
    const auto V = static_cast<uint8_t>(v);
    switch (k) {
        case 0: return {V, t, p};
        case 1: return {q, V, p};
        case 2: return {p, V, t};
        case 3: return {p, q, V};
        case 4: return {t, p, V};
        default: return {V, p, q};
    }
}

// Runs `convert` over all 2^24 byte triples, one row of 256 per (a, b), and compares with `plain`.
template <typename Convert, typename Plain>
void CompareOverAllTriples(Convert convert, Plain plain) {
    // One row of 256 interleaved three-byte pixels is reused for every (a, b) pair and converted
    // in place.
    std::array<uint8_t, 3 * 256> row{};
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c = 0; c < 256; ++c) {
                row[3 * c] = static_cast<uint8_t>(a);
                row[3 * c + 1] = static_cast<uint8_t>(b);
                row[3 * c + 2] = static_cast<uint8_t>(c);
            }
            EXPECT_EQ(convert(row.data(), 256), 1);
            for (int c = 0; c < 256; ++c) {
                const Pixel expected = plain(a, b, c);
                if (row[3 * c] != expected[0] || row[3 * c + 1] != expected[1] || row[3 * c + 2] != expected[2]) {
                    // Every mismatch is counted, but only the first five are reported, so a broken
                    // conversion cannot flood the log with up to 2^24 failures.
                    if (++mismatches <= 5)
                        ADD_FAILURE() << "input (" << a << ", " << b << ", " << c << ") gives (" << int(row[3 * c])
                                      << ", " << int(row[3 * c + 1]) << ", " << int(row[3 * c + 2]) << "), expected ("
                                      << int(expected[0]) << ", " << int(expected[1]) << ", " << int(expected[2])
                                      << ")";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Hsv, RgbToHsvEqualsThePlainFormulasForEveryTriple) { CompareOverAllTriples(RgbToHsvRow, PlainRgbToHsv); }

TEST(Hsv, HsvToRgbEqualsThePlainFormulasForEveryTriple) { CompareOverAllTriples(HsvToRgbRow, PlainHsvToRgb); }

TEST(Hsv, RoundTripsAndListedValues) {
    struct Case {
        Pixel rgb, hsv, back;
    };
    // The conversion loses precision, so a round trip need not give back its input. Pure green
    // returns as (0, 255, 6) and pure blue as (12, 0, 255).
    const Case cases[] = {
        {{255, 0, 0}, {0, 255, 255}, {255, 0, 0}},
        {{0, 255, 0}, {86, 255, 255}, {0, 255, 6}},
        {{0, 0, 255}, {172, 255, 255}, {12, 0, 255}},
        {{255, 255, 0}, {43, 255, 255}, {252, 255, 0}},
        {{255, 0, 255}, {212, 255, 255}, {252, 0, 255}},
        {{90, 90, 90}, {0, 0, 90}, {90, 90, 90}},
        {{255, 0, 1}, {0, 255, 255}, {255, 0, 0}},  // a negative quotient of 0 stays 0
        {{255, 0, 50}, {247, 255, 255}, {255, 0, 48}},
    };
    for (const Case& c : cases) {
        Pixel p = c.rgb;
        RgbToHsvRow(p.data(), 1);
        EXPECT_EQ(p, c.hsv);
        HsvToRgbRow(p.data(), 1);
        EXPECT_EQ(p, c.back);
    }
    Pixel hue255{255, 255, 255};  // hue 255 counts as 0
    HsvToRgbRow(hue255.data(), 1);
    EXPECT_EQ(hue255, (Pixel{255, 0, 0}));
}

TEST(RowOps, ChannelsAndGrey) {
    const uint8_t rgb[] = {1, 1, 0, 255, 255, 254, 10, 20, 30};
    uint8_t grey[3];
    const std::pair<int, std::array<uint8_t, 3>> extracts[] = {
        {0, {1, 255, 10}}, {1, {1, 255, 20}}, {2, {0, 254, 30}}, {3, {1, 255, 10}}, {-1, {1, 255, 10}}};
    // Channels 3 and -1 are expected to read channel 0.
    for (const auto& [channel, expected] : extracts) {
        ExtractChannel(rgb, grey, channel, 3);
        EXPECT_EQ((std::array<uint8_t, 3>{grey[0], grey[1], grey[2]}), expected) << "channel " << channel;
    }
    uint8_t row[9];
    std::copy(rgb, rgb + 9, row);
    const uint8_t value[] = {7, 8, 9};
    InsertChannel(value, row, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{1, 7, 0, 255, 8, 254, 10, 9, 30}));

    std::copy(rgb, rgb + 9, row);
    // Each pixel's grey lands in the first three bytes, and the rest of the row keeps its old
    // bytes. (1, 1, 0) giving 1 and (255, 255, 254) giving 255 show a rounded average.
    RgbToGreyAverage(row, 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{1, 255, 20, 255, 255, 254, 10, 20, 30}));
    std::copy(rgb, rgb + 9, row);
    RgbToGreyMax(row, 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{1, 255, 30}));
    // Each grey byte is spread to all three channels of one pixel.
    GreyToRgbRow(value, row, 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{7, 7, 7, 8, 8, 8, 9, 9, 9}));
}

TEST(RowOps, LookUps) {
    std::array<uint8_t, 256> lut{};
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(i / 2);
    uint8_t black[3] = {0, 0, 0};
    // Entry 0 is set apart from the halving so the zero cases below show.
    lut[0] = 33;
    ApplyContrastLutPixel(black, lut.data());
    EXPECT_EQ(std::vector<uint8_t>(black, black + 3), (std::vector<uint8_t>{33, 33, 33}));
    uint8_t pixel[3] = {200, 100, 0};
    // A zero channel in a non-black pixel stays 0 instead of taking lut[0], unlike the all-black
    // pixel above.
    ApplyContrastLutPixel(pixel, lut.data());
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), (std::vector<uint8_t>{100, 50, 0}));

    uint8_t row[6] = {200, 100, 0, 10, 20, 40};
    // With 2 planes the row is expected to stay untouched. With 3 planes it maps two RGB pixels
    // and again keeps the zero channel at 0.
    ApplyContrastLutRow(row, 2, lut.data(), 2);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{200, 100, 0, 10, 20, 40}));
    ApplyContrastLutRow(row, 2, lut.data(), 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{100, 50, 0, 5, 10, 20}));
    // With 1 plane all six bytes are mapped as grey, and here the 0 does become 33.
    ApplyContrastLutRow(row, 6, lut.data(), 1);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{50, 25, 33, 2, 5, 10}));
    // Only the first two bytes are mapped, 50 to 25 and 25 to 12, so the third keeps its 33.
    EXPECT_EQ(ApplyLutRow(row, 2, lut.data()), 1);
    EXPECT_EQ(row[0], 25);
    EXPECT_EQ(row[1], 12);
    EXPECT_EQ(row[2], 33);
}

TEST(RowOps, ArithmeticAndFills) {
    struct Case {
        int32_t (*op)(const uint8_t*, uint8_t*, int32_t);
        uint8_t a, b, expected;
    };
    // Subtraction writes max(a - b, 0) into b, and addition caps at 255. The average truncates:
    // 255 and 254 give 254, and 3 and 0 give 1.
    const Case cases[] = {
        {SubtractRowsClamped, 7, 7, 0},   {SubtractRowsClamped, 9, 7, 2}, {SubtractRowsClamped, 7, 9, 0},
        {AddRowsSaturated, 200, 100, 255}, {AddRowsSaturated, 20, 100, 120}, {AverageRows, 255, 254, 254},
        {AverageRows, 3, 0, 1},
    };
    for (const Case& c : cases) {
        uint8_t b = c.b;
        EXPECT_EQ(c.op(&c.a, &b, 1), 1);
        EXPECT_EQ(b, c.expected) << int(c.a) << ", " << int(c.b);
    }
    uint8_t row[6] = {};
    // Only the low byte of the value is written, and only over the given count, so the sixth byte
    // stays 0.
    FillRow(row, 5, 0x1FE);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0}));
    const uint16_t colour[3] = {0x12FF, 0xAB00, 0x0080};
    // Each 16-bit component contributes its high byte, and the fill covers two three-byte pixels.
    FillRowWithColor(row, 2, colour);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{0x12, 0xAB, 0, 0x12, 0xAB, 0}));
}

TEST(RowOps, ScatterValueDrawsOncePerByte) {
    // The generator's first nine values from one seed: eight for the row, then the next one.
    std::vector<int32_t> draws(9);
    ModuleSrand(99);
    for (auto& d : draws) d = ModuleRand();
    for (int32_t t : {0, 16384, 32768}) {
        ModuleSrand(99);
        uint8_t row[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        // Only the low byte of 0x107, which is 7, is written, and only where the matching draw is
        // below the threshold.
        ScatterValue(row, 8, 0x107, t);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(row[i], draws[i] < t ? 7 : 1) << "threshold " << t << " byte " << i;
        // The ninth draw shows that exactly one draw is taken per byte, even at threshold 0 where
        // nothing is written.
        EXPECT_EQ(ModuleRand(), draws[8]) << "one draw per byte, threshold " << t;
    }
}

TEST(RowOps, MaskBlends) {
    const uint8_t a[6] = {200, 100, 0, 255, 255, 255};
    const uint8_t src[6] = {0, 50, 255, 10, 20, 30};
    const uint8_t mask[6] = {0, 255, 128, 0, 0, 0};
    // RGB: mask 0 leaves the pixel, 255 copies a exactly.
    uint8_t b[6];
    std::copy(src, src + 6, b);
    // The mask holds one byte per pixel here. Mask 0 keeps the first pixel of b, and mask 255
    // replaces the second with a.
    BlendRgbRowsByMask(a, mask, b, 2);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{0, 50, 255, 255, 255, 255}));
    // Grey: per byte, (b (255 - m) + a m) div 255.
    std::copy(src, src + 6, b);
    BlendGreyRowsByMask(a, mask, b, 3);
    // For the third byte, b 255, a 0 and m 128 give 255 x 127 / 255 = 127.
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0, 100, (255 * 127) / 255}));

    uint8_t dst[6] = {9, 9, 9, 9, 9, 9};
    // Two planes are expected to leave dst untouched. One plane blends byte by byte as the grey
    // case does, and three planes blend per pixel as the RGB case does.
    MaskBlendRows(a, mask, src, dst, 6, 2);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9}));
    MaskBlendRows(a, mask, src, dst, 6, 1);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{0, 100, 127, 10, 20, 30}));
    MaskBlendRows(a, mask, src, dst, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{0, 50, 255, 255, 255, 255}));

    // Byte sums of the weight tables.
    std::array<uint8_t, 256> t1{}, t2{};
    for (int i = 0; i < 256; ++i) {
        t1[i] = static_cast<uint8_t>(i / 2);
        t2[i] = static_cast<uint8_t>(i - i / 2);
    }
    uint8_t bb[2] = {100, 255};
    const uint8_t aa[2] = {50, 255};
    // Each output byte is the sum of one entry from each table. 75 = 25 + 50 whichever row feeds
    // which table, so the case fixes the sum but not the pairing.
    BlendRowsByTables(aa, bb, 2, t1.data(), t2.data());
    EXPECT_EQ(bb[0], 75);
    EXPECT_EQ(bb[1], 255);
}

TEST(RowOps, BlendByValue) {
    const uint8_t v[3] = {0, 128, 255};
    const uint8_t b[3] = {40, 40, 40};
    uint8_t out[3];
    struct Case {
        int32_t mode;
        float x;
        std::array<uint8_t, 3> expected;
    };
    // At x = 1 the expected values give v a weight of v in mode 1 and of 255 - v in mode 0, with b
    // taking the rest and the sum truncated by the division by 255. At x = 0 both modes leave b.
    const Case cases[] = {
        {1, 0.0f, {40, 40, 40}},
        {0, 0.0f, {40, 40, 40}},
        {1, 1.0f, {40, (40 * 127 + 128 * 128) / 255, 255}},
        {0, 1.0f, {0, (40 * 128 + 128 * 127) / 255, 40}},
        {2, 0.5f, {40, (40 * (255 - 63) + 128 * 63) / 255, (40 * 128 + 255 * 127) / 255}},
    };
    for (const Case& c : cases) {
        BlendByValue(c.mode, c.x, v, b, out, 3);
        EXPECT_EQ((std::array<uint8_t, 3>{out[0], out[1], out[2]}), c.expected) << c.mode << " " << c.x;
    }
}

}  // namespace
