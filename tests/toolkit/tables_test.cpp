// Table builders: the listed values, the formulas with single-precision factors, and large areas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "toolkit/tables.h"

namespace {

using Lut = std::array<uint8_t, 256>;
using Hist = std::array<int32_t, 256>;

// Level at which a threshold table switches from 0 to 255 (256 when it never does).
int ThresholdLevel(const Lut& lut) {
    for (int i = 0; i < 256; ++i) {
        if (lut[i] == 255) {
            for (int j = i; j < 256; ++j) EXPECT_EQ(lut[j], 255) << "not a threshold table at " << j;
            return i;
        }
        EXPECT_EQ(lut[i], 0);
    }
    return 256;
}

TEST(Tables, ThresholdLut) {
    Lut lut{};
    const std::pair<int, int> cases[] = {{0, 0}, {-5, 0}, {256, 256}, {1000, 256}, {128, 128}, {1, 1}};
    for (auto [level, expected] : cases) {
        BuildThresholdLut(level, lut.data());
        EXPECT_EQ(ThresholdLevel(lut), expected) << "level " << level;
    }
}

TEST(Tables, HistogramCountsEveryByte) {
    Hist hist;
    hist.fill(77);
    ClearHistogram(hist.data());
    const uint8_t row[] = {0, 5, 5, 255, 5};
    AccumulateHistogram(hist.data(), 5, row);
    AccumulateHistogram(hist.data(), 2, row);
    EXPECT_EQ(hist[0], 2);
    EXPECT_EQ(hist[5], 4);
    EXPECT_EQ(hist[255], 1);
    EXPECT_EQ(hist[1], 0);
}

TEST(Tables, PercentileThreshold) {
    // 100 pixels (10 x 10), one at each value 0..99.
    const Rect16 rect{0, 0, 10, 10};
    Hist hist{};
    for (int v = 0; v < 100; ++v) hist[v] = 1;
    Lut lut{};
    const std::pair<int, int> cases[] = {{50, 50}, {99, 99}, {0, 0}, {100, 256}, {-1, 0}};
    for (auto [p, level] : cases) {
        BuildPercentileThresholdLut(p, &rect, hist.data(), lut.data());
        EXPECT_EQ(ThresholdLevel(lut), level) << "p " << p;
    }
    // Below 100 percent the level stops at 254: all pixels at 255, p 99.
    Hist light{};
    light[255] = 100;
    BuildPercentileThresholdLut(99, &rect, light.data(), lut.data());
    EXPECT_EQ(ThresholdLevel(lut), 254);
}

TEST(Tables, PercentileAndLevelsTargetsOfLargeAreas) {
    // 32000 x 30000 pixels: p x W x H exceeds 2^31, the target must still be p percent of the area.
    const Rect16 rect{0, 0, 30000, 32000};
    Hist hist{};
    hist[10] = 480'000'000;  // half the pixels at 10, the other half at 200
    hist[200] = 480'000'000;
    Lut lut{};
    BuildPercentileThresholdLut(49, &rect, hist.data(), lut.data());
    EXPECT_EQ(ThresholdLevel(lut), 10);
    BuildPercentileThresholdLut(51, &rect, hist.data(), lut.data());
    EXPECT_EQ(ThresholdLevel(lut), 200);

    // Clipping 49 percent at either end keeps 10 and 200 as the ends of the stretch.
    BuildAutoLevelsLut(49.0f, 49.0f, &rect, hist.data(), lut.data());
    EXPECT_EQ(lut[10], 0);
    EXPECT_EQ(lut[200], 255);
    EXPECT_EQ(lut[105], 128);  // 95 x 1.3421052 + 0.5
}

TEST(Tables, AutoLevels) {
    const Rect16 rect{0, 0, 10, 10};
    Lut lut{};
    // All one value v below 255: v maps to 0, everything above to 255.
    Hist flat{};
    flat[90] = 100;
    BuildAutoLevelsLut(0.0f, 0.0f, &rect, flat.data(), lut.data());
    EXPECT_EQ(ThresholdLevel(lut), 91);
    // All 255: a = 254, b = 255.
    Hist white{};
    white[255] = 100;
    BuildAutoLevelsLut(0.0f, 0.0f, &rect, white.data(), lut.data());
    EXPECT_EQ(lut[255], 255);
    EXPECT_EQ(lut[254], 0);
    // 50 pixels at 50 and 50 at 200: s = 1.7 in single precision.
    Hist two{};
    two[50] = 50;
    two[200] = 50;
    BuildAutoLevelsLut(0.0f, 0.0f, &rect, two.data(), lut.data());
    const float s = 255.0f / 150.0f;
    for (int i = 0; i < 256; ++i) {
        const double v = std::trunc((i - 50) * static_cast<double>(s) + 0.5);
        EXPECT_EQ(lut[i], static_cast<int>(std::fmin(std::fmax(v, 0.0), 255.0))) << i;
    }
    EXPECT_EQ(lut[50], 0);
    EXPECT_EQ(lut[125], 128);
    EXPECT_EQ(lut[200], 255);
    // Clipping: 10 percent dark and 10 percent light over 0..99 gives a = 10, b = 89.
    Hist ramp{};
    for (int v = 0; v < 100; ++v) ramp[v] = 1;
    BuildAutoLevelsLut(10.0f, 10.0f, &rect, ramp.data(), lut.data());
    EXPECT_EQ(lut[10], 0);
    EXPECT_EQ(lut[89], 255);
    EXPECT_EQ(lut[11], 3);  // trunc(1 x float(255 / 79) + 0.5)
}

TEST(Tables, ContrastLut) {
    Lut lut{};
    auto check = [&](int16_t b, int16_t c, auto expected) {
        BuildContrastLut(b, c, 0, 100, 0, 100, lut.data());
        for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], expected(i)) << "B " << b << " C " << c << " i " << i;
    };
    check(50, 50, [](int i) { return i; });
    check(100, 50, [](int i) { return std::min(i + 128, 255); });
    check(50, 100, [](int i) { return i < 128 ? 0 : i == 128 ? 128 : 255; });
    check(0, 50, [](int i) { return std::max(i - 115, 0); });
    // C 0 counts as 4: slope 0.08, s = 20; base = trunc(256 (0.5 - 0.5 x 0.08)) = 117.
    check(50, 0, [](int i) { return 117 + (i * 20) / 256; });

    double r = 0;
    const std::pair<double, double> slopes[] = {{0.25, 0.5}, {0.5, 1.0}, {0.75, 2.0}, {1.0, 0.5 / (1.0 - 0.9999)}};
    for (auto [c, expected] : slopes) {
        ContrastSlope(c, &r);
        EXPECT_DOUBLE_EQ(r, expected) << c;
    }
}

TEST(Tables, GainInvertAndRandThreshold) {
    Lut lut{};
    BuildGainLut(1.0f, lut.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], i);
    BuildGainLut(2.0f, lut.data());
    EXPECT_EQ(lut[127], 254);
    EXPECT_EQ(lut[128], 255);
    EXPECT_EQ(lut[255], 255);
    BuildGainLut(0.3f, lut.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], static_cast<int>(i * static_cast<double>(0.3f) + 0.5)) << i;
    BuildInvertLut(lut.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], 255 - i);
    int32_t threshold = -1;
    PercentToRandThreshold(0, &threshold);
    EXPECT_EQ(threshold, 0);
    PercentToRandThreshold(100, &threshold);
    EXPECT_EQ(threshold, 32700);
}

TEST(Tables, ScaledSumAndBlendWeightsFollowTheFloatFactors) {
    // Factors whose single-precision value rounds differently from the decimal one at some index.
    for (float x : {0.0f, 0.5f, 0.1f, 0.2f, 0.7f, 1.3f, 1.7f, 3.5f, 10.0f}) {
        SCOPED_TRACE(x);
        std::vector<int16_t> t766(766), t1024(1024), w1(300), w2(300);
        BuildScaledSumTable(x, t766.data());
        BuildScaledSumTable1024(x, t1024.data());
        for (int i = 0; i < 1024; ++i) {
            const auto expected = static_cast<int16_t>(std::trunc(i * static_cast<double>(x) + 0.5));
            if (i < 766) {
                ASSERT_EQ(t766[i], expected) << i;
            }
            ASSERT_EQ(t1024[i], expected) << i;
        }
        if (x > 1.0f) continue;
        BuildBlendWeightTables(x, 300, w1.data(), w2.data());
        std::array<uint8_t, 256> b1{}, b2{};
        BuildByteBlendWeightTables(x, b1.data(), b2.data());
        for (int i = 0; i < 300; ++i) {
            const auto expected = static_cast<int16_t>(std::trunc(i * static_cast<double>(x) + 0.5));
            ASSERT_EQ(w1[i], expected) << i;
            ASSERT_EQ(w1[i] + w2[i], i) << i;
            if (i < 256) {
                ASSERT_EQ(b1[i], expected) << i;
                ASSERT_EQ(b1[i] + b2[i], i) << i;
            }
        }
    }
    // 0.1f lies just above 0.1: 5 x 0.1f + 0.5 rounds up to 1, as it would for the decimal 0.1.
    std::vector<int16_t> t(766);
    BuildScaledSumTable(0.1f, t.data());
    EXPECT_EQ(t[5], 1);
    // 0.7f lies just below 0.7: 5 x 0.7f + 0.5 = 3.99999..., so the entry is 3 and not 4.
    BuildScaledSumTable(0.7f, t.data());
    EXPECT_EQ(t[5], 3);
    BuildScaledSumTable(0.5f, t.data());
    EXPECT_EQ(t[1], 1);
    EXPECT_EQ(t[3], 2);
    EXPECT_EQ(t[765], 383);
    std::array<uint8_t, 256> b1{}, b2{};
    BuildByteBlendWeightTables(0.5f, b1.data(), b2.data());
    EXPECT_EQ(b1[255], 128);
    EXPECT_EQ(b2[255], 127);
}

}  // namespace
