// JPEG files: reading, writing and their metadata markers.
#include "host/image_formats.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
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

// ---- The file's segments --------------------------------------------------------------------------

constexpr uint8_t kStartOfScan = 0xDA;

// libjpeg-turbo's recommended limit on a file's scans (its tools' -maxscans): a legal progressive file
// of hundreds of scans over a large image takes a decoding pass over all its coefficients per scan.
constexpr int kMostScans = 500;

// A scan as the walk found it in JpegFile::bytes: where its header's content begins (after its length),
// that content's length, and the bytes of its entropy-coded data, restart markers left out.
struct JpegScan {
    size_t header = 0;
    size_t headerBytes = 0;
    size_t dataBytes = 0;
};

// A run of zero bytes that the decoder is handed before the kept byte `at`, from one small block: a
// long run of zeros in arithmetic-coded data, or the first run of bytes that belong to no marker, as
// many zeros as libjpeg counts of it (a zero after 0xFF counts two, fill bytes 0xFF none).
struct JpegZeros {
    size_t at = 0;
    uint64_t count = 0;
};

// A JPEG file as the decoder takes it: its segments in order, each scan with its data, up to and with
// its end marker, without the bytes between them that belong to no marker. libjpeg skips each run of
// such bytes with a warning and ovhost shows the first warning only, so only the first run is kept
// (counted), for its warning; the later ones are dropped as they are read.
struct JpegFile {
    std::vector<uint8_t> bytes;
    std::vector<JpegScan> scans;
    std::vector<JpegZeros> zeros;
    bool strayKept = false;   // the first run of bytes that belong to no marker is in `zeros`
    bool ended = true;        // the file ends before its end marker
};

// Keeps the run of `stray` bytes that belong to no marker before the next kept byte when it is the
// file's first, and starts the next run. True when it was kept.
bool KeepStray(JpegFile& jpeg, uint64_t& stray) {
    const bool first = stray > 0 && !jpeg.strayKept;
    if (first) jpeg.zeros.push_back({jpeg.bytes.size(), stray});
    jpeg.strayKept = jpeg.strayKept || first;
    stray = 0;
    return first;
}

// The input, read in chunks as the walk takes it. A failed read (a stop among them) ends the input as
// its end would; ReadImageFile tells them apart.
class JpegInput {
public:
    explicit JpegInput(FILE* file) : file_(file), buffer_(size_t{1} << 20) {}
    // The bytes read and not yet taken; empty at the end of the input.
    std::span<const uint8_t> Ahead() {
        if (at_ == end_ && !ended_) {
            end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            at_ = 0;
            ended_ = end_ < buffer_.size();
        }
        return {buffer_.data() + at_, end_ - at_};
    }
    void Take(size_t count) { at_ += count; }
    // The next byte, or -1 at the end of the input.
    int Byte() {
        const std::span<const uint8_t> ahead = Ahead();
        if (ahead.empty()) return -1;
        ++at_;
        return ahead[0];
    }
    // How many bytes ahead come before the first 0xFF, or all of them.
    static size_t BeforeMark(std::span<const uint8_t> ahead) {
        const void* mark = std::memchr(ahead.data(), 0xFF, ahead.size());
        return mark != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - ahead.data()) : ahead.size();
    }
    // Appends the next `count` bytes to `out`; false when the input ends first.
    bool CopyTo(std::vector<uint8_t>& out, size_t count) {
        while (count > 0) {
            const std::span<const uint8_t> ahead = Ahead();
            if (ahead.empty()) return false;
            const size_t n = std::min(count, ahead.size());
            out.insert(out.end(), ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(n));
            Take(n);
            count -= n;
        }
        return true;
    }

private:
    FILE* file_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
    bool ended_ = false;
};

// Steps to the next marker as libjpeg does between segments, adding the bytes that belong to no marker
// to `stray` as libjpeg counts them for its warning. The marker's code, or -1 when the input ends first.
int NextJpegMarker(JpegInput& in, uint64_t& stray) {
    for (;;) {
        const std::span<const uint8_t> ahead = in.Ahead();
        if (ahead.empty()) return -1;
        const size_t plain = JpegInput::BeforeMark(ahead);
        stray += plain;
        in.Take(plain);
        if (plain == ahead.size()) continue;
        int code = 0;
        do code = in.Byte();
        while (code == 0xFF);   // the 0xFF found, then fill bytes
        if (code != 0x00) return code;
        stray += 2;             // a zero after 0xFF in no scan's data: not a marker
    }
}

// What the walk knows of the frame for telling where a scan's data must have ended: its size and
// components, and the restart interval.
struct JpegFrame {
    struct Component {
        uint8_t id = 0, h = 1, v = 1;
    };
    bool dct = false;          // a DCT frame (baseline, extended, progressive) of a known size
    bool arithmetic = false;   // arithmetic-coded, not Huffman-coded
    uint32_t width = 0, height = 0;
    uint32_t hMost = 1, vMost = 1;
    std::vector<Component> components;
    uint32_t restartInterval = 0;   // MCUs in a restart interval, 0 for none
};

// Takes what the walk needs from a marker segment's content.
void NoteJpegSegment(JpegFrame& frame, int code, std::span<const uint8_t> content) {
    if (code == 0xDD && content.size() >= 2) frame.restartInterval = uint32_t{content[0]} << 8 | content[1];
    const bool huffman = code == 0xC0 || code == 0xC1 || code == 0xC2, arithmetic = code == 0xC9 || code == 0xCA;
    if (code < 0xC0 || code > 0xCF || code == 0xC4 || code == 0xC8 || code == 0xCC) return;
    const uint32_t restartInterval = frame.restartInterval;
    frame = JpegFrame{};
    frame.restartInterval = restartInterval;
    if (!(huffman || arithmetic) || content.size() < 6) return;
    frame.height = uint32_t{content[1]} << 8 | content[2];
    frame.width = uint32_t{content[3]} << 8 | content[4];
    const size_t count = content[5];
    if (count == 0 || content.size() < 6 + 3 * count || frame.width == 0 || frame.height == 0) return;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t id = content[6 + 3 * i], h = content[7 + 3 * i] >> 4, v = content[7 + 3 * i] & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4) return;   // libjpeg refuses the file in its own words
        frame.components.push_back({id, h, v});
        frame.hMost = std::max<uint32_t>(frame.hMost, h);
        frame.vMost = std::max<uint32_t>(frame.vMost, v);
    }
    frame.dct = true;
    frame.arithmetic = arithmetic;
}

// The most bytes of entropy-coded data that one restart interval of a scan (the whole scan, without
// restart markers) can hold before its decoder has read all it needs, from the scan header's content;
// UINT64_MAX where that is not known (a frame not understood). Huffman coding spends at most 32 bits on
// a coefficient (a code of 16 bits and as many more), 2048 on a block, and a zero after each 0xFF
// doubles the bytes at most; 1024 bytes a block, and some for the decoder's look-ahead, lie beyond
// that. Arithmetic coding decides a coefficient in at most 33 binary decisions (end of block, zero,
// sign, 15 for the size of its magnitude and 15 for the magnitude's bits); the coder's range never
// falls below its least probability estimate, 2^-15 of the full range, so a decision reads at most 15
// bits, 2 bytes, or 4 with a zero after each 0xFF. Bytes past the bound, to the next marker, are bytes
// libjpeg skips as it does between segments.
uint64_t JpegIntervalBytes(const JpegFrame& frame, std::span<const uint8_t> header) {
    constexpr uint64_t kHuffmanBlockBytes = 1024, kArithmeticBlockBytes = 64 * 33 * 4, kLookAhead = 4096;
    if (!frame.dct || header.empty()) return UINT64_MAX;
    const size_t count = header[0];
    if (count == 0 || header.size() < 4 + 2 * count) return UINT64_MAX;
    // The blocks across a component of sampling factor `factor` (of at most `most`) over `samples`.
    const auto blocks = [](uint64_t samples, uint64_t most, uint64_t factor) { return ((samples * factor + most - 1) / most + 7) / 8; };
    uint64_t mcuBlocks = 0, mcus = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto c = std::find_if(frame.components.begin(), frame.components.end(),
                                    [&](const JpegFrame::Component& k) { return k.id == header[1 + 2 * i]; });
        if (c == frame.components.end()) return UINT64_MAX;
        mcuBlocks += uint64_t{c->h} * c->v;
        // A scan of one component has an MCU of one block.
        if (count == 1) {
            mcuBlocks = 1;
            mcus = blocks(frame.width, frame.hMost, c->h) * blocks(frame.height, frame.vMost, c->v);
        }
    }
    if (count > 1)
        mcus = uint64_t{(frame.width + 8 * frame.hMost - 1) / (8 * frame.hMost)} * ((frame.height + 8 * frame.vMost - 1) / (8 * frame.vMost));
    if (frame.restartInterval > 0) mcus = std::min<uint64_t>(mcus, frame.restartInterval);
    return mcus * mcuBlocks * (frame.arithmetic ? kArithmeticBlockBytes : kHuffmanBlockBytes) + kLookAhead;
}

// Appends a scan's entropy-coded data to `jpeg.bytes`, up to the marker after it, whose code it
// returns (the marker read), or to the end of the input (-1). Restart markers and zeros after 0xFF are
// data, and so is a fill byte 0xFF; `dataBytes` counts the data without the restart markers. In
// `arithmetic`-coded data, a run of kZeroRun zero bytes or more is kept as its count in `jpeg.zeros`:
// padding that the decoder stops reading in costs no memory. (Its decoder reads a byte at a time, so
// it counts the zeros it leaves as it would over the file; a Huffman decoder looks ahead as far as the
// bytes at hand allow, and would count fewer or more.) Bytes of a restart interval past
// `intervalBytes` (JpegIntervalBytes), which its decoder never reads, are counted into `stray` and
// dropped as bytes between segments are, up to the next marker.
int CopyJpegScanData(JpegInput& in, JpegFile& jpeg, uint64_t intervalBytes, bool arithmetic, size_t& dataBytes,
                     uint64_t& stray) {
    constexpr uint64_t kZeroRun = 4096;
    std::vector<uint8_t>& kept = jpeg.bytes;
    uint64_t interval = 0;   // the bytes of the current restart interval so far
    uint64_t zeros = 0;      // the zero bytes last read, not kept yet
    const auto keepZeros = [&] {
        if (zeros >= kZeroRun) jpeg.zeros.push_back({kept.size(), zeros});
        else kept.insert(kept.end(), static_cast<size_t>(zeros), 0);
        zeros = 0;
    };
    for (;;) {
        if (interval >= intervalBytes) {
            keepZeros();
            // Where the last byte kept is no 0xFF: libjpeg counts the rest as it counts stray bytes.
            const int code = NextJpegMarker(in, stray);
            if (code < JPEG_RST0 || code > JPEG_RST0 + 7) return code;
            KeepStray(jpeg, stray);
            kept.insert(kept.end(), {0xFF, static_cast<uint8_t>(code)});
            interval = 0;
            continue;
        }
        const std::span<const uint8_t> ahead = in.Ahead();
        if (ahead.empty()) {
            keepZeros();
            return -1;
        }
        const size_t plain = JpegInput::BeforeMark(ahead);
        const size_t taken = static_cast<size_t>(std::min<uint64_t>(plain, intervalBytes - interval));
        const auto end = ahead.begin() + static_cast<std::ptrdiff_t>(taken);
        if (!arithmetic) kept.insert(kept.end(), ahead.begin(), end);
        for (auto at = ahead.begin(); arithmetic && at != end;) {
            const auto data = std::find_if(at, end, [](uint8_t b) { return b != 0; });
            zeros += static_cast<uint64_t>(data - at);
            if (data == end) break;
            keepZeros();
            at = std::find(data, end, uint8_t{0});
            kept.insert(kept.end(), data, at);
        }
        dataBytes += taken;
        interval += taken;
        in.Take(taken);
        if (taken < plain || plain == ahead.size()) continue;
        in.Take(1);
        keepZeros();
        for (;;) {
            const int next = in.Byte();
            if (next >= 0 && next != 0xFF && next != 0x00 && (next < JPEG_RST0 || next > JPEG_RST0 + 7)) return next;
            kept.push_back(0xFF);
            ++interval;
            if (next < 0) {
                ++dataBytes;
                return -1;
            }
            if (next == 0xFF) {          // a fill byte; the next 0xFF is looked at in turn
                ++dataBytes;
                continue;
            }
            kept.push_back(static_cast<uint8_t>(next));
            if (next == 0x00) {
                dataBytes += 2;
                ++interval;
            } else {
                interval = 0;
            }
            break;
        }
    }
}

// Reads a JPEG file in one walk over its markers, in order, as libjpeg finds them. A marker segment is
// kept by its length, so that bytes inside it are never taken for markers; a scan's data, which follows
// its header up to the next marker that is not a restart marker, is kept with it, and the scan is
// recorded. Bytes that belong to no marker, between segments or after the most a scan's data can
// hold, are dropped, the first run of them counted, and so are the markers without a length that tell
// the decoder nothing: any length or number of them costs no memory. The walk stops at the end marker,
// where libjpeg stops reading (bytes after it, padding or any length of appended data, are not read),
// or at the end of the input; a segment that the input ends inside is left out, as the decoder meets
// the end there. A file of more scans than kMostScans is refused as soon as the scan after the last
// allowed one begins, with `error` saying so.
bool ReadJpegFile(FILE* file, JpegFile& jpeg, std::string& error) {
    JpegInput in(file);
    std::vector<uint8_t>& kept = jpeg.bytes;
    JpegFrame frame;
    uint64_t stray = 0;
    int marker = -1;   // the marker that ended a scan's data, already read
    for (;;) {
        if (marker < 0) marker = NextJpegMarker(in, stray);
        const bool strayKept = KeepStray(jpeg, stray);
        if (marker < 0) return true;
        const int code = std::exchange(marker, -1);
        // TEM and a restart marker out of a scan tell the decoder nothing: it only names them in its
        // warning about the bytes before them. One is kept only after the run whose warning is shown.
        if ((code == 0x01 || (code >= JPEG_RST0 && code <= JPEG_RST0 + 7)) && !strayKept) continue;
        const size_t start = kept.size();
        kept.insert(kept.end(), {0xFF, static_cast<uint8_t>(code)});
        if (code == JPEG_EOI) {
            jpeg.ended = false;
            return true;
        }
        // No length: TEM, a restart marker, the start of the image.
        if (code == 0x01 || (code >= JPEG_RST0 && code < JPEG_EOI)) continue;
        const int high = in.Byte(), low = high < 0 ? -1 : in.Byte();
        if (low < 0) {
            kept.resize(start);
            return true;
        }
        kept.insert(kept.end(), {static_cast<uint8_t>(high), static_cast<uint8_t>(low)});
        // libjpeg takes a length below 2 (which counts itself) as no content.
        const size_t content = std::max<size_t>(static_cast<size_t>(high) << 8 | static_cast<size_t>(low), 2) - 2;
        if (!in.CopyTo(kept, content)) {
            kept.resize(start);
            return true;
        }
        const std::span<const uint8_t> body(kept.data() + start + 4, content);
        if (code != kStartOfScan) {
            NoteJpegSegment(frame, code, body);
            continue;
        }
        if (jpeg.scans.size() >= kMostScans) {
            error = "JPEG files of more than " + std::to_string(kMostScans) + " scans are not supported; save the image with fewer scans (as a baseline JPEG) first";
            return false;
        }
        JpegScan scan{start + 4, content, 0};
        marker = CopyJpegScanData(in, jpeg, JpegIntervalBytes(frame, body), frame.dct && frame.arithmetic, scan.dataBytes, stray);
        jpeg.scans.push_back(scan);
    }
}

// libjpeg's source over a JpegFile: the kept bytes, with each run of zeros (JpegZeros) handed over
// from one small block, so that the decoder reads the data and skips the first run of dropped bytes
// and warns as it would over the file itself. At the end, as libjpeg's own sources do, it warns and hands
// over an end marker.
struct JpegSource {
    jpeg_source_mgr base{};
    const JpegFile* file = nullptr;
    size_t at = 0;          // the next kept byte to hand over
    size_t run = 0;         // the next run of zeros in file.zeros
    uint64_t zeros = 0;     // the zero bytes of the current run still to hand over
};

constexpr JOCTET kJpegZeros[64 * 1024] = {};
constexpr JOCTET kJpegEnd[2] = {0xFF, JPEG_EOI};

boolean FillJpegSource(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    const JpegFile& file = *src->file;
    // Handing over gigabytes of dropped bytes reads nothing: the stop is asked here too, and ends the
    // decoding (ReadImageFile then says that the run stopped).
    if (StopRequested()) ERREXIT(cinfo, JERR_FILE_READ);
    if (src->zeros == 0 && src->run < file.zeros.size() && file.zeros[src->run].at == src->at)
        src->zeros = file.zeros[src->run++].count;
    if (src->zeros > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(src->zeros, sizeof(kJpegZeros)));
        src->zeros -= n;
        src->base.next_input_byte = kJpegZeros;
        src->base.bytes_in_buffer = n;
        return TRUE;
    }
    const size_t until = src->run < file.zeros.size() ? file.zeros[src->run].at : file.bytes.size();
    if (src->at < until) {
        src->base.next_input_byte = file.bytes.data() + src->at;
        src->base.bytes_in_buffer = until - src->at;
        src->at = until;
        return TRUE;
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->base.next_input_byte = kJpegEnd;
    src->base.bytes_in_buffer = sizeof(kJpegEnd);
    return TRUE;
}

void SkipJpegSource(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillJpegSource(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void KeepJpegSource(j_decompress_ptr) {}

// Makes `source` the decoder's input.
void SetJpegSource(jpeg_decompress_struct& cinfo, JpegSource& source, const JpegFile& file) {
    source.file = &file;
    source.base.init_source = KeepJpegSource;
    source.base.fill_input_buffer = FillJpegSource;
    source.base.skip_input_data = SkipJpegSource;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = KeepJpegSource;
    cinfo.src = &source.base;
}

// ---- The scan plan --------------------------------------------------------------------------------

// What a file's scans bring to the image, from its segments in memory and its frame (which `cinfo`
// holds once the header has been read).
struct JpegScanPlan {
    // As libjpeg's coef_bits: per component and coefficient the bit a scan has brought it to, -1 before any.
    std::array<std::array<int, DCTSIZE2>, MAX_COMPONENTS> bits;
    bool ended = true;        // the file ends before its end marker
    bool shortScan = false;   // a scan's data is shorter than its budget
};

// The cost budget. libjpeg reads a file of several scans (progressive, or one scan per component) whole
// when decoding starts, into coefficient buffers of the declared image size, and decodes what a scan
// lacks as flat grey: a few hundred bytes that declare a huge image would cost gigabytes and seconds
// before their damage showed. A scan pays for its share of those buffers with its data: Huffman coding
// spends at least one bit per block on a scan of DC coefficients (sequential, or a progressive DC
// scan), so a scan that holds less runs out before its end. (Arithmetic coding has no such floor; such a
// file is refused when it lacks its end marker, and otherwise costs its declared size.)
bool WithinBudget(const jpeg_decompress_struct& cinfo, uint64_t blocks, size_t dataBytes, int ss) {
    return cinfo.arith_code || ss != 0 || uint64_t{dataBytes} * 8 >= blocks;
}

JpegScanPlan PlanJpegScans(const jpeg_decompress_struct& cinfo, const JpegFile& jpeg) {
    JpegScanPlan plan;
    plan.ended = jpeg.ended;
    for (auto& c : plan.bits) c.fill(-1);
    for (const JpegScan& scan : jpeg.scans) {
        if (scan.headerBytes < 1) continue;
        const uint8_t* header = jpeg.bytes.data() + scan.header;
        const size_t count = header[0];
        if (scan.headerBytes < 4 + 2 * count) continue;   // libjpeg refuses it in its own words
        int ss = header[1 + 2 * count], se = header[2 + 2 * count], al = header[3 + 2 * count] & 0x0F;
        if (!cinfo.progressive_mode) ss = 0, se = DCTSIZE2 - 1, al = 0;
        uint64_t blocks = 0;
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < cinfo.num_components; ++c) {
                if (cinfo.comp_info[c].component_id != header[1 + 2 * i]) continue;
                for (int k = ss; k <= std::min(se, DCTSIZE2 - 1); ++k) plan.bits[c][k] = al;
                blocks += uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
            }
        if (!WithinBudget(cinfo, blocks, scan.dataBytes, ss)) plan.shortScan = true;
    }
    return plan;
}

// Why a file of several scans cannot be read, or "" when its scans hold every component (the first DC
// scan of each, when progressive), keep within their budget and, when the file ends before its end
// marker, bring every coefficient to its last bit.
std::string JpegScansVerdict(const jpeg_decompress_struct& cinfo, const JpegScanPlan& plan) {
    const int components = cinfo.num_components;
    bool complete = true;
    for (int c = 0; c < components; ++c)
        for (const int b : plan.bits[c]) complete = complete && b == 0;
    if (plan.ended) {
        if (cinfo.arith_code) return kArithmeticEnded;
        if (!complete || plan.shortScan) return "Premature end of JPEG file";
    }
    if (plan.shortScan) return kDataEnded;
    for (int c = 0; c < components; ++c)
        if (plan.bits[c][0] < 0)
            return "component " + std::to_string(c + 1) + " of " + std::to_string(components) + " is in no " +
                   (cinfo.progressive_mode ? "DC scan" : "scan");
    return "";
}

// ---- Metadata -------------------------------------------------------------------------------------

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

bool ReadJpeg(FILE* file, Image& image, std::string& error, std::string& warning) {
    // The file's segments are read into memory up to its end marker and decoded from there: its scans
    // are planned before the decoder takes them.
    JpegFile jpeg;
    if (!ReadJpegFile(file, jpeg, error)) return false;
    const uint64_t fileBytes = jpeg.bytes.size();
    JpegSource source;
    jpeg_decompress_struct cinfo{};
    JpegError jerr{};
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = JpegErrorExit;
    jerr.base.emit_message = JpegEmitMessage;
    std::vector<uint8_t> data, band;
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
    SetJpegSource(cinfo, source, jpeg);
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
        if (const std::string why = JpegScansVerdict(cinfo, PlanJpegScans(cinfo, jpeg)); !why.empty()) {
            jpeg_destroy_decompress(&cinfo);
            error = "damaged JPEG file: " + why;
            return false;
        }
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
        // The file is decoded from memory, without reading: the stop is asked per band.
        if (StopRequested()) {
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
    warning = jerr.warning;
    return true;
}

bool WriteJpeg(FILE* file, const Image& image, std::string& error, std::vector<std::string>* notes) {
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
        if (StopRequested()) {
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
