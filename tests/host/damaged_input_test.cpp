// ovhost and input files that end early, hold corrupt data, or declare a huge image in a few bytes:
// each is refused with one line that names the damage, nothing is written, and a huge declared size
// costs only the memory of what the file really holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/image.h"
#include "tests/common/scratch_folder.h"
#include "tests/common/installed_tool.h"
#include "tests/common/ovhost_child.h"
#include "tests/common/private_modules.h"
#include "tests/common/file_target.h"

extern "C" {
#include <jpeglib.h>
}

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kHuge = 32767;   // the largest size the host takes, declared by the bombs below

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

const Bytes kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Appends a PNG chunk of `data`, which declares `length` bytes (by default as many as it holds).
void PutChunk(Bytes& out, const char* type, const Bytes& data, uint32_t length = UINT32_MAX) {
    Put(out, length == UINT32_MAX ? static_cast<uint32_t>(data.size()) : length, 4, true);
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))), 4, true);
}

Bytes PngHeader(uint32_t width, uint32_t height, int bits, int colourType, bool interlaced) {
    Bytes header;
    Put(header, width, 4, true);
    Put(header, height, 4, true);
    header.insert(header.end(), {static_cast<uint8_t>(bits), static_cast<uint8_t>(colourType), 0, 0, static_cast<uint8_t>(interlaced)});
    return header;
}

Bytes Deflated(const Bytes& bytes) {
    Bytes packed(compressBound(static_cast<uLong>(bytes.size())));
    uLongf size = packed.size();
    EXPECT_EQ(compress(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    packed.resize(size);
    return packed;
}

// A 64 x 64 grey PNG file with a chunk of `type` (none for nullptr) before its image data, or after it,
// and `trailing` bytes after the image's compressed data.
Bytes GreyPng(const char* type, const Bytes& data, const Bytes& trailing = {}, bool afterImage = false) {
    Bytes rows;
    for (int y = 0; y < 64; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 64; ++x) rows.push_back(static_cast<uint8_t>(x * y));
    }
    Bytes out = kPngSignature;
    PutChunk(out, "IHDR", PngHeader(64, 64, 8, 0, false));
    if (type != nullptr && !afterImage) PutChunk(out, type, data);
    Bytes idat = Deflated(rows);
    idat.insert(idat.end(), trailing.begin(), trailing.end());
    PutChunk(out, "IDAT", idat);
    if (type != nullptr && afterImage) PutChunk(out, type, data);
    PutChunk(out, "IEND", {});
    return out;
}

// The data of a text chunk of `length` bytes: a keyword and its end, then `header` (iTXt's flags, language
// and translated keyword), then `text` and as many spaces as fill the length.
Bytes TextChunkData(const std::string& keyword, size_t length, const std::string& text = "", size_t header = 0) {
    Bytes data(keyword.begin(), keyword.end());
    data.resize(data.size() + 1 + header, 0);
    data.insert(data.end(), text.begin(), text.end());
    data.resize(length, ' ');
    return data;
}

// A PNG file of one IHDR, one IDAT holding `rows` zero rows of the declared width, and IEND.
Bytes PngHoldingRows(uint32_t width, uint32_t height, int colourType, int channels, bool interlaced, uint32_t rows) {
    Bytes out = kPngSignature;
    auto chunk = [&](const char* type, const Bytes& data) { PutChunk(out, type, data); };
    chunk("IHDR", PngHeader(width, height, 8, colourType, interlaced));
    // The zero bytes are compressed a piece at a time: the test process stays small, and so does the
    // memory that ovhost starts with after the fork.
    size_t left = static_cast<size_t>(rows) * (1 + static_cast<size_t>(width) * channels);
    const Bytes zeros(1 << 16, 0);
    Bytes packed, piece(1 << 16);
    z_stream z{};
    deflateInit(&z, 9);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const size_t now = std::min(left, zeros.size());
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(now);
        left -= now;
        do {
            z.next_out = piece.data();
            z.avail_out = static_cast<uInt>(piece.size());
            status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), piece.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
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

// A legal progressive scan script of `count` scans (at most 946): the DC coefficients of every component,
// then each AC coefficient of each component to 4 bits less than all of it, then refining them a bit at
// a time, for as many as the count reaches.
std::vector<jpeg_scan_info> ManyScans(int count) {
    std::vector<jpeg_scan_info> scans{{3, {0, 1, 2}, 0, 0, 0, 0}};
    for (int al = 4; al >= 0; --al)
        for (int c = 0; c < 3; ++c)
            for (int k = 1; k < 64 && static_cast<int>(scans.size()) < count; ++k)
                scans.push_back({1, {c}, k, k, al == 4 ? 0 : al + 1, al});
    EXPECT_EQ(static_cast<int>(scans.size()), count);
    return scans;
}

// A JPEG file made by libjpeg of `width` x `height` RGB pixels whose row y starts at pixels + y * stride
// (a stride of 0 repeats one row). `script` is a progressive file's scans, instead of libjpeg's.
// Finest is what `cjpeg -quality 100 -progressive -restart 1B` makes: quality 100, progressive, a
// restart marker after every MCU; FinestBaseline is `cjpeg -quality 100 -restart 1`: quality 100,
// baseline, a restart marker after every row of MCUs.
enum class JpegKind { Baseline, Progressive, Arithmetic, ArithmeticProgressive, Restarts, Separate, Finest, FinestBaseline };
Bytes JpegOf(uint32_t width, uint32_t height, const uint8_t* pixels, size_t stride, JpegKind kind,
             const std::vector<jpeg_scan_info>& script = {}) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (kind == JpegKind::Finest || kind == JpegKind::FinestBaseline) jpeg_set_quality(&cinfo, 100, TRUE);
    if (kind == JpegKind::Progressive || kind == JpegKind::ArithmeticProgressive || kind == JpegKind::Finest)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = kind == JpegKind::Arithmetic || kind == JpegKind::ArithmeticProgressive;
    if (kind == JpegKind::Restarts || kind == JpegKind::FinestBaseline) cinfo.restart_in_rows = 1;
    if (kind == JpegKind::Finest) cinfo.restart_interval = 1;
    // One sequential scan per component, as some encoders write them.
    const jpeg_scan_info separate[3] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (kind == JpegKind::Separate) {
        cinfo.scan_info = separate;
        cinfo.num_scans = 3;
    }
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

Bytes JpegOf(const ovhost::Image& photo, JpegKind kind, const std::vector<jpeg_scan_info>& script = {}) {
    return JpegOf(photo.width, photo.height, photo.pixels.data(), photo.RowBytes(), kind, script);
}

// `jpeg` without the scans (header and data) for which `drop` returns true; it is given the scan's
// first component identifier and its first coefficient. The end marker stays.
template <typename Drop>
Bytes WithoutScans(const Bytes& jpeg, Drop drop) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t at = 2;
    while (at + 2 <= jpeg.size()) {
        const uint8_t marker = jpeg[at + 1];
        size_t end = at + 2 + (marker == 0xD9 ? 0 : (jpeg[at + 2] << 8 | jpeg[at + 3]));
        bool dropped = false;
        if (marker == 0xDA) {
            dropped = drop(jpeg[at + 5], jpeg[end - 3]);
            // The scan's data runs to the next marker that is not a restart marker or a stuffed zero.
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0)) ++end;
        }
        if (!dropped) out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        if (marker == 0xD9) break;
        at = end;
    }
    return out;
}

// A TIFF file made by libtiff from the photograph, classic or BigTIFF: RGB, JPEG-compressed RGB, or a
// palette image indexed by the red samples. Its directory and the tags' data come last.
enum class TiffKind { Rgb, Jpeg, Palette };
Bytes TiffOf(const ovhost::Image& photo, TiffKind kind, bool big, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), big ? "w8" : "w");
    const bool palette = kind == TiffKind::Palette;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(photo.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(photo.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind == TiffKind::Jpeg ? COMPRESSION_JPEG : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint16_t>(i * 257);
        green[i] = static_cast<uint16_t>((255 - i) * 257);
        blue[i] = static_cast<uint16_t>((i * 7 % 256) * 257);
    }
    if (palette) TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    Bytes row(photo.RowBytes());
    for (int32_t y = 0; y < photo.height; ++y) {
        std::memcpy(row.data(), photo.Row(y), row.size());
        if (palette)
            for (int32_t x = 0; x < photo.width; ++x) row[x] = photo.Row(y)[3 * x];
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    return ReadAll(path);
}

// Where the first `before` that follows the first `after` lies in `bytes`.
size_t InsertionPoint(const Bytes& bytes, const std::string& after, const std::string& before) {
    const Bytes from(after.begin(), after.end()), sought(before.begin(), before.end());
    const auto start = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    const auto at = std::search(start, bytes.end(), sought.begin(), sought.end());
    EXPECT_NE(at, bytes.end()) << before;
    return static_cast<size_t>(at - bytes.begin());
}

// `bytes` with `what` inserted before the first `before` that follows the first `after`.
Bytes Inserted(Bytes bytes, const std::string& after, const std::string& before, const Bytes& what) {
    const size_t at = InsertionPoint(bytes, after, before);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end());
    return bytes;
}

// Writes `bytes` to `out` in pieces, with `zeros` zero bytes (never held in memory) at `zerosAt`.
template <typename Put>
bool PutWithZeros(const Bytes& bytes, size_t zerosAt, size_t zeros, Put put) {
    static const Bytes kZeros(size_t{1} << 20, 0);
    if (!put(bytes.data(), zerosAt)) return false;
    for (size_t left = zeros; left > 0; left -= std::min(left, kZeros.size()))
        if (!put(kZeros.data(), std::min(left, kZeros.size()))) return false;
    return put(bytes.data() + zerosAt, bytes.size() - zerosAt);
}

// libjpeg's own first warning about `bytes`, decoded whole from memory (and its pixels into `pixels`):
// what a reader that passes the library's warnings on should say about the file and read from it. (How many bytes after a scan's data libjpeg counts
// as extraneous depends on how far its decoder has looked ahead, which its source's buffers decide;
// ovhost says what libjpeg says decoding the file from memory.)
std::string LibjpegWarning(const Bytes& bytes, Bytes* pixels = nullptr) {
    struct Error {
        jpeg_error_mgr base;
        std::jmp_buf jump;
        char first[JMSG_LENGTH_MAX];
    } err{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
    err.base.emit_message = [](j_common_ptr c, int level) {
        auto* e = reinterpret_cast<Error*>(c->err);
        if (level < 0 && e->first[0] == '\0') (*c->err->format_message)(c, e->first);
    };
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return "libjpeg refused the file";
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    row.resize(static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components));
    for (JSAMPROW r = row.data(); cinfo.output_scanline < cinfo.output_height;) {
        jpeg_read_scanlines(&cinfo, &r, 1);
        if (pixels != nullptr) pixels->insert(pixels->end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return err.first;
}

using Outcome = ChildResult;

class DamagedInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchFolder("ovhost-damage-");
        fs::create_directories(dir / "out");
        std::string error;
        ASSERT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/coffee.png", photo, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Applies the pass-through module to `input`, writing into a folder of its own; under the command
    // `wrapper` (strace and its options) when one is given.
    Outcome Apply(const std::string& input, const std::vector<std::string>& wrapper = {}) const {
        ChildOptions options;
        options.wrapper = wrapper;
        return RunOvhostChild(
            {"apply", "Test Pass Through", input, (dir / "out" / "result.png").string(), "--modules", modules.Folder()}, options);
    }

    // Applies the pass-through module to a FIFO that another program fills with `bytes`, as a shell's
    // <(cat file) does. The writer gives up when the run has ended without reading it all.
    // With `zeros` zero bytes at `zerosAt`, written as they go and never held in memory.
    Outcome ApplyThroughFifo(const Bytes& bytes, const std::vector<std::string>& wrapper = {}, size_t zerosAt = 0,
                             size_t zeros = 0) const {
        const std::string fifo = Path("fifo");
        fs::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::signal(SIGPIPE, SIG_IGN);
        std::atomic<bool> ended{false};
        std::thread writer([&] {
            int fd = -1;
            while (!ended && (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) usleep(1000);
            if (fd < 0 || fcntl(fd, F_SETFL, 0) != 0) return;
            PutWithZeros(bytes, zerosAt, zeros, [fd](const uint8_t* data, size_t size) {
                for (size_t at = 0; at < size;) {
                    const ssize_t n = write(fd, data + at, std::min<size_t>(size - at, 1 << 20));
                    if (n <= 0) return false;
                    at += static_cast<size_t>(n);
                }
                return true;
            });
            close(fd);
        });
        const Outcome run = Apply(fifo, wrapper);
        ended = true;
        writer.join();
        return run;
    }

    // The bombs: a few hundred bytes each that declare 32767 x 32767 pixels, and an interlaced PNG of
    // 49 KB that holds the whole first pass (every 8th row and column) and no more.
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
        EXPECT_TRUE(ovhost::WriteImageFile(Target(Path("small.jpg")), small, error)) << error;
        Bytes jpeg = ReadAll(Path("small.jpg"));
        const size_t frame = Find(jpeg, "\xFF\xC0");
        for (const size_t at : {frame + 5, frame + 7}) {
            jpeg[at] = kHuge >> 8;
            jpeg[at + 1] = kHuge & 0xFF;
        }
        // A flat JPEG of 64 whole rows that declares the largest height: its first bands decode.
        const Bytes flatRow(kHuge * 3, 0x77);
        Bytes rows = JpegOf(kHuge, 64, flatRow.data(), 0, JpegKind::Baseline);
        const size_t rowsFrame = Find(rows, "\xFF\xC0");
        rows[rowsFrame + 5] = kHuge >> 8;
        rows[rowsFrame + 6] = kHuge & 0xFF;
        // A real 16 x 16 progressive JPEG made to declare the largest size: with its scans, without its DC
        // scans (its AC scans then cover the whole image in a few bytes), and cut short.
        Bytes progressive = JpegOf(16, 16, small.pixels.data(), 48, JpegKind::Progressive);
        const size_t progressiveFrame = Find(progressive, "\xFF\xC2");
        for (const size_t at : {progressiveFrame + 5, progressiveFrame + 7}) {
            progressive[at] = kHuge >> 8;
            progressive[at + 1] = kHuge & 0xFF;
        }
        const Bytes acOnly = WithoutScans(progressive, [](uint8_t, uint8_t ss) { return ss == 0; });
        // A flat arithmetic-coded progressive one made to declare 20000 x 20000 pixels and cut before its
        // third scan: the missing data of its first scans decodes as zeros, so its few hundred bytes
        // decode to the whole image unless the scans are walked first.
        const Bytes flatSmallRow(16 * 3, 0x77);
        Bytes arithmetic = JpegOf(16, 16, flatSmallRow.data(), 0, JpegKind::ArithmeticProgressive);
        const size_t arithmeticFrame = Find(arithmetic, "\xFF\xCA");
        for (const size_t at : {arithmeticFrame + 5, arithmeticFrame + 7}) {
            arithmetic[at] = 20000 >> 8;
            arithmetic[at + 1] = 20000 & 0xFF;
        }
        size_t thirdScan = Find(arithmetic, "\xFF\xDA");
        for (int i = 0; i < 2; ++i) thirdScan += 2 + Find(Bytes(arithmetic.begin() + static_cast<std::ptrdiff_t>(thirdScan) + 2, arithmetic.end()), "\xFF\xDA");
        arithmetic.resize(thirdScan);
        std::vector<Bomb> bombs = {
            {"bomb-progressive.jpg", progressive, "damaged JPEG file: Corrupt JPEG data: premature end of data segment"},
            {"bomb-ac-only.jpg", acOnly, "damaged JPEG file: component 1 of 3 is in no DC scan"},
            {"bomb-arithmetic.jpg", arithmetic, "damaged JPEG file: Premature end of JPEG file; an arithmetic-coded file"},
            {"bomb-progressive-cut.jpg", Bytes(progressive.begin(), progressive.begin() + 400), "damaged JPEG file: Premature end of JPEG file"},
            {"bomb-rgb.png", PngHoldingRows(kHuge, kHuge, 2, 3, false, 4), "damaged PNG file: Not enough image data"},
            {"bomb-rgba.png", PngHoldingRows(kHuge, kHuge, 6, 4, false, 4), "damaged PNG file: Not enough image data"},
            {"bomb-adam7.png", PngHoldingRows(kHuge, kHuge, 2, 3, true, 4), "damaged PNG file: Not enough image data"},
            {"bomb-adam7-pass1.png", PngHoldingRows(kHuge, kHuge, 2, 3, true, 513), "damaged PNG file: Not enough image data"},
            {"bomb.jpg", jpeg, "damaged JPEG file: Corrupt JPEG data"},
            {"bomb-rows.jpg", rows, "damaged JPEG file: Corrupt JPEG data: premature end of data segment"},
            {"bomb8.tif", TiffDirectoryFirst(kHuge, kHuge, 8, 1024, Bytes(64, 0x11)), "damaged TIFF file (row 0): the file ends early, in strip 0"},
            {"bomb16.tif", TiffDirectoryFirst(kHuge, kHuge, 16, 1024, Bytes(64, 0x11)), "damaged TIFF file (row 0): the file ends early, in strip 0"},
        };
        // Ancillary chunks that declare 2 GB in the few bytes before the file ends: libpng would take a
        // chunk it keeps or parses into memory of its declared length; each is read past as over the
        // limit for one chunk, and the file ends inside it.
        for (const char* type : {"pCAL", "sCAL", "sPLT", "tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "prVt"}) {
            Bytes png = kPngSignature;
            PutChunk(png, "IHDR", PngHeader(kHuge, kHuge, 8, 2, false));
            PutChunk(png, type, {'a', 'b', 'c', 'd'}, 0x7FFFFFF0);
            PutChunk(png, "IEND", {});
            bombs.push_back({std::string("bomb-") + type + ".png", png, "damaged PNG file: the file ends early"});
        }
        return bombs;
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
    ASSERT_TRUE(ovhost::WriteImageFile(Target(Path("photo.png")), photo, error)) << error;
    ASSERT_TRUE(ovhost::WriteImageFile(Target(Path("photo.jpg")), photo, error)) << error;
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
    // A progressive JPEG that ends after its second scan, an arithmetic-coded one cut in its scan, and
    // one whose decoder loses step before a restart marker.
    const Bytes progressive = JpegOf(photo, JpegKind::Progressive), arithmetic = JpegOf(photo, JpegKind::Arithmetic);
    const size_t thirdScan = Find(Bytes(progressive.begin() + Find(progressive, "\xFF\xDA") + 2, progressive.end()), "\xFF\xDA");
    // A file of one scan per component whose later scans were cut out, its end marker kept; a progressive
    // one without its DC scans; an arithmetic-coded one without its end marker; one of 12-bit samples.
    const Bytes separateCut = WithoutScans(JpegOf(photo, JpegKind::Separate), [](uint8_t id, uint8_t) { return id != 1; });
    const Bytes noDc = WithoutScans(progressive, [](uint8_t, uint8_t ss) { return ss == 0; });
    Bytes twelveBits = jpeg;
    twelveBits[Find(twelveBits, "\xFF\xC0") + 4] = 12;
    // A legal progressive file of one scan more than libjpeg-turbo's tools allow.
    const Bytes manyScans = JpegOf(photo, JpegKind::Progressive, ManyScans(501));
    // TIFF files whose directory, colour map or JPEG tables lie past the end.
    const Bytes tiff = TiffOf(photo, TiffKind::Rgb, false, Path("rgb.tif"));
    const Bytes palette = TiffOf(photo, TiffKind::Palette, false, Path("palette.tif"));
    const Bytes jpegTiff = TiffOf(photo, TiffKind::Jpeg, false, Path("jpeg.tif"));
    // A strip said to start 2 GB on, past the end of the file.
    Bytes farStrip = tiff8;
    farStrip[8 + 2 + 12 * 10 + 4 + 6 + 3] = 0x7F;
    // A file that ends inside a chunk over the limit for one chunk, after the image data: not a file
    // that lacks only its end chunk.
    const Bytes bigText = GreyPng("tEXt", TextChunkData("Comment", 9000000), {}, true);
    std::vector<Case> cases = {
        {"cut.png", png, 200, "damaged PNG file: the file ends early"},
        {"cut-text.png", bigText, bigText.size() - 1000, "damaged PNG file: the file ends early"},
        {"cut.png", png, png.size() / 2, "damaged PNG file: the file ends early"},
        {"cut.png", png, png.size() - 14, "damaged PNG file: the file ends early"},   // inside the last IDAT's CRC
        {"crc.png", badCrc, badCrc.size(), "damaged PNG file: IDAT: CRC error"},
        {"cut.jpg", jpeg, 400, "damaged JPEG file: Premature end of JPEG file"},
        {"cut.jpg", jpeg, jpeg.size() / 2, "damaged JPEG file: Premature end of JPEG file"},
        {"cut.jpg", jpeg, jpeg.size() - 10, "damaged JPEG file: Premature end of JPEG file"},  // the last rows' data
        {"corrupt.jpg", badScan, badScan.size(), "damaged JPEG file: Corrupt JPEG data"},
        {"progressive.jpg", progressive, Find(progressive, "\xFF\xDA") + 2 + thirdScan, "damaged JPEG file: Premature end of JPEG file"},
        {"arithmetic.jpg", arithmetic, arithmetic.size() / 2, "damaged JPEG file: Premature end of JPEG file"},
        {"separate.jpg", separateCut, separateCut.size(), "damaged JPEG file: component 2 of 3 is in no scan"},
        {"no-dc.jpg", noDc, noDc.size(), "damaged JPEG file: component 1 of 3 is in no DC scan"},
        {"arithmetic.jpg", arithmetic, arithmetic.size() - 2, "damaged JPEG file: Premature end of JPEG file; an arithmetic-coded file without its end marker cannot be told from one cut short"},
        {"arithmetic.jpg", arithmetic, arithmetic.size() - 30, "damaged JPEG file: Premature end of JPEG file; an arithmetic"},  // the last rows' data
        {"twelve.jpg", twelveBits, twelveBits.size(), "12-bit JPEG images are not supported; convert the image to 8 bits per sample first"},
        {"scans.jpg", manyScans, manyScans.size(), "JPEG files of more than 500 scans are not supported"},
        {"cut.tif", tiff, tiff.size() / 2, "damaged TIFF file: the file ends early, in its directory"},
        {"palette.tif", palette, palette.size() - 100, "damaged TIFF file: the file ends early, in the data of its ColorMap tag"},
        {"jpeg.tif", jpegTiff, jpegTiff.size() - 100, "damaged TIFF file: the file ends early, in the data of its JPEGTables tag"},
        {"cut8.tif", tiff8, tiff8.size() / 3, "damaged TIFF file (row 128): the file ends early, in strip 8"},
        {"cut8.tif", tiff8, tiff8.size() - 1, "damaged TIFF file (row 384): the file ends early, in strip 24"},
        {"far.tif", farStrip, farStrip.size(), "damaged TIFF file (row 0): the file ends early, in strip 0"},
        {"cut16.tif", tiff16, tiff16.size() / 2, "damaged TIFF file (row 192): the file ends early, in strip 12"},
        {"cut16.tif", tiff16, tiff16.size() - 1, "damaged TIFF file (row 384): the file ends early, in strip 24"},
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

TEST_F(DamagedInput, AHugeDeclaredSizeTakesOnlyTheMemoryAndTimeOfWhatTheFileHolds) {
    // Memory for the whole declared image would be 1 to 4 GiB; even address space reserved for it
    // costs an eighth of that under AddressSanitizer. A run of a good file takes about 50 MiB and well
    // under a second of processor time there; decoding the declared size would take several seconds.
    // Through a FIFO, whose size is not known before its end, the bomb is refused as from the disk.
    constexpr long kBoundKiB = 256 * 1024;
    constexpr double kBoundSeconds = 2.0;
    for (const Bomb& bomb : Bombs()) {
        WriteAll(Path(bomb.name), bomb.bytes, bomb.bytes.size());
        for (const bool fifo : {false, true}) {
            const std::string what = bomb.name + (fifo ? " through a FIFO" : "");
            const Outcome run = fifo ? ApplyThroughFifo(bomb.bytes) : Apply(Path(bomb.name));
            EXPECT_EQ(run.status, 1) << what << "\n" << run.text;
            EXPECT_NE(run.text.find(": " + bomb.says), std::string::npos) << what << "\n" << run.text;
            EXPECT_LT(run.peakKiB, kBoundKiB) << what;
            EXPECT_LT(run.cpuSeconds, kBoundSeconds) << what;
        }
    }
}

TEST_F(DamagedInput, ATiffFileFromAFifoCostsTheMemoryOfItsImageNotOfItsLength) {
    // A TIFF file is read out of order, so one from a FIFO is kept whole before it is decoded. Its
    // length is the writer's to choose: 128 MiB of bytes after a small image's last strip are kept
    // on the disk, as the file itself would be, and the run costs what it costs from the disk.
    ovhost::Image small = photo;
    small.meta = {};
    small.width = small.height = 64;
    small.pixels.resize(64 * 64 * 3);
    Bytes tiff = TiffDirectoryFirst(64, 64, 8, 16, TiffSamples(small, 8));
    tiff.resize(tiff.size() + (size_t{128} << 20), 0x5A);
    WriteAll(Path("long.tif"), tiff, tiff.size());
    const Outcome disk = Apply(Path("long.tif"));
    ASSERT_EQ(disk.status, 0) << disk.text;
    const Outcome fifo = ApplyThroughFifo(tiff);
    ASSERT_EQ(fifo.status, 0) << fifo.text;
    ovhost::Image out;
    std::string error;
    ASSERT_TRUE(ovhost::ReadImageFile((dir / "out" / "result.png").string(), out, error)) << error;
    EXPECT_EQ(out.pixels, small.pixels);
    EXPECT_LT(fifo.peakKiB, disk.peakKiB + 32 * 1024) << disk.peakKiB;
}

TEST_F(DamagedInput, CompleteFilesReadAsTheirIntactTwinsWithOneWarningLine) {
    // What other readers skip and warn about leaves every row decoded from its data: bytes that belong
    // to no marker (between header segments, before a restart marker, before the end marker), a JPEG
    // end marker or PNG end chunk missing after the image data. ovhost reads such a file with one
    // warning line that names it. A BigTIFF file reads as the classic TIFF file of the same image.
    struct Case {
        std::string name;
        Bytes bytes;
        Bytes intact;
        std::string warns;   // the warning, or "" for none
    };
    const Bytes baseline = JpegOf(photo, JpegKind::Baseline), progressive = JpegOf(photo, JpegKind::Progressive);
    const Bytes restarts = JpegOf(photo, JpegKind::Restarts), separate = JpegOf(photo, JpegKind::Separate);
    std::string error;
    ASSERT_TRUE(ovhost::WriteImageFile(Target(Path("photo.png")), photo, error)) << error;
    const Bytes png = ReadAll(Path("photo.png"));
    auto without = [](const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count)); };
    const std::string noEnd = "Premature end of JPEG file", noEndChunk = "the file ends before its end chunk (IEND)";
    // What libpng reads with a warning, beside its intact twin: extra bytes after the image's compressed
    // data, a transparent grey level a 1-bit image cannot have, a colour profile too short to be one
    // (libpng drops it). A PNG file with EXIF and XMP, and a JPEG file of as many scans as libjpeg-turbo's
    // tools allow, read without one.
    auto bitPng = [&](bool transparent) {
        Bytes out = kPngSignature;
        PutChunk(out, "IHDR", PngHeader(64, 64, 1, 0, false));
        if (transparent) PutChunk(out, "tRNS", {0, 5});
        Bytes rows;
        for (int y = 0; y < 64; ++y) rows.insert(rows.end(), {0, 0xAA, 0x55, 0xF0, 0x0F, 0xFF, 0x00, 0xCC, 0x33});
        PutChunk(out, "IDAT", Deflated(rows));
        PutChunk(out, "IEND", {});
        return out;
    };
    Bytes shortProfile{'I', 'C', 'C', 0, 0};
    const Bytes notProfile = Deflated(Bytes(40, 'x'));
    shortProfile.insert(shortProfile.end(), notProfile.begin(), notProfile.end());
    ovhost::Image tagged = photo;
    tagged.meta.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    tagged.meta.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    ASSERT_TRUE(ovhost::WriteImageFile(Target(Path("tagged.png")), tagged, error)) << error;
    const Bytes taggedPng = ReadAll(Path("tagged.png"));
    const Bytes mostScans = JpegOf(photo, JpegKind::Progressive, ManyScans(500));
    // The start marker, then "FF 01 41" (a marker without a length, and a byte that belongs to no
    // marker) a thousand times; an arithmetic-coded file with zeros after its scan's data.
    Bytes markers(baseline.begin(), baseline.begin() + 2);
    for (int i = 0; i < 1000; ++i) markers.insert(markers.end(), {0xFF, 0x01, 0x41});
    markers.insert(markers.end(), baseline.begin() + 2, baseline.end());
    const Bytes arithmetic = JpegOf(photo, JpegKind::Arithmetic);
    const Bytes paddedArithmetic = Inserted(arithmetic, "\xFF\xDA", "\xFF\xD9", Bytes(10000, 0));
    const std::vector<Case> cases = {
        {"padded.jpg", Inserted(baseline, "\xFF\xD8", "\xFF\xDB", {0, 0}), baseline, "Corrupt JPEG data: 2 extraneous bytes before marker 0xdb"},
        {"padded-end.jpg", Inserted(baseline, "\xFF\xDA", "\xFF\xD9", Bytes(8, 0)), baseline, "Corrupt JPEG data: 4 extraneous bytes before marker 0xd9"},
        {"padded-restart.jpg", Inserted(restarts, "\xFF\xDA", "\xFF\xD0", {0x12, 0x34, 0x56}), restarts, "Corrupt JPEG data: 3 extraneous bytes before marker 0xd3"},
        {"padded-scans.jpg", Inserted(separate, "\xFF\xDA\x00\x08\x02", "\xFF\xDA", {0x12, 0x34}), separate, "Corrupt JPEG data: 2 extraneous bytes before marker 0xda"},
        {"markers.jpg", markers, baseline, "Corrupt JPEG data: 1 extraneous bytes before marker 0x01"},
        {"padded-arithmetic.jpg", paddedArithmetic, arithmetic, LibjpegWarning(paddedArithmetic)},
        {"no-end.jpg", without(baseline, 2), baseline, noEnd},
        {"progressive-no-end.jpg", without(progressive, 2), progressive, noEnd},
        {"restarts-no-end.jpg", without(restarts, 2), restarts, noEnd},
        {"separate-no-end.jpg", without(separate, 2), separate, noEnd},
        {"no-end.png", without(png, 12), png, noEndChunk},
        {"extra-data.png", GreyPng(nullptr, {}, {0, 0, 0, 0}), GreyPng(nullptr, {}), "IDAT: Extra compressed data"},
        {"trns.png", bitPng(true), bitPng(false), "tRNS chunk has out-of-range samples for bit_depth"},
        {"short-icc.png", GreyPng("iCCP", shortProfile), GreyPng(nullptr, {}), "iCCP: too short"},
        {"tagged.png", taggedPng, taggedPng, ""},
        {"500-scans.jpg", mostScans, mostScans, ""},
        {"half-end.png", without(png, 6), png, noEndChunk},
        {"big.tif", TiffOf(photo, TiffKind::Rgb, true, Path("big.tif")), TiffOf(photo, TiffKind::Rgb, false, Path("classic.tif")), ""},
        {"big-palette.tif", TiffOf(photo, TiffKind::Palette, true, Path("big-palette.tif")),
         TiffOf(photo, TiffKind::Palette, false, Path("classic-palette.tif")), ""},
    };
    for (const Case& c : cases) {
        WriteAll(Path(c.name), c.bytes, c.bytes.size());
        WriteAll(Path("intact"), c.intact, c.intact.size());
        const Outcome run = Apply(Path(c.name));
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.text;
        const std::string line = "ovhost: " + Path(c.name) + ": warning: " + c.warns + "\n";
        EXPECT_EQ(run.text.find("warning"), c.warns.empty() ? std::string::npos : line.find("warning")) << c.name << "\n" << run.text;
        if (!c.warns.empty()) {
            EXPECT_EQ(run.text.substr(0, line.size()), line) << c.name;
        }
        EXPECT_EQ(run.text.find("warning", line.size()), std::string::npos) << c.name << "\n" << run.text;
        ovhost::Image read, intact;
        EXPECT_TRUE(ovhost::ReadImageFile(Path(c.name), read, error)) << c.name << ": " << error;
        ASSERT_TRUE(ovhost::ReadImageFile(Path("intact"), intact, error)) << c.name << ": " << error;
        EXPECT_EQ(read.pixels, intact.pixels) << c.name;
        EXPECT_EQ(read.meta.icc, intact.meta.icc) << c.name;
    }
    ovhost::Image read;
    ASSERT_TRUE(ovhost::ReadImageFile(Path("tagged.png"), read, error)) << error;
    EXPECT_EQ(read.meta.exif, tagged.meta.exif);
    EXPECT_EQ(read.meta.xmp, tagged.meta.xmp);
}

TEST_F(DamagedInput, AChunkOverTheLimitIsReadPastWholeFromAFileAndFromAFifo) {
    // libpng's limit for one chunk's data is 8 MB. A larger ancillary chunk is read past whole, before
    // the image data or after it, from a file as from a FIFO (which cannot go back): the run reads the
    // same pixels and keeps the same things either way, and names only what the output would have
    // carried (the XMP). A chunk at the limit is kept, from a FIFO too.
    const std::string keyword = "XML:com.adobe.xmp", packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const Bytes atLimit = TextChunkData(keyword, 8000000, packet, 4);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;   // the warning, or "" for none
        std::string xmp;    // the output's XMP
    };
    const std::vector<Case> cases = {
        {"text-before.png", GreyPng("tEXt", TextChunkData("Comment", 9000000)), "", ""},
        {"text-after.png", GreyPng("tEXt", TextChunkData("Comment", 9000000), {}, true), "", ""},
        {"xmp.png", GreyPng("iTXt", TextChunkData(keyword, 9000000, packet, 4), {}, true),
         "its XMP (9 MB) was left out: its chunk is over the 8 MB limit for one chunk", ""},
        {"xmp-at-limit.png", GreyPng("iTXt", atLimit, {}, true), "", std::string(atLimit.begin() + 22, atLimit.end())},
    };
    ovhost::Image plain, out;
    std::string error;
    const Bytes plainPng = GreyPng(nullptr, {});
    WriteAll(Path("plain.png"), plainPng, plainPng.size());
    ASSERT_TRUE(ovhost::ReadImageFile(Path("plain.png"), plain, error)) << error;
    for (const Case& c : cases) {
        WriteAll(Path(c.name), c.bytes, c.bytes.size());
        for (const bool fifo : {false, true}) {
            const std::string input = fifo ? Path("fifo") : Path(c.name), what = c.name + (fifo ? " through a FIFO" : "");
            fs::remove(dir / "out" / "result.png");
            const Outcome run = fifo ? ApplyThroughFifo(c.bytes) : Apply(input);
            EXPECT_EQ(run.status, 0) << what << "\n" << run.text;
            std::string lines;   // ovhost's own lines: the warning, or none
            for (size_t at = 0; (at = run.text.find("ovhost:", at)) != std::string::npos; at = run.text.find('\n', at))
                lines += run.text.substr(at, run.text.find('\n', at) + 1 - at);
            EXPECT_EQ(lines, c.says.empty() ? "" : "ovhost: " + input + ": warning: " + c.says + "\n") << what;
            if (!ovhost::ReadImageFile((dir / "out" / "result.png").string(), out, error)) {
                ADD_FAILURE() << what << ": " << error;
                continue;
            }
            EXPECT_EQ(out.pixels, plain.pixels) << what;
            EXPECT_EQ(out.meta.xmp, c.xmp) << what;
        }
    }
}

TEST_F(DamagedInput, BytesAfterAJpegEndMarkerAreNotRead) {
    // libjpeg stops at the end marker, and so does the reader: a progressive file followed by 128 MiB of
    // zeros costs what the file alone costs, from the disk and from a FIFO, and reads silently to the
    // same pixels. (The padded bytes are made first: a run's peak memory counts the test's own pages
    // that it starts with after the fork, the same for every run.)
    const Bytes jpeg = JpegOf(photo, JpegKind::Progressive);
    Bytes padded = jpeg;
    padded.resize(jpeg.size() + (size_t{128} << 20), 0);
    WriteAll(Path("padded.jpg"), padded, padded.size());
    WriteAll(Path("plain.jpg"), jpeg, jpeg.size());
    const Outcome plain = Apply(Path("plain.jpg"));
    ASSERT_EQ(plain.status, 0) << plain.text;
    ovhost::Image expected, out;
    std::string error;
    ASSERT_TRUE(ovhost::ReadImageFile((dir / "out" / "result.png").string(), expected, error)) << error;
    for (const bool fifo : {false, true}) {
        const Outcome run = fifo ? ApplyThroughFifo(padded) : Apply(Path("padded.jpg"));
        ASSERT_EQ(run.status, 0) << run.text;
        EXPECT_EQ(run.text.find("warning"), std::string::npos) << run.text;
        EXPECT_LT(run.peakKiB, plain.peakKiB + 16 * 1024) << plain.peakKiB << (fifo ? " through a FIFO" : "");
        ASSERT_TRUE(ovhost::ReadImageFile((dir / "out" / "result.png").string(), out, error)) << error;
        EXPECT_EQ(out.pixels, expected.pixels);
    }
}

TEST_F(DamagedInput, AFlatArithmeticCodedJpegCostsWhatItsHuffmanTwinDoes) {
    // An arithmetic-coded file of a flat image is a few hundred bytes for millions of pixels, far more
    // than the room its size promises; the image must not grow by copies. An empty selection is
    // refused once the image has been read: each run costs the reading.
    constexpr uint32_t kSide = 6000;
    const Bytes flatRow(kSide * 3, 0x77);
    std::vector<Outcome> runs;
    for (const JpegKind kind : {JpegKind::Arithmetic, JpegKind::Baseline}) {
        const Bytes jpeg = JpegOf(kSide, kSide, flatRow.data(), 0, kind);
        WriteAll(Path("flat.jpg"), jpeg, jpeg.size());
        runs.push_back(RunOvhostChild({"apply", "Test Pass Through", Path("flat.jpg"), Path("out/flat.png"), "--rect",
                                       "9,9,9,9", "--modules", modules.Folder()}));
        EXPECT_NE(runs.back().text.find("the image is 6000 x 6000 pixels"), std::string::npos) << runs.back().text;
    }
    const Outcome& arithmetic = runs[0];
    const Outcome& huffman = runs[1];
    EXPECT_LT(arithmetic.peakKiB, huffman.peakKiB + huffman.peakKiB / 10) << huffman.peakKiB;
    EXPECT_LT(arithmetic.cpuSeconds, 2 * huffman.cpuSeconds + 0.5) << huffman.cpuSeconds;
}


TEST_F(DamagedInput, BytesBetweenJpegSegmentsAreCountedNotKept) {
    // Bytes of a JPEG file that belong to no marker are skipped as libjpeg skips them, with its warning
    // and its count of them (a zero after 0xFF counts two, fill bytes 0xFF none), across the reader's
    // chunks, and they cost no memory: 128 MiB of zeros after the first segment of a progressive file
    // (whose scans are planned from their data), or after a scan's data or in a restart interval (more
    // than it can hold), cost what the file alone costs, from the disk and from a FIFO, and read to the
    // same pixels. (The zeros are written as they go: a run's peak memory counts the test's own pages
    // that it starts with after the fork.)
    const Bytes progressive = JpegOf(photo, JpegKind::Progressive), baseline = JpegOf(photo, JpegKind::Baseline);
    const Bytes restarts = JpegOf(photo, JpegKind::Restarts);
    Bytes mixed;
    // Ends with 0xFF, a fill byte before the next marker.
    while (mixed.size() < (size_t{3} << 20)) mixed.insert(mixed.end(), {0x00, 0x12, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x34, 0xFF});
    Bytes moreMixed = mixed;   // more than the photograph's scan can hold (a few MB)
    for (int i = 0; i < 3; ++i) moreMixed.insert(moreMixed.end(), mixed.begin(), mixed.end());
    constexpr size_t kZeros = size_t{128} << 20;
    const struct {
        std::string name;
        Bytes bytes;
        size_t zerosAt;   // where kZeros zero bytes go, or SIZE_MAX for none
        const Bytes& intact;
    } cases[] = {
        {"zeros.jpg", progressive, InsertionPoint(progressive, "\xFF\xD8", "\xFF\xDB"), progressive},
        {"mixed.jpg", Inserted(progressive, "\xFF\xD8", "\xFF\xDB", mixed), SIZE_MAX, progressive},
        {"mixed-tables.jpg", Inserted(progressive, "\xFF\xC4", "\xFF\xDA", mixed), SIZE_MAX, progressive},   // before the first scan
        {"zeros-after-scan.jpg", baseline, InsertionPoint(baseline, "\xFF\xDA", "\xFF\xD9"), baseline},
        {"mixed-after-scan.jpg", Inserted(baseline, "\xFF\xDA", "\xFF\xD9", moreMixed), SIZE_MAX, baseline},
        {"zeros-before-restart.jpg", restarts, InsertionPoint(restarts, "\xFF\xDA", "\xFF\xD3"), restarts},
        {"mixed-before-restart.jpg", Inserted(restarts, "\xFF\xDA", "\xFF\xD3", mixed), SIZE_MAX, restarts},
    };
    ovhost::Image expected, out;
    std::string error;
    for (const auto& c : cases) {
        const size_t at = std::min(c.zerosAt, c.bytes.size()), zeros = c.zerosAt == SIZE_MAX ? 0 : kZeros;
        {
            std::ofstream file(Path(c.name), std::ios::binary);
            PutWithZeros(c.bytes, at, zeros, [&](const uint8_t* data, size_t size) {
                return static_cast<bool>(file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)));
            });
        }
        WriteAll(Path("intact.jpg"), c.intact, c.intact.size());
        const Outcome plain = Apply(Path("intact.jpg"));
        ASSERT_EQ(plain.status, 0) << plain.text;
        ASSERT_TRUE(ovhost::ReadImageFile((dir / "out" / "result.png").string(), expected, error)) << error;
        // libjpeg counts each zero byte once: its count with 1 MiB of them, and the rest added.
        constexpr size_t kFew = size_t{1} << 20;
        Bytes few = c.bytes;
        few.insert(few.begin() + static_cast<std::ptrdiff_t>(at), zeros > 0 ? kFew : 0, 0);
        std::string says = LibjpegWarning(few);
        if (const size_t count = says.find_first_of("0123456789"); zeros > 0 && count != std::string::npos) {
            const size_t digits = says.find(' ', count) - count;
            says.replace(count, digits, std::to_string(std::stoull(says.substr(count, digits)) + zeros - kFew));
        }
        ASSERT_NE(says.find("extraneous bytes before marker"), std::string::npos) << c.name << ": " << says;
        for (const bool fifo : {false, true}) {
            const std::string what = c.name + (fifo ? " through a FIFO" : "");
            const Outcome run = fifo ? ApplyThroughFifo(c.bytes, {}, at, zeros) : Apply(Path(c.name));
            ASSERT_EQ(run.status, 0) << what << "\n" << run.text;
            const std::string line = "ovhost: " + (fifo ? Path("fifo") : Path(c.name)) + ": warning: " + says + "\n";
            EXPECT_EQ(run.text.substr(0, line.size()), line) << what << "\n" << run.text;
            EXPECT_EQ(run.text.find("warning", line.size()), std::string::npos) << what << "\n" << run.text;
            EXPECT_LT(run.peakKiB, plain.peakKiB + 16 * 1024) << what << ", alone " << plain.peakKiB;
            ASSERT_TRUE(ovhost::ReadImageFile((dir / "out" / "result.png").string(), out, error)) << error;
            EXPECT_EQ(out.pixels, expected.pixels) << what;
        }
        fs::remove(Path(c.name));
    }
}

TEST_F(DamagedInput, TheLargestHuffmanCodedScansReadAsLibjpegReadsThem) {
    // The reader drops what a restart interval holds past the most its blocks can take. Black and white
    // noise at quality 100 takes the most an encoder writes for a block: about 100 bytes in a baseline
    // scan, 56 in a progressive one's. With a restart marker after every MCU an interval is one MCU;
    // after every row, a row of them (here 384 blocks). Both read to libjpeg's own pixels.
    constexpr uint32_t kWidth = 1024, kHeight = 32;
    Bytes noise(kWidth * kHeight * 3);
    uint32_t seed = 17;
    for (uint8_t& v : noise) v = ((seed = seed * 1103515245 + 12345) >> 30 & 1) != 0 ? 255 : 0;
    for (const JpegKind kind : {JpegKind::Finest, JpegKind::FinestBaseline}) {
        const std::string name = kind == JpegKind::Finest ? "progressive-every-mcu.jpg" : "baseline-every-row.jpg";
        const Bytes jpeg = JpegOf(kWidth, kHeight, noise.data(), kWidth * 3, kind);
        WriteAll(Path(name), jpeg, jpeg.size());
        Bytes expected;
        ASSERT_EQ(LibjpegWarning(jpeg, &expected), "") << name;
        ovhost::Image read;
        std::string error;
        EXPECT_TRUE(ovhost::ReadImageFile(Path(name), read, error)) << name << ": " << error;
        EXPECT_EQ(read.pixels, expected) << name;
    }
}

TEST_F(DamagedInput, AReadErrorIsSaidAsSuchNotAsDamage) {
    // A good file on a failing disk or a network folder that went away: strace makes one read of the
    // input fail with EIO. Whatever the image library made of the bytes it did not get, the run says
    // that the file could not be read, with the system's reason, on one line, writes nothing and ends
    // with status 1. Read 1 takes the first bytes (the kind of file); read 2 is the library's first
    // (a JPEG or PNG file's first 64 KiB), read 3 a later one. A TIFF file is read where its parts lie
    // (pread64): its header first (1), then its directory, then its strips (15 on); one from a FIFO is
    // kept in a temporary file by reads 2 and on.
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    std::string error;
    for (const char* name : {"photo.png", "photo.jpg", "photo.tif"}) {
        ASSERT_TRUE(ovhost::WriteImageFile(Target(Path(name)), photo, error)) << error;
    }
    const struct {
        const char* name;
        const char* call;   // the kind of read
        const char* read;   // which read of that kind fails
        bool fifo;
    } cases[] = {
        {"photo.jpg", "read", "2", false},    {"photo.jpg", "read", "3", false},    {"photo.png", "read", "2", false},
        {"photo.png", "read", "3", false},    {"photo.png", "read", "1", false},    {"photo.tif", "pread64", "1", false},
        {"photo.tif", "pread64", "15", false}, {"photo.tif", "read", "2", true},     {"photo.jpg", "read", "3", true},
    };
    for (const auto& c : cases) {
        const std::string input = c.fifo ? Path("fifo") : Path(c.name);
        const std::string what = std::string(c.name) + ", " + c.call + " " + c.read + (c.fifo ? " through a FIFO" : "");
        // The leak checker of the sanitizer build cannot work under strace.
        const std::vector<std::string> strace{"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                                              "ASAN_OPTIONS=detect_leaks=0", "-P", input, "-e", std::string("trace=") + c.call,
                                              "-e", std::string("inject=") + c.call + ":error=EIO:when=" + c.read};
        const Outcome run = c.fifo ? ApplyThroughFifo(ReadAll(Path(c.name)), strace) : Apply(input, strace);
        EXPECT_EQ(run.status, 1) << what << "\n" << run.text;
        EXPECT_EQ(run.text, "ovhost: cannot read " + input + ": Input/output error\n") << what;
        EXPECT_TRUE(fs::is_empty(dir / "out")) << what << ": something was written";
    }
}

}  // namespace
