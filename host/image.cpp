#include "host/image.h"

#include "host/replace_file.h"

#include <png.h>
#include <zlib.h>
#include <tiffio.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace ovhost {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Extension(const std::string& path) { return Lower(fs::path(path).extension().string()); }

// Splits one row of interleaved samples with a trailing alpha sample into colour planes and alpha.
void SplitAlphaRow(const uint8_t* interleaved, int32_t width, int colour, uint8_t* pixels, uint8_t* alpha) {
    const int channels = colour + 1;
    for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < colour; ++c) pixels[x * colour + c] = interleaved[x * channels + c];
        alpha[x] = interleaved[x * channels + colour];
    }
}

// The readers keep an image's rows in memory only as they decode them: a file that declares a large
// image but holds little data (damaged, or made to exhaust memory) costs no more than it delivered.
// ReserveLarge makes room for the `size` bytes of an image read from a file of `fileBytes` without
// touching it, and AppendRow then adds one zeroed row of `rowBytes` and returns it. The room is at
// most what the usual codings expand a file of that size to (deflate reaches 1032 times, LZW about
// 1400), so a huge declared size reserves little; the rare file that expands further (an arithmetic-
// coded JPEG of flat areas) grows the room as its rows arrive.
constexpr uint64_t kMostExpansion = 2048;

uint64_t FileBytes(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
}

void ReserveLarge(std::vector<uint8_t>& bytes, size_t size, uint64_t fileBytes) {
    bytes.clear();
    if (fileBytes < size / kMostExpansion) size = static_cast<size_t>(fileBytes * kMostExpansion);
    if (size > bytes.capacity()) {
        bytes.reserve(size);
        AdviseHugePages(bytes.data(), bytes.capacity());
    }
}

uint8_t* AppendRow(std::vector<uint8_t>& bytes, size_t rowBytes) {
    const size_t at = bytes.size();
    bytes.resize(at + rowBytes);
    return bytes.data() + at;
}

// A whole-image buffer for a decoder that fills it in its own order (interlaced passes, libtiff's
// RGBA reader): zeroed pages from the kernel, committed only where the decoder writes, and handed
// back behind the caller as it copies the rows out.
class ZeroPages {
public:
    ZeroPages() = default;
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    ~ZeroPages() {
        if (data_ != nullptr) munmap(data_, size_);
    }
    bool Map(size_t size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<uint8_t*>(p);
        size_ = size;
        released_ = 0;
        AdviseHugePages(data_, size_);
        return true;
    }
    uint8_t* data() const { return data_; }
    // Gives back the whole pages below byte `end`, which the caller has read and will not read again.
    void ReleaseBelow(size_t end) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        end -= end % page;
        if (end <= released_ + (size_t{4} << 20)) return;   // in steps of a few megabytes
        madvise(data_ + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t released_ = 0;
};

// The rows of an image as a writer takes them: the colour planes as they are, or interleaved with
// the alpha plane one row at a time (never the whole image twice in memory).
class WriterRows {
public:
    explicit WriterRows(const Image& image)
        : image_(image), channels_(image.planes + (image.alpha.empty() ? 0 : 1)) {
        if (!image.alpha.empty()) joined_.resize(static_cast<size_t>(image.width) * static_cast<size_t>(channels_));
    }
    int Channels() const { return channels_; }
    size_t RowBytes() const { return static_cast<size_t>(image_.width) * static_cast<size_t>(channels_); }
    uint8_t* Row(int32_t y) {
        if (joined_.empty()) return const_cast<uint8_t*>(image_.Row(y));
        const uint8_t* colour = image_.Row(y);
        const uint8_t* alpha = image_.alpha.data() + static_cast<size_t>(image_.width) * static_cast<size_t>(y);
        const int planes = image_.planes;
        for (int32_t x = 0; x < image_.width; ++x) {
            for (int c = 0; c < planes; ++c) joined_[x * channels_ + c] = colour[x * planes + c];
            joined_[x * channels_ + planes] = alpha[x];
        }
        return joined_.data();
    }

private:
    const Image& image_;
    int channels_;
    std::vector<uint8_t> joined_;
};

bool CheckSize(uint64_t width, uint64_t height, std::string& error) {
    // The host interface addresses pixels with signed 16-bit coordinates.
    if (width == 0 || height == 0) {
        error = "the image is empty";
        return false;
    }
    if (width > 32767 || height > 32767) {
        error = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most 32767 x 32767 can be filtered";
        return false;
    }
    return true;
}

using Unit = ImageMetadata::Unit;

void Note(std::vector<std::string>* notes, const std::string& text) {
    if (notes != nullptr) notes->push_back(text);
}

// A resolution in pixels per metre (a ratio stays a ratio).
double PerMetre(double value, Unit unit) {
    switch (unit) {
        case Unit::Inch: return value / 0.0254;
        case Unit::Centimetre: return value * 100.0;
        default: return value;
    }
}

bool HasResolution(const ImageMetadata& meta) { return meta.xResolution > 0 && meta.yResolution > 0; }

// The writers ask between rows whether the person stopped the program.
bool Stopped(const StopCheck& stop) { return stop && stop(); }
constexpr const char* kStopped = "stopped";

// An input may be a FIFO (a pipe from another program, a shell's process substitution) as well as a
// regular file. Opening one waits for a writer and reading it waits for data; ovhost's stop handlers
// do not restart those calls, so a stop ends the wait with EINTR. Without a stop an interrupted call
// is made again. The stop is also asked before every read, so a long read of a large file ends soon
// after a stop too.
int OpenInput(const std::string& path, const StopCheck& stop) {
    for (;;) {
        if (Stopped(stop)) {
            errno = EINTR;
            return -1;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

ssize_t ReadInput(int fd, void* buffer, size_t size, const StopCheck& stop) {
    for (;;) {
        if (Stopped(stop)) {
            errno = EINTR;
            return -1;
        }
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Reads until `size` bytes or the end of the input; -1 when a read fails or a stop came.
ssize_t ReadInputFully(int fd, void* buffer, size_t size, const StopCheck& stop) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ReadInput(fd, static_cast<char*>(buffer) + got, size - got, stop);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The input as the readers take it. The first bytes, read to tell the kind of file, are handed out
// again before the rest, so that a FIFO, which cannot be rewound, reads as a whole.
struct Input {
    int fd = -1;
    const StopCheck* stop = nullptr;
    unsigned char head[8] = {};
    size_t headBytes = 0;
    size_t headAt = 0;
    // The size of a regular file (UINT64_MAX for a FIFO).
    uint64_t Bytes() const { return FileBytes(fd); }
};

ssize_t ReadInputStream(void* cookie, char* buffer, size_t size) {
    auto* in = static_cast<Input*>(cookie);
    if (in->headAt < in->headBytes) {
        const size_t n = std::min(size, in->headBytes - in->headAt);
        std::memcpy(buffer, in->head + in->headAt, n);
        in->headAt += n;
        return static_cast<ssize_t>(n);
    }
    return ReadInput(in->fd, buffer, size, *in->stop);
}

// A stdio stream over the input for libpng and libjpeg; closing it leaves the descriptor open. A
// failed read (a stop among them) sets the stream's error flag, and the library reports damage or an
// early end, which ReadImageFile then tells from a stop.
FILE* OpenInputStream(Input& in) {
    FILE* file = fopencookie(&in, "rb", cookie_io_functions_t{ReadInputStream, nullptr, nullptr, nullptr});
    if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    return file;
}

// The Orientation entry (tag 274) of an EXIF block's first directory, or 0 when it has none. The
// image libraries hand the block over as bytes and leave reading it to the caller.
uint16_t ExifOrientation(const std::vector<uint8_t>& exif) {
    if (exif.size() < 8 || (exif[0] != 'I' && exif[0] != 'M') || exif[1] != exif[0]) return 0;
    const bool little = exif[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    auto u32 = [&](size_t at) -> uint64_t { return little ? u16(at) | uint64_t{u16(at + 2)} << 16 : uint64_t{u16(at)} << 16 | u16(at + 2); };
    const uint64_t directory = u32(4);
    if (directory + 2 > exif.size()) return 0;
    const uint32_t count = u16(directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + 2 + 12 * uint64_t{i};
        if (entry + 12 > exif.size()) return 0;
        if (u16(entry) == 274 && u16(entry + 2) == 3 && u32(entry + 4) == 1) {
            const uint32_t value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<uint16_t>(value) : 0;
        }
    }
    return 0;
}

// The EXIF block a JPEG or PNG file gets: the input's, or for a TIFF input stored turned, one that
// holds only its orientation (a little-endian header and a directory of one entry, tag 274).
std::vector<uint8_t> ExifForOutput(const ImageMetadata& meta) {
    if (!meta.exif.empty() || meta.orientation == 1) return meta.exif;
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(meta.orientation), 0, 0, 0,
            0, 0, 0, 0};
}

// ---- PNG ----------------------------------------------------------------------------------------

constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";

void ReadPngMetadata(png_structp png, png_infop info, ImageMetadata& meta) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr)
        meta.icc.assign(profile, profile + length);
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &length, &exif) != 0 && exif != nullptr) meta.exif.assign(exif, exif + length);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(text[i].key, kXmpKeyword) == 0 && text[i].text != nullptr) {
            meta.xmp = text[i].text;
            break;
        }
    }
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && x > 0 && y > 0) {
        meta.resolutionUnit = unit == PNG_RESOLUTION_METER ? Unit::Metre : Unit::None;
        meta.xResolution = x;
        meta.yResolution = y;
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) meta.gamma = gamma;
    std::array<png_fixed_point, 8> c{};
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0)
        meta.chromaticities = std::array<int32_t, 8>{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0) meta.srgbIntent = intent;
}

void WritePngMetadata(png_structp png, png_infop info, const ImageMetadata& meta, std::vector<std::string>* notes) {
    if (!meta.icc.empty()) {
        // libpng checks the profile against the image; what it refuses is left out, not fatal.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, meta.icc.data(),
                     static_cast<png_uint_32>(meta.icc.size()));
        if (png_get_valid(png, info, PNG_INFO_iCCP) == 0)
            Note(notes, "the colour profile does not suit this PNG image (libpng refused it); it was left out");
    }
    if (const std::vector<uint8_t> exif = ExifForOutput(meta); !exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<uint8_t*>(exif.data()));
    if (!meta.xmp.empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(kXmpKeyword);
        text.text = const_cast<char*>(meta.xmp.c_str());
        text.itxt_length = meta.xmp.size();
        text.lang = const_cast<char*>("");
        text.lang_key = const_cast<char*>("");
        png_set_text(png, info, &text, 1);
    }
    if (HasResolution(meta) && (meta.resolutionUnit != Unit::None || meta.xResolution != meta.yResolution)) {
        const bool metric = meta.resolutionUnit != Unit::None;
        png_set_pHYs(png, info, static_cast<png_uint_32>(PerMetre(meta.xResolution, meta.resolutionUnit) + 0.5),
                     static_cast<png_uint_32>(PerMetre(meta.yResolution, meta.resolutionUnit) + 0.5),
                     metric ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    }
    if (meta.gamma) png_set_gAMA_fixed(png, info, *meta.gamma);
    if (meta.chromaticities) {
        const auto& c = *meta.chromaticities;
        png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (meta.srgbIntent) png_set_sRGB(png, info, *meta.srgbIntent);
}

// PNG's colour chunks have no counterpart in JPEG or TIFF files.
void NotePngChunks(const ImageMetadata& meta, const char* format, std::vector<std::string>* notes) {
    if (meta.gamma || meta.chromaticities || meta.srgbIntent)
        Note(notes, std::string("PNG's gamma, chromaticity and sRGB chunks have no place in a ") + format +
                        " file; they were left out");
}

// Puts `count` pixels of N bytes each, from one row of an interlaced image's pass, `step` bytes apart.
template <int N>
void ScatterPixels(const uint8_t* in, png_uint_32 count, uint8_t* out, size_t step) {
    for (png_uint_32 i = 0; i < count; ++i, in += N, out += step) std::memcpy(out, in, N);
}

void PngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(FILE* file, uint64_t fileBytes, Image& image, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Everything that owns memory lives outside the jump so that a longjmp never skips a destructor.
    std::array<ZeroPages, 7> passes;
    std::vector<uint8_t> line;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // libpng says "Read Error" when the file ends; its other messages name the damage.
        error = "damaged PNG file: " + (std::feof(file) ? std::string("the file ends early") : error);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int fileBits = png_get_bit_depth(png, info);
    if (!CheckSize(width, height, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Palette to RGB, low bit depths to 8 bits, transparency to alpha, 16 bits to 8.
    png_set_expand(png);
    png_set_strip_16(png);
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const bool hasAlpha = channels == 2 || channels == 4;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.planes = static_cast<int16_t>(hasAlpha ? channels - 1 : channels);
    image.alpha.clear();
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    auto reserve = [&](uint64_t fileBytes) {
        ReserveLarge(image.pixels, image.RowBytes() * height, fileBytes);
        if (hasAlpha) ReserveLarge(image.alpha, static_cast<size_t>(width) * height, fileBytes);
    };
    // Keeps one decoded row of interleaved samples.
    auto keep = [&](const uint8_t* row) {
        SplitAlphaRow(row, image.width, image.planes, AppendRow(image.pixels, image.RowBytes()), AppendRow(image.alpha, width));
    };
    if (interlaced) {
        // An interlaced image arrives in seven passes, each a reduced image of every 8th, 4th or 2nd
        // row and column. Each pass is kept as it decodes, densely, so that a file holding only its
        // first passes costs only what they hold; once they are all there, the rows are put together.
        // libpng copies out a whole image row's width for each row of a pass (the pass's pixels first),
        // so the rows of a pass are read one over the end of the other, with one image row to spare.
        for (int p = 0; p < 7; ++p) {
            const size_t passRowBytes = static_cast<size_t>(PNG_PASS_COLS(width, p)) * static_cast<size_t>(channels);
            const png_uint_32 passRows = PNG_PASS_COLS(width, p) == 0 ? 0 : PNG_PASS_ROWS(height, p);
            if (passRows == 0) continue;
            if (!passes[p].Map(passRowBytes * passRows + rowBytes)) {
                png_destroy_read_struct(&png, &info, nullptr);
                error = "not enough memory for the image";
                return false;
            }
            for (png_uint_32 r = 0; r < passRows; ++r) png_read_row(png, passes[p].data() + passRowBytes * r, nullptr);
        }
        reserve(UINT64_MAX);
        line.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            uint8_t* out = hasAlpha ? line.data() : AppendRow(image.pixels, rowBytes);
            for (int p = 0; p < 7; ++p) {
                const png_uint_32 cols = PNG_PASS_COLS(width, p);
                if (cols == 0 || !PNG_ROW_IN_INTERLACE_PASS(y, p)) continue;
                const size_t passRowBytes = static_cast<size_t>(cols) * static_cast<size_t>(channels);
                const png_uint_32 r = (y - PNG_PASS_START_ROW(p)) >> PNG_PASS_ROW_SHIFT(p);
                const uint8_t* in = passes[p].data() + passRowBytes * r;
                uint8_t* at = out + static_cast<size_t>(PNG_PASS_START_COL(p)) * channels;
                const size_t step = (size_t{1} << PNG_PASS_COL_SHIFT(p)) * channels;
                switch (channels) {
                    case 1: ScatterPixels<1>(in, cols, at, step); break;
                    case 2: ScatterPixels<2>(in, cols, at, step); break;
                    case 3: ScatterPixels<3>(in, cols, at, step); break;
                    default: ScatterPixels<4>(in, cols, at, step); break;
                }
                passes[p].ReleaseBelow(passRowBytes * (r + 1));
            }
            if (hasAlpha) keep(line.data());
        }
    } else if (hasAlpha) {
        reserve(fileBytes);
        line.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, line.data(), nullptr);
            keep(line.data());
        }
    } else {
        reserve(fileBytes);
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, AppendRow(image.pixels, rowBytes), nullptr);
    }
    // Chunks after the image data (EXIF, XMP) land in the same info.
    png_read_end(png, info);
    image.meta = ImageMetadata{};
    ReadPngMetadata(png, info, image.meta);
    image.meta.sourceBits = fileBits;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool WritePng(FILE* file, const Image& image, std::string& error, std::vector<std::string>* notes, const StopCheck& stop) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    WriterRows rows(image);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error.empty()) error = "PNG write failed";
        return false;
    }
    png_init_io(png, file);
    int colourType = PNG_COLOR_TYPE_GRAY;
    if (image.planes == 3) colourType = rows.Channels() == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    else if (rows.Channels() == 2) colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed at a sensible size: every row through the Paeth filter, whose residuals of photographs and
    // of flat filtered areas are mostly runs and small values, and run-length deflate, which finds
    // those runs several times faster than the default match search and compresses such rows as well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_buffer_size(png, 256 * 1024);
    WritePngMetadata(png, info, image.meta, notes);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y) {
        if (Stopped(stop)) {
            png_destroy_write_struct(&png, &info);
            error = kStopped;
            return false;
        }
        png_write_row(png, rows.Row(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // What the reader learns from the library's messages about the file's scans.
    bool inScans = false;      // the header has been read
    bool ended = false;        // the file ended before its end marker ("Premature end of JPEG file")
    unsigned scanned = 0;      // the components that a scan has covered (bit per component index)
    char warning[JMSG_LENGTH_MAX] = "";   // the first warning, shown once the file has been read
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    // After the file ended, whatever fails is the missing rest of it: the message says so.
    if (!err->ended) (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg reports missing and corrupt scan data as warnings and goes on, decoding what is missing as
// flat grey; for the reader these are damage that ends the reading. What it warns about outside the
// scan data (bytes between header segments or after the last scan, an unusual header) leaves every
// row decoded from its data, and goes the usual way.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (level < 0 && cinfo->is_decompressor) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        switch (code) {
            case JWRN_JPEG_EOF:
                // The library supplies the missing end marker and goes on. A file that lacks only that
                // marker is whole; one cut in its scan data is not. Huffman-coded data that runs out is
                // reported below (JWRN_HIT_MARKER), though the end may be read ahead of the last rows.
                // Arithmetic-coded data gives no such sign: missing bytes decode as the zero bytes an
                // encoder leaves off its data's end, which the decoder reads while it decodes the last
                // row of blocks; so there the file must not end before that row. Missing scans are
                // found once all have been read.
                (*cinfo->err->format_message)(cinfo, err->message);
                err->ended = true;
                if (!err->inScans || (d->arith_code && d->input_iMCU_row + 1 < d->total_iMCU_rows))
                    JpegErrorExit(cinfo);
                break;
            case JWRN_EXTRANEOUS_DATA:     // bytes that belong to no marker
                // Inside a scan, before its next restart marker, they are data the decoder lost step with.
                if (cinfo->err->msg_parm.i[1] >= JPEG_RST0 && cinfo->err->msg_parm.i[1] <= JPEG_RST0 + 7)
                    JpegErrorExit(cinfo);
                break;
            case JWRN_HIT_MARKER:          // a scan's data ends early
            case JWRN_HUFF_BAD_CODE:
            case JWRN_ARITH_BAD_CODE:
            case JWRN_MUST_RESYNC:         // a restart marker out of place
                JpegErrorExit(cinfo);
                break;
            default:
                break;
        }
        if (err->warning[0] == '\0') (*cinfo->err->format_message)(cinfo, err->warning);
        ++cinfo->err->num_warnings;
        return;
    }
    if (code == JTRC_SOS_PARAMS && cinfo->is_decompressor) {
        // A scan's header has been read: note the components it covers.
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        for (int i = 0; i < d->comps_in_scan; ++i) err->scanned |= 1u << d->cur_comp_info[i]->component_index;
    }
    jpeg_error_mgr library{};
    jpeg_std_error(&library)->emit_message(cinfo, level);
}

// Whether a file that ended before its end marker holds all its scans: each component covered by a
// scan and, when progressive, each coefficient refined to its last bit. (A file of several scans is
// read whole when decoding starts.)
bool JpegScansComplete(const jpeg_decompress_struct& cinfo, const JpegError& err) {
    if (!cinfo.progressive_mode) return err.scanned == (1u << cinfo.num_components) - 1;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0) return false;
    return true;
}

constexpr char kExifHeader[] = "Exif\0";                          // 6 bytes with the final zero
constexpr char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";       // 29 bytes with the final zero
constexpr size_t kMarkerBytes = 65533;                              // the most a marker segment holds

void ReadJpegMetadata(jpeg_decompress_struct& cinfo, ImageMetadata& meta) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&cinfo, &profile, &length)) {
        meta.icc.assign(profile, profile + length);
        std::free(profile);
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        if (meta.exif.empty() && m->data_length > sizeof(kExifHeader) &&
            std::memcmp(m->data, kExifHeader, sizeof(kExifHeader)) == 0)
            meta.exif.assign(m->data + sizeof(kExifHeader), m->data + m->data_length);
        else if (meta.xmp.empty() && m->data_length > sizeof(kXmpHeader) &&
                 std::memcmp(m->data, kXmpHeader, sizeof(kXmpHeader)) == 0)
            meta.xmp.assign(reinterpret_cast<const char*>(m->data) + sizeof(kXmpHeader), m->data_length - sizeof(kXmpHeader));
    }
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        meta.resolutionUnit = cinfo.density_unit == 1 ? Unit::Inch : cinfo.density_unit == 2 ? Unit::Centimetre : Unit::None;
        meta.xResolution = cinfo.X_density;
        meta.yResolution = cinfo.Y_density;
    }
}

// Writes an APP1 segment of `header` and `body` when it fits in a marker, otherwise notes its loss.
void WriteJpegApp1(jpeg_compress_struct& cinfo, const char* header, size_t headerBytes, const uint8_t* body,
                   size_t bodyBytes, const char* what, std::vector<std::string>* notes) {
    if (headerBytes + bodyBytes > kMarkerBytes) {
        Note(notes, std::string("the ") + what + " block (" + std::to_string(bodyBytes) +
                        " bytes) is larger than a JPEG marker holds; it was left out");
        return;
    }
    jpeg_write_m_header(&cinfo, JPEG_APP0 + 1, static_cast<unsigned int>(headerBytes + bodyBytes));
    for (size_t i = 0; i < headerBytes; ++i) jpeg_write_m_byte(&cinfo, static_cast<uint8_t>(header[i]));
    for (size_t i = 0; i < bodyBytes; ++i) jpeg_write_m_byte(&cinfo, body[i]);
}

void WriteJpegMetadata(jpeg_compress_struct& cinfo, const ImageMetadata& meta, std::vector<std::string>* notes) {
    if (const std::vector<uint8_t> exif = ExifForOutput(meta); !exif.empty())
        WriteJpegApp1(cinfo, kExifHeader, sizeof(kExifHeader), exif.data(), exif.size(), "EXIF", notes);
    if (!meta.xmp.empty())
        WriteJpegApp1(cinfo, kXmpHeader, sizeof(kXmpHeader), reinterpret_cast<const uint8_t*>(meta.xmp.data()),
                      meta.xmp.size(), "XMP", notes);
    // The library splits the profile over as many APP2 markers as it needs, up to 255 of them.
    constexpr size_t kMostIcc = 255 * (kMarkerBytes - 14);
    if (meta.icc.size() > kMostIcc)
        Note(notes, "the colour profile (" + std::to_string(meta.icc.size()) + " bytes) is larger than JPEG markers hold; it was left out");
    else if (!meta.icc.empty())
        jpeg_write_icc_profile(&cinfo, meta.icc.data(), static_cast<unsigned int>(meta.icc.size()));
    NotePngChunks(meta, "JPEG", notes);
}

// The JFIF density: dots per inch or per centimetre, or only the pixels' aspect ratio.
void SetJpegDensity(jpeg_compress_struct& cinfo, const ImageMetadata& meta, std::vector<std::string>* notes) {
    if (!HasResolution(meta)) return;
    double x = meta.xResolution, y = meta.yResolution;
    uint8_t unit = 0;
    if (meta.resolutionUnit == Unit::Inch || meta.resolutionUnit == Unit::Metre) {
        unit = 1;
        x = PerMetre(x, meta.resolutionUnit) * 0.0254;
        y = PerMetre(y, meta.resolutionUnit) * 0.0254;
    } else if (meta.resolutionUnit == Unit::Centimetre) {
        unit = 2;
    }
    const double rx = x + 0.5, ry = y + 0.5;
    if (rx < 1 || ry < 1 || rx >= 65536 || ry >= 65536) {
        Note(notes, "the resolution does not fit a JPEG file's density fields; it was left out");
        return;
    }
    cinfo.density_unit = unit;
    cinfo.X_density = static_cast<UINT16>(rx);
    cinfo.Y_density = static_cast<UINT16>(ry);
}

bool ReadJpeg(FILE* file, uint64_t fileBytes, Image& image, std::string& error, const StopCheck& stop) {
    jpeg_decompress_struct cinfo{};
    JpegError jerr{};
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = JpegErrorExit;
    jerr.base.emit_message = JpegEmitMessage;
    std::vector<uint8_t> data, band;
    std::vector<JSAMPROW> rows;
    ImageMetadata meta;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("damaged JPEG file: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    // Keep EXIF and XMP (APP1) and the colour profile (APP2) for the output file.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    jerr.inScans = true;
    ReadJpegMetadata(cinfo, meta);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        error = "CMYK JPEG images are not supported; convert the image to RGB or greyscale first";
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The size is checked before decoding starts: a progressive file is read whole at the start, into
    // buffers of the declared size.
    jpeg_calc_output_dimensions(&cinfo);
    if (!CheckSize(cinfo.output_width, cinfo.output_height, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    if (jerr.ended && !JpegScansComplete(cinfo, jerr)) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    const size_t imageBytes = rowBytes * cinfo.output_height;
    ReserveLarge(data, imageBytes, fileBytes);
    rows.resize(cinfo.output_height);
    // Rows are added in bands as the library decodes them; it delivers at most one row of blocks (up
    // to 32 rows) per call.
    constexpr JDIMENSION kBand = 32;
    while (cinfo.output_scanline < cinfo.output_height) {
        // A progressive file is decoded from memory here, without reading: the stop is asked per band.
        if (Stopped(stop)) {
            jpeg_destroy_decompress(&cinfo);
            error = kStopped;
            return false;
        }
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min(kBand, cinfo.output_height - first);
        const size_t need = rowBytes * (first + count);
        if (need > data.capacity()) {
            // The file decodes to more than its size promised (an arithmetic-coded one of flat areas). The
            // band is decoded aside; once it has decoded, the image gets the room of all its rows at once,
            // so the rows so far are copied once and never again as the room would grow.
            band.resize(rowBytes * count);
            for (JDIMENSION y = first; y < first + count; ++y) rows[y] = band.data() + rowBytes * (y - first);
            const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows.data() + first, count);
            data.resize(rowBytes * first);
            data.reserve(imageBytes);
            AdviseHugePages(data.data(), data.capacity());
            data.insert(data.end(), band.begin(), band.begin() + static_cast<std::ptrdiff_t>(rowBytes * got));
            continue;
        }
        if (data.size() < need) data.resize(need);
        for (JDIMENSION y = first; y < first + count; ++y) rows[y] = data.data() + rowBytes * y;
        jpeg_read_scanlines(&cinfo, rows.data() + first, count);
    }
    jpeg_finish_decompress(&cinfo);
    image.width = static_cast<int32_t>(cinfo.output_width);
    image.height = static_cast<int32_t>(cinfo.output_height);
    image.planes = static_cast<int16_t>(cinfo.output_components);
    image.pixels = std::move(data);
    image.alpha.clear();
    image.meta = std::move(meta);
    jpeg_destroy_decompress(&cinfo);
    if (jerr.warning[0] != '\0') std::fprintf(stderr, "%s\n", jerr.warning);
    return true;
}

bool WriteJpeg(FILE* file, const Image& image, std::string& error, std::vector<std::string>* notes, const StopCheck& stop) {
    jpeg_compress_struct cinfo{};
    JpegError jerr{};
    std::vector<JSAMPROW> rows(static_cast<size_t>(image.height));
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = JpegErrorExit;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = std::string("JPEG write failed: ") + jerr.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = image.planes;
    cinfo.in_color_space = image.planes == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    SetJpegDensity(cinfo, image.meta, notes);
    jpeg_start_compress(&cinfo, TRUE);
    WriteJpegMetadata(cinfo, image.meta, notes);
    for (int32_t y = 0; y < image.height; ++y) rows[static_cast<size_t>(y)] = const_cast<uint8_t*>(image.Row(y));
    // A few row groups per call, so that a stop is noticed soon.
    constexpr JDIMENSION kRowsPerCall = 64;
    while (cinfo.next_scanline < cinfo.image_height) {
        if (Stopped(stop)) {
            jpeg_destroy_compress(&cinfo);
            error = kStopped;
            return false;
        }
        jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline,
                             std::min(kRowsPerCall, cinfo.image_height - cinfo.next_scanline));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- TIFF ---------------------------------------------------------------------------------------

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t != nullptr) TIFFClose(t);
    }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Open options that take libtiff's errors and warnings about one file to handlers of its own, which
// keep them from the library's process-wide handlers (those print to the standard error).
std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> TiffOptions(TIFFErrorHandlerExtR error, TIFFErrorHandlerExtR warning,
                                                               void* user) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), error, user);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warning, user);
    }
    return options;
}

int TiffSilence(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string TiffText(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    return text;
}

// Whether a warning of the JPEG library, which libtiff passes on in the library's words while it
// decodes a JPEG-compressed strip or tile, says that the compressed data ends early or does not
// decode. The words are those of the library's own message table.
bool JpegDataBroken(const std::string& text) {
    jpeg_error_mgr library{};
    jpeg_std_error(&library);
    for (const int code : {JWRN_JPEG_EOF, JWRN_HIT_MARKER, JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE})
        if (code <= library.last_jpeg_message && text == library.jpeg_message_table[code]) return true;
    return false;
}

// What libtiff says about one file. Once the pixels are read, every error tells of damage (a codec may
// report data it cannot decode and still deliver the rows), and so do the warnings that tell of broken
// compressed data: those of the JPEG library about data that ends early or does not decode, and any
// of the Group 4 decoder, whose lines are each coded from the one before, so that a line of the
// wrong length spoils the rest.
struct TiffMessages {
    std::string error;            // the first error, or warning of damage, since the pixels were begun
    bool pixels = false;
    uint16_t compression = COMPRESSION_NONE;

    void BeginPixels(uint16_t fileCompression) {
        error.clear();
        pixels = true;
        compression = fileCompression;
    }
    static int Error(TIFF*, void* user, const char*, const char* format, va_list args) {
        auto& m = *static_cast<TiffMessages*>(user);
        if (m.error.empty()) m.error = TiffText(format, args);
        return 1;
    }
    static int Warning(TIFF* tif, void* user, const char*, const char* format, va_list args) {
        auto& m = *static_cast<TiffMessages*>(user);
        if (!m.pixels || !m.error.empty()) return 1;
        const std::string text = TiffText(format, args);
        if (m.compression == COMPRESSION_CCITTFAX4) {
            m.error = text;
        } else if ((m.compression == COMPRESSION_JPEG || m.compression == COMPRESSION_OJPEG) && JpegDataBroken(text)) {
            m.error = text + (TIFFIsTiled(tif) ? ", in tile " + std::to_string(TIFFCurrentTile(tif))
                                               : ", in strip " + std::to_string(TIFFCurrentStrip(tif)));
        }
        return 1;
    }
};

// What libtiff reads an input through: a regular file mapped where it lies, or a FIFO read whole into
// memory first (a TIFF file is read out of order), so that a TIFF file from a pipe reads as one from
// the disk does. libtiff reads a mapped file's directory and pixels from the mapping and refuses data
// that lies past its end; where that data lies tells where the file ends early. (libtiff 4.5 read
// through the read procedure alone refuses good files: uncompressed tiles whose size is not a
// multiple of 1024 bytes.)
class TiffSource {
public:
    explicit TiffSource(Input& in) : in_(in) {}
    TiffSource(const TiffSource&) = delete;
    TiffSource& operator=(const TiffSource&) = delete;
    ~TiffSource() {
        if (mapped_ != nullptr) munmap(mapped_, size_);
    }
    TIFF* Open(const std::string& path, TIFFOpenOptions* options) {
        if (lseek(in_.fd, 0, SEEK_SET) == 0) {
            size_ = in_.Bytes();
        } else {
            if (errno != ESPIPE) return nullptr;
            spooled_ = true;
            bytes_.assign(in_.head, in_.head + in_.headBytes);
            for (;;) {
                const size_t at = bytes_.size();
                bytes_.resize(at + (size_t{1} << 20));
                const ssize_t n = ReadInputFully(in_.fd, bytes_.data() + at, size_t{1} << 20, *in_.stop);
                bytes_.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
                if (n < 0) return nullptr;
                if (n == 0) break;
            }
            size_ = bytes_.size();
        }
        return TIFFClientOpenExt(path.c_str(), "r", this, Read, Write, Seek, Close, Size, Map, Unmap, options);
    }
    uint64_t Bytes() const { return size_; }
    // Whether `bytes` bytes at `offset` lie within the file.
    bool Holds(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    // Up to `size` bytes at `offset`: the count read, fewer at the end of the file, or -1 when a read
    // failed or a stop came.
    int64_t ReadAt(uint64_t offset, void* buffer, uint64_t size) {
        if (offset >= size_) return 0;
        size = std::min(size, size_ - offset);
        if (spooled_) {
            std::memcpy(buffer, bytes_.data() + offset, size);
            return static_cast<int64_t>(size);
        }
        if (lseek(in_.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
        return ReadInputFully(in_.fd, buffer, size, *in_.stop);
    }

private:
    static TiffSource& Of(thandle_t handle) { return *static_cast<TiffSource*>(handle); }
    static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
        TiffSource& s = Of(handle);
        if (size <= 0) return 0;
        const int64_t n = s.ReadAt(s.at_, buffer, static_cast<uint64_t>(size));
        if (n > 0) s.at_ += static_cast<uint64_t>(n);
        return static_cast<tmsize_t>(n);
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        TiffSource& s = Of(handle);
        const uint64_t base = whence == SEEK_CUR ? s.at_ : whence == SEEK_END ? s.size_ : 0;
        s.at_ = base + offset;
        return s.at_;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return Of(handle).size_; }
    static int Map(thandle_t handle, void** base, toff_t* size) {
        TiffSource& s = Of(handle);
        if (s.spooled_) {
            *base = s.bytes_.data();
        } else {
            if (s.mapped_ == nullptr && s.size_ > 0 && s.size_ <= SIZE_MAX) {
                void* p = mmap(nullptr, s.size_, PROT_READ, MAP_PRIVATE, s.in_.fd, 0);
                if (p != MAP_FAILED) s.mapped_ = p;
            }
            if (s.mapped_ == nullptr) return 0;
            *base = s.mapped_;
        }
        *size = s.size_;
        return 1;
    }
    static void Unmap(thandle_t, void*, toff_t) {}

    Input& in_;
    bool spooled_ = false;
    std::vector<uint8_t> bytes_;
    void* mapped_ = nullptr;
    uint64_t size_ = 0;
    uint64_t at_ = 0;
};

// The entries of a file's first directory as the file stores them. libtiff reads a tag it cannot use
// as though it were absent (a palette image without its colour map as grey levels); these tell which
// tags the file holds, so that one the pixels need is known to be missing.
struct TiffEntry {
    uint16_t tag = 0;
    uint64_t count = 0;
    uint64_t dataAt = 0;      // where the values lie when they do not fit the entry
    uint64_t dataBytes = 0;   // 0 when they fit
    uint32_t value = 0;       // the first value of a SHORT or LONG entry that holds its values
};

struct TiffDirectory {
    uint64_t headerBytes = 8;
    uint64_t at = 0;          // the directory: its count of entries, the entries, the next one's offset
    uint64_t end = 0;
    bool whole = false;       // every entry was read
    std::vector<TiffEntry> entries;

    const TiffEntry* Find(uint16_t tag) const {
        for (const TiffEntry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }
};

TiffDirectory ReadTiffDirectory(TiffSource& source) {
    TiffDirectory dir;
    uint8_t header[16] = {};
    const int64_t got = source.ReadAt(0, header, sizeof(header));
    const bool little = header[0] == 'I';
    const bool big = (little ? header[2] : header[3]) == 43;
    auto get = [little](const uint8_t* p, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t{p[little ? i : bytes - 1 - i]} << (8 * i);
        return v;
    };
    dir.headerBytes = big ? 16 : 8;
    if (got < static_cast<int64_t>(dir.headerBytes)) return dir;
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    dir.at = big ? get(header + 8, 8) : get(header + 4, 4);
    uint8_t countField[8] = {};
    dir.end = dir.at + static_cast<uint64_t>(countBytes);
    if (source.ReadAt(dir.at, countField, static_cast<uint64_t>(countBytes)) != countBytes) return dir;
    // libtiff reads no more than 65535 entries either.
    const uint64_t count = std::min<uint64_t>(get(countField, countBytes), 65535);
    dir.end += count * static_cast<uint64_t>(entryBytes) + static_cast<uint64_t>(fieldBytes);
    std::vector<uint8_t> table(count * static_cast<uint64_t>(entryBytes));
    if (source.ReadAt(dir.at + static_cast<uint64_t>(countBytes), table.data(), table.size()) != static_cast<int64_t>(table.size()))
        return dir;
    dir.whole = true;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = table.data() + i * static_cast<uint64_t>(entryBytes);
        TiffEntry e;
        e.tag = static_cast<uint16_t>(get(p, 2));
        const uint16_t type = static_cast<uint16_t>(get(p + 2, 2));
        e.count = get(p + 4, big ? 8 : 4);
        const uint8_t* field = p + (big ? 12 : 8);
        const uint64_t width = static_cast<uint64_t>(TIFFDataWidth(static_cast<TIFFDataType>(type)));
        const uint64_t bytes = width != 0 && e.count <= UINT64_MAX / width ? e.count * width : UINT64_MAX;
        if (bytes > static_cast<uint64_t>(fieldBytes)) {
            e.dataAt = get(field, fieldBytes);
            e.dataBytes = bytes;
        } else if (type == TIFF_SHORT || type == TIFF_LONG) {
            e.value = static_cast<uint32_t>(get(field, type == TIFF_SHORT ? 2 : 4));
        }
        dir.entries.push_back(e);
    }
    return dir;
}

// The tags whose values decide how the pixels decode, and the kinds of file each matters for.
enum class TiffKind : uint8_t { All, Strips, Tiles, Palette, Fax3, Fax4, Jpeg, OldJpeg, YCbCr, Predictor };
struct TiffPixelTag {
    uint16_t tag;
    const char* name;
    TiffKind kind;
};
constexpr TiffPixelTag kTiffPixelTags[] = {
    {TIFFTAG_IMAGEWIDTH, "ImageWidth", TiffKind::All},
    {TIFFTAG_IMAGELENGTH, "ImageLength", TiffKind::All},
    {TIFFTAG_BITSPERSAMPLE, "BitsPerSample", TiffKind::All},
    {TIFFTAG_COMPRESSION, "Compression", TiffKind::All},
    {TIFFTAG_PHOTOMETRIC, "Photometric", TiffKind::All},
    {TIFFTAG_FILLORDER, "FillOrder", TiffKind::All},
    {TIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel", TiffKind::All},
    {TIFFTAG_PLANARCONFIG, "PlanarConfig", TiffKind::All},
    {TIFFTAG_EXTRASAMPLES, "ExtraSamples", TiffKind::All},
    {TIFFTAG_SAMPLEFORMAT, "SampleFormat", TiffKind::All},
    {TIFFTAG_STRIPOFFSETS, "StripOffsets", TiffKind::Strips},
    {TIFFTAG_ROWSPERSTRIP, "RowsPerStrip", TiffKind::Strips},
    {TIFFTAG_STRIPBYTECOUNTS, "StripByteCounts", TiffKind::Strips},
    {TIFFTAG_TILEWIDTH, "TileWidth", TiffKind::Tiles},
    {TIFFTAG_TILELENGTH, "TileLength", TiffKind::Tiles},
    {TIFFTAG_TILEOFFSETS, "TileOffsets", TiffKind::Tiles},
    {TIFFTAG_TILEBYTECOUNTS, "TileByteCounts", TiffKind::Tiles},
    {TIFFTAG_COLORMAP, "ColorMap", TiffKind::Palette},
    {TIFFTAG_T4OPTIONS, "T4Options", TiffKind::Fax3},
    {TIFFTAG_T6OPTIONS, "T6Options", TiffKind::Fax4},
    {TIFFTAG_JPEGTABLES, "JPEGTables", TiffKind::Jpeg},
    {TIFFTAG_JPEGPROC, "JPEGProc", TiffKind::OldJpeg},
    {TIFFTAG_JPEGIFOFFSET, "JpegInterchangeFormat", TiffKind::OldJpeg},
    {TIFFTAG_JPEGIFBYTECOUNT, "JpegInterchangeFormatLength", TiffKind::OldJpeg},
    {TIFFTAG_JPEGRESTARTINTERVAL, "JpegRestartInterval", TiffKind::OldJpeg},
    {TIFFTAG_JPEGQTABLES, "JpegQTables", TiffKind::OldJpeg},
    {TIFFTAG_JPEGDCTABLES, "JpegDcTables", TiffKind::OldJpeg},
    {TIFFTAG_JPEGACTABLES, "JpegAcTables", TiffKind::OldJpeg},
    {TIFFTAG_YCBCRCOEFFICIENTS, "YCbCrCoefficients", TiffKind::YCbCr},
    {TIFFTAG_YCBCRSUBSAMPLING, "YCbCrSubsampling", TiffKind::YCbCr},
    {TIFFTAG_REFERENCEBLACKWHITE, "ReferenceBlackWhite", TiffKind::YCbCr},
    {TIFFTAG_PREDICTOR, "Predictor", TiffKind::Predictor},
};

std::string TiffTagName(uint16_t tag) {
    for (const TiffPixelTag& t : kTiffPixelTags)
        if (t.tag == tag) return t.name;
    return "tag " + std::to_string(tag);
}

// Whether a file of this kind needs the tags of `kind` to decode its pixels. The photometric is the
// one the file stores: libtiff takes a palette image whose colour map it could not read for grey.
bool TiffNeeds(TiffKind kind, TIFF* tif, const TiffDirectory& dir) {
    uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (const TiffEntry* stored = dir.Find(TIFFTAG_PHOTOMETRIC); stored != nullptr && stored->dataBytes == 0)
        photometric = static_cast<uint16_t>(stored->value);
    switch (kind) {
        case TiffKind::All: return true;
        case TiffKind::Strips: return !TIFFIsTiled(tif);
        case TiffKind::Tiles: return TIFFIsTiled(tif);
        case TiffKind::Palette: return photometric == PHOTOMETRIC_PALETTE;
        case TiffKind::Fax3: return compression == COMPRESSION_CCITTFAX3;
        case TiffKind::Fax4: return compression == COMPRESSION_CCITTFAX4;
        case TiffKind::Jpeg: return compression == COMPRESSION_JPEG;
        case TiffKind::OldJpeg: return compression == COMPRESSION_OJPEG;
        case TiffKind::YCbCr: return photometric == PHOTOMETRIC_YCBCR;
        case TiffKind::Predictor:
            return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                   compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD;
    }
    return true;
}

// Whether libtiff holds a value for `tag` (room for the most any tag returns: three pointers).
bool TiffHasValue(TIFF* tif, uint16_t tag) {
    uint64_t values[4] = {};
    return TIFFGetField(tif, tag, &values[0], &values[1], &values[2], &values[3]) != 0;
}

// Where a file that libtiff could not open ends before the data it needed: in its header, in its
// directory or in a tag's values ("" when all of them lie within it).
std::string TiffEndedBeforePixels(const TiffSource& source, const TiffDirectory& dir) {
    if (source.Bytes() < dir.headerBytes) return "in its header";
    if (!dir.whole || !source.Holds(dir.at, dir.end - dir.at)) return "in its directory";
    for (const TiffEntry& e : dir.entries)
        if (e.dataBytes > 0 && !source.Holds(e.dataAt, e.dataBytes)) return "in the data of its " + TiffTagName(e.tag) + " tag";
    return "";
}

// The first strip or tile among those that begin above row `rows` whose data does not lie wholly
// within the file ("" when there is none). libtiff reads a large uncompressed strip in parts; such
// a part is named by its first row.
std::string TiffEndedInPixels(TIFF* tif, const TiffSource& source, const TiffDirectory& dir, uint32_t rows) {
    const bool tiled = TIFFIsTiled(tif);
    uint32_t width = 0, height = 0, across = 1, down = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (tiled) {
        uint32_t tileWidth = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &down);
        across = tileWidth == 0 ? 1 : (width + tileWidth - 1) / tileWidth;
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &down);
    }
    down = std::max<uint32_t>(1, std::min(down, height));
    const uint32_t perPlane = across * ((height + down - 1) / down);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const TiffEntry* stored = dir.Find(TIFFTAG_STRIPOFFSETS);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t firstRow = uint64_t{i % perPlane / across} * down;
        if (firstRow >= rows || source.Holds(TIFFGetStrileOffset(tif, i), TIFFGetStrileByteCount(tif, i))) continue;
        if (tiled) return "in tile " + std::to_string(i);
        if (stored == nullptr || stored->count == count) return "in strip " + std::to_string(i);
        return "in the data of row " + std::to_string(firstRow);
    }
    return "";
}

// Why an opened file's pixels cannot be decoded as stored: a tag that this kind of file needs, which
// the file holds but libtiff could not read.
std::string TiffUnreadablePixelTag(TIFF* tif, const TiffDirectory& dir, const TiffSource& source) {
    for (const TiffPixelTag& t : kTiffPixelTags) {
        const TiffEntry* e = dir.Find(t.tag);
        if (e == nullptr || TiffHasValue(tif, t.tag) || !TiffNeeds(t.kind, tif, dir)) continue;
        if (e->dataBytes > 0 && !source.Holds(e->dataAt, e->dataBytes))
            return std::string("damaged TIFF file: the file ends early, in the data of its ") + t.name + " tag";
        return std::string("damaged TIFF file: its ") + t.name + " tag cannot be read";
    }
    return "";
}

// The samples a file holds other than unsigned integers, which the host cannot show ("" for those).
std::string TiffSampleFormat(TIFF* tif) {
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    switch (format) {
        case SAMPLEFORMAT_INT: return "signed";
        case SAMPLEFORMAT_IEEEFP: return "floating-point";
        case SAMPLEFORMAT_COMPLEXINT: case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex";
        default: return "";
    }
}

// Colour stored multiplied by alpha, as a colour of its own: c * max / alpha, truncated as other
// readers truncate it (and 0 where alpha is 0).
constexpr uint32_t Unassociate(uint32_t colour, uint32_t alpha, uint32_t max) {
    return alpha == 0 ? 0 : std::min(max, colour * max / alpha);
}

void ReadTiffMetadata(TIFF* tif, ImageMetadata& meta) {
    uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) && data != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        meta.icc.assign(bytes, bytes + length);
    }
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &length, &data) && data != nullptr)
        meta.xmp.assign(static_cast<const char*>(data), length);
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        meta.resolutionUnit = unit == RESUNIT_INCH ? Unit::Inch : unit == RESUNIT_CENTIMETER ? Unit::Centimetre : Unit::None;
        meta.xResolution = x;
        meta.yResolution = y;
    }
    uint16_t orientation = ORIENTATION_TOPLEFT, bits = 8;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation >= 1 && orientation <= 8) meta.orientation = orientation;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    meta.sourceBits = bits;
}

void WriteTiffMetadata(TIFF* tif, const ImageMetadata& meta, std::vector<std::string>* notes) {
    if (!meta.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(meta.icc.size()), meta.icc.data());
    if (!meta.xmp.empty()) TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(meta.xmp.size()), meta.xmp.data());
    if (HasResolution(meta)) {
        double x = meta.xResolution, y = meta.yResolution;
        uint16_t unit = meta.resolutionUnit == Unit::Inch ? RESUNIT_INCH
                        : meta.resolutionUnit == Unit::None ? RESUNIT_NONE
                                                            : RESUNIT_CENTIMETER;
        if (meta.resolutionUnit == Unit::Metre) {
            x /= 100.0;
            y /= 100.0;
        }
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, x);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, y);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    // The rows are stored as the input stored them, so the output is turned as the input was.
    const uint16_t exifOrientation = ExifOrientation(meta.exif);
    const uint16_t orientation = meta.orientation != 1 ? meta.orientation : exifOrientation;
    if (orientation > 1) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    if (!meta.exif.empty())
        Note(notes, exifOrientation != 0 ? "the EXIF block has no place in this TIFF file; its orientation was kept"
                                         : "the EXIF block has no place in this TIFF file; it was left out");
    NotePngChunks(meta, "TIFF", notes);
}

bool ReadTiff(Input& in, const std::string& path, Image& image, std::string& error) {
    TiffMessages messages;
    TiffSource source(in);
    const auto options = TiffOptions(TiffMessages::Error, TiffMessages::Warning, &messages);
    Tiff tif(options ? source.Open(path, options.get()) : nullptr);
    const TiffDirectory dir = ReadTiffDirectory(source);
    if (!tif) {
        if (const std::string in = TiffEndedBeforePixels(source, dir); !in.empty()) error = "damaged TIFF file: the file ends early, " + in;
        else error = messages.error.empty() ? "damaged or unreadable TIFF file" : "damaged TIFF file: " + messages.error;
        return false;
    }
    if (error = TiffUnreadablePixelTag(tif.get(), dir, source); !error.empty()) return false;
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    if (!CheckSize(width, height, error)) return false;
    if (photometric == PHOTOMETRIC_SEPARATED) {
        error = "CMYK TIFF images are not supported; convert the image to RGB or greyscale first";
        return false;
    }
    if (const std::string format = TiffSampleFormat(tif.get()); !format.empty()) {
        error = "TIFF images of " + format + " samples are not supported";
        return false;
    }
    // From here libtiff reads pixels: data past the end of the file, an error, or a warning of broken
    // compressed data is damage.
    messages.BeginPixels(compression);
    // Damage of the rows above `rows`: their data past the end of the file, or what libtiff said.
    const auto damage = [&](const std::string& where, uint32_t rows) {
        const std::string in = TiffEndedInPixels(tif.get(), source, dir, rows);
        const std::string why = in.empty() ? messages.error : "the file ends early, " + in;
        return "damaged TIFF file" + where + (why.empty() ? "" : ": " + why);
    };
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.alpha.clear();
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool greyAlpha = grey && samples == 2 && extraCount == 1;
    // Colour stored multiplied by its alpha (associated alpha) is read as the colour itself.
    const bool associated = extraCount > 0 && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    // 8-bit RGB, alone or with one unassociated alpha sample, is stored as the host holds it.
    image.meta = ImageMetadata{};
    ReadTiffMetadata(tif.get(), image.meta);
    const bool rgb = photometric == PHOTOMETRIC_RGB && bits == 8 &&
                     (samples == 3 || (samples == 4 && extraCount == 1 && extraTypes[0] == EXTRASAMPLE_UNASSALPHA));
    const bool plain = planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif.get());
    if (plain && ((grey && (samples == 1 || greyAlpha) && (bits == 8 || bits == 16)) || rgb)) {
        // Read the scanlines directly: greyscale stays greyscale, RGB needs no conversion.
        const int colour = grey ? 1 : 3;
        const bool hasAlpha = samples > colour;
        image.planes = static_cast<int16_t>(colour);
        const uint64_t fileBytes = source.Bytes();
        ReserveLarge(image.pixels, image.RowBytes() * height, fileBytes);
        if (hasAlpha) ReserveLarge(image.alpha, static_cast<size_t>(width) * height, fileBytes);
        const tmsize_t lineBytes = TIFFScanlineSize(tif.get());
        const size_t rowSamples = static_cast<size_t>(width) * samples;
        if (lineBytes < 0 || static_cast<size_t>(lineBytes) < rowSamples * (bits / 8)) {
            error = "damaged TIFF file (row size)";
            return false;
        }
        const bool direct = bits == 8 && !hasAlpha && photometric != PHOTOMETRIC_MINISWHITE &&
                            static_cast<size_t>(lineBytes) == rowSamples;
        std::vector<uint8_t> line(direct ? 0 : static_cast<size_t>(lineBytes));
        std::vector<uint8_t> samples8(hasAlpha ? rowSamples : 0);
        const uint32_t max = bits == 8 ? 255 : 65535;
        const auto sample = [&](size_t i) -> uint32_t {
            if (bits == 8) return line[i];
            uint16_t s;
            std::memcpy(&s, line.data() + 2 * i, 2);
            return s;
        };
        for (uint32_t y = 0; y < height; ++y) {
            if (Stopped(*in.stop)) {
                error = kStopped;
                return false;
            }
            uint8_t* row = AppendRow(image.pixels, image.RowBytes());
            if (TIFFReadScanline(tif.get(), direct ? row : line.data(), y, 0) < 0 || !messages.error.empty()) {
                error = damage(" (row " + std::to_string(y) + ")", y + 1);
                return false;
            }
            if (direct) continue;
            uint8_t* out = hasAlpha ? samples8.data() : row;
            for (size_t i = 0; i < rowSamples; ++i) {
                uint32_t v = sample(i);
                const bool colourSample = !hasAlpha || i % samples != static_cast<size_t>(colour);
                if (associated && colourSample) v = Unassociate(v, sample(i - i % samples + colour), max);
                if (photometric == PHOTOMETRIC_MINISWHITE && colourSample) v = max - v;
                out[i] = static_cast<uint8_t>(bits == 8 ? v : v >> 8);
            }
            if (hasAlpha) SplitAlphaRow(samples8.data(), image.width, colour, row, AppendRow(image.alpha, width));
        }
        return true;
    }
    // Everything else the library can decode arrives as RGBA. Kinds it cannot decode are refused before
    // any pixel is read; a read that fails later is damage.
    char reason[1024] = "";
    ZeroPages raster;
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageOK(tif.get(), reason)) {
        error = "this kind of TIFF file is not supported";
        return false;
    }
    if (!raster.Map(static_cast<size_t>(width) * height * sizeof(uint32_t))) {
        error = "not enough memory for the image";
        return false;
    }
    if (!TIFFRGBAImageBegin(&rgba, tif.get(), 1, reason)) {
        error = "this kind of TIFF file is not supported";
        return false;
    }
    // The library multiplies unassociated colour by alpha through this table; as the identity it
    // delivers the colour as stored.
    if (rgba.alpha == EXTRASAMPLE_UNASSALPHA && rgba.UaToAa != nullptr)
        for (size_t i = 0; i < 256 * 256; ++i) rgba.UaToAa[i] = static_cast<uint8_t>(i);
    // Asking for the file's own orientation keeps the rows as stored; the tag goes to the output.
    rgba.req_orientation = orientation;
    // The rows are read in bands of whole strips or tiles (at least 32 rows), so that a stop is heard
    // between them; each band is decoded once, as a whole read would decode it.
    uint32_t band = 0;
    if (TIFFIsTiled(tif.get())) TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
    else TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
    if (band == 0 || band >= height) band = height;
    else if (band < 32) band *= (32 + band - 1) / band;
    int read = 1;
    uint32_t rows = 0;   // the rows asked for so far
    for (uint32_t y = 0; y < height && read != 0 && messages.error.empty(); y += band) {
        if (Stopped(*in.stop)) {
            TIFFRGBAImageEnd(&rgba);
            error = kStopped;
            return false;
        }
        rgba.row_offset = static_cast<int>(y);
        rows = y + std::min(band, height - y);
        read = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(raster.data()) + size_t{width} * y, width,
                                std::min(band, height - y));
    }
    TIFFRGBAImageEnd(&rgba);
    if (read == 0 || !messages.error.empty()) {
        error = damage("", rows);
        return false;
    }
    const bool hasAlpha = extraCount > 0;
    image.planes = 3;
    ReserveLarge(image.pixels, image.RowBytes() * height, UINT64_MAX);
    if (hasAlpha) ReserveLarge(image.alpha, static_cast<size_t>(width) * height, UINT64_MAX);
    const auto* p = reinterpret_cast<const uint32_t*>(raster.data());
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = AppendRow(image.pixels, image.RowBytes());
        uint8_t* alpha = hasAlpha ? AppendRow(image.alpha, width) : nullptr;
        for (uint32_t x = 0; x < width; ++x, ++p) {
            const uint32_t a = TIFFGetA(*p);
            const uint32_t r = TIFFGetR(*p), g = TIFFGetG(*p), b = TIFFGetB(*p);
            out[3 * x] = static_cast<uint8_t>(associated ? Unassociate(r, a, 255) : r);
            out[3 * x + 1] = static_cast<uint8_t>(associated ? Unassociate(g, a, 255) : g);
            out[3 * x + 2] = static_cast<uint8_t>(associated ? Unassociate(b, a, 255) : b);
            if (hasAlpha) alpha[x] = static_cast<uint8_t>(a);
        }
        raster.ReleaseBelow(static_cast<size_t>(width) * sizeof(uint32_t) * (y + 1));
    }
    return true;
}

// Writes to the open file `fd` (named `path` in the library's messages); the descriptor stays open.
bool WriteTiff(int fd, const std::string& path, const Image& image, std::string& error, std::vector<std::string>* notes,
               const StopCheck& stop) {
    const auto options = TiffOptions(TiffSilence, TiffSilence, nullptr);
    const int own = dup(fd);
    Tiff tif(own >= 0 && options ? TIFFFdOpenExt(own, path.c_str(), "w", options.get()) : nullptr);
    if (!tif) {
        if (own >= 0) close(own);
        error = "cannot create " + path;
        return false;
    }
    // The system's reason for a failed write (a full disk, a size limit), when it gave one.
    auto failed = [&error] {
        error = errno != 0 ? std::strerror(errno) : "TIFF write failed";
        return false;
    };
    WriterRows rows(image);
    const uint16_t samples = static_cast<uint16_t>(rows.Channels());
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, image.planes == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // Uncompressed: LZW costs several times the whole write and makes photographs larger, not smaller.
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
    WriteTiffMetadata(tif.get(), image.meta, notes);
    if (samples > image.planes) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    errno = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        if (Stopped(stop)) {
            error = kStopped;
            return false;
        }
        if (TIFFWriteScanline(tif.get(), rows.Row(y), static_cast<uint32_t>(y), 0) < 0) return failed();
    }
    if (!TIFFFlush(tif.get())) return failed();
    return true;
}

}  // namespace

void AdviseHugePages(void* data, size_t size) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (begin + size) & ~(kHuge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

bool ReadImageFile(const std::string& path, Image& image, std::string& error, const StopCheck& stop) {
    Input in;
    in.stop = &stop;
    in.fd = OpenInput(path, stop);
    if (in.fd < 0) {
        error = Stopped(stop) ? path + ": " + kStopped : "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{in.fd};
    const ssize_t headRead = ReadInputFully(in.fd, in.head, sizeof(in.head), stop);
    in.headBytes = headRead > 0 ? static_cast<size_t>(headRead) : 0;
    const size_t got = in.headBytes;
    const unsigned char* magic = in.head;
    bool ok = false;
    std::string why;
    const bool png = got >= 8 && png_sig_cmp(magic, 0, 8) == 0;
    const bool jpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    if (png || jpeg) {
        File file(OpenInputStream(in));
        if (!file) why = std::strerror(errno);
        else if (png) ok = ReadPng(file.get(), in.Bytes(), image, why);
        else ok = ReadJpeg(file.get(), in.Bytes(), image, why, stop);
    } else if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
                            (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43)))) {
        // 42: a classic TIFF file; 43: a BigTIFF file (64-bit offsets), which the library reads alike.
        ok = ReadTiff(in, path, image, why);
    } else {
        why = "not a PNG, JPEG or TIFF image";
    }
    // Whatever a reader made of a read that a stop cut short, it is a stop.
    if (Stopped(stop)) {
        ok = false;
        why = kStopped;
    }
    if (!ok) error = path + ": " + why;
    return ok;
}

bool IsWritableImagePath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff";
}

bool WriteImageFile(const std::string& path, const Image& image, std::string& error, std::vector<std::string>* notes,
                    const StopCheck& stop) {
    if (!IsWritableImagePath(path)) {
        error = path + ": unknown output format (use .png, .jpg or .tif)";
        return false;
    }
    FileReplacement file;
    std::string why;
    if (!file.Create(path, why)) {
        error = path + ": " + why;
        return false;
    }
    const std::string ext = Extension(path);
    bool ok = false;
    if (ext == ".tif" || ext == ".tiff") {
        ok = WriteTiff(file.Descriptor(), file.TemporaryPath(), image, why, notes, stop);
    } else {
        // The stream writes through its own descriptor; closing it leaves the file's open.
        const int fd = dup(file.Descriptor());
        FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (stream == nullptr) {
            why = std::strerror(errno);
            if (fd >= 0) close(fd);
        } else {
            errno = 0;
            ok = ext == ".png" ? WritePng(stream, image, why, notes, stop) : WriteJpeg(stream, image, why, notes, stop);
            // A write the system refused (a full disk, a size limit): its reason, not the library's words.
            const int written = errno;
            if (std::ferror(stream) != 0) {
                ok = false;
                why = std::strerror(written != 0 ? written : EIO);
            }
            if (std::fclose(stream) != 0 && ok) {
                ok = false;
                why = std::strerror(errno);
            }
        }
    }
    if (ok && Stopped(stop)) {
        ok = false;
        why = kStopped;
    }
    if (ok) ok = file.Commit(why);
    if (!ok) error = path + ": " + why;
    return ok;
}

}  // namespace ovhost
