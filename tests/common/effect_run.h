// Runs the effect linked into the test program through the host stand-in's session, with given
// control values and without the dialog, and records what the host sees call by call. Also the
// mirrored-window helpers of the whole-image models.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <random>
#include <vector>

#include "host/driver.h"
#include "tests/common/module_run.h"
#include "tests/common/private_modules.h"
#include "host/image.h"
#include "platform/memory.h"
#include "platform/ui.h"
#include "shell/preview.h"
#include "shell/runtime.h"

// More continue calls than any test image needs: a run that gets there never ends by itself.
inline constexpr int32_t kRunawayCalls = 20000;

struct EffectRun {
    ovhost::RunResult result;
    bool runaway = false;       // stopped by the host after kRunawayCalls calls
    std::vector<int32_t> done;  // the progress count the host saw at each continue call
    int32_t total = 0;          // the progress total
    int32_t calls() const { return static_cast<int32_t>(done.size()); }
};

// The host's foreground and background colours (its defaults: black on white).
struct HostColours {
    uint8_t fore[3] = {0, 0, 0};
    uint8_t back[3] = {255, 255, 255};
};

// stopAtCall > 0: the host asks to stop in that continue call (1-based).
inline EffectRun RunEffect(ovhost::Image& image, const EffectParamRecord& record, int32_t stopAtCall = 0,
                           std::optional<Rect16> selection = std::nullopt, const HostColours& colours = {}) {
    EffectRun run;
    ovhost::HostSession session(ENTRYPOINT1);
    session.SetRecord(record);
    ovhost::RunOptions options;
    options.showDialog = false;
    options.selection = selection;
    std::copy_n(colours.fore, 3, options.foreground);
    std::copy_n(colours.back, 3, options.background);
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

inline EffectRun RunEffect(ovhost::Image& image, int16_t slider1, int16_t slider2, int16_t slider3,
                           int32_t stopAtCall = 0, std::optional<Rect16> selection = std::nullopt,
                           const HostColours& colours = {}) {
    return RunEffect(image, SliderRecord(slider1, slider2, slider3), stopAtCall, selection, colours);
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

// Stops a run of a width x height image, grey and RGB (or the given plane counts only: a pass that
// RGB images alone take), in each of the given continue calls: the host receives 1 from that call
// and the run ends there (the fixture checks that nothing leaks).
inline void ExpectStopsEndTheRun(int32_t width, int32_t height, const EffectParamRecord& record,
                                 std::initializer_list<int32_t> stopCalls,
                                 std::initializer_list<int16_t> planeCounts = {1, 3}) {
    for (int32_t stopAt : stopCalls)
        for (int16_t planes : planeCounts) {
            ovhost::Image image = TestImage(width, height, planes, 2);
            const EffectRun run = RunEffect(image, record, stopAt);
            EXPECT_EQ(run.result.result, ShellStopped) << "stop in call " << stopAt;
            EXPECT_EQ(run.result.selector, kSelectorContinue);
            EXPECT_EQ(run.calls(), stopAt);
        }
}

// Fails each of the start hook's `allocations` allocations in turn, grey and RGB, on a square image
// of `size` pixels: the start reports -108 and the image stays as it was; with all of them granted
// the run succeeds.
inline void ExpectAllocationFailuresReported(const EffectParamRecord& record, int64_t allocations,
                                             int32_t size = 12) {
    for (int16_t planes : {1, 3})
        for (int64_t skip = 0; skip <= allocations; ++skip) {
            ovhost::Image image = TestImage(size, size, planes, 5);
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

// A run with the host's foreground and background colours both `colour`, grey and RGB: refused
// before any continue call with the message about the two colours, the image untouched.
inline void ExpectEqualColoursRefused(const EffectParamRecord& record, uint8_t colour, uint32_t imageSeed) {
    HostColours same;
    std::fill_n(same.fore, 3, colour);
    std::fill_n(same.back, 3, colour);
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        ClearRecordedMessages();
        ovhost::Image image = TestImage(12, 12, planes, imageSeed);
        const std::vector<uint8_t> before = image.pixels;
        const EffectRun run = RunEffect(image, record, 0, std::nullopt, same);
        EXPECT_EQ(run.result.result, ShellStopped);
        EXPECT_EQ(run.calls(), 0);
        EXPECT_EQ(image.pixels, before);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_EQ(RecordedMessages()[0].text.rfind(
                      "This effect uses the foreground and background colors. Since they are the same", 0),
                  0u);
    }
}

// The next `count` values of the module's generator, as a model of the effect draws them.
inline std::vector<int> DrawRand(size_t count) {
    std::vector<int> values(count);
    for (int& v : values) v = ModuleRand();
    return values;
}

// Runs a width x height image, grey and RGB, from the same generator state (`seed`) with every fresh
// memory block filled with 0x00, 0xFF and 0x5A in turn: the output must not change.
inline void ExpectSameOutputWhateverFreshMemoryHeld(int32_t width, int32_t height, const EffectParamRecord& record,
                                                    uint32_t seed = 3) {
    for (int16_t planes : {1, 3}) {
        std::vector<uint8_t> first;
        for (int pattern : {0x00, 0xFF, 0x5A}) {
            ovhost::Image image = TestImage(width, height, planes, 11);
            MemSetFreshFill(pattern);
            ModuleSrand(seed);
            const bool ok = RunEffect(image, record).result.Ok();
            MemSetFreshFill(-1);
            ASSERT_TRUE(ok);
            if (first.empty()) first = image.pixels;
            EXPECT_EQ(image.pixels, first) << "planes " << planes << ", fresh blocks filled with " << pattern;
        }
    }
}

// The pixels of `rect` as an image of their own, and back.
inline ovhost::Image Crop(const ovhost::Image& image, const Rect16& rect) {
    ovhost::Image crop;
    crop.width = rect.right - rect.left;
    crop.height = rect.bottom - rect.top;
    crop.planes = image.planes;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        crop.pixels.insert(crop.pixels.end(), image.Row(y) + rect.left * image.planes,
                           image.Row(y) + rect.right * image.planes);
    return crop;
}

inline void Paste(ovhost::Image& image, const ovhost::Image& crop, const Rect16& rect) {
    for (int32_t y = 0; y < crop.height; ++y)
        std::copy_n(crop.Row(y), crop.RowBytes(), image.Row(rect.top + y) + rect.left * image.planes);
}

inline ovhost::Image ReadSample(const std::string& name) {
    ovhost::Image image;
    std::string error;
    EXPECT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + name, image, error)) << error;
    return image;
}

// The host program itself: applies the module named `effect` to a sample photograph with the
// settings dialog at its defaults (the whole image, or `rect` given as "top,left,bottom,right"),
// or as `options` (further ovhost arguments, such as --set) change them.
inline ovhost::Image ApplyWithOvhost(const std::string& effect, const std::string& sample, const std::string& rect = "",
                                     const std::string& options = "") {
    const PrivateModules modules(OV_MODULE_DIR, {"OV " + effect + ".q7f"});
    const std::filesystem::path dir = modules.Folder();
    const std::string output = (dir / (sample + ".png")).string();
    std::filesystem::remove(output);
    std::string command = std::string("\"") + OV_BIN_DIR + "/ovhost\" apply \"" + effect + "\" \"" + OV_SAMPLES_DIR +
                          "/" + sample + "\" \"" + output + "\" --quiet --modules \"" + modules.Folder() + "\"";
    if (!rect.empty()) command += " --rect " + rect;
    if (!options.empty()) command += " " + options;
    ovhost::Image result;
    EXPECT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
    std::string error;
    EXPECT_TRUE(ovhost::ReadImageFile(output, result, error)) << error;
    return result;
}

// The host program over both sample photographs (grey and RGB) at the defaults: a selection
// against `model` applied to the selection alone, the whole photograph against this program's run.
inline void ExpectOvhostFiltersThePhotographs(const std::string& effect, const Rect16& selection,
                                              const EffectParamRecord& defaults,
                                              const std::function<ovhost::Image(const ovhost::Image&)>& model) {
    const std::string rect = std::to_string(selection.top) + "," + std::to_string(selection.left) + "," +
                             std::to_string(selection.bottom) + "," + std::to_string(selection.right);
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const ovhost::Image source = ReadSample(sample);
        ovhost::Image expected = source;
        Paste(expected, model(Crop(source, selection)), selection);
        EXPECT_EQ(ApplyWithOvhost(effect, sample, rect).pixels, expected.pixels);

        ovhost::Image whole = source;
        ASSERT_TRUE(RunEffect(whole, defaults).result.Ok());
        EXPECT_EQ(ApplyWithOvhost(effect, sample).pixels, whole.pixels);
    }
}

// The host program over both sample photographs with each case's further ovhost arguments (such as
// --set, --fore and --back) against the case's model applied to the whole photograph.
struct OvhostCase {
    std::string options;
    std::function<ovhost::Image(const ovhost::Image&)> model;
};
inline void ExpectOvhostMatchesModels(const std::string& effect, const std::vector<OvhostCase>& cases) {
    for (const OvhostCase& c : cases)
        for (const char* sample : {"camera.png", "coffee.png"})
            EXPECT_EQ(ApplyWithOvhost(effect, sample, "", c.options).pixels, c.model(ReadSample(sample)).pixels)
                << sample << " " << c.options;
}

// The host program with one control moved in the settings dialog (`--set control=value`) gives what
// this program's run gives with the same control values, for each change in turn. With `fresh` the
// module's generator starts each run where a new process starts it.
struct ControlChange {
    int control;  // 1 to 3
    int16_t value;
    const char* item = nullptr;  // a list control: the text of item `value`
};
inline void ExpectOvhostSetMatchesRun(const std::string& effect, const std::string& sample,
                                      const EffectParamRecord& defaults, std::initializer_list<ControlChange> changes,
                                      bool fresh = false) {
    const ovhost::Image source = ReadSample(sample);
    for (const ControlChange& change : changes) {
        SCOPED_TRACE(testing::Message() << sample << " --set " << change.control << "=" << change.value);
        int16_t sliders[3] = {defaults.Slider1, defaults.Slider2, defaults.Slider3};
        sliders[change.control - 1] = change.value;
        ovhost::Image expected = source;
        if (fresh) ModuleSrand(1);
        ASSERT_TRUE(RunEffect(expected, sliders[0], sliders[1], sliders[2]).result.Ok());
        // Built by appending: GCC 12 misreads "literal" + std::string&& as an overlapping copy (-Wrestrict).
        std::string set = "--set ";
        set += std::to_string(change.control);
        set += '=';
        if (change.item != nullptr) {
            set.append("'").append(change.item).append("'");
        } else {
            set += std::to_string(change.value);
        }
        EXPECT_EQ(ApplyWithOvhost(effect, sample, "", set).pixels, expected.pixels);
    }
}

// The settings dialog's preview: the host's calls capture the preview area of `image`, then the
// effect renders, with the given controls, the crop of width x height at the area's top-left
// corner moved by (dx, dy). Returns the After image; `crop` receives the crop in image coordinates.
inline ovhost::Image RenderPreviewCrop(const ovhost::Image& image, int32_t dx, int32_t dy, int32_t width,
                                       int32_t height, int16_t slider1, int16_t slider2, int16_t slider3,
                                       Rect16& crop) {
    HostParamBlock block{};
    block.PlaneCount = image.planes;
    block.ImageMode = image.planes == 3 ? kModeRgb : kModeGrey;
    block.FilterRect = {0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
    block.MemoryAvailable = 64 * 1024 * 1024;
    // The host's default colours, black on white (effects that use both refuse equal colours).
    for (uint8_t& channel : block.BackColor) channel = 255;
    int16_t result = 0;
    for (int16_t selector : {kSelectorParameters, kSelectorPrepare, kSelectorStart}) {
        ENTRYPOINT1(selector, &block, nullptr, &result);
        EXPECT_EQ(result, 0) << "selector " << selector;
    }
    for (int guard = 0; !CaptureDone && guard < 10000 && result == 0; ++guard) {
        const Rect16& r = block.InRect;
        block.InRowBytes = (r.right - r.left) * image.planes;
        block.InData = IsEmptyRect16(r) ? nullptr : const_cast<uint8_t*>(image.Row(r.top)) + r.left * image.planes;
        ENTRYPOINT1(kSelectorContinue, &block, nullptr, &result);
    }
    ovhost::Image after;
    after.width = width;
    after.height = height;
    after.planes = image.planes;
    crop = {static_cast<int16_t>(PreviewArea.top + dy), static_cast<int16_t>(PreviewArea.left + dx),
            static_cast<int16_t>(PreviewArea.top + dy + height), static_cast<int16_t>(PreviewArea.left + dx + width)};
    if (crop.bottom <= PreviewArea.bottom && crop.right <= PreviewArea.right) {
        AfterPaneRect = {0, 0, width, height};
        BeforeCrop = {crop.left, crop.top, crop.right, crop.bottom};
        EXPECT_EQ(AllocAfterImage(), 0);
        Slider1 = slider1;
        Slider2 = slider2;
        Slider3 = slider3;
        PreviewRendering = true;
        RenderPreview();
        PreviewRendering = false;
        EXPECT_EQ(ShellResult, 0);
        for (int32_t y = 0; y < height; ++y) after.pixels.insert(after.pixels.end(), AfterRows[y], AfterRows[y] + after.RowBytes());
    } else {
        ADD_FAILURE() << "the crop does not fit the preview area";
    }
    ShellResult = 0;
    ENTRYPOINT1(kSelectorFinish, &block, nullptr, &result);
    if (block.ParamHandle != nullptr) MemFree(MemHandleOf(block.ParamHandle));
    return after;
}

// Every byte of `got` as in `want`; otherwise the first that differs, by row and byte in the row.
inline testing::AssertionResult SameBytes(const ovhost::Image& got, const ovhost::Image& want) {
    if (got.pixels.size() != want.pixels.size())
        return testing::AssertionFailure() << got.pixels.size() << " bytes instead of " << want.pixels.size();
    const auto [g, w] = std::mismatch(got.pixels.begin(), got.pixels.end(), want.pixels.begin());
    if (g == got.pixels.end()) return testing::AssertionSuccess();
    const size_t i = static_cast<size_t>(g - got.pixels.begin()), row = i / got.RowBytes();
    return testing::AssertionFailure() << "first difference at row " << row << " byte " << i - row * got.RowBytes()
                                       << ": " << int{*g} << " instead of " << int{*w};
}

// What `image` (its selection, when given) gives filtered with `record`, and how: the host's colours
// and the module's generator state at the start of the run (left as it is when not given).
struct RunSetup {
    std::optional<Rect16> selection = std::nullopt;
    HostColours colours = {};
    std::optional<uint32_t> seed = std::nullopt;
};

// Filters `image` as `setup` says and expects `model` of the filtered area's pixels there, the rest
// of the image untouched. Returns the run, for its timing.
inline EffectRun ExpectRunMatches(ovhost::Image& image, const EffectParamRecord& record,
                                  const std::function<ovhost::Image(const ovhost::Image&)>& model,
                                  const RunSetup& setup = {}) {
    const Rect16 area = setup.selection.value_or(
        Rect16{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)});
    ovhost::Image expected = image;
    Paste(expected, model(Crop(image, area)), area);
    if (setup.seed) ModuleSrand(*setup.seed);
    const EffectRun run = RunEffect(image, record, 0, setup.selection, setup.colours);
    EXPECT_TRUE(run.result.Ok()) << run.result.protocolError << " result " << run.result.result;
    EXPECT_TRUE(SameBytes(image, expected));
    return run;
}

// The progress counts of a run whose passes each wait `wait` calls (the count stays where it is) and
// then step once per call up to `upTo`.
struct ProgressStretch {
    int32_t wait, upTo;
};
inline std::vector<int32_t> ExpectedProgress(std::initializer_list<ProgressStretch> stretches) {
    std::vector<int32_t> done;
    int32_t count = 0;
    for (const ProgressStretch& s : stretches) {
        done.insert(done.end(), static_cast<size_t>(s.wait), count);
        while (count < s.upTo) done.push_back(++count);
    }
    return done;
}

// The preview of a width x height crop at (dx, dy) from the preview area's corner of a test image
// (TestImage of imageWidth x imageHeight and imageSeed), grey and RGB, against `model` of the crop's
// pixels as an image of its own.
struct PreviewCrop {
    int32_t imageWidth, imageHeight;
    uint32_t imageSeed;
    int32_t dx, dy, width, height;
};
inline void ExpectPreviewMatches(const PreviewCrop& p, const EffectParamRecord& record,
                                 const std::function<ovhost::Image(const ovhost::Image&)>& model) {
    for (int16_t planes : {1, 3}) {
        const ovhost::Image image = TestImage(p.imageWidth, p.imageHeight, planes, p.imageSeed);
        Rect16 crop{};
        const ovhost::Image after = RenderPreviewCrop(image, p.dx, p.dy, p.width, p.height, record.Slider1,
                                                      record.Slider2, record.Slider3, crop);
        EXPECT_EQ(after.pixels, model(Crop(image, crop)).pixels) << "planes " << planes;
    }
}

// A preview render of the 24 x 16 crop 3 columns right of and 4 rows below the preview area's corner,
// then a run of the whole 60 x 44 image, in one process with the module's generator at 5 first: the
// preview draws first and the run carries on from where the preview left the generator, grey and
// RGB. `model`(area, generator) is the effect's reference of an area drawing from `generator`.
template <class Generator, class Model>
void ExpectPreviewMovesTheGeneratorOfTheNextRun(const EffectParamRecord& record, Model model) {
    for (int16_t planes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "planes " << planes);
        const ovhost::Image image = TestImage(60, 44, planes, 21);
        ModuleSrand(5);
        Rect16 crop{};
        const ovhost::Image after =
            RenderPreviewCrop(image, 3, 4, 24, 16, record.Slider1, record.Slider2, record.Slider3, crop);
        ovhost::Image run = image;
        ASSERT_TRUE(RunEffect(run, record).result.Ok());
        Generator generator{5};
        EXPECT_EQ(after.pixels, model(Crop(image, crop), generator).pixels) << "the preview";
        EXPECT_EQ(run.pixels, model(image, generator).pixels) << "the run after it";
    }
}

// The memory the module asks the host for (MemoryWanted) to filter `image` with `record`.
inline int32_t MemoryWantedFor(ovhost::Image image, const EffectParamRecord& record) {
    ovhost::HostSession session(ENTRYPOINT1);
    session.SetRecord(record);
    ovhost::RunOptions options;
    options.showDialog = false;
    EXPECT_TRUE(session.Run(image, options).Ok());
    return session.Block().MemoryWanted;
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

// The truncated mean of the mirrored k x k window of (x, y).
inline int MirroredMean(const Plane& p, int32_t x, int32_t y, int32_t k) {
    int sum = 0;
    for (int v : MirroredWindow(p, x, y, k)) sum += v;
    return sum / (k * k);
}

// The rank-th smallest (1-based).
inline int RankOf(std::vector<int> values, int32_t rank) {
    std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
    return values[static_cast<size_t>(rank - 1)];
}

// Index i of an area n wide reflected about the edge pixels as often as it takes, as the row
// windows mirror their margins: a margin as wide as the area reaches past the opposite edge and is
// reflected back from there.
inline int32_t ReflectRepeatedly(int32_t i, int32_t n) {
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

// Rank `rank` of the k x n diagonal band of (x, y): rows y + t for t = k/2 - k + 1 .. k/2; in row
// y + t the n columns from x - t - n/2 along "/" (slant 0), or from x + t - n/2 - e along "\"
// (e = 1 for even k); every index reflected as the row windows do.
inline int DiagonalBandRank(const Plane& p, int32_t x, int32_t y, int32_t k, int32_t n, int32_t slant, int32_t rank) {
    std::vector<int> band;
    const int32_t e = k % 2 == 0 ? 1 : 0;
    for (int32_t t = k / 2 - k + 1; t <= k / 2; ++t) {
        const int32_t first = slant == 0 ? x - t - n / 2 : x + t - n / 2 - e;
        for (int32_t j = 0; j < n; ++j)
            band.push_back(p.at(ReflectRepeatedly(first + j, p.width), ReflectRepeatedly(y + t, p.height)));
    }
    return RankOf(band, rank);
}
