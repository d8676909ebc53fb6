// PNG files: reading, writing and their metadata chunks.
#include "host/image_formats.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ovhost {
namespace {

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

// Puts `count` pixels of N bytes each, from one row of an interlaced image's pass, `step` bytes apart.
template <int N>
void ScatterPixels(const uint8_t* in, png_uint_32 count, uint8_t* out, size_t step) {
    for (png_uint_32 i = 0; i < count; ++i, in += N, out += step) std::memcpy(out, in, N);
}

// What libpng says while it reads or writes a file: the error that ends it, and the first warning.
struct PngMessages {
    std::string error;
    std::string warning;
};

void PngError(png_structp png, png_const_charp message) {
    static_cast<PngMessages*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// libpng warns about what it reads past or leaves out of a file it goes on reading (extra compressed
// data after the image's, a transparency chunk out of range, a broken colour profile it drops): the
// reader shows the first warning, in libpng's words, once the file has been read.
void PngReadWarning(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages->warning.empty()) messages->warning = message;
}

// A writer's warnings concern what it was given, which the notes already cover.
void PngWriteWarning(png_structp, png_const_charp) {}

// libpng's limit on the memory for one chunk's data, and for what a compressed text or colour profile
// expands to (its usual build's default, set here whatever the build).
constexpr png_alloc_size_t kMostChunkBytes = 8000000;

// The input as libpng reads it. libpng takes the data of an ancillary chunk (text, a colour profile,
// EXIF...) into one buffer of the length the chunk declares, which it clears first; a length above its
// chunk limit gets only a warning, and a few bytes can declare 2 GB. So the reader's read function
// hides every ancillary chunk over libpng's limit (png_get_chunk_malloc_max) from it: when libpng asks
// for a chunk's header and gets such a chunk's, the chunk (data and CRC) is read past and the next
// header handed out instead. The same happens whatever the input (a file, a pipe, a FIFO), the read
// position stays on the chunks' bounds, and a chunk of the file costs no more memory than the limit.
// Critical chunks are left to libpng (the image data is read in pieces, whatever its chunk's length),
// and so is the first chunk, which must be the header.
struct PngInput {
    FILE* file = nullptr;
    bool headerRead = false;         // the first chunk's header has been read
    bool endedInSkipped = false;     // the file ended inside a chunk read past
    // What the output would have carried from a chunk read past: its XMP, colour profile or EXIF.
    struct LeftOut {
        const char* what;
        png_uint_32 bytes;
    };
    std::vector<LeftOut> leftOut;
};

// As libpng's own read function: a short read is an error, which ReadPng tells from the end of the file.
void ReadPngInput(png_structp png, png_bytep data, size_t size) {
    if (std::fread(data, 1, size, static_cast<PngInput*>(png_get_io_ptr(png))->file) != size) png_error(png, "Read Error");
}

// Reads bytes of a chunk being read past: a file that ends there ends inside a chunk.
void ReadSkipped(png_structp png, PngInput& in, png_bytep data, size_t size) {
    if (std::fread(data, 1, size, in.file) == size) return;
    in.endedInSkipped = true;
    png_error(png, "Read Error");
}

// Reads past the data and CRC of the chunk of `header`, and notes what the output would have carried
// from it.
void SkipPngChunk(png_structp png, PngInput& in, png_const_bytep header) {
    const png_uint_32 length = png_get_uint_32(header);
    const auto type = [&](const char* name) { return std::memcmp(header + 4, name, 4) == 0; };
    // A text chunk starts with its keyword of up to 79 bytes and a zero byte.
    std::array<png_byte, 80> keyword{};
    const size_t peeked = std::min<size_t>(keyword.size(), length);
    ReadSkipped(png, in, keyword.data(), peeked);
    const bool xmp = std::memcmp(keyword.data(), kXmpKeyword, std::strlen(kXmpKeyword) + 1) == 0;
    if (xmp && (type("tEXt") || type("zTXt") || type("iTXt"))) in.leftOut.push_back({"XMP", length});
    else if (type("iCCP")) in.leftOut.push_back({"colour profile", length});
    else if (type("eXIf")) in.leftOut.push_back({"EXIF block", length});
    std::array<png_byte, 64 * 1024> scrap;
    for (uint64_t left = uint64_t{length} + 4 - peeked; left > 0;) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(left, scrap.size()));
        ReadSkipped(png, in, scrap.data(), now);
        left -= now;
    }
}

// The reader's read function for libpng: hands out the chunks, less those over the limit (PngInput).
void ReadPngData(png_structp png, png_bytep data, size_t size) {
    ReadPngInput(png, data, size);
    auto& in = *static_cast<PngInput*>(png_get_io_ptr(png));
    if ((png_get_io_state(png) & PNG_IO_MASK_LOC) != PNG_IO_CHUNK_HDR || size != 8) return;
    const png_alloc_size_t limit = png_get_chunk_malloc_max(png);
    const auto overLimit = [&] {
        const png_uint_32 length = png_get_uint_32(data);
        const auto letter = [](png_byte c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        const bool ancillary = (data[4] & 0x20) != 0;
        // A length or name libpng refuses is left for libpng to refuse.
        return ancillary && letter(data[4]) && letter(data[5]) && letter(data[6]) && letter(data[7]) &&
               length <= PNG_UINT_31_MAX && limit != 0 && length > limit;
    };
    const bool first = !in.headerRead;
    in.headerRead = true;
    while (!first && overLimit()) {
        SkipPngChunk(png, in, data);
        ReadPngInput(png, data, size);
    }
}

// One warning line for each thing the output would have carried that was left out with its chunk,
// each after a line break unless it is the first line of the warning.
std::string LeftOutLines(const PngInput& in, const std::string& warning) {
    const auto megabytes = [](uint64_t bytes) {
        const uint64_t tenths = (bytes + 50000) / 100000;
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0) text.append(".").append(std::to_string(tenths % 10));
        return text.append(" MB");
    };
    std::string lines;
    for (const PngInput::LeftOut& l : in.leftOut) {
        if (!warning.empty() || !lines.empty()) lines += '\n';
        lines.append("its ").append(l.what).append(" (").append(megabytes(l.bytes)).append(") was left out: its chunk is over the ");
        lines.append(megabytes(kMostChunkBytes)).append(" limit for one chunk");
    }
    return lines;
}

// Whether a read that found the end of the file was reading the header of the chunk after the last one
// read, or the end chunk (IEND, which holds no data): a file that ends there after its image data lacks
// only its end chunk.
bool PngEndedBeforeEndChunk(png_structp png) {
    constexpr png_uint_32 kEndChunk = 0x49454E44;   // "IEND"
    if (static_cast<const PngInput*>(png_get_io_ptr(png))->endedInSkipped) return false;
    return (png_get_io_state(png) & PNG_IO_CHUNK_HDR) != 0 || png_get_io_chunk_type(png) == kEndChunk;
}

}  // namespace

bool ReadPng(FILE* file, uint64_t fileBytes, Image& image, std::string& error, std::string& warning) {
    PngMessages messages;
    PngInput input;
    input.file = file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, PngError, PngReadWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    // Everything that owns memory lives outside the jump so that a longjmp never skips a destructor.
    std::array<ZeroPages, 7> passes;
    std::vector<uint8_t> line;
    volatile bool rowsRead = false;   // every row has decoded, and the image data has ended whole
    if (setjmp(png_jmpbuf(png))) {
        const bool ended = std::feof(file) != 0;
        // A file that ends where its end chunk would begin holds all its image data, checked against its
        // CRCs, and every chunk it has: it is read, and the warning says what it lacks.
        if (rowsRead && ended && PngEndedBeforeEndChunk(png)) {
            ReadPngMetadata(png, info, image.meta);
            png_destroy_read_struct(&png, &info, nullptr);
            warning = messages.warning.empty() ? "the file ends before its end chunk (IEND)" : messages.warning;
            warning += LeftOutLines(input, warning);
            return true;
        }
        png_destroy_read_struct(&png, &info, nullptr);
        // libpng says "Read Error" when the file ends; its other messages name the damage.
        error = "damaged PNG file: " + (ended ? std::string("the file ends early") : messages.error);
        return false;
    }
    png_set_read_fn(png, &input, ReadPngData);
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
    image.meta = ImageMetadata{};
    image.meta.sourceBits = fileBits;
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
    rowsRead = true;
    png_read_end(png, info);
    ReadPngMetadata(png, info, image.meta);
    png_destroy_read_struct(&png, &info, nullptr);
    warning = messages.warning + LeftOutLines(input, messages.warning);
    return true;
}

bool WritePng(FILE* file, const Image& image, std::string& error, std::vector<std::string>* notes) {
    PngMessages messages;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, PngError, PngWriteWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    WriterRows rows(image);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = messages.error.empty() ? "PNG write failed" : messages.error;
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
        if (StopRequested()) {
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

}  // namespace ovhost
