// The host stand-in: the row exchange over loaded modules, and the ovhost program end to end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <png.h>

#include "host/driver.h"
#include "platform/headless.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "tests/common/scratch_folder.h"
#include "tests/common/ovhost_child.h"
#include "tests/common/private_modules.h"
#include "tests/common/file_target.h"

namespace fs = std::filesystem;
using namespace ovhost;

namespace {

const std::string kTestModules = OV_TEST_MODULE_DIR;
const std::string kOvhost = std::string(OV_BIN_DIR) + "/ovhost";
const std::string kSamples = OV_SAMPLES_DIR;

std::unique_ptr<Module> LoadFrom(const PrivateModules& modules, const std::string& name) {
    std::string error;
    auto module = Module::Load(modules.File("OV " + name + ".q7f"), error);
    EXPECT_NE(module, nullptr) << error;
    return module;
}

// A run in which the user presses Apply as soon as the settings dialog opens.
RunResult RunApplying(HostSession& session, Image& image, const RunOptions& options) {
    ClearUserActions();
    if (options.showDialog) QueueUserActions("press 1\n");
    const RunResult result = session.Run(image, options);
    EXPECT_EQ(PendingUserActions(), 0u);
    ClearUserActions();
    return result;
}

// The box mean of the windowed test effect, computed over the whole image with mirrored edges.
Image BoxModel(const Image& in, const Rect16& sel, int k) {
    Image out = in;
    const int half = k / 2;
    const int h = sel.bottom - sel.top, w = sel.right - sel.left;
    auto mirror = [](int i, int n) {
        while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
        return i;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < in.planes; ++c) {
                unsigned sum = 0;
                for (int r = y + half - k + 1; r <= y + half; ++r)
                    for (int i = x + half - k + 1; i <= x + half; ++i)
                        sum += in.Row(sel.top + mirror(r, h))[(sel.left + mirror(i, w)) * in.planes + c];
                out.Row(sel.top + y)[(sel.left + x) * in.planes + c] = static_cast<uint8_t>(sum / (k * k));
            }
    return out;
}

TEST(HostExchange, WindowedEffectMatchesAWholeImageModel) {
    const PrivateModules modules(kTestModules);
    auto module = LoadFrom(modules, "Test Box Window");
    ASSERT_NE(module, nullptr);
    std::mt19937 rng(99);
    HostSession session(module->Entry());
    {
        // The first dialog creates the effect's block in the settings file, which also resets the
        // values to the defaults; later dialogs open with the values the host keeps.
        Image warmUp;
        warmUp.width = warmUp.height = 16;
        warmUp.planes = 1;
        warmUp.pixels.assign(256, 0);
        ASSERT_TRUE(RunApplying(session, warmUp, RunOptions{}).Ok());
    }
    for (int trial = 0; trial < 12; ++trial) {
        Image image;
        image.planes = trial % 2 == 0 ? 3 : 1;
        image.width = 16 + static_cast<int>(rng() % 40);
        image.height = 16 + static_cast<int>(rng() % 40);
        image.pixels.resize(image.RowBytes() * image.height);
        for (auto& v : image.pixels) v = static_cast<uint8_t>(rng());
        const int16_t top = static_cast<int16_t>(rng() % 4), left = static_cast<int16_t>(rng() % 4);
        const Rect16 sel{top, left, static_cast<int16_t>(image.height - rng() % 4), static_cast<int16_t>(image.width - rng() % 4)};
        EffectParamRecord record{};
        record.Slider1 = static_cast<int16_t>(1 + trial % 15);
        session.SetRecord(record);
        RunOptions options;
        options.selection = sel;
        options.showDialog = trial % 3 == 0;
        const Image expected = BoxModel(image, sel, record.Slider1);
        const RunResult run = RunApplying(session, image, options);
        ASSERT_TRUE(run.Ok()) << DescribeResult(run.result) << " " << run.protocolError;
        ASSERT_EQ(image.pixels, expected.pixels) << "k " << record.Slider1 << " planes " << image.planes;
    }
}

TEST(HostExchange, ModulesLoadedTogetherKeepTheirOwnState) {
    const PrivateModules modules(kTestModules);
    auto a = LoadFrom(modules, "Test Box Window");
    auto b = LoadFrom(modules, "Test Pass Through");
    ASSERT_TRUE(a && b);
    HostSession sa(a->Entry()), sb(b->Entry());
    Image image;
    image.width = image.height = 20;
    image.planes = 1;
    image.pixels.assign(400, 100);
    image.pixels[0] = 0;
    Image copy = image;
    RunOptions options;
    ASSERT_TRUE(RunApplying(sa, image, options).Ok());
    ASSERT_TRUE(RunApplying(sb, copy, options).Ok());
    EXPECT_EQ(sa.Record()->Slider1, 3);
    EXPECT_EQ(sb.Record()->Slider1, 5);
    EXPECT_NE(image.pixels[0], 0) << "box window blurred the dark corner";
    EXPECT_EQ(copy.pixels[0], 0) << "pass-through kept it";
}

// A module written in the test: it overwrites row 1, then asks for row 1 as input and keeps what it
// gets, so the host must hand out the row as it was before the run although it was written.
std::vector<uint8_t> g_inputAfterWrite;
int g_continueCalls = 0;

void OverwriteThenReadEntry(int32_t selector, void* data, intptr_t*, int16_t* result) {
    auto& pb = *static_cast<HostParamBlock*>(data);
    *result = 0;
    const int16_t width = pb.FilterRect.right;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pb.PlaneCount);
    if (selector == kSelectorStart) {
        g_continueCalls = 0;
        pb.InFirstPlane = pb.OutFirstPlane = 0;
        pb.InLastPlane = pb.OutLastPlane = static_cast<int16_t>(pb.PlaneCount - 1);
        pb.InRect = Rect16{};
        pb.OutRect = Rect16{1, 0, 2, width};
    } else if (selector == kSelectorContinue && ++g_continueCalls == 1) {
        std::memset(pb.OutData, 0xFF, rowBytes);
        pb.InRect = Rect16{1, 0, 2, width};
        pb.OutRect = Rect16{};
    } else if (selector == kSelectorContinue) {
        g_inputAfterWrite.assign(pb.InData, pb.InData + rowBytes);
        pb.InRect = pb.OutRect = Rect16{};
    }
}

TEST(HostExchange, InputRowsAreTheImageBeforeTheRunAfterTheyWereWritten) {
    HostSession session(OverwriteThenReadEntry);
    RunOptions options;
    options.showDialog = false;
    // The second run reuses the session's copy of the source: it must not see the first run's rows.
    for (const uint8_t base : {10, 70}) {
        Image image;
        image.width = 5;
        image.height = 3;
        image.planes = 3;
        image.pixels.resize(45);
        for (size_t i = 0; i < 45; ++i) image.pixels[i] = static_cast<uint8_t>(base + i);
        const Image before = image;
        g_inputAfterWrite.clear();
        const RunResult run = session.Run(image, options);
        ASSERT_TRUE(run.Ok()) << DescribeResult(run.result) << " " << run.protocolError;
        ASSERT_EQ(g_continueCalls, 2);
        EXPECT_EQ(g_inputAfterWrite, std::vector<uint8_t>(before.pixels.begin() + 15, before.pixels.begin() + 30));
        std::vector<uint8_t> expected = before.pixels;
        std::fill(expected.begin() + 15, expected.begin() + 30, 0xFF);
        EXPECT_EQ(image.pixels, expected);
    }
}

TEST(HostInfo, ListReadsTheHostResourcesWithoutLoading) {
    const auto modules = ListModules(kTestModules);
    ASSERT_GE(modules.size(), 2u);
    bool found = false;
    for (const ModuleInfo& m : modules) {
        if (m.menuName != "OV Test Box Window...") continue;
        found = true;
        EXPECT_EQ(m.category, "Orvanta: Brisolde 3");
        EXPECT_EQ(m.edition, "Pelmar3");
        EXPECT_EQ(m.version, "1.5.1");
    }
    EXPECT_TRUE(found);
    std::string error;
    EXPECT_EQ(FindModule("test box window", kTestModules, error).value_or(""), kTestModules + "/OV Test Box Window.q7f");
    EXPECT_FALSE(FindModule("Nothing", kTestModules, error).has_value());
    EXPECT_NE(error.find("no module named"), std::string::npos);
}

// Writes a PNG of the given kind, 4 x 2 pixels unless said otherwise, with libpng directly.
void WriteRawPng(const std::string& path, int colourType, int bitDepth, const std::vector<uint8_t>& data,
                 const std::vector<png_color>& palette = {}, int interlace = PNG_INTERLACE_NONE, uint32_t width = 4,
                 uint32_t height = 2) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    const size_t rowBytes = data.size() / height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < height; ++y) rows.push_back(const_cast<uint8_t*>(data.data()) + rowBytes * y);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

TEST(HostImages, PaletteAndSixteenBitImagesArriveAsEightBitPlanes) {
    const std::string dir = fs::temp_directory_path().string();
    const std::string palettePath = dir + "/ovhost-palette-" + std::to_string(getpid()) + ".png";
    const std::string deepPath = dir + "/ovhost-deep-" + std::to_string(getpid()) + ".png";
    WriteRawPng(palettePath, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 1, 2, 1, 0, 0},
                {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    // 16-bit grey, big-endian samples: 0x1234 becomes 0x12.
    WriteRawPng(deepPath, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xFF, 0xFF, 0, 0, 0x80, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    Image image;
    std::string error;
    ASSERT_TRUE(ReadImageFile(palettePath, image, error)) << error;
    EXPECT_EQ(image.planes, 3);
    EXPECT_TRUE(image.alpha.empty());
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 40, 50, 60,
                                                  70, 80, 90, 40, 50, 60, 10, 20, 30, 10, 20, 30}));
    ASSERT_TRUE(ReadImageFile(deepPath, image, error)) << error;
    EXPECT_EQ(image.planes, 1);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0x12, 0xFF, 0, 0x80, 1, 3, 5, 7}));
    fs::remove(palettePath);
    fs::remove(deepPath);
}

std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("ovhost-" + std::to_string(getpid()) + "-" + name)).string();
}

// An image of the given kind with every byte different from its neighbours.
Image PatternImage(int16_t planes, bool alpha, int32_t width = 37, int32_t height = 23) {
    Image image;
    image.width = width;
    image.height = height;
    image.planes = planes;
    image.pixels.resize(image.RowBytes() * static_cast<size_t>(height));
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
    if (alpha) {
        image.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (size_t i = 0; i < image.alpha.size(); ++i) image.alpha[i] = static_cast<uint8_t>(255 - i * 3);
    }
    return image;
}

// The samples as PNG and the readers below hold them: colour and alpha interleaved.
std::vector<uint8_t> Interleaved(const Image& image) {
    if (image.alpha.empty()) return image.pixels;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < image.alpha.size(); ++i) {
        for (int c = 0; c < image.planes; ++c) out.push_back(image.pixels[i * image.planes + c]);
        out.push_back(image.alpha[i]);
    }
    return out;
}

TEST(HostImages, EveryColourKindRoundTripsByteForByte) {
    for (const std::string ext : {".png", ".tif"}) {
        for (const int16_t planes : {1, 3}) {
            for (const bool alpha : {false, true}) {
                const Image image = PatternImage(planes, alpha);
                const std::string path = TempPath("kind" + ext);
                std::string error;
                ASSERT_TRUE(WriteImageFile(Target(path), image, error)) << error;
                Image back;
                ASSERT_TRUE(ReadImageFile(path, back, error)) << error;
                const std::string what = ext + " planes " + std::to_string(planes) + (alpha ? " with alpha" : "");
                EXPECT_EQ(back.width, image.width) << what;
                EXPECT_EQ(back.height, image.height) << what;
                EXPECT_EQ(back.planes, image.planes) << what;
                EXPECT_EQ(back.pixels, image.pixels) << what;
                EXPECT_EQ(back.alpha, image.alpha) << what;
                fs::remove(path);
            }
        }
    }
    // JPEG is lossy: the kind and the size come back, and a smooth picture stays close.
    for (const int16_t planes : {1, 3}) {
        Image image = PatternImage(planes, false, 64, 48);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                for (int c = 0; c < planes; ++c) image.Row(y)[x * planes + c] = static_cast<uint8_t>(2 * x + y + 40 * c);
        const std::string path = TempPath("kind.jpg");
        std::string error;
        ASSERT_TRUE(WriteImageFile(Target(path), image, error)) << error;
        Image back;
        ASSERT_TRUE(ReadImageFile(path, back, error)) << error;
        ASSERT_EQ(back.planes, planes);
        ASSERT_EQ(back.pixels.size(), image.pixels.size());
        int worst = 0;
        for (size_t i = 0; i < image.pixels.size(); ++i) worst = std::max(worst, std::abs(back.pixels[i] - image.pixels[i]));
        EXPECT_LE(worst, 6) << "planes " << planes;
        fs::remove(path);
    }
}

TEST(HostImages, InterlacedPngsArriveLikeTheirPlainTwins) {
    struct Case {
        int colourType;
        std::vector<uint8_t> data;
        int16_t planes;
        std::vector<uint8_t> alpha;
    };
    std::vector<uint8_t> rgba(32), greyAlpha(16), rgb(24);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(17 + 9 * i);
    for (size_t i = 0; i < greyAlpha.size(); ++i) greyAlpha[i] = static_cast<uint8_t>(200 - 11 * i);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(3 + 10 * i);
    const Case cases[] = {
        {PNG_COLOR_TYPE_RGB_ALPHA, rgba, 3, {44, 80, 116, 152, 188, 224, 4, 40}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, greyAlpha, 1, {189, 167, 145, 123, 101, 79, 57, 35}},
        {PNG_COLOR_TYPE_RGB, rgb, 3, {}},
    };
    const std::string plainPath = TempPath("plain.png"), interlacedPath = TempPath("adam7.png");
    for (const Case& c : cases) {
        WriteRawPng(plainPath, c.colourType, 8, c.data);
        WriteRawPng(interlacedPath, c.colourType, 8, c.data, {}, PNG_INTERLACE_ADAM7);
        Image plain, interlaced;
        std::string error;
        ASSERT_TRUE(ReadImageFile(plainPath, plain, error)) << error;
        ASSERT_TRUE(ReadImageFile(interlacedPath, interlaced, error)) << error;
        EXPECT_EQ(plain.planes, c.planes);
        EXPECT_EQ(plain.alpha, c.alpha) << c.colourType;
        EXPECT_EQ(Interleaved(plain), c.data) << c.colourType;
        EXPECT_EQ(interlaced.planes, plain.planes);
        EXPECT_EQ(interlaced.pixels, plain.pixels) << c.colourType;
        EXPECT_EQ(interlaced.alpha, plain.alpha) << c.colourType;
    }
    // A wide image: libpng copies a whole image row out for each row of a pass, past the end of a pass
    // kept densely, so the passes need an image row to spare.
    constexpr uint32_t kWide = 30000, kRows = 9;
    std::vector<uint8_t> wide(size_t{kWide} * kRows * 3);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    WriteRawPng(interlacedPath, PNG_COLOR_TYPE_RGB, 8, wide, {}, PNG_INTERLACE_ADAM7, kWide, kRows);
    Image interlaced;
    std::string error;
    ASSERT_TRUE(ReadImageFile(interlacedPath, interlaced, error)) << error;
    EXPECT_EQ(interlaced.width, static_cast<int32_t>(kWide));
    EXPECT_TRUE(interlaced.pixels == wide);
    fs::remove(plainPath);
    fs::remove(interlacedPath);
}

// What another program reads from a PNG file: libpng's simplified reader and Pillow.
std::vector<uint8_t> ReadWithLibpng(const std::string& path, int channels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 2 ? PNG_FORMAT_GA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

using Output = ChildResult;

// Runs a shell command and collects what it prints on standard output.
Output RunCommand(const std::string& command) {
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string ReadWithPillow(const std::string& path) {
    return RunCommand("/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "sys.stdout.buffer.write(im.mode.encode() + b\"\\n\" + im.tobytes())' '" + path + "'")
        .text;
}

TEST(HostImages, WrittenPngsReadTheSameInOtherReaders) {
    std::string error;
    Image coffee, camera;
    ASSERT_TRUE(ReadImageFile(kSamples + "/coffee.png", coffee, error)) << error;
    ASSERT_TRUE(ReadImageFile(kSamples + "/camera.png", camera, error)) << error;
    Image coffeeAlpha = coffee, cameraAlpha = camera;
    coffeeAlpha.alpha.assign(camera.pixels.begin(), camera.pixels.begin() + coffee.width * coffee.height);
    cameraAlpha.alpha.assign(coffee.pixels.begin(), coffee.pixels.begin() + camera.width * camera.height);
    const struct {
        const Image& image;
        std::string mode;
    } cases[] = {{coffee, "RGB"}, {coffeeAlpha, "RGBA"}, {camera, "L"}, {cameraAlpha, "LA"}};
    const std::string path = TempPath("readers.png");
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteImageFile(Target(path), c.image, error)) << error;
        const std::vector<uint8_t> expected = Interleaved(c.image);
        EXPECT_EQ(ReadWithLibpng(path, c.image.planes + (c.image.alpha.empty() ? 0 : 1)), expected) << c.mode;
        const std::string pillow = ReadWithPillow(path);
        EXPECT_EQ(pillow, c.mode + "\n" + std::string(expected.begin(), expected.end())) << c.mode;
    }
    fs::remove(path);
}

TEST(HostImages, AStopEndsALongReadAtOnce) {
    // Noise, so that the files are large: the PNG and JPEG streams, a progressive JPEG (decoded from
    // memory once read), TIFF strips read as scanlines, TIFF tiles decoded in bands of rows, and TIFF
    // strips and tiles in planes, decoded plane by plane.
    Image noise = PatternImage(3, false, 1200, 900);
    std::mt19937 rng(11);
    for (uint8_t& v : noise.pixels) v = static_cast<uint8_t>(rng() % 64 + 96);
    std::string error;
    const std::string png = TempPath("long.png"), jpeg = TempPath("long.jpg"), tiff = TempPath("long.tif");
    const std::string progressive = TempPath("long-progressive.jpg");
    for (const std::string& path : {png, jpeg, tiff}) ASSERT_TRUE(WriteImageFile(Target(path), noise, error)) << error;
    const Output made = RunCommand("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                   "Image.open(sys.argv[1]).save(sys.argv[2], progressive=True)' '" +
                                   png + "' '" + progressive + "' 2>&1");
    ASSERT_EQ(made.status, 0) << made.text;
    const std::string tiled = TempPath("long-tiled.tif");
    const Output tiles = RunCommand("tiffcp -t -w 16 -l 16 '" + tiff + "' '" + tiled + "' 2>&1");
    ASSERT_EQ(tiles.status, 0) << tiles.text;
    const std::string planar = TempPath("long-planar.tif"), planarTiles = TempPath("long-planar-tiled.tif");
    for (const auto& [options, out] : {std::pair{"-p separate", planar}, std::pair{"-p separate -t -w 64 -l 64", planarTiles}}) {
        const Output made = RunCommand("tiffcp " + std::string(options) + " '" + tiff + "' '" + out + "' 2>&1");
        ASSERT_EQ(made.status, 0) << made.text;
    }
    for (const std::string& path : {png, jpeg, progressive, tiled, planar, planarTiles, tiff}) {
        // The stop is asked all through the read...
        Image image;
        uint64_t before = StopChecks();
        ASSERT_TRUE(ReadImageFile(path, image, error)) << error;
        const uint64_t whole = StopChecks() - before;
        EXPECT_GE(whole, 20u) << path;
        // ...and once it is asked for half-way, the read ends there.
        before = StopChecks();
        RequestStopAtCheck(before + whole / 2);
        EXPECT_FALSE(ReadImageFile(path, image, error)) << path;
        const uint64_t asked = StopChecks() - before;
        RequestStopAtCheck(0);
        ClearStopRequest();
        EXPECT_EQ(error, path + ": stopped");
        EXPECT_LE(asked, whole / 2 + 2) << path;
        fs::remove(path);
    }
}

TEST(HostImages, AStopThatInterruptsNoCallEndsTheWaitOnAFifo) {
    // RequestStop from another thread comes as a signal does just before a blocking open or read:
    // no call returns EINTR, only the wake-up tells. A lost stop leaves the read waiting until the
    // writer goes after ten seconds, so that the fault fails the test instead of hanging it.
    const std::string fifo = TempPath("stop.fifo");
    std::ifstream camera(kSamples + "/camera.png", std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(camera), std::istreambuf_iterator<char>()};
    struct Case {
        const char* what;
        std::string written;  // what a writer has sent and then waits; no writer when empty
        bool record;          // read as a settings record rather than an image
    };
    const Case cases[] = {
        {"image, no writer", "", false},
        {"image, the start of a PNG", png.substr(0, 4096), false},
        {"image, the start of a TIFF file", std::string("II*\0\x08\0\0\0", 8) + std::string(100, '\0'), false},
        {"settings record, no writer", "", true},
        {"settings record, part of one", "0123456789", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = -1;
        if (!c.written.empty()) {
            writer = open(fifo.c_str(), O_RDWR);
            ASSERT_EQ(write(writer, c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
        }
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point stoppedAt;
        std::thread other([&] {
            usleep(100 * 1000);
            stoppedAt = std::chrono::steady_clock::now();
            RequestStop();
            for (int waited = 0; waited < 1000 && !done; ++waited) usleep(10 * 1000);
            if (!done) close(writer >= 0 ? writer : open(fifo.c_str(), O_RDWR));
            else if (writer >= 0) close(writer);
        });
        std::string error;
        bool read = false;
        if (c.record) {
            EffectParamRecord record{};
            read = LoadRecordFile(fifo, record, error);
        } else {
            Image image;
            read = ReadImageFile(fifo, image, error);
        }
        const auto returnedAt = std::chrono::steady_clock::now();
        done = true;
        other.join();
        ClearStopRequest();
        EXPECT_FALSE(read);
        EXPECT_NE(error.find("stopped"), std::string::npos) << error;
        EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(10));  // before the other end acted
        fs::remove(fifo);
    }
}

// ---- ovhost end to end ----------------------------------------------------------------------

Output RunOvhost(const std::string& args, const std::string& modules) {
    return RunCommand("'" + kOvhost + "' " + args + " --modules '" + modules + "' 2>&1");
}

class OvhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchFolder("ovhost-test-");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    Output RunOvhost(const std::string& args) const { return ::RunOvhost(args, modules.Folder()); }
    fs::path dir;
    PrivateModules modules{kTestModules};
};

// The list names each effect as the user knows it and may type it: "Chalk & Charcoal", not its menu
// entry "OV Chalk && Charcoal...".
TEST(HostInfo, ListShowsTheEffectsByTheirNames) {
    const PrivateModules real(OV_MODULE_DIR, {"OV Chalk & Charcoal.q7f", "OV Emboss.q7f"});
    const Output r = RunOvhost("list", real.Folder());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text.rfind("Chalk & Charcoal ", 0), 0u) << r.text;
    EXPECT_NE(r.text.find("\nEmboss "), std::string::npos) << r.text;
    EXPECT_EQ(RunOvhost("about 'Chalk & Charcoal'", real.Folder()).status, 0);  // and finds it
}

// A modules folder entry that cannot be examined is no module this user can load, and does not
// hide the others: a link in a loop, with or without the modules' extension, and (for a user who
// may not search it, "nobody" when the test runs as root) a link into a closed folder.
TEST(HostInfo, EntriesThatCannotBeExaminedAreSkipped) {
    const PrivateModules real(OV_MODULE_DIR, {"OV Emboss.q7f"});
    const fs::path folder = real.Folder();
    fs::create_symlink("foo", folder / "foo");
    fs::create_symlink("loop.q7f", folder / "loop.q7f");
    fs::create_directory(folder / "closed");
    fs::copy_file(folder / "OV Emboss.q7f", folder / "closed" / "OV Hidden.q7f");
    fs::create_symlink("closed/OV Hidden.q7f", folder / "OV Hidden.q7f");
    fs::permissions(folder, fs::perms::all);
    fs::permissions(folder / "closed", fs::perms::owner_all);
    const fs::path output = folder / "out";
    fs::create_directory(output);
    fs::permissions(output, fs::perms::all);
    const std::string user = geteuid() == 0 ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const bool closedToUser = geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0;
    const struct {
        const char* what;
        std::string args;
        std::string says;
    } runs[] = {
        {"list", "list", "Emboss "},
        {"apply", "apply Emboss '" + kSamples + "/coffee.png' '" + (output / "o.png").string() + "' --rect 0,0,24,24 --quiet",
         "wrote "},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const Output r = RunCommand((closedToUser ? user : "") + "'" + kOvhost + "' " + run.args + " --modules '" +
                                    folder.string() + "' 2>&1");
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find(run.says), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("symbolic links"), std::string::npos) << r.text;
    }
}

Image ReadOrFail(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImageFile(path, image, error)) << error;
    return image;
}

TEST_F(OvhostTest, PassThroughKeepsRealPhotosByteForByte) {
    for (const std::string name : {"coffee.png", "camera.png"}) {
        const std::string out = Path("out-" + name);
        const Output r = RunOvhost("apply 'Test Pass Through' '" + kSamples + "/" + name + "' '" + out + "'");
        ASSERT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find("wrote"), std::string::npos);
        const Image in = ReadOrFail(kSamples + "/" + name), got = ReadOrFail(out);
        EXPECT_EQ(got.planes, in.planes);
        EXPECT_EQ(got.pixels, in.pixels);
    }
}

TEST_F(OvhostTest, AlphaIsKeptBesideTheFilteredPlanes) {
    Image rgba;
    rgba.width = 30;
    rgba.height = 20;
    rgba.planes = 3;
    rgba.pixels.assign(rgba.RowBytes() * 20, 0);
    for (size_t i = 0; i < rgba.pixels.size(); ++i) rgba.pixels[i] = static_cast<uint8_t>(i % 251);
    rgba.alpha.assign(600, 0);
    for (size_t i = 0; i < 600; ++i) rgba.alpha[i] = static_cast<uint8_t>(i);
    std::string error;
    for (const std::string ext : {".png", ".tif"}) {
        ASSERT_TRUE(WriteImageFile(Target(Path("in" + ext)), rgba, error)) << error;
        const Output r = RunOvhost("apply 'Test Box Window' '" + Path("in" + ext) + "' '" + Path("out" + ext) + "'");
        ASSERT_EQ(r.status, 0) << r.text;
        const Image got = ReadOrFail(Path("out" + ext));
        EXPECT_EQ(got.alpha, rgba.alpha) << ext;
        EXPECT_NE(got.pixels, rgba.pixels) << ext << ": the colour planes were filtered";
    }
}

TEST_F(OvhostTest, FailuresEndWithOneClearLineAndLeaveTheOutputAlone) {
    const std::string out = Path("out.png");
    { std::ofstream(out) << "keep me"; }
    { std::ofstream(Path("notimage.png")) << "hello"; }
    struct Case {
        std::string args;
        std::string says;
        int status;
    };
    const std::string camera = "'" + kSamples + "/camera.png'";
    const Case cases[] = {
        {"apply 'Test Pass Through' '" + Path("missing.png") + "' '" + out + "'", "cannot open", 1},
        {"apply 'Test Pass Through' '" + Path("notimage.png") + "' '" + out + "'", "not a PNG, JPEG or TIFF image", 1},
        {"apply 'No Such Effect' " + camera + " '" + out + "'", "no module named 'No Such Effect'", 1},
        {"apply '" + std::string(OV_BIN_DIR) + "/../lib/libovplatform.so' " + camera + " '" + out + "'", "ENTRYPOINT1", 1},
        {"apply 'Test Pass Through' " + camera + " '" + out + "' --rect 0,0,9,100", "too small", 1},
        {"apply 'Test Pass Through' " + camera + " '" + out + "' --fore 9,9,9 --back 9,9,9", "not applied", 1},
        {"apply 'Test Pass Through' " + camera + " '" + out + "' --rect 0,0,600,600", "does not lie inside the image", 1},
        {"apply 'Test Pass Through' " + camera + " '" + Path("out.bmp") + "'", "unknown output format", 1},
        {"apply 'Test Pass Through' " + camera + " '" + out + "' --repeat", "--repeat needs --params", 2},
        {"apply 'Test Pass Through' " + camera + " '" + out + "' --fore 1,2", "--fore takes 3 whole numbers, R,G,B, not \"1,2\"", 2},
        {"frobnicate", "unknown command", 2},
    };
    for (const Case& c : cases) {
        const Output r = RunOvhost(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.text;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << c.args << "\n" << r.text;
        std::ifstream kept(out);
        std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "keep me") << c.args;
    }
}

TEST_F(OvhostTest, RepeatUsesTheSettingsOfTheEarlierRun) {
    const std::string params = Path("box.params");
    const std::string camera = "'" + kSamples + "/camera.png'";
    std::string error;
    Output r = RunOvhost("apply 'Test Box Window' " + camera + " '" + Path("a.png") + "' --params '" + params +
                         "' --set 1=7");
    ASSERT_EQ(r.status, 0) << r.text;
    r = RunOvhost("apply 'Test Box Window' " + camera + " '" + Path("b.png") + "' --params '" + params + "' --repeat");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(ReadOrFail(Path("a.png")).pixels, ReadOrFail(Path("b.png")).pixels);
    EffectParamRecord kept{};
    ASSERT_TRUE(LoadRecordFile(params, kept, error));
    EXPECT_EQ(kept.Slider1, 7);
    r = RunOvhost("apply 'Test Box Window' " + camera + " '" + Path("c.png") + "' --params '" + Path("none") + "' --repeat");
    EXPECT_EQ(r.status, 1);
}

// The names in `dir`, sorted.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A refusal is one "ovhost:" line and nothing else.
void ExpectOneLine(const Output& r, const std::string& says, const std::string& what) {
    EXPECT_EQ(r.text.rfind("ovhost: ", 0), 0u) << what << "\n" << r.text;
    EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << what << "\n" << r.text;
    EXPECT_NE(r.text.find(says), std::string::npos) << what << "\n" << r.text;
}

TEST_F(OvhostTest, BadParamsAndSelectionsAreRefusedWithOneLineAndNothingWritten) {
    const std::string out = Path("out.png"), params = Path("p");
    { std::ofstream(out) << "keep me"; }
    { std::ofstream(Path("short")) << "0123456789"; }
    fs::create_directory(Path("folder"));
    struct Case {
        std::string options;
        std::string says;
    };
    const Case cases[] = {
        {"--params '" + Path("folder") + "'", "cannot read the settings record " + Path("folder") + ": Is a directory"},
        {"--params '" + Path("folder") + "' --repeat", "cannot read the settings record"},
        {"--params /dev/zero --repeat", "/dev/zero is not a settings record (more than 278 bytes, expected 278)"},
        {"--params '" + Path("short") + "'", "is not a settings record (10 bytes, expected 278)"},
        {"--rect 10,0,5,100",
         "ovhost: --rect 10,0,5,100 selects no pixels: its bottom (5) is not below its top (10); the image is 512 x 512 pixels"},
        {"--rect 0,50,100,50",
         "ovhost: --rect 0,50,100,50 selects no pixels: its right (50) is not beyond its left (50); the image is 512 x 512 pixels"},
        {"--rect 0,0,0,0", "selects no pixels"},
        {"--rect 0,0,600,100",
         "ovhost: --rect 0,0,600,100 does not lie inside the image, which is 512 x 512 pixels: bottom goes up to 512, right up to 512"},
        {"--rect 0,0,100,513", "does not lie inside the image, which is 512 x 512 pixels"},
    };
    const std::vector<std::string> before = Entries(dir);
    for (const Case& c : cases) {
        // A run that does not end by itself is a fault too.
        const Output r = RunCommand("timeout 120 '" + kOvhost + "' apply 'Test Pass Through' '" + kSamples + "/camera.png' '" +
                                    out + "' " + c.options + " --modules '" + modules.Folder() + "' 2>&1");
        EXPECT_EQ(r.status, 1) << c.options << "\n" << r.text;
        ExpectOneLine(r, c.says, c.options);
        EXPECT_EQ(FileText(out), "keep me") << c.options;
        EXPECT_EQ(Entries(dir), before) << c.options;
    }
}

TEST_F(OvhostTest, AWriteThatFailsKeepsTheOldFileAndSaysWhy) {
    const std::string camera = kSamples + "/camera.png";
    const std::string folder = modules.Folder();
    // Runs repeat a kept record: no dialog writes its settings file.
    EffectParamRecord record{};
    record.Slider1 = 5;
    std::string error;
    ASSERT_TRUE(SaveRecordFile(Target(Path("p")), record, error)) << error;
    const std::string kept = FileText(Path("p"));
    ASSERT_EQ(kept.size(), sizeof(EffectParamRecord));
    // The output image: larger than the limit (as `ulimit -f` sets it), in each format, and where the
    // file system gives no unnamed files, so that the temporary has a name until the failure.
    const std::pair<const char*, bool> runs[] = {{".png", true}, {".jpg", true}, {".tif", true}, {".png", false}};
    for (const auto& [ext, unnamed] : runs) {
        const std::string out = Path(std::string("out") + ext);
        { std::ofstream(out) << "keep me"; }
        ChildOptions small;
        small.fileLimit = 4096;
        if (!unnamed)
            small.environment = {std::string("LD_PRELOAD=") + OV_NO_UNNAMED_FILES,
                                 "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        OvhostChild child({"apply", "Test Pass Through", camera, out, "--params", Path("p"), "--repeat", "--quiet",
                           "--modules", folder},
                          small);
        const Output r = child.Wait();
        EXPECT_EQ(r.status, 1) << ext << "\n" << r.text;
        ExpectOneLine(r, "ovhost: " + out + ": File too large", ext);
        EXPECT_EQ(FileText(out), "keep me") << ext;
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{std::string("out") + ext, "p"})) << ext;
        fs::remove(out);
    }
    // The settings record (278 bytes) changed in the dialog by a run whose output is a small flat
    // image. A run before it gives the effect its block in the settings file, which the limited
    // run then leaves as it is.
    Image flat;
    flat.width = flat.height = 64;
    flat.planes = 1;
    flat.pixels.assign(64 * 64, 90);
    ASSERT_TRUE(WriteImageFile(Target(Path("flat.png")), flat, error)) << error;
    ASSERT_EQ(OvhostChild({"apply", "Test Pass Through", Path("flat.png"), Path("flat-out.png"), "--quiet", "--modules", folder})
                  .Wait()
                  .status,
              0);
    fs::remove(Path("flat-out.png"));
    ChildOptions small;
    small.fileLimit = 200;
    OvhostChild child({"apply", "Test Pass Through", Path("flat.png"), Path("flat-out.png"), "--params", Path("p"), "--set",
                       "1=9", "--modules", folder},
                      small);
    const Output r = child.Wait();
    EXPECT_EQ(r.status, 1) << r.text;
    ExpectOneLine(r, "ovhost: cannot write the settings record " + Path("p") + ": File too large; " + Path("flat-out.png") +
                         " was written",
                  "record");
    EXPECT_EQ(FileText(Path("p")), kept);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"flat-out.png", "flat.png", "p"}));
}

TEST_F(OvhostTest, AStopDuringTheOutputWriteLeavesNoFileBehind) {
    // Noise compresses slowly: the write of the output lasts long enough to be interrupted.
    Image big = PatternImage(3, false, 6000, 4000);
    std::mt19937 rng(5);
    for (uint8_t& v : big.pixels) v = static_cast<uint8_t>(rng());
    std::string error;
    ASSERT_TRUE(WriteImageFile(Target(Path("big.tif")), big, error)) << error;
    big = Image{};
    // A closed terminal (SIGHUP) and SIGQUIT stop the run as SIGTERM does.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const std::string out = Path("big-out.png");
        OvhostChild child({"apply", "Test Pass Through", Path("big.tif"), out, "--quiet", "--modules", modules.Folder()});
        // The stop comes once the unnamed temporary output file is open in the folder.
        bool writing = false;
        for (int waited = 0; waited < 60000 && !writing; ++waited) {
            std::error_code ec;
            for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child.Pid()) + "/fd", ec)) {
                const std::string to = fs::read_symlink(fd.path(), ec).string();
                writing = writing || (to.rfind(dir.string() + "/", 0) == 0 && to.ends_with(" (deleted)"));
            }
            if (!writing) usleep(1000);
        }
        ASSERT_TRUE(writing) << signal;
        kill(child.Pid(), signal);
        const Output r = child.Wait();
        EXPECT_EQ(r.status, 130) << signal << "\n" << r.text;
        ExpectOneLine(r, "ovhost: stopped; " + out + " was not written", std::to_string(signal));
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"big.tif"}) << signal;
    }
}

// A FIFO's reader that opens it and then takes nothing: one stop ends the write that waits for room,
// and the last line tells that the reader got part of the image.
TEST_F(OvhostTest, AStopWhileAFifosReaderStallsSaysTheOutputWasCutShort) {
    std::string error;
    ASSERT_TRUE(WriteImageFile(Target(Path("wide.png")), PatternImage(3, false, 600, 400), error)) << error;
    const std::string out = Path("stalled.tif");  // uncompressed: far more than a pipe holds
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    const int reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OvhostChild child({"apply", "Test Pass Through", Path("wide.png"), out, "--quiet", "--modules", modules.Folder()});
    // The stop comes once the pipe is full.
    int queued = 0;
    for (int waited = 0; waited < 60000 && queued < 65536; ++waited) {
        ioctl(reader, FIONREAD, &queued);
        if (queued < 65536) usleep(1000);
    }
    ASSERT_GE(queued, 65536);
    usleep(100000);
    kill(child.Pid(), SIGTERM);
    const Output r = child.Wait(std::chrono::seconds(10));  // -1: the stop was not heard
    close(reader);
    EXPECT_EQ(r.status, 130) << r.text;
    ExpectOneLine(r, "ovhost: stopped; " + out + " was cut short", "stalled reader");
}

// Whether process `pid` has a handler of its own for SIGINT (the "SigCgt" mask of /proc).
bool CatchesInterrupt(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1) != 0;
    return false;
}

// ---- what the files carry besides pixels ----------------------------------------------------

// The Pillow helper beside this test makes files with metadata and tells what a file carries.
const std::string kMetadataTool = std::string(OV_SOURCE_DIR) + "/tests/host/metadata.py";

Output RunMetadataTool(const std::string& args) {
    return RunCommand("/usr/bin/python3 '" + kMetadataTool + "' " + args + " 2>&1");
}

// What a file carries, one "what value" line each, without the lines named in `leave`.
std::vector<std::string> Carried(const std::string& path, const std::vector<std::string>& leave = {}) {
    const Output shown = RunMetadataTool("show '" + path + "'");
    EXPECT_EQ(shown.status, 0) << shown.text;
    std::vector<std::string> lines;
    std::istringstream in(shown.text);
    for (std::string line; std::getline(in, line);) {
        const std::string what = line.substr(0, line.find(' '));
        if (std::find(leave.begin(), leave.end(), what) == leave.end()) lines.push_back(line);
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(OvhostTest, ProfileExifXmpAndResolutionTravelBetweenEveryPairOfFormats) {
    const Output made = RunMetadataTool("make '" + dir.string() + "'");
    ASSERT_EQ(made.status, 0) << made.text;
    for (const std::string from : {"png", "jpg", "tif"}) {
        const std::string input = Path("in." + from);
        const Image source = ReadOrFail(input);
        for (const std::string to : {"png", "jpg", "tif"}) {
            const std::string output = Path("out-" + from + "." + to);
            const Output r = RunOvhost("apply 'Test Pass Through' '" + input + "' '" + output + "'");
            ASSERT_EQ(r.status, 0) << r.text;
            // A TIFF file holds the orientation in its own tag and no EXIF block; the rest is the same.
            std::vector<std::string> leave;
            if (from == "tif" || to == "tif") leave.push_back("exif");
            EXPECT_EQ(Carried(output, leave), Carried(input, leave)) << from << " to " << to << "\n" << r.text;
            if (to == "tif" && from != "tif") {
                EXPECT_NE(r.text.find("its orientation was kept"), std::string::npos) << r.text;
            }
            if (to != "jpg") {
                EXPECT_EQ(ReadOrFail(output).pixels, source.pixels) << from << " to " << to;
            }
        }
    }
}

TEST_F(OvhostTest, LargeProfilesSurviveWholeAndWhatCannotBeCarriedIsNoted) {
    const Output made = RunMetadataTool("make '" + dir.string() + "'");
    ASSERT_EQ(made.status, 0) << made.text;
    // A profile over five APP2 markers is joined on reading and split again on writing.
    const std::vector<std::string> bigProfile = Carried(Path("big-icc.jpg"), {"orientation", "dpi", "xmp", "exif"});
    ASSERT_EQ(bigProfile.size(), 1u);
    EXPECT_EQ(bigProfile[0].rfind("icc 300000 ", 0), 0u) << bigProfile[0];
    for (const std::string to : {"jpg", "png", "tif"}) {
        const Output r = RunOvhost("apply 'Test Pass Through' '" + Path("big-icc.jpg") + "' '" + Path("big." + to) + "'");
        ASSERT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(Carried(Path("big." + to), {"orientation", "dpi", "xmp", "exif"}), bigProfile) << to;
    }
    // An EXIF block larger than a JPEG marker is left out with a note; the profile still goes along.
    Output r = RunOvhost("apply 'Test Pass Through' '" + Path("big-exif.png") + "' '" + Path("big-exif.jpg") + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(Count(r.text, "ovhost: note: the EXIF block (70008 bytes) is larger than a JPEG marker holds"), 1u) << r.text;
    std::vector<std::string> expected = Carried(Path("big-exif.png"), {"orientation", "dpi", "xmp", "exif"});
    expected.push_back("exif none");
    EXPECT_EQ(Carried(Path("big-exif.jpg"), {"orientation", "dpi", "xmp"}), expected);
    // 16 bits per sample: said once, and the pixels are the 8-bit ones the reader delivers.
    r = RunOvhost("apply 'Test Pass Through' '" + Path("deep.png") + "' '" + Path("deep-out.png") + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(Count(r.text, "16 bits per channel; it is filtered and written at 8 bits per channel"), 1u) << r.text;
    EXPECT_EQ(ReadOrFail(Path("deep-out.png")).pixels, ReadOrFail(Path("deep.png")).pixels);
    r = RunOvhost("apply 'Test Pass Through' '" + Path("in.png") + "' '" + Path("eight.png") + "'");
    EXPECT_EQ(r.text.find("bits per channel"), std::string::npos) << r.text;
}

// A display number with no X server behind it (no socket, no lock file), as the X sessions pick theirs.
std::string DisplayWithoutServer() {
    int n = 99;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) ++n;
    return ":" + std::to_string(n);
}

// Each command takes its own options and arguments and refuses the rest with the usage (status 2)
// before it writes anything; --interactive names the display it could not open; what an output
// format cannot hold is said once.
TEST_F(OvhostTest, TheCommandLineIsObeyedOrRefusedAndEveryLossIsSaid) {
    Image rgba = PatternImage(3, true);
    std::string error;
    ASSERT_TRUE(WriteImageFile(Target(Path("rgba.png")), rgba, error)) << error;
    const std::string camera = "'" + kSamples + "/camera.png'", out = "'" + Path("out.png") + "'";
    const std::string apply = "apply 'Test Pass Through' " + camera + " " + out, about = "about 'Test Pass Through'";
    const std::string display = DisplayWithoutServer();
    // A FIFO no one writes: a run that read its input before it asked for the display would wait.
    const std::string fifo = Path("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = Path("socket.png");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << socketPath;
    struct Case {
        std::string environment;  // set (NAME=VALUE) or unset (-u NAME) for the run
        std::string args;
        int status;
        std::string says;  // said this many times
        int times;
    };
    const Case cases[] = {
        {"", apply + " --screenshot '" + Path("s.png") + "'", 2, "--screenshot is an option of about, not of apply", 1},
        {"", about + " --set Relief=3", 2, "--set is an option of apply, not of about", 1},
        {"", about + " --quiet", 2, "--quiet is an option of apply, not of about", 1},
        {"", about + " --preview '" + Path("p.png") + "'", 2, "--preview is an option of apply, not of about", 1},
        {"", about + " --params '" + Path("p") + "'", 2, "--params is an option of apply, not of about", 1},
        {"", "list --interactive", 2, "--interactive is an option of about and apply, not of list", 1},
        {"", "list --screenshot '" + Path("s.png") + "'", 2, "--screenshot is an option of about, not of list", 1},
        {"", "list --rect 0,0,1,1", 2, "--rect is an option of apply, not of list", 1},
        {"", "list '" + dir.string() + "' '" + dir.string() + "'", 2, "too many arguments", 1},
        {"", "list '" + dir.string() + "'", 2, "list takes a FOLDER or --modules FOLDER, not both", 1},
        {"", about + " " + camera, 2, "too many arguments", 1},
        {"DISPLAY=" + display, apply + " --interactive", 1, "--interactive: the X display \"" + display + "\" could not be opened", 1},
        {"DISPLAY=" + display, about + " --interactive", 1, "--interactive: the X display \"" + display + "\" could not be opened", 1},
        {"DISPLAY=", about + " --interactive", 1, "ovhost: --interactive needs an X display (DISPLAY)\n", 1},
        {"-u DISPLAY", apply + " --interactive", 1, "ovhost: --interactive needs an X display (DISPLAY)\n", 1},
        {"DISPLAY=" + display, "apply 'Test Pass Through' '" + fifo + "' " + out + " --interactive", 1,
         "--interactive: the X display \"" + display + "\" could not be opened", 1},
        {"", apply + " --memory abc", 2, "--memory takes a number of bytes, not \"abc\"", 1},
        // --repeat and --interactive take none of the dialogs' options, nor each other.
        {"", apply + " --params '" + Path("r.rec") + "' --repeat --set Relief=3", 2, "--repeat runs without the dialog", 1},
        {"", apply + " --params '" + Path("r.rec") + "' --repeat --interactive", 2, "--repeat runs without the dialog", 1},
        {"DISPLAY=" + display, apply + " --interactive --preview '" + Path("p.png") + "'", 2,
         "--interactive leaves the dialog to the person at the screen", 1},
        {"DISPLAY=" + display, apply + " --interactive --surface Canvas", 2,
         "--interactive leaves the dialog to the person at the screen", 1},
        {"", "apply 'Test Pass Through' " + camera + " '" + socketPath + "'", 1,
         socketPath + ": it is a socket; ovhost writes files, FIFOs and devices\n", 1},
        {"", "--help", 0, "orvanta/modules from the program's folder", 1},
        {"", "apply 'Test Pass Through' '" + Path("rgba.png") + "' '" + Path("rgba.jpg") + "'", 0,
         "ovhost: note: a JPEG file holds no alpha channel; the image's alpha was left out\n", 1},
        {"", "apply 'Test Pass Through' '" + Path("rgba.png") + "' '" + Path("rgba.tif") + "'", 0, "alpha", 0},
        {"", "apply 'Test Pass Through' " + camera + " '" + Path("camera.jpg") + "'", 0, "alpha", 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = Entries(dir), modulesBefore = Entries(modules.Folder());
        const Output r = RunCommand("env " + c.environment + " timeout 120 '" + kOvhost + "' " + c.args + " --modules '" +
                                    modules.Folder() + "' 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.text;
        EXPECT_EQ(Count(r.text, c.says), static_cast<size_t>(c.times)) << c.args << "\n" << r.text;
        if (c.status == 2) {
            EXPECT_NE(r.text.find("\nusage:\n"), std::string::npos) << c.args << "\n" << r.text;
        }
        if (c.status != 0) {
            EXPECT_EQ(Entries(dir), before) << c.args;
            EXPECT_EQ(Entries(modules.Folder()), modulesBefore) << c.args;
        } else if (c.args.starts_with("apply")) {
            EXPECT_NE(r.text.find("wrote "), std::string::npos) << c.args << "\n" << r.text;
        }
    }
    close(listener);
    EXPECT_EQ(ReadOrFail(Path("rgba.tif")).alpha, rgba.alpha);
}

TEST_F(OvhostTest, InterruptStopsTheRunCleanly) {
    // A large image and the widest window make the run last long enough to interrupt.
    Image big;
    big.width = 3000;
    big.height = 2000;
    big.planes = 3;
    big.pixels.assign(big.RowBytes() * big.height, 128);
    std::string error;
    ASSERT_TRUE(WriteImageFile(Target(Path("big.tif")), big, error)) << error;
    EffectParamRecord record{};
    record.Slider1 = 15;
    ASSERT_TRUE(SaveRecordFile(Target(Path("p")), record, error));
    ChildOptions quiet;
    quiet.errorsToo = false;
    OvhostChild child({"apply", "Test Box Window", Path("big.tif"), Path("big-out.png"), "--params", Path("p"), "--repeat",
                       "--modules", modules.Folder()},
                      quiet);
    // Interrupt once ovhost catches SIGINT (it does so before it reads the image), however slowly
    // a loaded machine starts it.
    for (int waited = 0; waited < 600 && !CatchesInterrupt(child.Pid()); ++waited) usleep(50 * 1000);
    kill(child.Pid(), SIGINT);
    const int status = child.Wait().status;
    EXPECT_EQ(status, 130);
    EXPECT_FALSE(fs::exists(Path("big-out.png")));
}

// Waits until process `pid` sleeps in poll(), as ovhost waits for a FIFO's writer or data and for a
// lock (as the kernel names those waits; a blocking open or read of a FIFO is named too).
bool WaitsOnAFifo(pid_t pid) {
    for (int waited = 0; waited < 1200; ++waited) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
        std::string channel;
        std::getline(in, channel);
        if (channel == "wait_for_partner" || channel.find("pipe_read") != std::string::npos ||
            channel.rfind("poll_schedule_timeout", 0) == 0 || channel == "do_sys_poll")
            return true;
        usleep(25 * 1000);
    }
    return false;
}

TEST_F(OvhostTest, AStopEndsAWaitOnAFifo) {
    const std::string camera = kSamples + "/camera.png", out = Path("out.png"), fifo = Path("fifo");
    const std::string photo = FileText(camera);
    // Glass repeats a kept record whose texture is the FIFO (--surface-file takes regular files only).
    const PrivateModules glass(OV_MODULE_DIR, {"OV Glass.q7f"});
    EffectParamRecord glassRecord{};
    glassRecord.Slider1 = 5;
    glassRecord.Slider2 = 3;
    glassRecord.TextureKind = 4;
    glassRecord.TextureScale = 100;
    std::strncpy(glassRecord.TexturePath, fifo.c_str(), sizeof(glassRecord.TexturePath) - 1);
    std::string error;
    ASSERT_TRUE(SaveRecordFile(Target(Path("glass.params")), glassRecord, error)) << error;
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string written;  // what the other end writes before it waits too; no writer when empty
        std::string modules;
    };
    const Case cases[] = {
        {"input image, no writer", {"Test Pass Through", fifo, out}, "", modules.Folder()},
        {"input image, the start of a PNG", {"Test Pass Through", fifo, out}, photo.substr(0, 4096), modules.Folder()},
        {"--params, no writer", {"Test Pass Through", camera, out, "--params", fifo, "--repeat"}, "", modules.Folder()},
        {"--params, part of a record", {"Test Pass Through", camera, out, "--params", fifo, "--repeat"}, "0123456789",
         modules.Folder()},
        {"Glass texture, no writer", {"Glass", camera, out, "--params", Path("glass.params"), "--repeat"}, "", glass.Folder()},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGINT, SIGTERM}) {
            const std::string what = c.what + ", signal " + std::to_string(signal);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            const std::vector<std::string> before = Entries(dir);
            // The writer end is opened for reading and writing, so that it waits neither for ovhost
            // nor ovhost for it.
            const int writer = c.written.empty() ? -1 : open(fifo.c_str(), O_RDWR);
            if (!c.written.empty()) {
                ASSERT_GE(writer, 0);
                ASSERT_EQ(write(writer, c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
            }
            std::vector<std::string> args{"apply"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            for (const std::string& a : {std::string("--quiet"), std::string("--modules"), c.modules}) args.push_back(a);
            OvhostChild child(args);
            ASSERT_TRUE(WaitsOnAFifo(child.Pid())) << what;
            // Everything written has been taken, so it waits for more.
            for (int pending = 1, waited = 0; writer >= 0 && pending > 0 && waited < 1000; ++waited)
                if (ioctl(writer, FIONREAD, &pending) != 0 || pending > 0) usleep(10 * 1000);
            ASSERT_TRUE(WaitsOnAFifo(child.Pid())) << what;
            kill(child.Pid(), signal);
            const Output r = child.Wait(std::chrono::seconds(30));  // -1: the stop did not end a wait without end
            if (writer >= 0) close(writer);
            EXPECT_EQ(r.status, 130) << what << "\n" << r.text;
            ExpectOneLine(r, "ovhost: stopped; " + out + " was not written", what);
            EXPECT_EQ(Entries(dir), before) << what;
            fs::remove(fifo);
        }
    }
}

TEST_F(OvhostTest, AStopEndsTheWaitForTheSettingsFileLock) {
    // The first run's dialog makes the settings file beside the modules; then another process holds
    // its lock while a second run's dialog waits for it (ten seconds at most).
    const std::string camera = kSamples + "/camera.png", out = Path("out.png");
    const PrivateModules box(kTestModules, {"OV Test Box Window.q7f"});
    const std::vector<std::string> args{"apply", "Test Box Window", camera, out, "--quiet", "--modules", box.Folder()};
    OvhostChild first(args);
    ASSERT_EQ(first.Wait().status, 0);
    fs::remove(out);
    std::string settings;
    for (const auto& entry : fs::directory_iterator(box.Folder()))
        if (entry.path().extension() == ".set") settings = entry.path().string();
    ASSERT_FALSE(settings.empty());
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const int holder = open(settings.c_str(), O_RDWR);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        OvhostChild child(args);
        // The run waits for the lock once it sleeps with the file open.
        const auto waitsForTheLock = [&] {
            const std::string proc = "/proc/" + std::to_string(child.Pid());
            std::ifstream in(proc + "/wchan");
            std::string channel;
            std::getline(in, channel);
            if (channel.find("poll") == std::string::npos && channel.find("nanosleep") == std::string::npos) return false;
            std::error_code error;
            for (const auto& fd : fs::directory_iterator(proc + "/fd", error))
                if (fs::read_symlink(fd.path(), error) == settings) return true;
            return false;
        };
        // Between its naps the run is briefly awake, so the first sight of it waiting is what counts.
        bool waiting = false;
        for (int waited = 0; waited < 1200 && !(waiting = waitsForTheLock()); ++waited) usleep(25 * 1000);
        ASSERT_TRUE(waiting);
        kill(child.Pid(), signal);
        const auto sent = std::chrono::steady_clock::now();
        const Output r = child.Wait(std::chrono::seconds(20));
        const auto took = std::chrono::steady_clock::now() - sent;
        close(holder);
        EXPECT_EQ(r.status, 130) << r.text;
        const std::string stopped = "ovhost: stopped; " + out + " was not written\n";
        EXPECT_EQ(r.text, stopped);
        EXPECT_LT(took, std::chrono::seconds(10));  // before the wait, just begun, would have ended
        EXPECT_FALSE(fs::exists(out));
    }
}

// Another run holds the settings file's lock for longer than the wait as the dialog opens: the run
// says the wait, the dialog saves nothing (a setting saved there before stays as it was), and the
// lines agree with what was done. A --save-as is applied and ends with the line that it was not
// saved, status 1; a --remove needs the saved settings, and ends before the output is written. The
// runs wait side by side, each beside its own modules.
TEST_F(OvhostTest, ASettingsFileBusyAsTheDialogOpensSavesNothing) {
    const std::string camera = kSamples + "/camera.png";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int status;
        bool written;
        std::string last;  // %s: the settings file
    };
    const std::string held = "another run has held its lock for more than 10 seconds";
    const Case cases[] = {
        {"a saved name chosen again", {"--set", "Relief=9", "--save-as", "First"}, 1, true,
         "ovhost: the setting \"First\" was not saved in %s: " + held},
        {"a new name", {"--save-as", "New"}, 1, true, "ovhost: the setting \"New\" was not saved in %s: " + held},
        {"a removal", {"--remove", "First"}, 1, false,
         "ovhost: the saved setting \"First\" cannot be removed: the saved settings in %s could not be read (" + held +
             "); nothing was written"},
        {"no setting asked for", {}, 0, true, "wrote %o"},
    };
    struct Run {
        std::unique_ptr<PrivateModules> modules;
        std::string settings, out;
        std::vector<uint8_t> saved;
        int holder = -1;
        std::unique_ptr<OvhostChild> child;
    };
    std::vector<Run> runs(std::size(cases));
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        r.modules = std::make_unique<PrivateModules>(OV_MODULE_DIR, std::vector<std::string>{"OV Emboss.q7f"});
        r.settings = r.modules->Folder() + "/Pelmar1.set";
        r.out = Path("out" + std::to_string(i) + ".png");
        OvhostChild first({"apply", "Emboss", camera, r.out, "--quiet", "--set", "Relief=5", "--save-as", "First",
                           "--modules", r.modules->Folder()});
        ASSERT_EQ(first.Wait().status, 0);
        fs::remove(r.out);
        std::ifstream in(r.settings, std::ios::binary);
        r.saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        r.holder = open(r.settings.c_str(), O_RDWR);
        ASSERT_EQ(flock(r.holder, LOCK_EX), 0);
        std::vector<std::string> args{"apply", "Emboss", camera, r.out, "--quiet", "--modules", r.modules->Folder()};
        args.insert(args.end(), cases[i].options.begin(), cases[i].options.end());
        r.child = std::make_unique<OvhostChild>(args);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        Run& r = runs[i];
        SCOPED_TRACE(c.what);
        const ChildResult result = r.child->Wait();
        close(r.holder);
        EXPECT_EQ(result.status, c.status) << result.text;
        EXPECT_EQ(fs::exists(r.out), c.written);
        std::ifstream in(r.settings, std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), r.saved);
        std::string last = c.last;
        if (const size_t at = last.find("%s"); at != std::string::npos) last.replace(at, 2, r.settings);
        if (const size_t at = last.find("%o"); at != std::string::npos) last.replace(at, 2, r.out);
        const std::string expected =
            "ovhost: waiting for another run to let go of " + r.settings + "\n"
            "ovhost: message: Settings cannot be saved: the Stored Settings file in the plug-in folder cannot be written.\n"
            "ovhost: note: the saved settings in " + r.settings + " could not be read: " + held + "\n" +
            (c.written && c.status != 0 ? "wrote " + r.out + "\n" : "") + last + "\n";
        EXPECT_EQ(result.text, expected);
    }
}

TEST_F(OvhostTest, AFifoInputIsReadWhenItsDataComesAndAnIgnoredInterruptStaysIgnored) {
    // A process substitution (<(cat photo)) hands ovhost a FIFO. Started in the background by a
    // non-interactive shell, ovhost has SIGINT ignored: it keeps it so, and the run completes.
    std::string error;
    const Image camera = ReadOrFail(kSamples + "/camera.png");
    for (const std::string ext : {".jpg", ".tif"}) ASSERT_TRUE(WriteImageFile(Target(Path("camera" + ext)), camera, error)) << error;
    const std::string fifo = Path("fifo");
    std::signal(SIGPIPE, SIG_IGN);
    for (const std::string& input : {kSamples + "/camera.png", Path("camera.jpg"), Path("camera.tif")}) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string out = Path("out.png");
        ChildOptions inBackground;
        inBackground.ignored = {SIGINT};
        OvhostChild child({"apply", "Test Pass Through", fifo, out, "--quiet", "--modules", modules.Folder()}, inBackground);
        ASSERT_TRUE(WaitsOnAFifo(child.Pid())) << input;
        EXPECT_FALSE(CatchesInterrupt(child.Pid())) << input;
        kill(child.Pid(), SIGINT);
        // The data comes once the interrupt has had its chance to stop the run.
        usleep(200 * 1000);
        std::thread feed([&] {
            const std::string bytes = FileText(input);
            // Without blocking: a run that ended already has left no reader (ENXIO).
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) fcntl(fd, F_SETFL, 0);
            for (size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            if (fd >= 0) close(fd);
        });
        const Output r = child.Wait(std::chrono::seconds(60));
        feed.join();
        EXPECT_EQ(r.status, 0) << input << "\n" << r.text;
        EXPECT_EQ(ReadOrFail(out).pixels, ReadOrFail(input).pixels) << input;
        fs::remove(out);
        fs::remove(fifo);
    }
    std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace
