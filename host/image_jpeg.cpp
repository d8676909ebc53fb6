// JPEG files: reading, writing and their metadata markers.
#include "host/image_formats.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace ovhost {
namespace {

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // What the reader learns from the library's messages about the file's scans.
    bool inScans = false;      // the header has been read
    bool ended = false;        // the file ended before its end marker ("Premature end of JPEG file")
    char warning[JMSG_LENGTH_MAX] = "";   // the first warning, shown once the file has been read
};

// Arithmetic-coded data that runs out gives no sign: missing bytes decode as the zero bytes an encoder
// leaves off its data's end. Only the end marker tells that the data is whole.
constexpr char kArithmeticEnded[] =
    "Premature end of JPEG file; an arithmetic-coded file without its end marker cannot be told from one cut short";
// libjpeg's words for scan data that runs out.
constexpr char kDataEnded[] = "Corrupt JPEG data: premature end of data segment";

void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    // After the file ended, whatever fails is the missing rest of it: the message says so.
    if (!err->ended) (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg reports missing and corrupt scan data as warnings and goes on, decoding what is missing as
// flat grey; for the reader these are damage that ends the reading. What it warns about otherwise
// (bytes that belong to no marker, between header segments, after a scan or before a restart marker,
// which it skips; an unusual header) leaves every row decoded from its data, and is shown as a warning.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (level < 0 && cinfo->is_decompressor) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        switch (code) {
            case JWRN_JPEG_EOF:
                // The library supplies the missing end marker and goes on. A file that lacks only that
                // marker is whole; one cut in its Huffman-coded scan data is not, which the decoder
                // reports below (JWRN_HIT_MARKER), though the end may be read ahead of the last rows.
                // Missing scans are found before decoding starts (JpegScansVerdict).
                (*cinfo->err->format_message)(cinfo, err->message);
                err->ended = true;
                if (d->arith_code && err->inScans) std::snprintf(err->message, sizeof(err->message), "%s", kArithmeticEnded);
                if (!err->inScans || d->arith_code) JpegErrorExit(cinfo);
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
    jpeg_error_mgr library{};
    jpeg_std_error(&library)->emit_message(cinfo, level);
}

// libjpeg reads a file of several scans (progressive, or one scan per component) whole when decoding
// starts, into coefficient buffers of the declared image size, and decodes what a scan lacks as flat
// grey. A few hundred bytes that declare a huge image would cost gigabytes and seconds before their
// damage showed, so such a file's segments are walked first, from the data of its first scan (whose
// header `cinfo` holds) to the end marker: the markers and their lengths, and of each scan its
// components, coefficients and bits. Returns why the file cannot be read, or "" when its scans hold
// every component (the first DC scan of each, when progressive) and, when the file ends before its
// end marker, every coefficient to its last bit.
std::string JpegScansVerdict(const jpeg_decompress_struct& cinfo, std::span<const uint8_t> data) {
    constexpr uint8_t kStartOfImage = 0xD8, kStartOfScan = 0xDA;
    const int components = cinfo.num_components;
    // As libjpeg's coef_bits: per component and coefficient the bit a scan has brought it to, -1 before any.
    std::array<std::array<int, DCTSIZE2>, MAX_COMPONENTS> bits;
    for (auto& c : bits) c.fill(-1);
    bool shortScan = false;
    size_t at = 0;
    // Takes one scan's header and steps over its data, to the marker after it or the end of the file.
    auto scan = [&](std::span<const int> members, int ss, int se, int al) {
        if (!cinfo.progressive_mode) ss = 0, se = DCTSIZE2 - 1, al = 0;
        uint64_t blocks = 0;
        for (const int c : members) {
            for (int k = ss; k <= std::min(se, DCTSIZE2 - 1); ++k) bits[c][k] = al;
            blocks += uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
        }
        const size_t start = at;
        size_t restarts = 0;
        for (;;) {
            const void* mark = std::memchr(data.data() + at, 0xFF, data.size() - at);
            if (mark == nullptr || static_cast<const uint8_t*>(mark) + 1 >= data.data() + data.size()) {
                at = data.size();
                break;
            }
            at = static_cast<size_t>(static_cast<const uint8_t*>(mark) - data.data());
            const uint8_t next = data[at + 1];
            if (next == 0xFF) {            // a fill byte
                ++at;
            } else if (next == 0x00 || (next >= JPEG_RST0 && next <= JPEG_RST0 + 7)) {
                restarts += next != 0x00;
                at += 2;
            } else {
                break;                     // a marker ends the data
            }
        }
        // Huffman coding spends at least one bit per block on a scan of DC coefficients (a sequential
        // scan, or a progressive DC scan): data shorter than that runs out before the scan's end.
        if (!cinfo.arith_code && ss == 0 && (at - start - 2 * restarts) * 8 < blocks) shortScan = true;
    };
    std::vector<int> firstMembers;
    for (int i = 0; i < cinfo.comps_in_scan; ++i) firstMembers.push_back(cinfo.cur_comp_info[i]->component_index);
    scan(firstMembers, cinfo.Ss, cinfo.Se, cinfo.Al);
    bool ended = true;
    while (at < data.size()) {
        if (data[at] != 0xFF) {            // a byte between segments that belongs to no marker
            ++at;
            continue;
        }
        while (at < data.size() && data[at] == 0xFF) ++at;
        if (at == data.size()) break;
        const uint8_t marker = data[at++];
        if (marker == JPEG_EOI) {
            ended = false;
            break;
        }
        // No length: a restart marker, a second start of image, TEM, or a zero that follows no marker.
        if (marker == 0x00 || marker == 0x01 || (marker >= JPEG_RST0 && marker <= kStartOfImage)) continue;
        if (at + 2 > data.size()) break;
        const size_t length = size_t{data[at]} << 8 | data[at + 1];
        if (length < 2) return "";         // libjpeg refuses it in its own words
        if (at + length > data.size()) break;
        const size_t header = at;
        at += length;
        if (marker != kStartOfScan) continue;
        const int count = data[header + 2];
        if (length < 6 + 2 * static_cast<size_t>(count)) return "";
        std::vector<int> members;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < components; ++c)
                if (cinfo.comp_info[c].component_id == data[header + 3 + 2 * i]) members.push_back(c);
        const size_t params = header + 3 + 2 * static_cast<size_t>(count);
        scan(members, data[params], data[params + 1], data[params + 2] & 0x0F);
    }
    bool complete = true;
    for (int c = 0; c < components; ++c)
        for (const int b : bits[c]) complete = complete && b == 0;
    if (ended) {
        if (cinfo.arith_code) return kArithmeticEnded;
        if (!complete || shortScan) return "Premature end of JPEG file";
    }
    if (shortScan) return kDataEnded;
    for (int c = 0; c < components; ++c)
        if (bits[c][0] < 0)
            return "component " + std::to_string(c + 1) + " of " + std::to_string(components) + " is in no " +
                   (cinfo.progressive_mode ? "DC scan" : "scan");
    return "";
}

// The rest of the input in memory, for the decoder to read once JpegScansVerdict has walked it: what the
// library's source manager has buffered and what the stream still holds. A failed read (a stop among
// them) ends the bytes as the end of the file would.
std::vector<uint8_t> JpegRemainder(j_decompress_ptr cinfo, FILE* file) {
    std::vector<uint8_t> bytes(cinfo->src->next_input_byte, cinfo->src->next_input_byte + cinfo->src->bytes_in_buffer);
    constexpr size_t kChunk = size_t{1} << 20;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + kChunk);
        const size_t got = std::fread(bytes.data() + at, 1, kChunk, file);
        bytes.resize(at + got);
        if (got < kChunk) return bytes;
    }
}

// The source manager's refill once the bytes in memory are used up: as the library's own sources do at
// the end of a file, a warning and an end marker in place of the missing rest.
boolean JpegMemoryEnded(j_decompress_ptr cinfo) {
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEnd;
    cinfo->src->bytes_in_buffer = sizeof(kEnd);
    return TRUE;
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

}  // namespace

bool ReadJpeg(FILE* file, uint64_t fileBytes, Image& image, std::string& error, std::string& warning, const StopCheck& stop) {
    jpeg_decompress_struct cinfo{};
    JpegError jerr{};
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = JpegErrorExit;
    jerr.base.emit_message = JpegEmitMessage;
    std::vector<uint8_t> data, band, scans;
    std::vector<JSAMPROW> rows;
    ImageMetadata meta;
    if (setjmp(jerr.jump)) {
        // A sample precision other than 8 bits (12 bits, say) is a kind of file the library is not built
        // for, not damage.
        if (jerr.base.msg_code == JERR_BAD_PRECISION)
            error = std::to_string(jerr.base.msg_parm.i[0]) +
                    "-bit JPEG images are not supported; convert the image to 8 bits per sample first";
        else
            error = std::string("damaged JPEG file: ") + jerr.message;
        jpeg_destroy_decompress(&cinfo);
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
    if (jpeg_has_multiple_scans(&cinfo)) {
        scans = JpegRemainder(&cinfo, file);
        if (const std::string why = JpegScansVerdict(cinfo, scans); !why.empty()) {
            jpeg_destroy_decompress(&cinfo);
            error = "damaged JPEG file: " + why;
            return false;
        }
        cinfo.src->next_input_byte = scans.data();
        cinfo.src->bytes_in_buffer = scans.size();
        cinfo.src->fill_input_buffer = JpegMemoryEnded;
    }
    jpeg_start_decompress(&cinfo);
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
        if (need > data.capacity() && fileBytes != 0) {
            // The file decodes to more than its size promised (an arithmetic-coded one of flat areas). The
            // band is decoded aside; once it has decoded, the image gets the room of all its rows at once,
            // so the rows so far are copied once and never again as the room would grow. From a FIFO,
            // whose size is not known, the room grows with the rows instead.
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
    warning = jerr.warning;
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
    if (!image.alpha.empty()) Note(notes, "a JPEG file holds no alpha channel; the image's alpha was left out");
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

}  // namespace ovhost
