// Fresco through the host's row exchange (passes 1 and 2 read ahead in the output strip), against a
// whole-image model: the four-neighbour sharpen with gain 3, the 2 x 2 minimum, the 20 % / 20 %
// levels stretch, the 5 x 5 mean and the painter on one grey plane (RGB: the maximum channel, put
// back as the value channel).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/effect_run.h"
#include "tests/common/painter_model.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

struct Setting {
    int16_t brushSize, brushDetail, texture;
    PainterSetting painter;
};

Plane GreyMaxOf(const ovhost::Image& image) {
    Plane p = ChannelOf(image, 0);
    for (int c = 1; c < image.planes; ++c) {
        const Plane q = ChannelOf(image, c);
        for (size_t i = 0; i < p.values.size(); ++i) p.values[i] = std::max(p.values[i], q.values[i]);
    }
    return p;
}

ovhost::Image FrescoModel(const ovhost::Image& in, const Setting& s) {
    const Plane grey = GreyMaxOf(in);
    const Plane sharp = SharpenPlane(grey, 3.0);
    Plane levelled = RankPlane(sharp, 2, 1);
    int32_t histogram[kHistogramSize] = {};
    for (int v : levelled.values) ++histogram[v];
    const Rect16 area{0, 0, static_cast<int16_t>(in.height), static_cast<int16_t>(in.width)};
    uint8_t levels[kLutSize];
    BuildAutoLevelsLut(20.0f, 20.0f, &area, histogram, levels);
    for (int& v : levelled.values) v = levels[v];

    ovhost::Image soft;
    soft.width = in.width;
    soft.height = in.height;
    soft.planes = 1;
    for (int v : MeanPlane(levelled, 5).values) soft.pixels.push_back(static_cast<uint8_t>(v));
    const ovhost::Image painted = PainterModel(soft, s.painter);
    if (in.planes == 1) return painted;
    ovhost::Image out = in;
    for (int32_t y = 0; y < in.height; ++y) {
        RgbToHsvRow(out.Row(y), in.width);
        InsertChannel(painted.Row(y), out.Row(y), 2, in.width);
        HsvToRgbRow(out.Row(y), in.width);
    }
    return out;
}

constexpr Setting kSettings[] = {
    {2, 8, 1, {7, 7, 25, 40, 10}},     // defaults: read-ahead of 3 rows in pass 2
    {10, 0, 1, {15, 15, 113, 180, 45}},// 7 rows ahead
    {10, 10, 3, {15, 5, 113, 25, 1}},  // image branches 5 rows late; maximum and minimum
    {1, 6, 2, {6, 9, 18, 73, 9}},      // mixed parity: grey branches 1 row late
    {3, 10, 2, {8, 5, 32, 22, 3}},     // mixed parity: image branches 2 rows late
    {-4, 12, 0, {5, 5, 13, 20, 5}},    // clamped to 0, 10, 1
};

int32_t PainterLatency(const Setting& s) { return std::max(s.painter.E / 2, s.painter.F / 2); }

class Fresco : public ShellTest {};

TEST_F(Fresco, MatchesTheModelWithItsRowTiming) {
    constexpr int32_t kHeight = 23;
    for (int16_t planes : {1, 3})
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.brushSize << ","
                                            << s.brushDetail << "," << s.texture);
            ovhost::Image image = TestImage(37, kHeight, planes, 500 + s.painter.E * 16 + s.painter.F);
            const ovhost::Image expected = FrescoModel(image, s);
            const EffectRun run = RunEffect(image, s.brushSize, s.brushDetail, s.texture);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            // Pass 0 and pass 1 take H + 2 calls each, pass 2 H + the painter's latency, pass 3 H.
            const int32_t passes = planes == 3 ? 4 : 3;
            const int32_t pass0 = kHeight + 2, pass1 = kHeight + 2, pass2 = kHeight + PainterLatency(s);
            EXPECT_EQ(run.calls(), pass0 + pass1 + pass2 + (planes == 3 ? kHeight : 0));
            EXPECT_EQ(run.total, passes * kHeight);
            ASSERT_GE(run.calls(), pass0 + pass1 + pass2);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 - 1)], kHeight);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 + pass1 - 1)], 2 * kHeight);
            EXPECT_EQ(run.done[static_cast<size_t>(pass0 + pass1 + pass2 - 1)], 3 * kHeight);
            EXPECT_EQ(run.done.back(), passes * kHeight);
        }
}

TEST_F(Fresco, FlatImagesComeOutBlackExceptWhite) {
    for (int16_t planes : {1, 3})
        for (int value : {0, 77, 254, 255}) {
            ovhost::Image image = TestImage(14, 12, planes, 1);
            std::fill(image.pixels.begin(), image.pixels.end(), static_cast<uint8_t>(value));
            ASSERT_TRUE(RunEffect(image, 2, 8, 1).result.Ok());
            const std::vector<uint8_t> expected(image.pixels.size(), value == 255 ? 255 : 0);
            EXPECT_EQ(image.pixels, expected) << "planes " << planes << " value " << value;
        }
}

TEST_F(Fresco, MinimumSelectionWithFifteenPixelWindows) {
    // The read-ahead stops at the selection's bottom while the windows flush mirrored rows; the
    // rows below the selection are never touched.
    const Rect16 selection{6, 13, 16, 23};
    for (int16_t planes : {1, 3})
        for (const Setting& s : {kSettings[1], kSettings[2]}) {
            ovhost::Image image = TestImage(30, 25, planes, 7);
            ovhost::Image expected = image;
            Paste(expected, FrescoModel(Crop(image, selection), s), selection);
            const EffectRun run = RunEffect(image, s.brushSize, s.brushDetail, s.texture, 0, selection);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes << " E " << s.painter.E;
        }
}

TEST_F(Fresco, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Fresco", Rect16{150, 200, 214, 290}, SliderRecord(2, 8, 1),
                                      [](const ovhost::Image& crop) { return FrescoModel(crop, kSettings[0]); });
}

TEST_F(Fresco, PreviewReadsAheadInItsOwnOutputArea) {
    for (int16_t planes : {1, 3})
        for (const Setting& s : {kSettings[0], kSettings[1]}) {
            const ovhost::Image image = TestImage(60, 44, planes, 33);
            Rect16 crop{};
            const ovhost::Image after =
                RenderPreviewCrop(image, 5, 2, 24, 16, s.brushSize, s.brushDetail, s.texture, crop);
            EXPECT_EQ(after.pixels, FrescoModel(Crop(image, crop), s).pixels) << "planes " << planes;
        }
}

TEST_F(Fresco, StopInEveryPassEndsTheRunCleanly) {
    // 20 rows at the defaults: pass 0 calls 1-22, pass 1 23-44, pass 2 45-67, pass 3 (RGB) 68-87.
    ExpectStopsEndTheRun(16, 20, SliderRecord(2, 8, 1), {1, 22, 23, 40, 45, 67});
    ExpectStopsEndTheRun(16, 20, SliderRecord(2, 8, 1), {68, 87}, {3});
}

TEST_F(Fresco, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // E 6, F 9 (one delay row on each grey branch): 7 work rows, windows of 6 + 9 + 9 + 2 + 6 + 5
    // rows, two delay rows and the sharpen window's 3 rows.
    ExpectAllocationFailuresReported(SliderRecord(1, 6, 2), 49);
}

}  // namespace
