#include "host/image.h"

#include <png.h>
#include <zlib.h>
#include <tiffio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

extern "C" {
#include <jpeglib.h>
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

// Splits a whole interleaved image with a trailing alpha sample into colour planes and alpha.
void SplitAlpha(Image& image, const std::vector<uint8_t>& interleaved, int channels) {
    const int colour = channels - 1;
    image.planes = static_cast<int16_t>(colour);
    ResizeLarge(image.pixels, image.RowBytes() * static_cast<size_t>(image.height));
    ResizeLarge(image.alpha, static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(channels);
    for (int32_t y = 0; y < image.height; ++y)
        SplitAlphaRow(interleaved.data() + rowBytes * static_cast<size_t>(y), image.width, colour, image.Row(y),
                      image.alpha.data() + static_cast<size_t>(image.width) * static_cast<size_t>(y));
}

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

// ---- PNG ----------------------------------------------------------------------------------------

void PngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(FILE* file, Image& image, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Everything that owns memory lives outside the jump so that a longjmp never skips a destructor.
    std::vector<uint8_t> data;
    std::vector<uint8_t> line;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error.empty()) error = "damaged PNG file";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!CheckSize(width, height, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Palette to RGB, low bit depths to 8 bits, transparency to alpha, 16 bits to 8.
    png_set_expand(png);
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const bool hasAlpha = channels == 2 || channels == 4;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.planes = static_cast<int16_t>(hasAlpha ? channels - 1 : channels);
    image.alpha.clear();
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    if (passes > 1) {
        // Interlaced rows arrive in several passes over the whole image.
        ResizeLarge(data, rowBytes * height);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = data.data() + rowBytes * y;
        png_read_image(png, rows.data());
        if (hasAlpha) {
            SplitAlpha(image, data, channels);
        } else {
            image.pixels = std::move(data);
        }
    } else if (hasAlpha) {
        ResizeLarge(image.pixels, image.RowBytes() * height);
        ResizeLarge(image.alpha, static_cast<size_t>(width) * height);
        line.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, line.data(), nullptr);
            SplitAlphaRow(line.data(), image.width, image.planes, image.Row(static_cast<int32_t>(y)),
                          image.alpha.data() + static_cast<size_t>(width) * y);
        }
    } else {
        ResizeLarge(image.pixels, rowBytes * height);
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, image.Row(static_cast<int32_t>(y)), nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool WritePng(FILE* file, const Image& image, std::string& error) {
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
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y) png_write_row(png, rows.Row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

bool ReadJpeg(FILE* file, Image& image, std::string& error) {
    jpeg_decompress_struct cinfo{};
    JpegError jerr{};
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = JpegErrorExit;
    std::vector<uint8_t> data;
    std::vector<JSAMPROW> rows;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("damaged JPEG file: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        error = "CMYK JPEG images are not supported; convert the image to RGB or greyscale first";
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (!CheckSize(cinfo.output_width, cinfo.output_height, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    ResizeLarge(data, rowBytes * cinfo.output_height);
    // Offering every remaining row at once lets the library deliver whole row groups per call.
    rows.resize(cinfo.output_height);
    for (JDIMENSION y = 0; y < cinfo.output_height; ++y) rows[y] = data.data() + rowBytes * y;
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    image.width = static_cast<int32_t>(cinfo.output_width);
    image.height = static_cast<int32_t>(cinfo.output_height);
    image.planes = static_cast<int16_t>(cinfo.output_components);
    image.pixels = std::move(data);
    image.alpha.clear();
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool WriteJpeg(FILE* file, const Image& image, std::string& error) {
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
    jpeg_start_compress(&cinfo, TRUE);
    for (int32_t y = 0; y < image.height; ++y) rows[static_cast<size_t>(y)] = const_cast<uint8_t*>(image.Row(y));
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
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

void TiffSilence(const char*, const char*, va_list) {}

bool ReadTiff(const std::string& path, Image& image, std::string& error) {
    TIFFSetWarningHandler(TiffSilence);
    TIFFSetErrorHandler(TiffSilence);
    Tiff tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) {
        error = "damaged or unreadable TIFF file";
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    if (!CheckSize(width, height, error)) return false;
    if (photometric == PHOTOMETRIC_SEPARATED) {
        error = "CMYK TIFF images are not supported; convert the image to RGB or greyscale first";
        return false;
    }
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.alpha.clear();
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool greyAlpha = grey && samples == 2 && extraCount == 1;
    // 8-bit RGB, alone or with one unassociated alpha sample, is stored as the host holds it.
    const bool rgb = photometric == PHOTOMETRIC_RGB && bits == 8 && orientation == ORIENTATION_TOPLEFT &&
                     (samples == 3 || (samples == 4 && extraCount == 1 && extraTypes[0] == EXTRASAMPLE_UNASSALPHA));
    const bool plain = planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif.get());
    if (plain && ((grey && (samples == 1 || greyAlpha) && (bits == 8 || bits == 16)) || rgb)) {
        // Read the scanlines directly: greyscale stays greyscale, RGB needs no conversion.
        const int colour = grey ? 1 : 3;
        const bool hasAlpha = samples > colour;
        image.planes = static_cast<int16_t>(colour);
        ResizeLarge(image.pixels, image.RowBytes() * height);
        if (hasAlpha) ResizeLarge(image.alpha, static_cast<size_t>(width) * height);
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
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = image.Row(static_cast<int32_t>(y));
            if (TIFFReadScanline(tif.get(), direct ? row : line.data(), y, 0) < 0) {
                error = "damaged TIFF file (row " + std::to_string(y) + ")";
                return false;
            }
            if (direct) continue;
            uint8_t* out = hasAlpha ? samples8.data() : row;
            for (size_t i = 0; i < rowSamples; ++i) {
                uint8_t v = 0;
                if (bits == 8) {
                    v = line[i];
                } else {
                    uint16_t s;
                    std::memcpy(&s, line.data() + 2 * i, 2);
                    v = static_cast<uint8_t>(s >> 8);
                }
                const bool colourSample = !hasAlpha || i % samples != static_cast<size_t>(colour);
                if (photometric == PHOTOMETRIC_MINISWHITE && colourSample) v = static_cast<uint8_t>(255 - v);
                out[i] = v;
            }
            if (hasAlpha)
                SplitAlphaRow(samples8.data(), image.width, colour, row, image.alpha.data() + static_cast<size_t>(width) * y);
        }
        return true;
    }
    // Everything else the library can decode arrives as RGBA.
    std::vector<uint32_t> rgba;
    rgba.reserve(static_cast<size_t>(width) * height);
    AdviseHugePages(rgba.data(), rgba.capacity() * sizeof(uint32_t));
    rgba.resize(static_cast<size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        error = "this kind of TIFF file is not supported";
        return false;
    }
    const bool hasAlpha = extraCount > 0;
    image.planes = 3;
    ResizeLarge(image.pixels, rgba.size() * 3);
    if (hasAlpha) ResizeLarge(image.alpha, rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = rgba[i];
        uint8_t* out = image.pixels.data() + i * 3;
        out[0] = static_cast<uint8_t>(TIFFGetR(p));
        out[1] = static_cast<uint8_t>(TIFFGetG(p));
        out[2] = static_cast<uint8_t>(TIFFGetB(p));
        if (hasAlpha) image.alpha[i] = static_cast<uint8_t>(TIFFGetA(p));
    }
    return true;
}

bool WriteTiff(const std::string& path, const Image& image, std::string& error) {
    TIFFSetWarningHandler(TiffSilence);
    TIFFSetErrorHandler(TiffSilence);
    Tiff tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) {
        error = "cannot create " + path;
        return false;
    }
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
    if (samples > image.planes) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    for (int32_t y = 0; y < image.height; ++y) {
        if (TIFFWriteScanline(tif.get(), rows.Row(y), static_cast<uint32_t>(y), 0) < 0) {
            error = "TIFF write failed";
            return false;
        }
    }
    if (!TIFFFlush(tif.get())) {
        error = "TIFF write failed";
        return false;
    }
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

void ResizeLarge(std::vector<uint8_t>& bytes, size_t size) {
    if (size > bytes.capacity()) {
        bytes.reserve(size);
        AdviseHugePages(bytes.data(), bytes.capacity());
    }
    bytes.resize(size);
}

bool ReadImageFile(const std::string& path, Image& image, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof(magic), file.get());
    std::rewind(file.get());
    bool ok = false;
    std::string why;
    if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) {
        ok = ReadPng(file.get(), image, why);
    } else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        ok = ReadJpeg(file.get(), image, why);
    } else if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                            (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42))) {
        file.reset();
        ok = ReadTiff(path, image, why);
    } else {
        why = "not a PNG, JPEG or TIFF image";
    }
    if (!ok) error = path + ": " + why;
    return ok;
}

bool IsWritableImagePath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff";
}

bool WriteImageFile(const std::string& path, const Image& image, std::string& error) {
    if (!IsWritableImagePath(path)) {
        error = path + ": unknown output format (use .png, .jpg or .tif)";
        return false;
    }
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temp = (dir / hidden).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write in " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string ext = Extension(path);
    bool ok = false;
    std::string why;
    if (ext == ".tif" || ext == ".tiff") {
        close(fd);
        ok = WriteTiff(temp, image, why);
    } else {
        File file(fdopen(fd, "wb"));
        if (!file) {
            close(fd);
            why = std::strerror(errno);
        } else {
            ok = ext == ".png" ? WritePng(file.get(), image, why) : WriteJpeg(file.get(), image, why);
            if (ok && (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0)) {
                ok = false;
                why = std::strerror(errno);
            }
        }
    }
    if (ok) {
        // The temporary file has mode 0600; give the result the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(temp.c_str(), 0666 & ~mask);
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) {
            ok = false;
            why = ec.message();
        }
    }
    if (!ok) {
        std::remove(temp.c_str());
        error = path + ": " + why;
    }
    return ok;
}

}  // namespace ovhost
