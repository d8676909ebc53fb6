// TIFF files: reading, writing and their metadata tags.
#include "host/image_formats.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ovhost {
namespace {

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t != nullptr) TIFFClose(t);
    }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

void TiffSilence(const char*, const char*, va_list) {}

// Where libtiff's words for a failed read say the file ended ("" when they tell of another fault): a
// read of the header, the directory, a tag's data or a strip that finds less than it asked for.
std::string TiffEndedIn(const char* text) {
    unsigned n = 0, row = 0, col = 0;
    char name[64] = "";
    if (std::strstr(text, "Cannot read TIFF header") != nullptr) return "in its header";
    if (std::strstr(text, "TIFF directory") != nullptr &&
        (std::strstr(text, "Can not read") != nullptr || std::strstr(text, "Seek error") != nullptr))
        return "in its directory";
    if (std::sscanf(text, "IO error during reading of \"%63[^\"]\"", name) == 1)
        return std::string("in the data of its ") + name + " tag";
    if (std::sscanf(text, "Read error on strip %u", &n) == 1 || std::sscanf(text, "Read error at scanline %u, strip %u", &row, &n) == 2 ||
        std::sscanf(text, "Seek error at scanline %u, strip %u", &row, &n) == 2)
        return "in strip " + std::to_string(n);
    if (std::sscanf(text, "Read error at row %u, col %u, tile %u", &row, &col, &n) == 3 ||
        std::sscanf(text, "Seek error at row %u, col %u, tile %u", &row, &col, &n) == 3)
        return "in tile " + std::to_string(n);
    if (std::sscanf(text, "Read error at scanline %u", &row) == 1 || std::sscanf(text, "Seek error at scanline %u", &row) == 1 ||
        std::sscanf(text, "Read error at row %u", &row) == 1)
        return "in the data of row " + std::to_string(row);
    return "";
}

// The first error libtiff reports while a file is read: it names the damage, and where the file ends
// early it says so (libtiff's own words then give byte counts, one of them printed unsigned when the
// data lies wholly past the end).
std::string g_tiffReadError;

void TiffKeepError(const char*, const char* format, va_list args) {
    if (!g_tiffReadError.empty()) return;
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    const std::string ended = TiffEndedIn(text);
    g_tiffReadError = ended.empty() ? text : "the file ends early, " + ended;
}

// The tags whose values libtiff could not read and ignored, with its words for each. It then reads the
// pixels as though the tag were absent: a palette image without its colour map as grey levels.
std::vector<std::pair<std::string, std::string>> g_tiffIgnoredTags;

void TiffKeepIgnoredTag(const char*, const char* format, va_list args) {
    if (std::strstr(format, "tag ignored") == nullptr) return;
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    const char* open = std::strchr(text, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    if (close != nullptr) g_tiffIgnoredTags.emplace_back(std::string(open + 1, close), text);
}

// Whether the pixels cannot be decoded as stored without the tag.
bool TiffTagDecodesPixels(uint32_t tag) {
    switch (tag) {
        case TIFFTAG_IMAGEWIDTH: case TIFFTAG_IMAGELENGTH: case TIFFTAG_BITSPERSAMPLE: case TIFFTAG_COMPRESSION:
        case TIFFTAG_PHOTOMETRIC: case TIFFTAG_FILLORDER: case TIFFTAG_STRIPOFFSETS: case TIFFTAG_SAMPLESPERPIXEL:
        case TIFFTAG_ROWSPERSTRIP: case TIFFTAG_STRIPBYTECOUNTS: case TIFFTAG_PLANARCONFIG: case TIFFTAG_T4OPTIONS:
        case TIFFTAG_T6OPTIONS: case TIFFTAG_PREDICTOR: case TIFFTAG_COLORMAP: case TIFFTAG_TILEWIDTH:
        case TIFFTAG_TILELENGTH: case TIFFTAG_TILEOFFSETS: case TIFFTAG_TILEBYTECOUNTS: case TIFFTAG_EXTRASAMPLES:
        case TIFFTAG_SAMPLEFORMAT: case TIFFTAG_JPEGTABLES: case TIFFTAG_JPEGPROC: case TIFFTAG_JPEGIFOFFSET:
        case TIFFTAG_JPEGIFBYTECOUNT: case TIFFTAG_JPEGRESTARTINTERVAL: case TIFFTAG_JPEGQTABLES:
        case TIFFTAG_JPEGDCTABLES: case TIFFTAG_JPEGACTABLES: case TIFFTAG_YCBCRCOEFFICIENTS:
        case TIFFTAG_YCBCRSUBSAMPLING: case TIFFTAG_REFERENCEBLACKWHITE:
            return true;
        default:
            return false;
    }
}

// Why an opened file's pixels cannot be decoded as stored: a tag they need that libtiff ignored.
std::string TiffIgnoredPixelTag(TIFF* tif) {
    for (const auto& [name, text] : g_tiffIgnoredTags) {
        const TIFFField* field = TIFFFieldWithName(tif, name.c_str());
        if (field == nullptr || !TiffTagDecodesPixels(TIFFFieldTag(field))) continue;
        const std::string ended = TiffEndedIn(text.c_str());
        return "damaged TIFF file: " + (ended.empty() ? "its " + name + " tag cannot be read (" + text + ")"
                                                      : "the file ends early, " + ended);
    }
    return "";
}

// What libtiff reads an input through: a regular file through libtiff's own descriptor procedures
// (which map it), or a FIFO kept whole in a temporary file first (a TIFF file is read out of order),
// so that a TIFF file from a pipe reads as one from the disk does, and costs no more memory.
class TiffSource {
public:
    explicit TiffSource(Input& in) : in_(in) {}
    TiffSource(const TiffSource&) = delete;
    TiffSource& operator=(const TiffSource&) = delete;
    ~TiffSource() {
        if (spool_ >= 0) close(spool_);
    }
    TIFF* Open(const std::string& path) {
        if (lseek(in_.fd, 0, SEEK_SET) != 0) {
            if (errno != ESPIPE) return nullptr;
            spool_ = SpoolInput(in_);
            if (spool_ < 0) {
                problem_ = std::string("cannot keep the TIFF file from the pipe: ") + std::strerror(errno);
                return nullptr;
            }
        }
        const int own = dup(spool_ >= 0 ? spool_ : in_.fd);
        TIFF* tif = own >= 0 ? TIFFFdOpen(own, path.c_str(), "r") : nullptr;
        if (tif == nullptr && own >= 0) close(own);
        return tif;
    }
    uint64_t Bytes() const { return FileBytes(spool_ >= 0 ? spool_ : in_.fd); }
    // Why the input could not be kept; empty when it was (or did not need to be).
    const std::string& Problem() const { return problem_; }

private:
    Input& in_;
    int spool_ = -1;
    std::string problem_;
};

std::string TiffDamage(const std::string& where) {
    return "damaged TIFF file" + where + (g_tiffReadError.empty() ? "" : ": " + g_tiffReadError);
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

}  // namespace

bool ReadTiff(Input& in, const std::string& path, Image& image, std::string& error) {
    TIFFSetWarningHandler(TiffKeepIgnoredTag);
    TIFFSetErrorHandler(TiffKeepError);
    g_tiffReadError.clear();
    g_tiffIgnoredTags.clear();
    TiffSource source(in);
    Tiff tif(source.Open(path));
    if (!tif) {
        error = !source.Problem().empty() ? source.Problem()
                : g_tiffReadError.empty()  ? "damaged or unreadable TIFF file"
                                           : TiffDamage("");
        return false;
    }
    if (error = TiffIgnoredPixelTag(tif.get()); !error.empty()) return false;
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
        for (uint32_t y = 0; y < height; ++y) {
            if (Stopped(*in.stop)) {
                error = kStopped;
                return false;
            }
            uint8_t* row = AppendRow(image.pixels, image.RowBytes());
            if (TIFFReadScanline(tif.get(), direct ? row : line.data(), y, 0) < 0) {
                error = TiffDamage(" (row " + std::to_string(y) + ")");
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
    for (uint32_t y = 0; y < height && read != 0; y += band) {
        if (Stopped(*in.stop)) {
            TIFFRGBAImageEnd(&rgba);
            error = kStopped;
            return false;
        }
        rgba.row_offset = static_cast<int>(y);
        read = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(raster.data()) + size_t{width} * y, width,
                                std::min(band, height - y));
    }
    TIFFRGBAImageEnd(&rgba);
    if (read == 0) {
        error = TiffDamage("");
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
            out[3 * x] = static_cast<uint8_t>(TIFFGetR(*p));
            out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(*p));
            out[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(*p));
            if (hasAlpha) alpha[x] = static_cast<uint8_t>(TIFFGetA(*p));
        }
        raster.ReleaseBelow(static_cast<size_t>(width) * sizeof(uint32_t) * (y + 1));
    }
    return true;
}

// Writes to the open file `fd` (named `path` in the library's messages); the descriptor stays open.
bool WriteTiff(int fd, const std::string& path, const Image& image, std::string& error, std::vector<std::string>* notes,
               const StopCheck& stop) {
    TIFFSetWarningHandler(TiffSilence);
    TIFFSetErrorHandler(TiffSilence);
    const int own = dup(fd);
    Tiff tif(own >= 0 ? TIFFFdOpen(own, path.c_str(), "w") : nullptr);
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

}  // namespace ovhost
