// What the readers and writers of the image formats share, and the entry points the dispatcher in
// image.cpp calls. Private to the host's image files.
#pragma once

#include "host/image.h"
#include "host/input_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ovhost {

// Splits one row of interleaved samples with a trailing alpha sample into colour planes and alpha.
inline void SplitAlphaRow(const uint8_t* interleaved, int32_t width, int colour, uint8_t* pixels, uint8_t* alpha) {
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
// coded JPEG of flat areas) grows the room as its rows arrive. A FIFO's size is not known (0): no room
// is made ahead, and it grows with the rows.
inline constexpr uint64_t kMostExpansion = 2048;

void ReserveLarge(std::vector<uint8_t>& bytes, size_t size, uint64_t fileBytes);

inline uint8_t* AppendRow(std::vector<uint8_t>& bytes, size_t rowBytes) {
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

// Whether an image of `width` x `height` pixels can be filtered; if not, `error` says why.
bool CheckSize(uint64_t width, uint64_t height, std::string& error);

using Unit = ImageMetadata::Unit;

inline void Note(std::vector<std::string>* notes, const std::string& text) {
    if (notes != nullptr) notes->push_back(text);
}

// A resolution in pixels per metre (a ratio stays a ratio).
inline double PerMetre(double value, Unit unit) {
    switch (unit) {
        case Unit::Inch: return value / 0.0254;
        case Unit::Centimetre: return value * 100.0;
        default: return value;
    }
}

inline bool HasResolution(const ImageMetadata& meta) { return meta.xResolution > 0 && meta.yResolution > 0; }

// The Orientation entry (tag 274) of an EXIF block's first directory, or 0 when it has none. The
// image libraries hand the block over as bytes and leave reading it to the caller.
uint16_t ExifOrientation(const std::vector<uint8_t>& exif);

// The EXIF block a JPEG or PNG file gets: the input's, or for a TIFF input stored turned, one that
// holds only its orientation (a little-endian header and a directory of one entry, tag 274).
std::vector<uint8_t> ExifForOutput(const ImageMetadata& meta);

// PNG's colour chunks have no counterpart in JPEG or TIFF files: a note for each such output.
void NotePngChunks(const ImageMetadata& meta, const char* format, std::vector<std::string>* notes);

// The readers: each takes the input after its first bytes told the kind of file, fills `image` and
// says in `error` why it could not. `fileBytes` is the input's size (0 for a FIFO). What a
// reader read past (a missing end chunk or marker, stray bytes) goes to `warning`, and so do the
// libraries' warnings about the file, one line each.
bool ReadPng(FILE* file, uint64_t fileBytes, Image& image, std::string& error, std::string& warning);
bool ReadJpeg(FILE* file, Image& image, std::string& error, std::string& warning);
bool ReadTiff(Input& in, const std::string& path, Image& image, std::string& error, std::string& warning);

// The writers: PNG and JPEG to a stream, TIFF to the open file `fd` (named `path` in the library's
// messages), which stays open.
bool WritePng(FILE* file, const Image& image, std::string& error, std::vector<std::string>* notes);
bool WriteJpeg(FILE* file, const Image& image, std::string& error, std::vector<std::string>* notes);
bool WriteTiff(int fd, const std::string& path, const Image& image, std::string& error, std::vector<std::string>* notes);

}  // namespace ovhost
