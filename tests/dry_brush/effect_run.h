// Runs the effect linked into the test program through the host stand-in's session, with given
// control values and without the dialog, and records what the host sees call by call. Also the
// mirrored-window helpers of the whole-image models.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "host/driver.h"
#include "host/image.h"
#include "platform/memory.h"
#include "shell/runtime.h"

// More continue calls than any test image needs: a run that gets there never ends by itself.
inline constexpr int32_t kRunawayCalls = 1000;

struct EffectRun {
    ovhost::RunResult result;
    bool runaway = false;       // stopped by the host after kRunawayCalls calls
    std::vector<int32_t> done;  // the progress count the host saw at each continue call
    int32_t total = 0;          // the progress total
    int32_t calls() const { return static_cast<int32_t>(done.size()); }
};

// stopAtCall > 0: the host asks to stop in that continue call (1-based).
inline EffectRun RunEffect(ovhost::Image& image, int16_t slider1, int16_t slider2, int16_t slider3,
                           int32_t stopAtCall = 0, std::optional<Rect16> selection = std::nullopt) {
    EffectRun run;
    ovhost::HostSession session(ENTRYPOINT1);
    EffectParamRecord record{};
    record.Slider1 = slider1;
    record.Slider2 = slider2;
    record.Slider3 = slider3;
    session.SetRecord(record);
    ovhost::RunOptions options;
    options.showDialog = false;
    options.selection = selection;
    int32_t calls = 0;
    options.abortRequested = [&] {
        ++calls;
        if (calls == stopAtCall) {
            run.done.push_back(-1);
            return true;
        }
        run.runaway = calls >= kRunawayCalls;
        return run.runaway;
    };
    options.progress = [&](int32_t done, int32_t total) {
        run.done.push_back(done);
        run.total = total;
    };
    run.result = session.Run(image, options);
    return run;
}

// Runs with the allocation after `skip` successful ones failing (the start hook allocates first).
inline ovhost::RunResult RunWithFailedAllocation(ovhost::Image& image, const EffectParamRecord& record, int64_t skip) {
    ovhost::HostSession session(ENTRYPOINT1);
    session.SetRecord(record);
    ovhost::RunOptions options;
    options.showDialog = false;
    options.abortRequested = [calls = 0]() mutable { return ++calls >= kRunawayCalls; };
    MemPlanFailures(skip, 1);
    const ovhost::RunResult result = session.Run(image, options);
    MemPlanFailures(0, 0);
    return result;
}

// An image whose values vary in patches, with noise, so that windows see both flat and busy areas.
inline ovhost::Image TestImage(int32_t width, int32_t height, int16_t planes, uint32_t seed) {
    ovhost::Image image;
    image.width = width;
    image.height = height;
    image.planes = planes;
    image.pixels.resize(image.RowBytes() * static_cast<size_t>(height));
    std::mt19937 rng(seed);
    std::vector<int> patch(64 * planes);
    for (int& v : patch) v = static_cast<int>(rng() % 256);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < planes; ++c) {
                const int base = patch[static_cast<size_t>(((y / 6) % 8 * 8 + (x / 5) % 8) * planes + c)];
                const int noise = static_cast<int>(rng() % 61) - 30;
                image.Row(y)[x * planes + c] = static_cast<uint8_t>(std::clamp(base + noise, 0, 255));
            }
    return image;
}

// Stops a run of a width x height image, grey and RGB, in each of the given continue calls: the
// host receives 1 from that call and the run ends there (the fixture checks that nothing leaks).
inline void ExpectStopsEndTheRun(int32_t width, int32_t height, const EffectParamRecord& record,
                                 std::initializer_list<int32_t> stopCalls) {
    for (int32_t stopAt : stopCalls)
        for (int16_t planes : {1, 3}) {
            ovhost::Image image = TestImage(width, height, planes, 2);
            const EffectRun run = RunEffect(image, record.Slider1, record.Slider2, record.Slider3, stopAt);
            EXPECT_EQ(run.result.result, ShellStopped) << "stop in call " << stopAt;
            EXPECT_EQ(run.result.selector, kSelectorContinue);
            EXPECT_EQ(run.calls(), stopAt);
        }
}

// Fails each of the start hook's `allocations` allocations in turn, grey and RGB: the start reports
// -108 and the image stays as it was; with all of them granted the run succeeds.
inline void ExpectAllocationFailuresReported(const EffectParamRecord& record, int64_t allocations) {
    for (int16_t planes : {1, 3})
        for (int64_t skip = 0; skip <= allocations; ++skip) {
            ovhost::Image image = TestImage(12, 12, planes, 5);
            const std::vector<uint8_t> before = image.pixels;
            const ovhost::RunResult result = RunWithFailedAllocation(image, record, skip);
            if (skip < allocations) {
                EXPECT_EQ(result.result, ShellOutOfMemory) << "allocation " << skip;
                EXPECT_EQ(result.selector, kSelectorStart);
                EXPECT_EQ(image.pixels, before);
            } else {
                EXPECT_TRUE(result.Ok()) << "every allocation of the start hook is counted";
            }
        }
}

// One channel of an image as a plane of values.
struct Plane {
    int32_t width = 0, height = 0;
    std::vector<int> values;
    int at(int32_t x, int32_t y) const { return values[static_cast<size_t>(y) * width + x]; }
};

inline Plane ChannelOf(const ovhost::Image& image, int c) {
    Plane p{image.width, image.height, {}};
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) p.values.push_back(image.Row(y)[x * image.planes + c]);
    return p;
}

// Grey of an image: the plane itself, or (r + g + b + 2) / 3.
inline Plane GreyOf(const ovhost::Image& image) {
    if (image.planes == 1) return ChannelOf(image, 0);
    Plane p{image.width, image.height, {}};
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* px = image.Row(y) + x * 3;
            p.values.push_back((px[0] + px[1] + px[2] + 2) / 3);
        }
    return p;
}

// Index reflected about the edges without repeating the edge pixel.
inline int32_t Reflect(int32_t i, int32_t n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * (n - 1) - i;
    return i;
}

// The k x k window of pixel (x, y) with mirrored edges: rows y + k/2 - k + 1 .. y + k/2 and
// columns x - k/2 .. x - k/2 + k - 1 (for even k one row more below and one column more left).
inline std::vector<int> MirroredWindow(const Plane& p, int32_t x, int32_t y, int32_t k) {
    std::vector<int> values;
    for (int32_t r = y + k / 2 - k + 1; r <= y + k / 2; ++r)
        for (int32_t c = x - k / 2; c < x - k / 2 + k; ++c) values.push_back(p.at(Reflect(c, p.width), Reflect(r, p.height)));
    return values;
}

// The rank-th smallest (1-based).
inline int RankOf(std::vector<int> values, int32_t rank) {
    std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
    return values[static_cast<size_t>(rank - 1)];
}
