// Halftone Screen through the host's row exchange against a whole-image model: the grey times the
// screen level (circles about the centre of the whole area, a checkerboard, or bands), two mirrored
// box blurs, a levels stretch from the blurred histogram, and the two host colours.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"
#include "toolkit/tables.h"

namespace {

using Colours = HostColours;

// Screen level of whole-area pixel (x, y) for the circle screen of a saved area ws x hs.
class CircleModel {
public:
    CircleModel(int32_t c, int32_t ws, int32_t hs) : qw_(ws / 2 + 1), qh_(hs / 2 + 1), ws_(ws), hs_(hs) {
        q_.assign(static_cast<size_t>(qw_) * qh_, 40);
        const auto diagonal = static_cast<int32_t>(std::sqrt(double(ws) * ws + double(hs) * hs) + 0.5);
        for (int32_t r = 0; r <= c / 2; ++r) Circle(r);
        // Bands of c radii: light from (c + 1) / 2 + c, then every 2c.
        for (int32_t r = (c + 1) / 2; r < diagonal; ++r)
            if ((r - (c + 1) / 2) / c % 2 == 1) Circle(r);
    }
    int at(int32_t x, int32_t y) const { return q_[static_cast<size_t>(std::abs(y - hs_ / 2)) * qw_ + std::abs(x - ws_ / 2)]; }

private:
    // The octant from (0, r) to the diagonal: at each step to the right keep y while the midpoint
    // (x + 1, y - 1/2) lies inside the circle, else step down; both mirror images about the diagonal.
    void Circle(int32_t r) {
        int32_t x = 0, y = r;
        Plot(x, y);
        while (r > 0) {
            const double f = double(x + 1) * (x + 1) + (y - 0.5) * (y - 0.5) - double(r) * r;
            if (f >= 0) --y;
            ++x;
            Plot(x, y);
            if (!(y > x)) break;
        }
    }
    void Plot(int32_t x, int32_t y) {
        if (x < qw_ && y < qh_) q_[static_cast<size_t>(y) * qw_ + x] = 84;
        if (y < qw_ && x < qh_) q_[static_cast<size_t>(x) * qw_ + y] = 84;
    }
    int32_t qw_, qh_, ws_, hs_;
    std::vector<int> q_;
};

constexpr int32_t kBox[13] = {0, 3, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13};

// The effect over `in`, an area at (ox, oy) of a saved area of ws x hs (the circles' frame).
ovhost::Image HalftoneModel(const ovhost::Image& in, int16_t size, int16_t type, int16_t contrast, const Colours& colours,
                            int32_t ox = 0, int32_t oy = 0, int32_t ws = -1, int32_t hs = -1) {
    if (ws < 0) ws = in.width, hs = in.height;
    const int32_t c = 2 * size + 1, a = kBox[size];
    const Plane grey = GreyOf(in);
    const CircleModel circle(c, ws, hs);
    Plane screened{in.width, in.height, {}};
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            int s;
            if (type == 0) {
                s = circle.at(x + ox, y + oy);
            } else if (type == 1) {
                s = (y % (2 * c) < c) == (x % (2 * c) < c) ? 40 : 84;
            } else {
                s = y % (2 * c) < c ? 40 : 84;
            }
            screened.values.push_back(grey.at(x, y) * s / 255);
        }
    Plane blurred = screened;
    for (int pass = 0; pass < 2; ++pass) {
        Plane next{in.width, in.height, {}};
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) {
                int sum = 0;
                for (int v : MirroredWindow(blurred, x, y, a)) sum += v;
                next.values.push_back(sum / (a * a));
            }
        blurred = next;
    }
    int32_t hist[256] = {};
    for (int v : blurred.values) ++hist[v];
    uint8_t levels[256];
    const Rect16 area{0, 0, static_cast<int16_t>(in.height), static_cast<int16_t>(in.width)};
    BuildAutoLevelsLut(static_cast<float>(contrast), static_cast<float>(contrast), &area, hist, levels);
    ovhost::Image out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const int level = levels[blurred.at(x, y)];
            uint8_t* px = out.Row(y) + x * in.planes;
            if (in.planes == 1) {
                px[0] = static_cast<uint8_t>(level);
                continue;
            }
            const int m = 255 - level;
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = static_cast<uint8_t>(m == 0 ? colours.back[ch] : (colours.fore[ch] * m + colours.back[ch] * (255 - m)) / 255);
        }
    return out;
}

EffectRun RunHalftone(ovhost::Image& image, int16_t size, int16_t type, int16_t contrast, const Colours& colours,
                      std::optional<Rect16> selection = std::nullopt) {
    return RunEffect(image, size, type, contrast, 0, selection, colours);
}

class HalftoneScreen : public ShellTest {};

struct Setting {
    int16_t size, type, contrast;
};

TEST_F(HalftoneScreen, MatchesTheModelWithItsRowTiming) {
    const Colours tinted{{20, 60, 140}, {250, 230, 90}};
    const Setting settings[] = {{1, 1, 5},  {1, 0, 0},  {4, 2, 50}, {12, 0, 5}, {12, 1, 0},
                                {7, 2, 13}, {2, 0, 33}, {9, 1, 50}, {20, 5, -3}};  // the last clamps to 12, 2, 0
    for (int16_t planes : {1, 3})
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " sliders " << s.size << "," << s.type << "," << s.contrast);
            ovhost::Image image = TestImage(41, 29, planes, 7 + s.size);
            const int16_t size = std::clamp<int16_t>(s.size, 1, 12);
            const ovhost::Image expected =
                HalftoneModel(image, size, std::clamp<int16_t>(s.type, 0, 2), std::clamp<int16_t>(s.contrast, 0, 50), tinted);
            const EffectRun run = RunHalftone(image, s.size, s.type, s.contrast, tinted);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
            EXPECT_EQ(image.pixels, expected.pixels);
            // Pass 0: H + 2 (a div 2) calls; pass 1: H calls; one progress step per output row.
            EXPECT_EQ(run.calls(), 29 + 2 * (kBox[size] / 2) + 29);
            EXPECT_EQ(run.done.back(), 2 * 29);
        }
}

TEST_F(HalftoneScreen, MinimumAreaWithTheLargestBlurAndEqualLevels) {
    // 8 x 8 with 13-row windows: both blurs mirror at both edges. A flat image at Contrast 50 gives
    // a two-toned result.
    for (int16_t planes : {1, 3})
        for (const Setting& s : {Setting{12, 0, 5}, Setting{12, 1, 50}, Setting{11, 2, 0}}) {
            ovhost::Image image = TestImage(8, 8, planes, 3);
            const ovhost::Image expected = HalftoneModel(image, s.size, s.type, s.contrast, Colours{});
            ASSERT_TRUE(RunHalftone(image, s.size, s.type, s.contrast, Colours{}).result.Ok());
            EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes << " size " << s.size;
        }
}

TEST_F(HalftoneScreen, SelectionAndPreviewCrop) {
    // A selection is its own area: the circles centre on it. A preview crop takes the circles of the
    // whole area at its offset, while dots and lines start their phase at the crop's corner.
    const Rect16 selection{5, 9, 40, 62};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(70, 48, planes, 12);
        ovhost::Image expected = image;
        Paste(expected, HalftoneModel(Crop(image, selection), 3, 0, 5, Colours{}), selection);
        ASSERT_TRUE(RunHalftone(image, 3, 0, 5, Colours{}, selection).result.Ok());
        EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes;
        for (int16_t type : {0, 1, 2}) {
            const ovhost::Image source = TestImage(60, 44, planes, 33);
            Rect16 crop{};
            const ovhost::Image after = RenderPreviewCrop(source, 7, 3, 26, 18, 2, type, 10, crop);
            EXPECT_EQ(after.pixels, HalftoneModel(Crop(source, crop), 2, type, 10, Colours{}, crop.left, crop.top,
                                                  source.width, source.height)
                                        .pixels)
                << "planes " << planes << " type " << type;
        }
    }
}

TEST_F(HalftoneScreen, OvhostFiltersThePhotographs) {
    ExpectOvhostFiltersThePhotographs("Halftone Screen", Rect16{100, 150, 260, 400}, SliderRecord(1, 1, 5),
                                      [](const ovhost::Image& crop) { return HalftoneModel(crop, 1, 1, 5, Colours{}); });
}

TEST_F(HalftoneScreen, OvhostSetsEveryControlAndListItem) {
    struct Case {
        const char* options;
        int16_t size, type, contrast;
        Colours colours;
    };
    const Case cases[] = {
        {"--set Size=12 --set 'Screen Type=Circle' --set Contrast=0", 12, 0, 0, {}},
        {"--set Size=5 --set 'Screen Type=Line' --set Contrast=50 --fore 200,10,30 --back 10,40,90", 5, 2, 50,
         {{200, 10, 30}, {10, 40, 90}}},
        {"--set 'Screen Type=Dot' --set 3=17", 1, 1, 17, {}},
    };
    for (const Case& c : cases)
        for (const char* sample : {"camera.png", "coffee.png"}) {
            const ovhost::Image source = ReadSample(sample);
            EXPECT_EQ(ApplyWithOvhost("Halftone Screen", sample, "", c.options).pixels,
                      HalftoneModel(source, c.size, c.type, c.contrast, c.colours).pixels)
                << sample << " " << c.options;
        }
}

TEST_F(HalftoneScreen, StopEndsTheRunCleanly) {
    // 26 rows: pass 0 takes 26 + 2 calls at Size 1, pass 1 26 more.
    ExpectStopsEndTheRun(16, 26, SliderRecord(1, 0, 5), {1, 2, 28, 29, 54});
}

TEST_F(HalftoneScreen, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Six work rows and two 3-row windows, then the tile (Dot), the quadrant's pointer array and
    // its one block (Circle), or nothing more (Line).
    ExpectAllocationFailuresReported(SliderRecord(1, 1, 5), 13);
    ExpectAllocationFailuresReported(SliderRecord(1, 0, 5), 14);
    ExpectAllocationFailuresReported(SliderRecord(1, 2, 5), 12);
}

}  // namespace
