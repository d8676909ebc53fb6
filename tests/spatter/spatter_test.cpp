// Spatter through the host's row exchange against a whole-image model of the spray drawn from the
// same generator: random positions per row (x then y, offsets from the top bits, sign from the lowest
// bit, clamped to 0..n - 1), per-axis medians over the mirrored S x S window, and the stored image
// read with one reflection. Also the timing, stops, failed allocations and the host program.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

namespace {

class Spatter : public ShellTest {};

struct Setting {
    int16_t radius, smoothness;  // as stored; the model clamps them like the dialog
};

float OffsetFactor(int radius) {
    if (radius <= 20) return static_cast<float>(static_cast<double>(0.02f) * radius);
    const float wide[5] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f};
    return wide[radius - 21];
}

int32_t Reflected(int32_t c, int32_t size) {
    if (c > size - 1) return c - (size - 1) > size - 1 ? size - 1 : 2 * (size - 1) - c;
    if (c < 0) return -c > size - 1 ? 0 : -c;
    return c;
}

// The model over an area, drawing from the module's generator as the run does (the caller seeds it).
ovhost::Image SprayModel(const ovhost::Image& in, Setting s) {
    const int radius = std::clamp<int>(s.radius, 0, 25), S = std::clamp<int>(s.smoothness, 1, 15);
    const float f = OffsetFactor(radius);
    int offsets[64];
    for (int i = 0; i < 64; ++i) offsets[i] = std::min(255, static_cast<int>(i * static_cast<double>(f) + 0.5));
    const int32_t W = in.width, H = in.height, limit = std::max({W, H, 512}) - 1;
    Plane xs{W, H, {}}, ys{W, H, {}};
    auto position = [&](int32_t base) {
        const int r = ModuleRand();
        return std::clamp(r % 2 == 1 ? base + offsets[r >> 9] : base - offsets[r >> 9], 0, limit);
    };
    // Rows past the H-th are drawn too (while the window flushes) and then ignored.
    for (int32_t y = 0; y < H + S / 2; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int px = position(x), py = position(y);
            if (y < H) {
                xs.values.push_back(px);
                ys.values.push_back(py);
            }
        }
    const int32_t rank = (S * S + 1) / 2;
    ovhost::Image out = in;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t sx = Reflected(RankOf(MirroredWindow(xs, x, y, S), rank), W);
            const int32_t sy = Reflected(RankOf(MirroredWindow(ys, x, y, S), rank), H);
            std::copy_n(in.Row(sy) + sx * in.planes, in.planes, out.Row(y) + x * in.planes);
        }
    return out;
}

TEST_F(Spatter, MatchesTheSprayModelWithItsTiming) {
    // Radius 5, 9 and 15 are where the single-precision factor gives lower offsets than r / 50.
    const Setting settings[] = {{10, 5}, {0, 1}, {5, 1}, {9, 3}, {15, 4}, {25, 2}, {20, 8}, {30, 0}};
    for (int16_t planes : {1, 3})
        for (const Setting s : settings) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " radius " << s.radius << " smoothness "
                                            << s.smoothness);
            ovhost::Image image = TestImage(29, 21, planes, 40 + s.radius);
            ModuleSrand(555);
            const ovhost::Image expected = SprayModel(image, s);
            const int32_t next = ModuleRand();
            ModuleSrand(555);
            const EffectRun run = RunEffect(image, s.radius, s.smoothness, 5);
            ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
            EXPECT_EQ(image.pixels, expected.pixels);
            EXPECT_EQ(ModuleRand(), next) << "two values per pixel in each call of the render pass";
            // Pass 0: H calls; pass 1: H + S div 2 calls, the first output row in its call S div 2 + 1.
            const int32_t H = 21, half = std::clamp<int>(s.smoothness, 1, 15) / 2;
            EXPECT_EQ(run.calls(), 2 * H + half);
            EXPECT_EQ(run.total, 2 * H);
            EXPECT_EQ(run.done[static_cast<size_t>(H + half - 1)], H);
            EXPECT_EQ(run.done[static_cast<size_t>(H + half)], H + 1);
            EXPECT_EQ(run.done.back(), 2 * H);
        }
}

TEST_F(Spatter, SelectionAndMinimumAreaFollowTheModel) {
    // A 10 x 10 selection with the 15 x 15 median, and a wider one whose positions are counted from
    // its own corner; the image around them stays.
    for (int16_t planes : {1, 3})
        for (const auto& [selection, s] : {std::pair{Rect16{7, 9, 17, 19}, Setting{25, 15}},
                                           std::pair{Rect16{3, 2, 25, 40}, Setting{12, 6}}}) {
            ovhost::Image image = TestImage(44, 30, planes, 9);
            ovhost::Image expected = image;
            ModuleSrand(31);
            Paste(expected, SprayModel(Crop(image, selection), s), selection);
            ModuleSrand(31);
            ASSERT_TRUE(RunEffect(image, s.radius, s.smoothness, 5, 0, selection).result.Ok());
            EXPECT_EQ(image.pixels, expected.pixels) << "planes " << planes << " top " << selection.top;
        }
}

TEST_F(Spatter, StopEndsTheRunCleanly) {
    // 12 rows, S 5: pass 0 calls 1-12, pass 1 calls 13-26.
    ExpectStopsEndTheRun(12, 12, SliderRecord(10, 5, 5), {1, 12, 13, 14, 26});
}

TEST_F(Spatter, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // S 3: the work row, the coordinate row, the image buffer, 3 window rows and the two histograms.
    ExpectAllocationFailuresReported(SliderRecord(10, 3, 5), 8);
}

TEST_F(Spatter, OvhostAppliesEachControl) {
    ExpectOvhostSetMatchesRun("Spatter", "coffee.png", SliderRecord(10, 5, 5), {{1, 25}, {2, 1}}, true);
    ExpectOvhostSetMatchesRun("Spatter", "camera.png", SliderRecord(10, 5, 5), {{2, 15}}, true);
}

}  // namespace
