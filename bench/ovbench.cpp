// Speed of the modules: each one filters a deterministic in-memory image through the host driver,
// the same code path as ovhost, and the result is given in megapixels per second (the median of
// several runs), next to the pass-through test module as the floor of the row exchange itself.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <malloc.h>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/image.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: ovbench [--size WIDTHxHEIGHT] [--runs N] [--sliders A,B,C] [--surface KIND,SCALE,INVERT]\n"
    "               [--modules FOLDER] [MODULE...]\n"
    "\n"
    "Filters a deterministic WIDTH x HEIGHT image (default 4000x3000), RGB and grey, with each MODULE\n"
    "(a module file or an effect name; default: every module of FOLDER) and prints megapixels per\n"
    "second, the median of N runs (default 5), without the dialog, with the default settings or with\n"
    "the three control values given by --sliders (the pass-through floor always runs its defaults).\n"
    "The pass-through test module is measured first as the floor.\n"
    "--surface (with --sliders) sets Glass's surface: texture kind 0 to 4, scaling 50 to 200 and invert\n"
    "0 or 1; --sliders alone keeps the default surface (kind 2, scaling 100, not inverted).\n";

struct Args {
    int32_t width = 4000;
    int32_t height = 3000;
    int runs = 5;
    std::string modules = OV_MODULE_DIR;
    std::vector<std::string> names;
    std::optional<std::array<int16_t, 3>> sliders;
    std::optional<std::array<int16_t, 3>> surface;
};

// Prints the message and the usage text to stderr, then ends the process with status 2; it never
// returns, so callers use it as the end of a failed check.
[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "ovbench: %s\n\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Exactly three comma-separated integers are required, each within the int16_t range before
// narrowing: "5,3,1" passes, while "5,3" or "40000,0,0" exits through Usage; text after the third
// number is not checked.
std::array<int16_t, 3> Triple(const std::string& v, const std::string& message) {
    int s1 = 0, s2 = 0, s3 = 0;
    if (std::sscanf(v.c_str(), "%d,%d,%d", &s1, &s2, &s3) != 3 || s1 < -32768 || s1 > 32767 || s2 < -32768 ||
        s2 > 32767 || s3 < -32768 || s3 > 32767)
        Usage(message + v);
    return {static_cast<int16_t>(s1), static_cast<int16_t>(s2), static_cast<int16_t>(s3)};
}

Args Parse(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument and advances i, so the loop skips the value; an option given
        // as the last argument exits instead.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--size") {
            const std::string v = value();
            // sscanf writes straight into the defaults, so the 4000x3000 size changes only through
            // this option; any failed or out-of-range value ends the process anyway.
            if (std::sscanf(v.c_str(), "%dx%d", &a.width, &a.height) != 2 || a.width < 10 || a.height < 10 ||
                a.width > 32767 || a.height > 32767)
                Usage("--size takes WIDTHxHEIGHT, each 10 to 32767: " + v);
        } else if (arg == "--runs") {
            // atoi gives 0 for text that is not a number, which the range check below then
            // rejects.
            a.runs = std::atoi(value().c_str());
            if (a.runs < 1 || a.runs > 1000) Usage("--runs goes from 1 to 1000");
        } else if (arg == "--modules") {
            a.modules = value();
        } else if (arg == "--sliders") {
            a.sliders = Triple(value(), "--sliders takes three control values A,B,C: ");
        } else if (arg == "--surface") {
            a.surface = Triple(value(), "--surface takes KIND,SCALE,INVERT: ");
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            Usage("unknown option " + arg);
        } else {
            a.names.push_back(arg);
        }
    }
    // Bench writes the surface fields only while it writes the slider record, so a surface without
    // sliders would be silently ignored.
    if (a.surface && !a.sliders) Usage("--surface needs --sliders: the host's record holds both");
    return a;
}

// A photograph-like test image: smooth gradients with fine detail and a fixed pseudo-random grain.
ovhost::Image MakeImage(int32_t width, int32_t height, int16_t planes) {
    ovhost::Image image;
    image.width = width;
    image.height = height;
    image.planes = planes;
    image.pixels.resize(image.RowBytes() * static_cast<size_t>(height));
    // A fixed seed makes the image identical on every call, so each module and each run filter the
    // same pixels. The state also carries across rows, so the grain never repeats row by row.
    uint32_t state = 12345;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Bits 16 to 20 of the state give 0..31, shifted to -16..15, and every channel of a
            // pixel gets the same grain.
            const int grain = static_cast<int>((state >> 16) & 31) - 16;
            for (int c = 0; c < planes; ++c) {
                // The per-channel slopes give each plane its own gradient, and the blocks of 37
                // columns by 23 rows add steps of 9 (0..54); the & 255 wraps instead of clamping.
                // Example: x=100, y=50, c=0 gives 18 + 15 + 4*9 = 69.
                const int base = (x * (3 + c) / 16 + y * (5 - c) / 16 + ((x / 37 + y / 23) % 7) * 9) & 255;
                row[static_cast<size_t>(x) * planes + c] = static_cast<uint8_t>(std::clamp(base + grain, 0, 255));
            }
        }
    }
    return image;
}

struct Measure {
    double megapixelsPerSecond = 0;
    std::string error;
};

Measure Bench(ovhost::Module& module, const ovhost::Image& source, int runs,
              const std::optional<std::array<int16_t, 3>>& sliders, const std::optional<std::array<int16_t, 3>>& surface) {
    Measure m;
    // One session serves every run of this module on this image, so the record set below holds for
    // all runs.
    ovhost::HostSession session(module.Entry());
    if (sliders) {
        // As a host that kept these values from an earlier run; each prepare clamps them.
        EffectParamRecord record{};
        record.Slider1 = (*sliders)[0];
        record.Slider2 = (*sliders)[1];
        record.Slider3 = (*sliders)[2];
        // The surface fields are clamped too: without --surface they hold the defaults.
        record.TextureKind = surface ? (*surface)[0] : int16_t{2};
        record.TextureScale = surface ? (*surface)[1] : int16_t{100};
        record.TextureInvert = surface ? (*surface)[2] : int16_t{0};
        session.SetRecord(record);
    }
    ovhost::RunOptions options;
    options.showDialog = false;
    std::vector<double> seconds;
    ovhost::Image image;
    for (int i = 0; i < runs; ++i) {
        // Run filters the image in place, so each run starts from a fresh copy; the copy is made
        // before the clock starts and is not timed.
        image = source;
        const auto start = std::chrono::steady_clock::now();
        const ovhost::RunResult result = session.Run(image, options);
        const auto stop = std::chrono::steady_clock::now();
        if (!result.Ok()) {
            // The protocol error text is preferred over the described result code. The first
            // failed run ends the measurement and leaves the rate at 0.
            m.error = result.protocolError.empty() ? ovhost::DescribeResult(result.result) : result.protocolError;
            return m;
        }
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // With an odd count this is the middle time; with an even count it is the mean of the two
    // middle ones, e.g. [1, 2, 3, 5] s gives 2.5 s.
    const double median = seconds.size() % 2 == 1 ? seconds[seconds.size() / 2]
                                                   : (seconds[seconds.size() / 2 - 1] + seconds[seconds.size() / 2]) / 2;
    // Example: 4000 x 3000 is 12 megapixels, and a median of 0.5 s gives 24.0.
    m.megapixelsPerSecond = static_cast<double>(source.width) * source.height / 1e6 / median;
    return m;
}

std::string Cell(const Measure& m) {
    if (!m.error.empty()) return "failed: " + m.error;
    char text[32];
    std::snprintf(text, sizeof(text), "%10.1f", m.megapixelsPerSecond);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const Args a = Parse(argc, argv);
    // Keep image-sized blocks in the heap once freed: the driver copies the whole image at every run,
    // and fresh pages for each copy would measure the system's page faults instead of the modules.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<std::string> paths;
    // A missing floor module only prints a warning, and the table then simply has no floor row.
    const std::string floor = std::string(OV_TEST_MODULE_DIR) + "/OV Test Pass Through.q7f";
    if (fs::is_regular_file(floor)) {
        paths.push_back(floor);
    } else {
        std::fprintf(stderr, "ovbench: no floor: %s is missing (it is built with the tests)\n", floor.c_str());
    }
    // Without names, every module listed in the folder is measured. With names, each one must
    // resolve, and the first that does not ends the program with status 1 before anything is
    // measured.
    if (a.names.empty()) {
        for (const ovhost::ModuleInfo& info : ovhost::ListModules(a.modules)) paths.push_back(info.path);
    } else {
        for (const std::string& name : a.names) {
            std::string error;
            const auto path = ovhost::FindModule(name, a.modules, error);
            if (!path) {
                std::fprintf(stderr, "ovbench: %s\n", error.c_str());
                return 1;
            }
            paths.push_back(*path);
        }
    }

    // Both images are built once and shared by every module, so image generation never enters the
    // timings.
    const ovhost::Image rgb = MakeImage(a.width, a.height, 3);
    const ovhost::Image grey = MakeImage(a.width, a.height, 1);
    std::printf("%d x %d pixels, median of %d runs, megapixels per second\n", a.width, a.height, a.runs);
    std::printf("%-32s %10s %10s\n", "module", "RGB", "grey");
    int status = 0;
    for (const std::string& path : paths) {
        std::string error;
        auto module = ovhost::Module::Load(path, error);
        // The stem drops the folder and the extension from the row label.
        const std::string name = fs::path(path).stem().string() + (path == floor ? " (floor)" : "");
        if (!module) {
            // A module that fails to load gets its error in place of the two rates, and the
            // remaining modules still run.
            std::printf("%-32s %s\n", name.c_str(), error.c_str());
            status = 1;
            continue;
        }
        // The floor always runs with its defaults, and with no sliders Bench also ignores the
        // surface.
        const auto sliders = path == floor ? std::nullopt : a.sliders;
        const Measure r = Bench(*module, rgb, a.runs, sliders, a.surface);
        const Measure g = Bench(*module, grey, a.runs, sliders, a.surface);
        std::printf("%-32s %10s %10s\n", name.c_str(), Cell(r).c_str(), Cell(g).c_str());
        // Each row is flushed as soon as it is done, so slow modules show progress.
        std::fflush(stdout);
        if (!r.error.empty() || !g.error.empty()) status = 1;
    }
    // 0 only when every module loaded and both of its measurements succeeded, 1 otherwise; usage
    // errors have already exited with 2.
    return status;
}
