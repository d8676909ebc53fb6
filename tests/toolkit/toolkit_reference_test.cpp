// The toolkit's table builders, colour conversions, blends and 3 x 3 stages against the plain
// reference forms of toolkit_reference.h, over random inputs and the boundary values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "shell/runtime.h"
#include "tests/toolkit/toolkit_reference.h"
#include "toolkit/boxmean.h"
#include "toolkit/relief.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

float RandomFloat(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// Factors of the effects' tables and values that sit on rounding edges.
std::vector<float> FactorCases(std::mt19937& rng, float hi) {
    std::vector<float> f = {0.0f, 0.2f, 0.4f, 0.5f, 0.7f, 1.0f / 3.0f, 0.9f, 1.0f, 1.1f, 1.3f, 1.33f, 1.7f, 2.5f, 10.0f};
    for (int i = 0; i < 200; ++i) f.push_back(RandomFloat(rng, 0.0f, hi));
    f.erase(std::remove_if(f.begin(), f.end(), [hi](float x) { return x > hi; }), f.end());
    return f;
}

// Every factor from FactorCases(rng, 10) must give the same 766-entry and 1024-entry tables as the
// reference, and every factor up to 1 must give weight pairs that match the reference element by
// element.
TEST(CheckTables, ScaledSumAndBlendWeightTables) {
    std::mt19937 rng(11);
    // The second FactorCases call below keeps drawing from the same rng, so its random factors
    // depend on the 200 draws made here.
    for (float x : FactorCases(rng, 10.0f)) {
        std::vector<int16_t> t766(766), t1024(1024);
        // Neither builder takes a length, so each vector is sized to what its builder fills: 766
        // and 1024 entries.
        BuildScaledSumTable(x, t766.data());
        BuildScaledSumTable1024(x, t1024.data());
        EXPECT_EQ(t766, ref::ScaledSumTable(x, 766)) << "x " << x;
        EXPECT_EQ(t1024, ref::ScaledSumTable(x, 1024)) << "x " << x;
    }
    // Factors are capped at 1 so the rounded product of i never exceeds i, and the complement i -
    // RoundedProduct(i, x) never goes negative or, for bytes, out of 0..255.
    for (float x : FactorCases(rng, 1.0f)) {
        for (int32_t n : {766, 1024, 256}) {
            std::vector<int16_t> t1(n), t2(n);
            BuildBlendWeightTables(x, n, t1.data(), t2.data());
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(t1[i], ref::RoundedProduct(i, x)) << "x " << x << " i " << i;
                // Each pair of tables sums to i at every index; with x 0.2 and i 10 the first
                // table holds 2 and the second 8.
                ASSERT_EQ(t2[i], i - ref::RoundedProduct(i, x)) << "x " << x << " i " << i;
            }
        }
        uint8_t b1[256], b2[256];
        // The byte form always fills exactly 256 entries, with no length argument.
        BuildByteBlendWeightTables(x, b1, b2);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(b1[i], ref::RoundedProduct(i, x)) << "x " << x << " i " << i;
            ASSERT_EQ(b2[i], i - ref::RoundedProduct(i, x)) << "x " << x << " i " << i;
        }
    }
}

TEST(CheckTables, ByteLuts) {
    std::mt19937 rng(12);
    uint8_t lut[256];
    // Levels below 0 and above 255 check that the builder agrees with the reference on
    // out-of-range input as well.
    for (int level : {-5, 0, 1, 127, 128, 255, 256, 300}) {
        BuildThresholdLut(level, lut);
        EXPECT_EQ(std::vector<uint8_t>(lut, lut + 256), ref::ThresholdLut(level)) << "level " << level;
    }
    // Gains above 1 push products past 255, and gain 0 sends every entry to the same value as the
    // reference.
    std::vector<float> gains = {0.0f, 0.5f, 1.0f, 1.05f, 1.2f, 2.0f, 5.1f, 0.73f};
    for (int i = 0; i < 100; ++i) gains.push_back(RandomFloat(rng, 0.0f, 4.0f));
    for (float g : gains) {
        BuildGainLut(g, lut);
        EXPECT_EQ(std::vector<uint8_t>(lut, lut + 256), ref::GainLut(g)) << "gain " << g;
    }
    BuildInvertLut(lut);
    // The inverted table maps 0 to 255, 1 to 254 and 255 to 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], 255 - i);
    for (int p : {0, 1, 50, 100}) {
        // t starts at -1, so the check fails if the call never writes it.
        int32_t t = -1;
        PercentToRandThreshold(p, &t);
        // The expected threshold is 327 times the percent: 50 gives 16350 and 100 gives 32700.
        EXPECT_EQ(t, 327 * p);
    }
}

TEST(CheckTables, ContrastLut) {
    struct Scale { int bmin, bmax, cmin, cmax; };
    // The three scales differ in the bottom of the brightness range (0 or -100) and in both
    // maxima, and every brightness of each range is tried.
    for (const Scale& sc : {Scale{0, 100, 0, 100}, Scale{-100, 100, 0, 100}, Scale{0, 255, 0, 127}}) {
        for (int b = sc.bmin; b <= sc.bmax; b += 1)
            for (int c = sc.cmin; c <= sc.cmax + 3; c += 1) {
                uint8_t lut[256];
                // Values are narrowed to int16_t to fit the builder's parameters; every value used
                // here fits.
                BuildContrastLut(static_cast<int16_t>(b), static_cast<int16_t>(c), static_cast<int16_t>(sc.bmin),
                                 static_cast<int16_t>(sc.bmax), static_cast<int16_t>(sc.cmin),
                                 static_cast<int16_t>(sc.cmax), lut);
                ASSERT_EQ(std::vector<uint8_t>(lut, lut + 256), ref::ContrastLut(b, c, sc.bmin, sc.bmax, sc.cmin, sc.cmax))
                    << "brightness " << b << " contrast " << c << " scale " << sc.bmax << "/" << sc.cmax;
            }
    }
    // The probes sit on both sides of 0.5 and at both ends of 0..1.
    for (double o : {0.0, 0.25, 0.5, 0.5000001, 0.75, 0.9999, 1.0}) {
        double r = -1;
        ContrastSlope(o, &r);
        // Doubles are compared exactly, so the routine's slope must match the reference bit for
        // bit.
        EXPECT_EQ(r, ref::ContrastSlope(o)) << "o " << o;
    }
}

// Histograms of random rectangles, from flat to spread out, with a few values piled up.
TEST(CheckTables, HistogramLevelsAndPercentiles) {
    std::mt19937 rng(13);
    for (int round = 0; round < 300; ++round) {
        // Width and height each lie in 1..60, so one-row and one-column rectangles occur.
        const int w = 1 + static_cast<int>(rng() % 60), h = 1 + static_cast<int>(rng() % 60);
        // The corner lies in 0..49; bottom and right are set below from it, so the rectangle
        // covers h rows by w columns.
        const Rect16 rect{static_cast<int16_t>(rng() % 50), static_cast<int16_t>(rng() % 50), 0, 0};
        Rect16 r = rect;
        r.bottom = static_cast<int16_t>(r.top + h);
        r.right = static_cast<int16_t>(r.left + w);
        // Pixels take values lo .. lo + spread - 1 clamped to 255; when lo + spread passes 256
        // they pile up in bin 255, and spread 1 gives a flat image.
        const int lo = static_cast<int>(rng() % 256), spread = 1 + static_cast<int>(rng() % 256);
        int32_t hist[256];
        // ClearHistogram must zero all 256 bins before any row is counted.
        ClearHistogram(hist);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(hist[i], 0);
        std::vector<int32_t> counts(256, 0);
        for (int y = 0; y < h; ++y) {
            std::vector<uint8_t> row(static_cast<size_t>(w));
            for (uint8_t& v : row) v = static_cast<uint8_t>(std::min(255, lo + static_cast<int>(rng() % spread)));
            // The histogram is built row by row over h calls and must match a direct count of
            // every pixel.
            AccumulateHistogram(hist, w, row.data());
            for (uint8_t v : row) ++counts[v];
        }
        ASSERT_EQ(std::vector<int32_t>(hist, hist + 256), counts);

        uint8_t lut[256];
        // The percents include both ends, 0 and 100, and one random value in 0..100.
        for (int p : {0, 1, static_cast<int>(rng() % 101), 50, 99, 100}) {
            // The builder gets the rectangle, while the reference gets w and h, so the pixel count
            // the builder derives from the rectangle must equal w * h.
            BuildPercentileThresholdLut(p, &r, hist, lut);
            ASSERT_EQ(std::vector<uint8_t>(lut, lut + 256), ref::PercentileThresholdLut(p, w, h, hist))
                << "p " << p << " " << w << "x" << h;
        }
        // The clip pairs cover zero, equal and unequal fractions, plus four random pairs up to 30
        // each.
        std::vector<std::pair<float, float>> clips = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 2.0f}, {0.1f, 0.3f}};
        for (int i = 0; i < 4; ++i) clips.push_back({RandomFloat(rng, 0.0f, 30.0f), RandomFloat(rng, 0.0f, 30.0f)});
        for (auto [clipLo, clipHi] : clips) {
            BuildAutoLevelsLut(clipLo, clipHi, &r, hist, lut);
            ASSERT_EQ(std::vector<uint8_t>(lut, lut + 256), ref::AutoLevelsLut(clipLo, clipHi, w, h, hist))
                << "lo " << clipLo << " hi " << clipHi << " " << w << "x" << h;
        }
    }
}

// 0.7 percent of 1000 pixels: the dark target is the double product truncated (6.99999... gives 6),
// the light target that product rounded to single precision first (7). Seven pixels at each end
// decide whether the walks stop at the end bins or one bin further in.
TEST(CheckTables, AutoLevelsTargetsAtTheSinglePrecisionEdge) {
    // Bottom 10 and right 100 make a 1000-pixel area, which matches the 10 and 100 passed to the
    // reference.
    const Rect16 rect{0, 0, 10, 100};
    int32_t hist[256] = {};
    hist[0] = 7;
    hist[1] = 3;
    hist[255] = 7;
    hist[254] = 3;
    // The middle bin holds the remaining 980 pixels, so the bins total 1000.
    hist[128] = 1000 - 20;
    uint8_t lut[256];
    BuildAutoLevelsLut(0.7f, 0.7f, &rect, hist, lut);
    EXPECT_EQ(std::vector<uint8_t>(lut, lut + 256), ref::AutoLevelsLut(0.7f, 0.7f, 10, 100, hist));
    // a = 0 (7 > 6), b = 254 (7 is not above 7): the scale is 255 / 254.
    EXPECT_EQ(lut[254], 255);
    // The expected entry multiplies 253 by 255 / 254 rounded to single precision, then adds 0.5
    // and truncates: 253 * 1.003937 is about 253.996, and adding 0.5 gives 254.
    EXPECT_EQ(lut[253], static_cast<int>(253 * static_cast<double>(static_cast<float>(255.0 / 254)) + 0.5));
}

// Every RGB triple that matters to the sector arithmetic: all of a coarse cube plus random ones, and
// every HSV triple of a coarse grid with all 256 hues.
TEST(CheckColour, HsvConversionsAgainstTheFormulas) {
    std::mt19937 rng(14);
    std::vector<uint8_t> rgb;
    // Steps of 5, 3 and 7 give 52 * 86 * 37 = 165464 triples, including 255 on the red and green
    // axes.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    for (int i = 0; i < 30000; ++i) {
        const uint8_t v = static_cast<uint8_t>(rng());
        // Two of every three random triples have red equal to green, so ties between the largest
        // channels are well sampled; the braced list evaluates left to right, so the draw order is
        // fixed.
        rgb.insert(rgb.end(), {v, static_cast<uint8_t>(i % 3 ? v : rng()), static_cast<uint8_t>(rng())});
    }
    const int32_t n = static_cast<int32_t>(rgb.size() / 3);
    // The conversion works in place on a copy, and rgb stays untouched as input for the reference.
    std::vector<uint8_t> hsv = rgb;
    // The row routine must report 1 for a full row.
    EXPECT_EQ(RgbToHsvRow(hsv.data(), n), 1);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t expect[3];
        ref::RgbToHsv(&rgb[3 * i], expect);
        // All three bytes must match the reference exactly.
        ASSERT_EQ(0, std::memcmp(expect, &hsv[3 * i], 3))
            << "rgb " << int(rgb[3 * i]) << "," << int(rgb[3 * i + 1]) << "," << int(rgb[3 * i + 2]);
    }
    std::vector<uint8_t> grid;
    // Every hue is combined with saturations in steps of 3 and values in steps of 5.
    for (int h = 0; h < 256; ++h)
        for (int s = 0; s < 256; s += 3)
            for (int v = 0; v < 256; v += 5) grid.insert(grid.end(), {uint8_t(h), uint8_t(s), uint8_t(v)});
    std::vector<uint8_t> back = grid;
    const int32_t m = static_cast<int32_t>(grid.size() / 3);
    EXPECT_EQ(HsvToRgbRow(back.data(), m), 1);
    for (int32_t i = 0; i < m; ++i) {
        uint8_t expect[3];
        ref::HsvToRgb(&grid[3 * i], expect);
        ASSERT_EQ(0, std::memcmp(expect, &back[3 * i], 3))
            << "hsv " << int(grid[3 * i]) << "," << int(grid[3 * i + 1]) << "," << int(grid[3 * i + 2]);
    }
}

TEST(CheckRowOps, MaskBlends) {
    std::mt19937 rng(15);
    for (int round = 0; round < 50; ++round) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % 300);
        const auto a = RandomBytes(rng, 3 * n), b = RandomBytes(rng, 3 * n);
        auto mask = RandomBytes(rng, n);
        // Every fourth mask byte is forced to an end value: multiples of 8 get 0 and the other
        // multiples of 4 get 255.
        for (int32_t i = 0; i < n; i += 4) mask[i] = (i % 8) ? 255 : 0;
        // A mask of 0 keeps b exactly; otherwise the mix is (b * (255 - m) + a * m) / 255 with
        // integer division, so m 255 gives a, and m 128 with a 200 and b 0 gives 25600 / 255 =
        // 100. With three planes, i / 3 selects the pixel's mask byte.
        const auto expect = [&](int i, int planes) {
            const int m = mask[i / planes];
            return m == 0 ? b[i] : (b[i] * (255 - m) + a[i] * m) / 255;
        };

        // These two routines blend into their third buffer, which starts as a copy of b, so that
        // buffer is both the background and the output.
        auto rgb = b;
        EXPECT_EQ(BlendRgbRowsByMask(a.data(), mask.data(), rgb.data(), n), 1);
        auto grey = b;
        EXPECT_EQ(BlendGreyRowsByMask(a.data(), mask.data(), grey.data(), n), 1);
        for (int i = 0; i < 3 * n; ++i) ASSERT_EQ(rgb[i], expect(i, 3)) << "rgb byte " << i;
        for (int i = 0; i < n; ++i) ASSERT_EQ(grey[i], expect(i, 1)) << "grey byte " << i;
        // The grey blend touches only the first n bytes; the other 2n bytes of the 3n buffer must
        // still equal b.
        for (int i = n; i < 3 * n; ++i) ASSERT_EQ(grey[i], b[i]) << "grey blend wrote past its row";

        // For plane counts other than 1 and 3 the test expects dst to be left exactly as it was.
        for (int32_t planes : {1, 3, 2, 0}) {
            auto dst = RandomBytes(rng, 3 * n);
            const auto before = dst;
            // The copies show that MaskBlendRows reads a, mask and b without writing to them.
            const auto a0 = a, m0 = mask, s0 = b;
            MaskBlendRows(a.data(), mask.data(), b.data(), dst.data(), n, planes);
            EXPECT_EQ(a, a0);
            EXPECT_EQ(mask, m0);
            EXPECT_EQ(b, s0);
            for (int i = 0; i < 3 * n; ++i) {
                // With one or three planes only the first planes * n bytes change; every byte past
                // them must keep its old value.
                const int want = (planes == 1 || planes == 3) && i < planes * n ? expect(i, planes) : before[i];
                ASSERT_EQ(dst[i], want) << "planes " << planes << " byte " << i;
            }
        }
    }
}

TEST(CheckRowOps, BlendByValueAndByTables) {
    std::mt19937 rng(16);
    // The k / 255 steps put 255x on or next to each whole number, where truncation to s changes
    // its result.
    std::vector<float> xs = {0.0f, 1.0f, 0.5f, 0.2f, 0.7f, 0.35f, 0.9f, 1.0f / 255.0f, 0.999f};
    for (int i = 0; i < 300; ++i) xs.push_back(RandomFloat(rng, 0.0f, 1.0f));
    for (int k = 1; k < 255; ++k) xs.push_back(static_cast<float>(k) / 255.0f);
    // v cycles through 0..255 sixteen times, so every value meets sixteen random backgrounds.
    std::vector<uint8_t> v(256 * 16), b(256 * 16);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<uint8_t>(i % 256);
        b[i] = static_cast<uint8_t>(rng());
    }
    const int32_t n = static_cast<int32_t>(v.size());
    for (float x : xs)
        for (int32_t mode : {0, 1, -3}) {
            std::vector<uint8_t> out(v.size());
            EXPECT_EQ(BlendByValue(mode, x, v.data(), b.data(), out.data(), n), 1);
            // s is 255x truncated toward zero in double precision; x 0.5 gives 127.
            const int s = static_cast<int>(255.0 * static_cast<double>(x));
            for (int32_t i = 0; i < n; ++i) {
                // Any nonzero mode, 1 and -3 alike, weights by v; mode 0 weights by 255 - v. With
                // s 127 and v 255, mode 1 gives w 127 and mode 0 gives w 0.
                const int w = mode != 0 ? s * v[i] / 255 : (255 - v[i]) * s / 255;
                // The output mixes b toward v by w / 255 with integer division: w 127, b 0 and v
                // 255 give 127.
                ASSERT_EQ(out[i], (b[i] * (255 - w) + v[i] * w) / 255) << "x " << x << " mode " << mode << " i " << i;
            }
        }

    for (float x : xs) {
        uint8_t t1[256], t2[256];
        BuildByteBlendWeightTables(x, t1, t2);
        const auto a = RandomBytes(rng, 512);
        auto bb = RandomBytes(rng, 512);
        const auto before = bb;
        EXPECT_EQ(BlendRowsByTables(a.data(), bb.data(), 512, t1, t2), 1);
        for (int i = 0; i < 512; ++i) {
            // The expected value is t2 of the old byte plus t1 of a, masked to a byte: before
            // minus its rounded product, plus a's rounded product. With weights from one factor in
            // 0..1 it lies between the two inputs, as the bounds below check.
            const int want = (before[i] - ref::RoundedProduct(before[i], x) + ref::RoundedProduct(a[i], x)) & 255;
            ASSERT_EQ(bb[i], want) << "x " << x;
            ASSERT_GE(bb[i], std::min(a[i], before[i]));
            ASSERT_LE(bb[i], std::max(a[i], before[i]));
        }
    }
    // Tables that are not a weight pair: the sum wraps as a byte.
    uint8_t t1[256], t2[256];
    // t1 is the identity and t2 the constant 200, so the two tables no longer sum to their index.
    for (int i = 0; i < 256; ++i) {
        t1[i] = static_cast<uint8_t>(i);
        t2[i] = static_cast<uint8_t>(200);
    }
    uint8_t a1[2] = {100, 55}, b1[2] = {0, 1};
    BlendRowsByTables(a1, b1, 2, t1, t2);
    // Byte 0 gets t2[0] + t1[100] = 200 + 100 = 300, which wraps to 44.
    EXPECT_EQ(b1[0], (200 + 100) & 255);
    // Byte 1 gets t2[1] + t1[55] = 200 + 55 = 255 exactly, with no wrap.
    EXPECT_EQ(b1[1], 255);
}

TEST(CheckRowOps, ContrastPixelsGreyAndChannels) {
    std::mt19937 rng(17);
    const auto lut = RandomBytes(rng, 256);
    const int32_t n = 2000;
    auto rgb = RandomBytes(rng, 3 * n);
    // The first 30 pixels are grey with values 0, 1 and 2, so black pixels and tiny maxima both
    // occur.
    for (int i = 0; i < 30; ++i) rgb[static_cast<size_t>(3 * i)] = rgb[static_cast<size_t>(3 * i + 1)] = rgb[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>(i % 3);
    auto contrast = rgb;
    // With three planes the table is looked up at the pixel's largest channel m, and each channel
    // is scaled by lut[m] / m. A black pixel takes lut[0] in every channel; (60, 30, 0) with
    // lut[60] 90 becomes (90, 45, 0).
    ApplyContrastLutRow(contrast.data(), n, lut.data(), 3);
    auto average = rgb, maximum = rgb;
    EXPECT_EQ(RgbToGreyAverage(average.data(), n), 1);
    EXPECT_EQ(RgbToGreyMax(maximum.data(), n), 1);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = &rgb[static_cast<size_t>(3 * i)];
        const int m = std::max({p[0], p[1], p[2]});
        const int d = lut[m];
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(contrast[static_cast<size_t>(3 * i + c)], m == 0 ? d : p[c] * d / m) << "pixel " << i;
        // The average rounds the mean up: 1, 1, 2 gives (4 + 2) / 3 = 2.
        ASSERT_EQ(average[i], (p[0] + p[1] + p[2] + 2) / 3);
        ASSERT_EQ(maximum[i], m);
    }
    // Both grey conversions write only the first n bytes; the rest of the 3n buffer must stay as
    // it was.
    for (int32_t i = n; i < 3 * n; ++i) {
        ASSERT_EQ(average[i], rgb[i]);
        ASSERT_EQ(maximum[i], rgb[i]);
    }
    auto plain = rgb;
    // With one plane, every one of the 3n bytes goes straight through the table.
    ApplyContrastLutRow(plain.data(), 3 * n, lut.data(), 1);
    for (int32_t i = 0; i < 3 * n; ++i) ASSERT_EQ(plain[i], lut[rgb[i]]);
}

// A three-row window ring of n pixels with random margins, and the rows as the stage sees them.
struct Window {
    // n is the number of output pixels and bpp the number of bytes in each.
    int32_t n, bpp;
    std::vector<std::vector<uint8_t>> rows;
    // The slots are handed to the stage in this order, and At selects among them by the same
    // index.
    uint8_t* ring[3];
    Window(std::mt19937& rng, int32_t n_, int32_t bpp_) : n(n_), bpp(bpp_) {
        // Each row holds n + 2 pixels: one margin pixel on each side of the n output pixels.
        for (int i = 0; i < 3; ++i) rows.push_back(RandomBytes(rng, static_cast<size_t>((n + 2) * bpp)));
        // Flat patches so that clamps and zero differences occur.
        for (auto& r : rows)
            for (size_t i = 0; i < r.size() / 3; ++i) r[i] = 120;
        for (int i = 0; i < 3; ++i) ring[i] = rows[i].data();
    }
    // Byte of row (-1 above, 0 centre, 1 below) at pixel offset dx for output byte i.
    int At(int32_t centreSlot, int dy, int dx, int32_t i) const {
        // The row below is one slot after the centre and the row above is two slots after it,
        // which is one behind modulo 3; with centre slot 2, below is 0 and above is 1.
        const int slot = (centreSlot + (dy == 0 ? 0 : (dy > 0 ? 1 : 2))) % 3;
        // The offset bpp skips the left margin pixel, so dx -1 reads byte i and dx 1 reads byte i
        // + 2 * bpp of the row.
        return rows[slot][static_cast<size_t>(bpp + i + dx * bpp)];
    }
};

TEST(CheckStages, SharpenCrossRow) {
    std::mt19937 rng(18);
    for (int round = 0; round < 120; ++round) {
        // Rounds alternate between one and three bytes per pixel.
        const int32_t bpp = round % 2 ? 3 : 1;
        const int32_t n = 1 + static_cast<int32_t>(rng() % 80);
        Window win(rng, n, bpp);
        // The first four rounds use gains 0, 0.5, 1 and 1.5; later rounds draw from 0..10.
        const float g = round < 4 ? static_cast<float>(round) * 0.5f : RandomFloat(rng, 0.0f, 10.0f);
        std::vector<int16_t> table(1024);
        BuildScaledSumTable1024(g, table.data());
        // The top lies in -20..19, so the counter arithmetic is also checked with negative row
        // numbers.
        const Rect16 rect{static_cast<int16_t>(static_cast<int>(rng() % 40) - 20), 0, 1000, static_cast<int16_t>(n)};
        const int32_t counter = rect.top + 1 + static_cast<int32_t>(rng() % 30);
        // The centre slot follows from the counter; a top of -5 and a counter of 3 give (3 + 5 -
        // 1) % 3 = 1.
        const int32_t slot = (counter - rect.top - 1) % 3;
        std::vector<uint8_t> out(static_cast<size_t>(n * bpp));
        EXPECT_EQ(SharpenCrossRow(n, bpp, &rect, &counter, table.data(), out.data(), win.ring), 1);
        const auto t = ref::ScaledSumTable(g, 1024);
        for (int32_t i = 0; i < n * bpp; ++i) {
            const int c = win.At(slot, 0, 0, i);
            const int sum = win.At(slot, -1, 0, i) + win.At(slot, 1, 0, i) + win.At(slot, 0, -1, i) + win.At(slot, 0, 1, i);
            // The centre plus the table at 4c, minus the table at the sum of four neighbours, is
            // clamped to 255; a four-byte sum is at most 1020, so it stays inside the 1024-entry
            // table.
            ASSERT_EQ(out[i], ref::Clamp255(c + t[4 * c] - t[sum])) << "gain " << g << " byte " << i << " bpp " << bpp;
        }
    }
}

TEST(CheckStages, ReliefRow) {
    std::mt19937 rng(19);
    for (int round = 0; round < 400; ++round) {
        // Every third round uses three bytes per pixel.
        const int32_t bpp = round % 3 == 2 ? 3 : 1;
        const int32_t n = 1 + static_cast<int32_t>(rng() % 60);
        Window win(rng, n, bpp);
        const float x = ref::EmbossFactor(round % 27);
        std::vector<int16_t> table(766);
        BuildScaledSumTable(x, table.data());
        // Rounds ending in 9 use a direction outside 0..7: 8 at round 9 and -1 at round 19; other
        // rounds use round % 8, so round 12 gives 4.
        const int32_t direction = round % 10 == 9 ? (round % 20 == 19 ? -1 : 8) : round % 8;
        const Rect16 rect{static_cast<int16_t>(rng() % 30), 0, 2000, static_cast<int16_t>(n)};
        const int32_t counter = rect.top + 1 + static_cast<int32_t>(rng() % 30);
        const int32_t slot = (counter - rect.top - 1) % 3;
        // The output starts as random bytes, so an untouched output can be recognised.
        std::vector<uint8_t> out = RandomBytes(rng, static_cast<size_t>(n * bpp));
        const auto before = out;
        EXPECT_EQ(ReliefRow(direction, table.data(), n, bpp, &rect, &counter, out.data(), win.ring), 1);
        // An out-of-range direction must still return 1 and leave every output byte as it was.
        if (direction < 0 || direction > 7) {
            EXPECT_EQ(out, before) << "direction " << direction;
            continue;
        }
        // The 3 x 3 neighbourhood of each output byte is gathered through At, one row above and
        // below and one pixel either side.
        for (int32_t i = 0; i < n * bpp; ++i) {
            int rows[3][3];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) rows[dy + 1][dx + 1] = win.At(slot, dy, dx, i);
            ASSERT_EQ(out[i], ref::ReliefValue(direction, table.data(), rows[0], rows[1], rows[2]))
                << "direction " << direction << " factor " << x << " byte " << i << " bpp " << bpp;
        }
    }
}

TEST(CheckStages, BoxMeans) {
    std::mt19937 rng(20);
    for (int round = 0; round < 150; ++round) {
        // The box is k rows by n elements, and w outputs are produced per row.
        const int32_t k = 1 + static_cast<int32_t>(rng() % 50), n = 1 + static_cast<int32_t>(rng() % 40);
        const int32_t w = 1 + static_cast<int32_t>(rng() % 70);
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t*> ring;
        // Each row has 4 * (w + n - 1) bytes, enough for the last box to span n four-byte
        // elements.
        for (int32_t r = 0; r < k; ++r) rows.push_back(RandomBytes(rng, static_cast<size_t>(4 * (w + n - 1))));
        // Every fifth round is all 255, giving the largest sums: 50 rows by 40 elements sum to
        // 510000 per channel.
        if (round % 5 == 0)
            for (auto& r : rows) std::fill(r.begin(), r.end(), 255);
        for (auto& r : rows) ring.push_back(r.data());
        std::vector<uint8_t> grey(w), greySigned(w), rgb(3 * w), rgbSigned(3 * w);
        // All four routines read the same ring: the grey forms read byte j and the RGB forms read
        // byte 3j + ch of each row.
        EXPECT_EQ(BoxMeanRow(k, n, w, grey.data(), ring.data()), 1);
        EXPECT_EQ(BoxMeanRowSigned(k, n, w, greySigned.data(), ring.data()), 1);
        EXPECT_EQ(BoxMeanRgbRow(k, n, w, rgb.data(), ring.data()), 1);
        EXPECT_EQ(BoxMeanRgbRowSigned(k, n, w, rgbSigned.data(), ring.data()), 1);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t g = 0, c[3] = {0, 0, 0};
            for (int32_t r = 0; r < k; ++r)
                for (int32_t j = x; j < x + n; ++j) {
                    g += rows[r][j];
                    for (int ch = 0; ch < 3; ++ch) c[ch] += rows[r][3 * j + ch];
                }
            // The mean is the sum divided by k * n with integer division, so it is truncated.
            ASSERT_EQ(grey[x], g / (k * n)) << k << "x" << n << " x " << x;
            // On these inputs the signed forms must give the same bytes as the unsigned ones.
            ASSERT_EQ(greySigned[x], g / (k * n));
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(rgb[3 * x + ch], c[ch] / (k * n));
                ASSERT_EQ(rgbSigned[3 * x + ch], c[ch] / (k * n));
            }
        }
        // The pair routine is checked only when k * n is below 32768.
        if (k * n < 32768) {
            std::vector<uint16_t> pairs(2 * w);
            EXPECT_EQ(BoxMeanPairRow(k, n, w, pairs.data(), ring.data()), 1);
            for (int32_t x = 0; x < w; ++x) {
                uint32_t s[2] = {0, 0};
                for (int32_t r = 0; r < k; ++r)
                    for (int32_t j = x; j < x + n; ++j)
                        for (int e = 0; e < 2; ++e) {
                            uint16_t v;
                            // memcpy reads each 16-bit element in host byte order from its
                            // possibly unaligned position.
                            std::memcpy(&v, &rows[r][4 * j + 2 * e], 2);
                            s[e] += v;
                        }
                // Each output pair holds the truncated means of the two 16-bit elements in a
                // four-byte group.
                ASSERT_EQ(pairs[2 * x], s[0] / (k * n));
                ASSERT_EQ(pairs[2 * x + 1], s[1] / (k * n));
            }
        }
    }
}

// Rows offered from the first call to the last, then empty calls: row r of the area comes out of
// the line in call r + N + 1 (1-based) and nothing comes out before or after.
TEST(CheckStages, DelayRowHandsOutEachRowNCallsLater) {
    for (int32_t lines : {0, 1, 2, 3, 7}) {
        for (int32_t height : {1, 2, 5}) {
            // A top of -3 makes the fed and handed counters start negative; the bottom is top +
            // height.
            const Rect16 rect{static_cast<int16_t>(-3), 0, static_cast<int16_t>(-3 + height), 4};
            // The store keeps at least one row even when lines is 0.
            std::vector<std::vector<uint8_t>> store(static_cast<size_t>(std::max(lines, 1)), std::vector<uint8_t>(4));
            std::vector<uint8_t*> ring;
            for (auto& r : store) ring.push_back(r.data());
            // Both counters start at the top and are advanced only by DelayRow.
            int32_t fed = rect.top, handed = rect.top;
            // The calls run two past height + lines, so any late output would be caught.
            const int32_t calls = height + lines + 2;
            for (int32_t call = 1; call <= calls; ++call) {
                const int32_t row = call - 1;  // row offered in this call
                const int32_t have = row < height ? 1 : 0;
                // dst starts at 99 in every byte, so an unwritten dst can be seen.
                uint8_t src[4] = {static_cast<uint8_t>(row), 1, 2, 3}, dst[4] = {99, 99, 99, 99};
                const int32_t got = DelayRow(lines, 4, &rect, &fed, &handed, src, dst, ring.data(), have);
                // With two lines, row 0 is expected in call 3 and row 1 in call 4.
                const int32_t out = call - 1 - lines;  // row expected out in this call
                // With no lines, each offered row passes straight to dst in the same call, and an
                // empty call writes nothing.
                if (lines == 0) {
                    ASSERT_EQ(got, have) << "call " << call;
                    if (have) EXPECT_EQ(dst[0], row);
                    else EXPECT_EQ(dst[0], 99);
                } else if (out >= 0 && out < height) {
                    ASSERT_EQ(got, 1) << "N " << lines << " height " << height << " call " << call;
                    EXPECT_EQ(dst[0], out);
                } else {
                    ASSERT_EQ(got, 0) << "N " << lines << " height " << height << " call " << call;
                    EXPECT_EQ(dst[0], 99);
                }
            }
        }
    }
}

// A whole pass through a row window: rows offered in consecutive calls, then empty calls. Each of
// the height reports (the first halfRows calls report none) must find the ring holding rows
// y + halfRows - ringSize + 1 .. y + halfRows at their slots, rows beyond the top and bottom and
// columns beyond the sides mirrored about the edge without repeating it.
TEST(CheckStages, RowWindowPassHoldsTheMirroredNeighbourhood) {
    // ringSize is the number of slots, and halfRows is how many rows past the centre must be held.
    struct Shape { int32_t ringSize, halfRows; };
    std::mt19937 rng(21);
    // The shapes include a one-slot ring with no half rows and a 50-slot ring.
    for (const Shape& shape : {Shape{3, 1}, Shape{2, 1}, Shape{4, 2}, Shape{5, 2}, Shape{1, 0}, Shape{8, 4}, Shape{50, 25}}) {
        for (int round = 0; round < 12; ++round) {
            // The height is at least halfRows + 1.
            const int32_t height = shape.halfRows + 1 + static_cast<int32_t>(rng() % 12);
            const int32_t width = 1 + static_cast<int32_t>(rng() % 20);
            // The margin is always smaller than the width.
            const int32_t margin = static_cast<int32_t>(rng() % width);
            // Bytes per pixel cycle through 1, 3 and 4.
            const int16_t bpp = static_cast<int16_t>(round % 3 == 0 ? 1 : (round % 3 == 1 ? 3 : 4));
            const Rect16 rect{static_cast<int16_t>(static_cast<int>(rng() % 20) - 10), 0,
                              0, static_cast<int16_t>(width)};
            Rect16 r = rect;
            r.bottom = static_cast<int16_t>(r.top + height);
            std::vector<std::vector<uint8_t>> image;
            for (int32_t y = 0; y < height; ++y) image.push_back(RandomBytes(rng, static_cast<size_t>(width * bpp)));
            const size_t padded = static_cast<size_t>((width + 2 * margin) * bpp);
            // Each slot holds width + 2 * margin pixels.
            std::vector<std::vector<uint8_t>> slots(static_cast<size_t>(shape.ringSize), std::vector<uint8_t>(padded, 0xEE));
            std::vector<uint8_t*> ring;
            for (auto& s : slots) ring.push_back(s.data());
            // inRow and outRow start at the top and are advanced by the routine.
            int32_t inRow = r.top, outRow = r.top;
            int32_t reports = 0;
            for (int32_t call = 1; call <= height + shape.ringSize + 3; ++call) {
                const int32_t offered = call - 1;
                const bool have = offered < height;
                const int32_t got = AdvanceRowWindow(shape.halfRows, margin, shape.ringSize, width, &r, &inRow, &outRow,
                                                     bpp, have ? image[offered].data() : nullptr, ring.data(), have ? 1 : 0);
                // Reports are expected in calls halfRows + 1 .. halfRows + height; halfRows 2 and
                // height 5 give calls 3..7.
                const bool expectReport = call >= shape.halfRows + 1 && call <= shape.halfRows + height;
                ASSERT_EQ(got, expectReport ? 1 : 0) << "ring " << shape.ringSize << " height " << height << " call " << call;
                if (!got) continue;
                // After a report, outRow is one past the reported row, so y is that row's index
                // from the top.
                const int32_t y = outRow - 1 - r.top;
                // Rows must be reported in order: 0, 1, 2 and so on.
                ASSERT_EQ(y, reports) << "call " << call;
                ++reports;
                // The ring must hold rows y + halfRows - ringSize + 1 .. y + halfRows; ring 5 with
                // halfRows 2 and y 0 gives rows -2..2.
                for (int32_t row = y + shape.halfRows - shape.ringSize + 1; row <= y + shape.halfRows; ++row) {
                    // The slot is the row modulo ringSize, made non-negative: row -2 in a ring of
                    // 5 uses slot 3.
                    const int32_t slot = ((row % shape.ringSize) + shape.ringSize) % shape.ringSize;
                    const auto& source = image[static_cast<size_t>(ref::Mirror(row, height))];
                    for (int32_t px = -margin; px < width + margin; ++px)
                        for (int32_t b = 0; b < bpp; ++b) {
                            // A one-pixel-wide image takes column 0 for every px.
                            const int col = width == 1 ? 0 : ref::Mirror(px, width);
                            ASSERT_EQ(slots[static_cast<size_t>(slot)][static_cast<size_t>((px + margin) * bpp + b)],
                                      source[static_cast<size_t>(col * bpp + b)])
                                << "ring " << shape.ringSize << " height " << height << " output row " << y << " row " << row
                                << " pixel " << px << " margin " << margin;
                        }
                }
            }
            // Every row is reported exactly once, and outRow ends at the bottom.
            EXPECT_EQ(reports, height);
            EXPECT_EQ(outRow, r.bottom);
        }
    }
}

}  // namespace
