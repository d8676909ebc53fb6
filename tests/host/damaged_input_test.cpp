// ovhost and input files that end early, hold corrupt data, or declare a huge image in a few bytes:
// each is refused with one line that names the damage, nothing is written, and a huge declared size
// costs only the memory of what the file really holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/image.h"
#include "tests/common/private_modules.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kHuge = 32767;   // the largest size the host takes, declared by the bombs below

const std::string kOvhost = std::string(OV_BIN_DIR) + "/ovhost";

void Put(Bytes& out, uint32_t value, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (big ? 8 * (bytes - 1 - i) : 8 * i)));
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes, size_t count) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
}

// Where `what` first occurs in `bytes`; the test fails when it does not.
size_t Find(const Bytes& bytes, const std::string& what) {
    const Bytes sought(what.begin(), what.end());
    const size_t at = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), sought.begin(), sought.end()) - bytes.begin());
    EXPECT_LT(at, bytes.size()) << what;
    return std::min(at, bytes.size() - 1);
}

// A PNG file of one IHDR, one IDAT holding `rows` zero rows of the declared width, and IEND.
Bytes PngHoldingRows(uint32_t width, uint32_t height, int colourType, int channels, bool interlaced, uint32_t rows) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const Bytes& data) {
        Put(out, static_cast<uint32_t>(data.size()), 4, true);
        const size_t at = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        Put(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))), 4, true);
    };
    Bytes header;
    Put(header, width, 4, true);
    Put(header, height, 4, true);
    header.insert(header.end(), {8, static_cast<uint8_t>(colourType), 0, 0, static_cast<uint8_t>(interlaced)});
    chunk("IHDR", header);
    const Bytes raw(static_cast<size_t>(rows) * (1 + static_cast<size_t>(width) * channels), 0);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// A little-endian RGB TIFF file with its directory first, then the strips: a file cut short keeps its
// directory and loses pixel data. The strip byte counts are those of the declared size, whatever
// `data` holds.
Bytes TiffDirectoryFirst(uint32_t width, uint32_t height, uint16_t bits, uint32_t rowsPerStrip, const Bytes& data) {
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const uint64_t stripBytes = uint64_t{width} * 3 * (bits / 8) * rowsPerStrip;
    constexpr uint16_t kEntries = 10;
    const uint32_t bitsAt = 8 + 2 + 12 * kEntries + 4, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * strips;
    const uint32_t dataAt = countsAt + 4 * strips;
    Bytes out{'I', 'I', 42, 0};
    Put(out, 8, 4, false);
    Put(out, kEntries, 2, false);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Put(out, tag, 2, false);
        Put(out, type, 2, false);
        Put(out, count, 4, false);
        Put(out, value, 4, false);
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    entry(256, kLong, 1, width);
    entry(257, kLong, 1, height);
    entry(258, kShort, 3, bitsAt);
    entry(259, kShort, 1, 1);               // no compression
    entry(262, kShort, 1, 2);               // RGB
    entry(273, kLong, strips, offsetsAt);
    entry(277, kShort, 1, 3);
    entry(278, kLong, 1, rowsPerStrip);
    entry(279, kLong, strips, countsAt);
    entry(284, kShort, 1, 1);               // samples interleaved
    Put(out, 0, 4, false);
    for (int i = 0; i < 3; ++i) Put(out, bits, 2, false);
    for (uint32_t s = 0; s < strips; ++s) Put(out, static_cast<uint32_t>(dataAt + s * stripBytes), 4, false);
    for (uint32_t s = 0; s < strips; ++s) {
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - uint64_t{s} * rowsPerStrip);
        Put(out, static_cast<uint32_t>(stripBytes / rowsPerStrip * rows), 4, false);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The sample photograph's samples as a TIFF file of `bits` holds them (16-bit ones little-endian).
Bytes TiffSamples(const ovhost::Image& photo, uint16_t bits) {
    if (bits == 8) return photo.pixels;
    Bytes out;
    for (const uint8_t v : photo.pixels) Put(out, v * 257u, 2, false);
    return out;
}

struct Outcome {
    int status = -1;
    std::string text;     // standard output and error together
    long peakKiB = 0;     // the child's peak resident memory
};

// Runs ovhost with `args` and collects what it printed, its exit status and its peak memory.
Outcome RunOvhost(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv{const_cast<char*>(kOvhost.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    const Bytes text = ReadAll(log);
    run.text.assign(text.begin(), text.end());
    return run;
}

class DamagedInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ovhost-damage-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "out");
        std::string error;
        ASSERT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/coffee.png", photo, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Applies the pass-through module to `input`, writing into a folder of its own.
    Outcome Apply(const std::string& input) const {
        return RunOvhost({"apply", "Test Pass Through", input, (dir / "out" / "result.png").string(), "--modules",
                          modules.Folder()},
                         Path("log.txt"));
    }

    // The bombs: a few hundred bytes each that declare 32767 x 32767 pixels.
    struct Bomb {
        std::string name;
        Bytes bytes;
        std::string says;
    };
    std::vector<Bomb> Bombs() const {
        // A real 16 x 16 JPEG whose frame header is made to declare the largest size.
        ovhost::Image small = photo;
        small.meta = {};
        small.width = small.height = 16;
        small.pixels.resize(16 * 16 * 3);
        std::string error;
        EXPECT_TRUE(ovhost::WriteImageFile(Path("small.jpg"), small, error)) << error;
        Bytes jpeg = ReadAll(Path("small.jpg"));
        const size_t frame = Find(jpeg, "\xFF\xC0");
        for (const size_t at : {frame + 5, frame + 7}) {
            jpeg[at] = kHuge >> 8;
            jpeg[at + 1] = kHuge & 0xFF;
        }
        return {
            {"bomb-rgb.png", PngHoldingRows(kHuge, kHuge, 2, 3, false, 4), "damaged PNG file: Not enough image data"},
            {"bomb-rgba.png", PngHoldingRows(kHuge, kHuge, 6, 4, false, 4), "damaged PNG file: Not enough image data"},
            {"bomb-adam7.png", PngHoldingRows(kHuge, kHuge, 2, 3, true, 4), "damaged PNG file: Not enough image data"},
            {"bomb.jpg", jpeg, "damaged JPEG file: Corrupt JPEG data"},
            {"bomb8.tif", TiffDirectoryFirst(kHuge, kHuge, 8, 1024, Bytes(64, 0x11)), "damaged TIFF file (row 0): the file ends early, in strip 0"},
            {"bomb16.tif", TiffDirectoryFirst(kHuge, kHuge, 16, 1024, Bytes(64, 0x11)), "damaged TIFF file: the file ends early, in strip 0"},
        };
    }

    fs::path dir;
    ovhost::Image photo;
    PrivateModules modules{OV_TEST_MODULE_DIR, {"OV Test Pass Through.q7f"}};
};

TEST_F(DamagedInput, EachKindOfDamageIsOneLineAndNothingIsWritten) {
    struct Case {
        std::string name;
        Bytes bytes;
        size_t keep;          // bytes of the file that are kept
        std::string says;
    };
    std::string error;
    ASSERT_TRUE(ovhost::WriteImageFile(Path("photo.png"), photo, error)) << error;
    ASSERT_TRUE(ovhost::WriteImageFile(Path("photo.jpg"), photo, error)) << error;
    const Bytes png = ReadAll(Path("photo.png")), jpeg = ReadAll(Path("photo.jpg"));
    const Bytes tiff8 = TiffDirectoryFirst(photo.width, photo.height, 8, 16, TiffSamples(photo, 8));
    const Bytes tiff16 = TiffDirectoryFirst(photo.width, photo.height, 16, 16, TiffSamples(photo, 16));
    Bytes badCrc = png;
    badCrc[Find(badCrc, "IDAT") + 100] ^= 0x40;
    // A marker inside the compressed data of the scan: the data around it is lost.
    Bytes badScan = jpeg;
    const size_t scan = Find(badScan, "\xFF\xDA") + 2000;
    badScan[scan] = 0xFF;
    badScan[scan + 1] = 0xD5;
    std::vector<Case> cases = {
        {"cut.png", png, 200, "damaged PNG file: the file ends early"},
        {"cut.png", png, png.size() / 2, "damaged PNG file: the file ends early"},
        {"cut.png", png, png.size() - 6, "damaged PNG file: the file ends early"},   // inside IEND
        {"crc.png", badCrc, badCrc.size(), "damaged PNG file: IDAT: CRC error"},
        {"cut.jpg", jpeg, 400, "damaged JPEG file: Premature end of JPEG file"},
        {"cut.jpg", jpeg, jpeg.size() / 2, "damaged JPEG file: Premature end of JPEG file"},
        {"cut.jpg", jpeg, jpeg.size() - 10, "damaged JPEG file: Premature end of JPEG file"},  // the last rows' data
        {"corrupt.jpg", badScan, badScan.size(), "damaged JPEG file: Corrupt JPEG data"},
        {"cut8.tif", tiff8, tiff8.size() / 3, "damaged TIFF file (row 128): the file ends early, in strip 8"},
        {"cut8.tif", tiff8, tiff8.size() - 1, "damaged TIFF file (row 384): the file ends early, in strip 24"},
        {"cut16.tif", tiff16, tiff16.size() / 2, "damaged TIFF file: the file ends early, in strip 12"},
        {"cut16.tif", tiff16, tiff16.size() - 1, "damaged TIFF file: the file ends early, in strip 24"},
    };
    for (const Bomb& bomb : Bombs()) cases.push_back({bomb.name, bomb.bytes, bomb.bytes.size(), bomb.says});
    for (const Case& c : cases) {
        const std::string input = Path(c.name);
        WriteAll(input, c.bytes, c.keep);
        const Outcome run = Apply(input);
        const std::string what = c.name + " (" + std::to_string(c.keep) + " bytes)";
        EXPECT_EQ(run.status, 1) << what << "\n" << run.text;
        EXPECT_EQ(run.text.rfind("ovhost: " + input + ": " + c.says, 0), 0u) << what << "\n" << run.text;
        EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << what << "\n" << run.text;
        EXPECT_TRUE(fs::is_empty(dir / "out")) << what << ": something was written";
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
    }
    // The whole files read as they are.
    for (const auto& [name, bytes] : {std::pair{"whole8.tif", tiff8}, {"whole16.tif", tiff16}}) {
        WriteAll(Path(name), bytes, bytes.size());
        ovhost::Image back;
        ASSERT_TRUE(ovhost::ReadImageFile(Path(name), back, error)) << error;
        EXPECT_EQ(back.pixels, photo.pixels) << name;
    }
}

TEST_F(DamagedInput, AHugeDeclaredSizeTakesOnlyTheMemoryOfWhatTheFileHolds) {
    // Memory for the whole declared image would be 1 to 4 GiB; even address space reserved for it
    // costs an eighth of that under AddressSanitizer. A run of a good file takes about 50 MiB there.
    constexpr long kBoundKiB = 256 * 1024;
    for (const Bomb& bomb : Bombs()) {
        WriteAll(Path(bomb.name), bomb.bytes, bomb.bytes.size());
        const Outcome run = Apply(Path(bomb.name));
        EXPECT_EQ(run.status, 1) << bomb.name << "\n" << run.text;
        EXPECT_LT(run.peakKiB, kBoundKiB) << bomb.name;
    }
}

}  // namespace
