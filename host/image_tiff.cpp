// TIFF files: reading, writing and their metadata tags.
#include "host/image_formats.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace ovhost {
namespace {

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
// wrong length spoils the rest. Its other warnings, from the directory on, are kept for the reader's
// warning lines: each text once, at most kMost of them, and a count of those that come after.
struct TiffMessages {
    static constexpr size_t kMost = 8;
    std::string error;            // the first error, or warning of damage, since the pixels were begun
    std::vector<std::string> warnings;
    size_t moreWarnings = 0;      // warnings past the first kMost distinct ones
    bool pixels = false;
    uint16_t compression = COMPRESSION_NONE;

    void BeginPixels(uint16_t fileCompression) {
        error.clear();
        pixels = true;
        compression = fileCompression;
    }
    // The warnings as the lines of one text, the count of the rest last.
    std::string WarningLines() const {
        std::string lines;
        for (const std::string& w : warnings) lines += (lines.empty() ? "" : "\n") + w;
        // Appended piece by piece: GCC 12 misreads a literal + temporary string as an overlapping copy.
        if (moreWarnings > 0) lines.append("\n").append(std::to_string(moreWarnings)).append(" more warnings of the TIFF library");
        return lines;
    }
    static int Error(TIFF*, void* user, const char*, const char* format, va_list args) {
        auto& m = *static_cast<TiffMessages*>(user);
        if (m.error.empty()) m.error = TiffText(format, args);
        return 1;
    }
    static int Warning(TIFF* tif, void* user, const char*, const char* format, va_list args) {
        auto& m = *static_cast<TiffMessages*>(user);
        const std::string text = TiffText(format, args);
        if (m.pixels && m.error.empty()) {
            if (m.compression == COMPRESSION_CCITTFAX4) {
                m.error = text;
                return 1;
            }
            if ((m.compression == COMPRESSION_JPEG || m.compression == COMPRESSION_OJPEG) && JpegDataBroken(text)) {
                m.error = text + (TIFFIsTiled(tif) ? ", in tile " + std::to_string(TIFFCurrentTile(tif))
                                                   : ", in strip " + std::to_string(TIFFCurrentStrip(tif)));
                return 1;
            }
        }
        if (std::find(m.warnings.begin(), m.warnings.end(), text) != m.warnings.end()) return 1;
        if (m.warnings.size() < kMost) m.warnings.push_back(text);
        else ++m.moreWarnings;
        return 1;
    }
};

// What libtiff reads an input through: a regular file as it lies, or a FIFO kept whole in a temporary
// file first (a TIFF file is read out of order), so that a TIFF file from a pipe reads as one from
// the disk does and costs disk space, not memory. Every read goes to the file at the size it had when
// it was opened: libtiff refuses data past that end, and where that data lies tells where the file
// ends early. A read that gets less than the file held then (another program cut it shorter
// meanwhile), or that fails, is a read error of the input, noted there for ReadImageFile to name.
class TiffSource {
public:
    explicit TiffSource(Input& in) : in_(in) {}
    TiffSource(const TiffSource&) = delete;
    TiffSource& operator=(const TiffSource&) = delete;
    ~TiffSource() {
        if (spool_ >= 0) close(spool_);
    }
    static TiffSource& Of(TIFF* tif) { return Of(TIFFClientdata(tif)); }
    // Whether the read is to end here: a read of the input failed or found it cut short (noted on the
    // input, which ReadImageFile then names), or a stop was asked for (`error` says so).
    bool Halted(std::string& error) {
        if (in_.readError != 0 || in_.cutShort) return true;
        if (!StopRequested()) return false;
        error = kStopped;
        return true;
    }
    TIFF* Open(const std::string& path, TIFFOpenOptions* options) {
        if (lseek(in_.fd, 0, SEEK_SET) == 0) {
            fd_ = in_.fd;
        } else {
            if (errno != ESPIPE) return nullptr;
            std::string why;
            spool_ = SpoolInput(in_, why);
            if (spool_ < 0) {
                if (errno != EINTR) problem_ = "cannot keep the TIFF file from the pipe: " + why;
                return nullptr;
            }
            fd_ = spool_;
        }
        size_ = FileBytes(fd_);
        // "m": libtiff reads through Read, never through a mapping of the file.
        return TIFFClientOpenExt(path.c_str(), "rm", this, Read, Write, Seek, Close, Size, nullptr, nullptr, options);
    }
    uint64_t Bytes() const { return size_; }
    // Why the input could not be kept; empty when it was (or did not need to be).
    const std::string& Problem() const { return problem_; }
    // Whether `bytes` bytes at `offset` lie within the file.
    bool Holds(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    // Up to `size` bytes at `offset`: the count read, fewer at the end of the file, or -1 when a read
    // failed or a stop came. A read that ends before the end the file had when it was opened notes on
    // the input that the file was cut short.
    int64_t ReadAt(uint64_t offset, void* buffer, uint64_t size) {
        if (fd_ < 0 || offset >= size_) return 0;
        size = std::min(size, size_ - offset);
        const int64_t got = ReadInputAt(in_, fd_, offset, buffer, size);
        if (got >= 0 && static_cast<uint64_t>(got) < size && in_.readError == 0) in_.cutShort = true;
        return got;
    }

private:
    static TiffSource& Of(thandle_t handle) { return *static_cast<TiffSource*>(handle); }
    // A read that failed or was stopped gives libtiff no bytes, which it takes for an early end: it
    // would count a -1 among the bytes it got, and write before its buffer. The input holds the reason.
    static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
        TiffSource& s = Of(handle);
        if (size <= 0) return 0;
        const int64_t n = s.ReadAt(s.at_, buffer, static_cast<uint64_t>(size));
        if (n <= 0) return 0;
        s.at_ += static_cast<uint64_t>(n);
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

    Input& in_;
    int fd_ = -1;            // the file libtiff reads: the input itself, or its spool
    int spool_ = -1;
    std::string problem_;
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
    uint16_t badType = 0;     // the entry's type when it is none of TIFF's (its values cannot be read)
};

struct TiffDirectory {
    uint64_t headerBytes = 8;
    uint64_t at = 0;          // the directory: its count of entries, the entries, the next one's offset
    uint64_t end = 0;
    bool whole = false;       // every entry was read
    uint64_t next = 0;        // the next directory (0 when there is none, or its offset cannot be read)
    std::vector<TiffEntry> entries;

    const TiffEntry* Find(uint16_t tag) const {
        for (const TiffEntry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }
};

// The directory at `at`, or the first one when `at` is 0.
TiffDirectory ReadTiffDirectory(TiffSource& source, uint64_t at = 0) {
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
    dir.at = at != 0 ? at : big ? get(header + 8, 8) : get(header + 4, 4);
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
    uint8_t nextField[8] = {};
    if (source.ReadAt(dir.end - static_cast<uint64_t>(fieldBytes), nextField, static_cast<uint64_t>(fieldBytes)) == fieldBytes)
        dir.next = get(nextField, fieldBytes);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = table.data() + i * static_cast<uint64_t>(entryBytes);
        TiffEntry e;
        e.tag = static_cast<uint16_t>(get(p, 2));
        const uint16_t type = static_cast<uint16_t>(get(p + 2, 2));
        e.count = get(p + 4, big ? 8 : 4);
        const uint8_t* field = p + (big ? 12 : 8);
        const uint64_t width = static_cast<uint64_t>(TIFFDataWidth(static_cast<TIFFDataType>(type)));
        const uint64_t bytes = e.count <= UINT64_MAX / std::max<uint64_t>(width, 1) ? e.count * width : UINT64_MAX;
        if (width == 0) {
            e.badType = type;
        } else if (bytes > static_cast<uint64_t>(fieldBytes)) {
            e.dataAt = get(field, fieldBytes);
            e.dataBytes = bytes;
        } else if (type == TIFF_SHORT || type == TIFF_LONG) {
            e.value = static_cast<uint32_t>(get(field, type == TIFF_SHORT ? 2 : 4));
        }
        dir.entries.push_back(e);
    }
    return dir;
}

// Counts the images of a file whose first directory is `first` into `meta`: that one and each later
// one in the chain, by the kind its NewSubfileType gives (a smaller version of another image, a
// transparency mask, else a page), up to a directory that cannot be read or one met before.
// Directories that do not overlap fit in the file together, so the walk ends once the tables it read
// hold more bytes than the file: a forged chain of overlapping directories costs what the file holds,
// not what its counts claim. A walk that ends so, or after 65,536 directories, counts only some.
void CountTiffImages(TiffSource& source, const TiffDirectory& first, ImageMetadata& meta) {
    meta.pages = 1;
    std::set<uint64_t> met{first.at};
    uint64_t read = first.end - first.at;
    for (uint64_t at = first.next; at != 0 && met.insert(at).second;) {
        if (met.size() > 65536) {
            meta.imagesCut = true;
            break;
        }
        const TiffDirectory dir = ReadTiffDirectory(source, at);
        if (!dir.whole) break;
        read += dir.end - dir.at;
        if (read > source.Bytes()) {
            meta.imagesCut = true;
            break;
        }
        const TiffEntry* type = dir.Find(TIFFTAG_SUBFILETYPE);
        const uint32_t kind = type != nullptr ? type->value : 0;
        // A mask, also a reduced-resolution one, would be lost as a page would.
        ++((kind & FILETYPE_MASK) != 0 ? meta.masks : (kind & FILETYPE_REDUCEDIMAGE) != 0 ? meta.reduced : meta.pages);
        at = dir.next;
    }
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

// "ColorMap tag" for a tag of the table, "tag 282" for another.
std::string TiffTagName(uint16_t tag) {
    for (const TiffPixelTag& t : kTiffPixelTags)
        if (t.tag == tag) return std::string(t.name) + " tag";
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
// directory or in a tag's values ("" when all of them lie within it). A tag the pixels may need is
// named before the others, which libtiff reads past when their values are missing.
std::string TiffEndedBeforePixels(const TiffSource& source, const TiffDirectory& dir) {
    if (source.Bytes() < dir.headerBytes) return "in its header";
    if (!dir.whole || !source.Holds(dir.at, dir.end - dir.at)) return "in its directory";
    for (const TiffPixelTag& t : kTiffPixelTags)
        if (const TiffEntry* e = dir.Find(t.tag); e != nullptr && e->dataBytes > 0 && !source.Holds(e->dataAt, e->dataBytes))
            return "in the data of its " + TiffTagName(e->tag);
    for (const TiffEntry& e : dir.entries)
        if (e.dataBytes > 0 && !source.Holds(e.dataAt, e.dataBytes)) return "in the data of its " + TiffTagName(e.tag);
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

// The first uncompressed strip of rows `first` to `end` (of any plane) whose byte count is less than its
// rows take ("" when there is none). libtiff's RGBA reader asks for an uncompressed strip by its size
// and reads that many bytes from the strip's start, past what the strip holds; tiles, compressed
// strips and the rows read one by one are decoded from the bytes the strip holds, which refuses too few.
std::string TiffShortStrip(TIFF* tif, uint32_t first, uint32_t end) {
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    uint32_t height = 0, perStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFIsTiled(tif) || compression != COMPRESSION_NONE || first >= end) return "";
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
    perStrip = std::max<uint32_t>(1, std::min(perStrip, height));
    for (uint16_t p = 0; p < (planar == PLANARCONFIG_SEPARATE ? samples : 1); ++p)
        for (uint32_t top = first / perStrip * perStrip; top < end; top += perStrip) {
            const uint32_t strip = TIFFComputeStrip(tif, top, p);
            const uint64_t needs = TIFFVStripSize64(tif, std::min(perStrip, height - top)), holds = TIFFGetStrileByteCount(tif, strip);
            if (holds < needs)
                return "damaged TIFF file: strip " + std::to_string(strip) + " holds " + std::to_string(holds) + " bytes, not the " +
                       std::to_string(needs) + " of its rows";
        }
    return "";
}

// A tag whose entry has a type that is none of TIFF's: the file may be whole, but the values cannot
// be read.
std::string TiffBadType(const char* name, uint16_t type) {
    return std::string("damaged TIFF file: its ") + name + " tag cannot be read (its type, " + std::to_string(type) +
           ", is invalid)";
}

// Why an opened file's pixels cannot be decoded as stored: a tag that this kind of file needs, which
// the file holds but libtiff could not read.
std::string TiffUnreadablePixelTag(TIFF* tif, const TiffDirectory& dir, const TiffSource& source) {
    for (const TiffPixelTag& t : kTiffPixelTags) {
        const TiffEntry* e = dir.Find(t.tag);
        if (e == nullptr || TiffHasValue(tif, t.tag) || !TiffNeeds(t.kind, tif, dir)) continue;
        if (e->dataBytes > 0 && !source.Holds(e->dataAt, e->dataBytes))
            return std::string("damaged TIFF file: the file ends early, in the data of its ") + t.name + " tag";
        if (e->badType != 0) return TiffBadType(t.name, e->badType);
        return std::string("damaged TIFF file: its ") + t.name + " tag cannot be read";
    }
    return "";
}

// Why libtiff could not open a file whose tags of its layout (size, samples, strips or tiles) include
// one with an invalid type ("" when none has one).
std::string TiffUnreadableLayoutTag(const TiffDirectory& dir) {
    for (const TiffPixelTag& t : kTiffPixelTags) {
        const TiffEntry* e = dir.Find(t.tag);
        const bool layout = t.kind == TiffKind::All || t.kind == TiffKind::Strips || t.kind == TiffKind::Tiles;
        if (layout && e != nullptr && e->badType != 0) return TiffBadType(t.name, e->badType);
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

// The pixels of a grey or RGB file of 8 or 16 bits per sample, with at most one extra sample (read as
// alpha), or of grey alone in 1, 2 or 4 bits, as the host holds them: colour planes and an alpha
// plane, 8 bits each.
struct TiffSampleRule {
    int colour = 1;            // 1 grey, 3 RGB
    int samples = 1;           // per pixel: the colour and, when there is one, alpha
    uint16_t bits = 8;
    bool associated = false;   // colour stored multiplied by its alpha
    bool minIsWhite = false;

    // The bytes of `pixels` whole pixels as libtiff decodes them.
    uint64_t Bytes(uint64_t pixels) const { return (pixels * static_cast<uint64_t>(samples) * bits + 7) / 8; }
    // 16-bit samples become 8-bit ones as they always have here: grey by its high byte, RGB rounded
    // as libtiff's RGBA reader rounds it; grey of fewer bits is spread over 0 to 255 as that reader
    // spreads it.
    uint8_t To8(uint32_t v) const {
        if (bits < 8) return static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
        return static_cast<uint8_t>(bits == 8 ? v : colour == 1 ? v >> 8 : (v + 128) / 257);
    }
    // `pixels` pixels of samples as libtiff decodes them (native byte order) to `colourOut` and, when
    // there is alpha, `alphaOut`. Associated colour is divided by its alpha before it is cut to 8 bits.
    void Convert(const uint8_t* in, size_t pixels, uint8_t* colourOut, uint8_t* alphaOut) const {
        if (bits == 8 && samples == colour && !minIsWhite) {
            std::memcpy(colourOut, in, pixels * static_cast<size_t>(colour));
            return;
        }
        const uint32_t max = (uint32_t{1} << bits) - 1;
        const auto sample = [&](size_t i) -> uint32_t {
            if (bits < 8) return in[i * bits / 8] >> (8 - bits - i * bits % 8) & max;
            if (bits == 8) return in[i];
            uint16_t s;
            std::memcpy(&s, in + 2 * i, 2);
            return s;
        };
        for (size_t p = 0; p < pixels; ++p) {
            const size_t first = p * static_cast<size_t>(samples);
            const uint32_t alpha = samples > colour ? sample(first + static_cast<size_t>(colour)) : max;
            for (int c = 0; c < colour; ++c) {
                uint32_t v = sample(first + static_cast<size_t>(c));
                if (associated) v = Unassociate(v, alpha, max);
                if (minIsWhite) v = max - v;
                colourOut[p * static_cast<size_t>(colour) + static_cast<size_t>(c)] = To8(v);
            }
            if (alphaOut != nullptr) alphaOut[p] = To8(alpha);
        }
    }
};

// Reads the pixels of a file that stores each sample of `rule` in a plane of its own, in strips or in
// tiles, as the pixels of its contiguous twin: each strip or tile is decoded plane by plane, each
// plane into a buffer of its own (pages committed only where the decoder writes), and its rows are
// interleaved into whole pixels for the rule. The rows go to `image` strip by strip, or band by band
// of tiles, once decoded. `libraryError` is what libtiff has said of damage so far; `damage(where, rows)` tells the
// damage of the rows above `rows`.
template <typename Damage>
bool ReadTiffPlanes(TIFF* tif, const TiffSampleRule& rule, uint32_t width, uint32_t height, Image& image,
                    const std::string& libraryError, const Damage& damage, std::string& error) {
    const bool tiled = TIFFIsTiled(tif);
    // Each strip or tile of a plane is decoded whole, once: libtiff reads a strip whole to give one of
    // its rows, and a row of each plane in turn would read every plane's strip again for each row.
    uint32_t partWidth = width, partLength = 1;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &partWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &partLength);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &partLength);
        partLength = std::min(partLength, height);
    }
    // One plane's row and one plane's strip or tile, as libtiff decodes them.
    const uint64_t sampleBytes = rule.bits / 8;
    const uint64_t rowBytes = tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
    const uint64_t partBytes = tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, partLength);
    const uint64_t planes = static_cast<uint64_t>(rule.samples);
    if (partWidth == 0 || partLength == 0 || rowBytes < partWidth * sampleBytes || partBytes / partLength < rowBytes) {
        error = tiled ? "damaged TIFF file (tile size)" : "damaged TIFF file (row size)";
        return false;
    }
    ZeroPages buffers;
    if (partBytes > SIZE_MAX / planes || partBytes > static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max()) ||
        !buffers.Map(static_cast<size_t>(partBytes * planes))) {
        error = "not enough memory for the image";
        return false;
    }
    const auto plane = [&](uint64_t p) { return buffers.data() + p * partBytes; };
    std::vector<uint8_t> line(static_cast<size_t>(rule.Bytes(partWidth)));
    // Row `y` of the part in the buffers, `pixels` pixels from its left, to `colour` and `alpha`.
    const auto convert = [&](uint32_t y, uint32_t pixels, uint8_t* colour, uint8_t* alpha) {
        for (uint64_t p = 0; p < planes; ++p) {
            const uint8_t* in = plane(p) + y * rowBytes;
            uint8_t* out = line.data() + p * sampleBytes;
            if (sampleBytes == 2)
                for (uint64_t x = 0; x < pixels; ++x) std::memcpy(out + x * planes * 2, in + x * 2, 2);
            else
                for (uint64_t x = 0; x < pixels; ++x) out[x * planes] = in[x];
        }
        rule.Convert(line.data(), pixels, colour, alpha);
    };
    // Decodes the strip or tile at (`left`, `top`) of every plane, `bytes` of it, into buffers that hold
    // a whole one; libtiff refuses data past the end of the file. Asked for the whole strip or tile (-1),
    // libtiff decodes uncompressed data from the bytes the file gives it, and refuses too few; asked
    // for a count, it reads that count from the strip's start whatever its byte count says.
    const auto decode = [&](uint32_t left, uint32_t top, uint64_t bytes) {
        for (uint16_t p = 0; p < planes; ++p) {
            if (TiffSource::Of(tif).Halted(error)) return false;
            const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, p), plane(p), -1)
                                       : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, p), plane(p), -1);
            if (got < 0 || static_cast<uint64_t>(got) < bytes || !libraryError.empty()) {
                error = damage("", top + std::min(partLength, height - top));
                return false;
            }
        }
        return true;
    };
    const bool hasAlpha = rule.samples > rule.colour;
    const size_t colourBytes = image.RowBytes();
    ZeroPages band;   // the rows of a band of tiles, colour then alpha
    for (uint32_t top = 0; top < height; top += partLength) {
        const uint32_t rows = std::min(partLength, height - top);
        if (!tiled) {
            if (!decode(0, top, rows * rowBytes)) return false;
            for (uint32_t y = 0; y < rows; ++y)
                convert(y, width, AppendRow(image.pixels, colourBytes), hasAlpha ? AppendRow(image.alpha, width) : nullptr);
            continue;
        }
        // A band of tiles is converted tile by tile into the band's rows, which join the image once
        // every tile of the band decoded; the part of a tile past the image's right or bottom edge is
        // left out.
        const size_t bandAlpha = size_t{partLength} * colourBytes;
        if (band.data() == nullptr && !band.Map(bandAlpha + (hasAlpha ? size_t{partLength} * width : 0))) {
            error = "not enough memory for the image";
            return false;
        }
        for (uint32_t left = 0; left < width; left += partWidth) {
            if (!decode(left, top, partBytes)) return false;
            const uint32_t pixels = std::min(partWidth, width - left);
            for (uint32_t y = 0; y < rows; ++y)
                convert(y, pixels, band.data() + y * colourBytes + left * static_cast<size_t>(rule.colour),
                        hasAlpha ? band.data() + bandAlpha + size_t{y} * width + left : nullptr);
        }
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(AppendRow(image.pixels, colourBytes), band.data() + y * colourBytes, colourBytes);
            if (hasAlpha) std::memcpy(AppendRow(image.alpha, width), band.data() + bandAlpha + size_t{y} * width, width);
        }
    }
    return true;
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

bool ReadTiff(Input& in, const std::string& path, Image& image, std::string& error, std::string& warning) {
    TiffMessages messages;
    TiffSource source(in);
    const auto options = TiffOptions(TiffMessages::Error, TiffMessages::Warning, &messages);
    Tiff tif(options ? source.Open(path, options.get()) : nullptr);
    const TiffDirectory dir = ReadTiffDirectory(source);
    if (!tif) {
        if (!source.Problem().empty()) error = source.Problem();
        else if (const std::string in = TiffEndedBeforePixels(source, dir); !in.empty()) error = "damaged TIFF file: the file ends early, " + in;
        else if (const std::string tag = TiffUnreadableLayoutTag(dir); !tag.empty()) error = tag;
        else error = messages.error.empty() ? "damaged or unreadable TIFF file" : "damaged TIFF file: " + messages.error;
        return false;
    }
    if (error = TiffUnreadablePixelTag(tif.get(), dir, source); !error.empty()) return false;
    image.meta = ImageMetadata{};
    CountTiffImages(source, dir, image.meta);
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
    ReadTiffMetadata(tif.get(), image.meta);
    // Grey or RGB of 8 or 16 bits, alone or with one alpha sample, and grey alone of 1, 2 or 4 bits
    // (bilevel, whatever its compression), in strips or tiles, as whole pixels or in planes: the
    // samples are read as stored and converted here, so that greyscale stays greyscale and associated
    // colour is divided at its own depth. (libtiff's RGBA reader drops the alpha of 16-bit grey,
    // misplaces the grey pixels of tiles that overhang the right edge, and cuts 16-bit colour to 8
    // bits before it could be divided by its alpha.) RGB with an extra sample that is not alpha goes to
    // the RGBA reader as before.
    const bool rgb = photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16) &&
                     (samples == 3 || (samples == 4 && extraCount == 1 &&
                                       (extraTypes[0] == EXTRASAMPLE_UNASSALPHA || extraTypes[0] == EXTRASAMPLE_ASSOCALPHA)));
    const bool greyKind = grey && (((samples == 1 || greyAlpha) && (bits == 8 || bits == 16)) ||
                                   (samples == 1 && (bits == 1 || bits == 2 || bits == 4)));
    if (greyKind || rgb) {
        const TiffSampleRule rule{.colour = grey ? 1 : 3, .samples = samples, .bits = bits, .associated = associated,
                                  .minIsWhite = photometric == PHOTOMETRIC_MINISWHITE};
        const bool hasAlpha = samples > rule.colour;
        image.planes = static_cast<int16_t>(rule.colour);
        const uint64_t fileBytes = source.Bytes();
        ReserveLarge(image.pixels, image.RowBytes() * height, fileBytes);
        if (hasAlpha) ReserveLarge(image.alpha, static_cast<size_t>(width) * height, fileBytes);
        // One sample in a plane of its own is stored as it is among whole pixels.
        if (planar == PLANARCONFIG_SEPARATE && samples > 1) {
            if (!ReadTiffPlanes(tif.get(), rule, width, height, image, messages.error, damage, error)) return false;
            warning = messages.WarningLines();
            return true;
        }
        if (!TIFFIsTiled(tif.get())) {
            const tmsize_t lineBytes = TIFFScanlineSize(tif.get());
            if (lineBytes < 0 || static_cast<uint64_t>(lineBytes) < rule.Bytes(width)) {
                error = "damaged TIFF file (row size)";
                return false;
            }
            const bool direct = bits == 8 && !hasAlpha && !rule.minIsWhite && static_cast<uint64_t>(lineBytes) == rule.Bytes(width);
            std::vector<uint8_t> line(direct ? 0 : static_cast<size_t>(lineBytes));
            for (uint32_t y = 0; y < height; ++y) {
                if (source.Halted(error)) return false;
                uint8_t* row = AppendRow(image.pixels, image.RowBytes());
                if (TIFFReadScanline(tif.get(), direct ? row : line.data(), y, 0) < 0 || !messages.error.empty()) {
                    error = damage(" (row " + std::to_string(y) + ")", y + 1);
                    return false;
                }
                if (!direct) rule.Convert(line.data(), width, row, hasAlpha ? AppendRow(image.alpha, width) : nullptr);
            }
            warning = messages.WarningLines();
            return true;
        }
        // Tiles: each band of tiles across the image is decoded side by side into pages committed only
        // where the decoder writes, and its rows converted from there; the part of a tile past the
        // image's right or bottom edge is left out.
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileLength);
        const tmsize_t tileBytes = TIFFTileSize(tif.get()), tileRowBytes = TIFFTileRowSize(tif.get());
        if (tileWidth == 0 || tileLength == 0 || tileRowBytes <= 0 || static_cast<uint64_t>(tileRowBytes) < rule.Bytes(tileWidth) ||
            tileBytes / tileLength < tileRowBytes) {
            error = "damaged TIFF file (tile size)";
            return false;
        }
        const uint32_t across = (width - 1) / tileWidth + 1;
        ZeroPages band;
        if (!band.Map(size_t{across} * static_cast<size_t>(tileBytes))) {
            error = "not enough memory for the image";
            return false;
        }
        for (uint32_t top = 0; top < height; top += tileLength) {
            const uint32_t rows = std::min(tileLength, height - top);
            for (uint32_t i = 0; i < across; ++i) {
                if (source.Halted(error)) return false;
                if (TIFFReadTile(tif.get(), band.data() + i * static_cast<size_t>(tileBytes), i * tileWidth, top, 0, 0) < 0 ||
                    !messages.error.empty()) {
                    error = damage("", top + rows);
                    return false;
                }
            }
            for (uint32_t y = 0; y < rows; ++y) {
                uint8_t* row = AppendRow(image.pixels, image.RowBytes());
                uint8_t* alpha = hasAlpha ? AppendRow(image.alpha, width) : nullptr;
                for (uint32_t i = 0; i < across; ++i) {
                    const size_t left = size_t{i} * tileWidth;
                    rule.Convert(band.data() + i * static_cast<size_t>(tileBytes) + y * static_cast<size_t>(tileRowBytes),
                                 std::min<size_t>(tileWidth, width - left), row + left * static_cast<size_t>(rule.colour),
                                 alpha != nullptr ? alpha + left : nullptr);
                }
            }
        }
        warning = messages.WarningLines();
        return true;
    }
    // Everything else the library can decode arrives as RGBA. Kinds it cannot decode are refused before
    // any pixel is read; a read that fails later is damage.
    char reason[1024] = "";
    ZeroPages raster;
    TIFFRGBAImage rgba{};
    // libtiff decodes 1, 2, 4, 8 or 16 bits per sample; other depths are named.
    const std::string unsupported = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16
                                        ? "this kind of TIFF file is not supported"
                                        : "TIFF images of " + std::to_string(bits) +
                                              " bits per sample are not supported; convert the image to 8 or 16 bits per sample first";
    if (!TIFFRGBAImageOK(tif.get(), reason)) {
        error = unsupported;
        return false;
    }
    if (!raster.Map(static_cast<size_t>(width) * height * sizeof(uint32_t))) {
        error = "not enough memory for the image";
        return false;
    }
    if (!TIFFRGBAImageBegin(&rgba, tif.get(), 1, reason)) {
        error = unsupported;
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
        if (source.Halted(error)) {
            TIFFRGBAImageEnd(&rgba);
            return false;
        }
        rgba.row_offset = static_cast<int>(y);
        rows = y + std::min(band, height - y);
        if (error = TiffShortStrip(tif.get(), y, rows); !error.empty()) {
            TIFFRGBAImageEnd(&rgba);
            return false;
        }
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
    warning = messages.WarningLines();
    return true;
}

// Writes to the open file `fd` (named `path` in the library's messages); the descriptor stays open.
bool WriteTiff(int fd, const std::string& path, const Image& image, std::string& error, std::vector<std::string>* notes) {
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
        if (StopRequested()) {
            error = kStopped;
            return false;
        }
        if (TIFFWriteScanline(tif.get(), rows.Row(y), static_cast<uint32_t>(y), 0) < 0) return failed();
    }
    if (!TIFFFlush(tif.get())) return failed();
    return true;
}

}  // namespace ovhost
