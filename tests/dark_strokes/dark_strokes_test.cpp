// Dark Strokes through the host's row exchange: its three passes against a whole-image model (the
// percentile mask, the short "\" minimum and the long "/" band of mirrored windows, the levels),
// the rows parked between the passes, the stops and the allocation failures.
#include <gtest/gtest.h>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

struct Controls {
    int16_t balance, black, white;
};

enum class MaskKind { Percentile, AllShort, AllLong };

struct StrokeModel {
    ovhost::Image parked;  // what pass 1 leaves in the image (HSV rows for RGB)
    ovhost::Image final;
};

// The threshold level of the percentile table: the first grey value at which the running count
// exceeds the target; 256 when none does; at most 254 below 100 percent.
int32_t PercentileLevel(const Plane& grey, int32_t p) {
    int32_t hist[256] = {};
    for (int v : grey.values) hist[v] += 1;
    const auto target = static_cast<int32_t>(p * grey.width * grey.height * 0.01 + 0.5);
    int32_t level = 256, sum = 0;
    for (int32_t v = 0; v < 256; ++v) {
        sum += hist[v];
        if (sum > target) {
            level = v;
            break;
        }
    }
    if (p != 100 && level > 254) level = 254;
    return level;
}

StrokeModel DarkStrokesModel(const ovhost::Image& in, const Controls& controls, MaskKind kind = MaskKind::Percentile) {
    const int32_t w = in.width, h = in.height;
    const Plane grey = GreyOf(in);
    const int32_t level = PercentileLevel(grey, 10 * controls.balance);
    Plane bin = grey;
    for (int& v : bin.values) v = v >= level ? 255 : 0;

    std::vector<Plane> channels;
    for (int c = 0; c < in.planes; ++c) channels.push_back(ChannelOf(in, c));
    StrokeModel model{in, in};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int sum = 0;
            for (int v : MirroredWindow(bin, x, y, 3)) sum += v;
            int m = sum / 9;
            if (kind == MaskKind::AllShort) m = 0;
            if (kind == MaskKind::AllLong) m = 255;
            for (int c = 0; c < in.planes; ++c) {
                const Plane& ch = channels[static_cast<size_t>(c)];
                // Short strokes: minimum of (x + t, y + t), t = -2..2. Long strokes: rank 16 of
                // columns x - t - 1 and x - t of row y + t, t = -7..7.
                int shortValue = 255;
                for (int32_t t = -2; t <= 2; ++t)
                    shortValue = std::min(shortValue, ch.at(Reflect(x + t, w), Reflect(y + t, h)));
                std::vector<int> band;
                for (int32_t t = -7; t <= 7; ++t)
                    for (int32_t j = 0; j < 2; ++j) band.push_back(ch.at(Reflect(x - t - 1 + j, w), Reflect(y + t, h)));
                const int longValue = RankOf(band, 16);
                const int blended = m == 0 ? shortValue : (shortValue * (255 - m) + longValue * m) / 255;
                model.parked.Row(y)[x * in.planes + c] = static_cast<uint8_t>(blended);
            }
        }

    int32_t hist[256] = {};
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = model.parked.Row(y);
        if (in.planes == 3) RgbToHsvRow(row, w);
        for (int32_t x = 0; x < w; ++x) hist[row[x * in.planes + in.planes - 1]] += 1;
    }
    uint8_t levels[256];
    const Rect16 area{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    BuildAutoLevelsLut(static_cast<float>(controls.black * 4.9), static_cast<float>(controls.white * 4.9), &area, hist,
                       levels);
    model.final = model.parked;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = model.final.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t& value = row[x * in.planes + in.planes - 1];
            value = levels[value];
        }
        if (in.planes == 3) HsvToRgbRow(row, w);
    }
    return model;
}

// The progress count the host sees: one step per row read in pass 0, none in the first seven calls
// of pass 1, then one per row written in passes 1 and 2.
std::vector<int32_t> ExpectedProgress(int32_t h) {
    std::vector<int32_t> done;
    for (int32_t i = 1; i <= h; ++i) done.push_back(i);
    for (int32_t i = 0; i < 7; ++i) done.push_back(h);
    for (int32_t i = h + 1; i <= 3 * h; ++i) done.push_back(i);
    return done;
}

class DarkStrokes : public ShellTest {};

TEST_F(DarkStrokes, MatchesTheModelInThreePasses) {
    struct Case {
        int32_t width, height;
        Controls controls;
    };
    const Case cases[] = {
        {33, 24, {5, 6, 2}},    // defaults
        {33, 24, {3, 1, 8}},    // dark and light clips differ the other way round
        {33, 24, {0, 0, 0}},    // no clipping: the stretch from darkest to lightest
        {33, 24, {10, 10, 10}}, // 100 percent: all short strokes; clips of 49 percent
        {10, 10, {7, 4, 4}},    // the minimum selection: the long window mirrors at both edges
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " " << c.width << "x" << c.height << " controls "
                                            << c.controls.balance << "," << c.controls.black << "," << c.controls.white);
            ovhost::Image image = TestImage(c.width, c.height, planes, 40 + c.controls.balance);
            const StrokeModel model = DarkStrokesModel(image, c.controls);
            const EffectRun run = RunEffect(image, c.controls.balance, c.controls.black, c.controls.white);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, model.final.pixels);
            EXPECT_EQ(run.done, ExpectedProgress(c.height));  // 3 H + 7 calls
            EXPECT_EQ(run.total, 3 * c.height);
        }
}

TEST_F(DarkStrokes, BalanceTakesAllShortOrAllLongStrokes) {
    for (int16_t planes : {1, 3}) {
        // Balance 10: the percentile table is all 0 (no grey value lets the count exceed the
        // pixels), so the mask is 0 and every pixel takes the short minimum strokes.
        ovhost::Image dark = TestImage(21, 17, planes, 9);
        const StrokeModel allShort = DarkStrokesModel(dark, {10, 0, 0}, MaskKind::AllShort);
        ASSERT_TRUE(RunEffect(dark, 10, 0, 0).result.Ok());
        EXPECT_EQ(dark.pixels, allShort.final.pixels);
        // Balance 0: the level is the darkest grey present, the mask 255, all long strokes.
        ovhost::Image light = TestImage(21, 17, planes, 9);
        const StrokeModel allLong = DarkStrokesModel(light, {0, 0, 0}, MaskKind::AllLong);
        ASSERT_TRUE(RunEffect(light, 0, 0, 0).result.Ok());
        EXPECT_EQ(light.pixels, allLong.final.pixels);
    }
}

TEST_F(DarkStrokes, RgbRowsAreParkedAsHsvBetweenPasses) {
    // Stop in the first call of pass 2: it has turned row 0 back into RGB; rows 1 and below still
    // hold the HSV rows that pass 1 parked in the image.
    constexpr int32_t h = 14;
    ovhost::Image image = TestImage(19, h, 3, 21);
    const StrokeModel model = DarkStrokesModel(image, {5, 6, 2});
    const EffectRun run = RunEffect(image, 5, 6, 2, 2 * h + 8);
    EXPECT_EQ(run.result.result, ShellStopped);
    EXPECT_TRUE(std::equal(image.Row(0), image.Row(1), model.final.Row(0)));
    EXPECT_TRUE(std::equal(image.Row(1), image.Row(h), model.parked.Row(1)));
    EXPECT_FALSE(std::equal(image.Row(1), image.Row(h), model.final.Row(1)));
}

TEST_F(DarkStrokes, OvhostFiltersThePhotographs) {
    // The selection's percentile and levels come from its own histograms.
    ExpectOvhostFiltersThePhotographs("Dark Strokes", Rect16{100, 150, 180, 270}, SliderRecord(5, 6, 2),
                                      [](const ovhost::Image& crop) { return DarkStrokesModel(crop, {5, 6, 2}).final; });
}

TEST_F(DarkStrokes, PreviewRendersAllThreePassesOnTheCrop) {
    // The percentile and the levels come from the crop's histograms, not from the whole area.
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(60, 44, planes, 31);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, 4, 3, 26, 18, 4, 7, 3, crop);
        EXPECT_EQ(after.pixels, DarkStrokesModel(Crop(image, crop), {4, 7, 3}).final.pixels) << "planes " << planes;
    }
}

TEST_F(DarkStrokes, StopInEachPassEndsCleanly) {
    constexpr int32_t h = 12;
    // Pass 0: calls 1..H; pass 1: H + 1..2H + 7; pass 2: 2H + 8..3H + 7.
    ExpectStopsEndTheRun(15, h, SliderRecord(5, 6, 2), {1, h, h + 1, h + 7, h + 8, 2 * h + 7, 2 * h + 8, 3 * h + 7});
}

TEST_F(DarkStrokes, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Windows of 15, 5 and 3 rows, delay lines of 6 and 5 rows and 4 work rows: 38 allocations.
    ExpectAllocationFailuresReported(SliderRecord(5, 6, 2), 38);
}

}  // namespace
