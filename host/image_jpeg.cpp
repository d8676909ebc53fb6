// JPEG files: reading, writing and their metadata markers.
#include "host/image_formats.h"

#include <algorithm>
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

}  // namespace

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

}  // namespace ovhost
