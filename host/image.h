// Images as the host stand-in holds them, and reading/writing them as PNG, JPEG or TIFF files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/replace_file.h"

namespace ovhost {

// What a file carries besides its pixels, kept so that the output file carries it too.
struct ImageMetadata {
    std::vector<uint8_t> icc;    // ICC colour profile
    std::vector<uint8_t> exif;   // EXIF block as JPEG's APP1 and PNG's eXIf hold it ("II*\0" or "MM\0*" first)
    std::string xmp;             // XMP packet
    // Resolution in pixels per unit; with Unit::None only the ratio of the two means something.
    enum class Unit : uint8_t { None, Inch, Centimetre, Metre };
    Unit resolutionUnit = Unit::None;
    double xResolution = 0;      // 0 when the file gives none
    double yResolution = 0;
    // PNG's colour chunks, in PNG's units (gamma and chromaticities times 100000).
    std::optional<int32_t> gamma;
    std::optional<std::array<int32_t, 8>> chromaticities;   // white, red, green, blue: x, y each
    std::optional<int32_t> srgbIntent;
    uint16_t orientation = 1;    // a TIFF file's Orientation tag (1: rows top to bottom, left to right)
    int32_t sourceBits = 8;      // bits per sample in the file that was read
    // The images of a TIFF file read, by kind; only the first page is read.
    uint32_t pages = 1;
    uint32_t masks = 0;          // transparency masks
    uint32_t reduced = 0;        // reduced-resolution versions of an image (thumbnails)
    bool imagesCut = false;      // the count ended before the file's last image: there are more
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int16_t planes = 0;            // 1 grey, 3 RGB: the planes the effects filter
    std::vector<uint8_t> pixels;   // row-major, planes interleaved, width x planes bytes per row
    std::vector<uint8_t> alpha;    // kept beside the colour planes (one byte per pixel), or empty
    ImageMetadata meta;            // carried from the file read to the file written

    size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(planes); }
    uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
};

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages. A large
// buffer's first touch otherwise takes a page fault every 4 KiB, which costs as much time as
// decoding the image. Only a hint: without transparent huge pages nothing changes.
void AdviseHugePages(void* data, size_t size);

// Reads PNG, JPEG or TIFF (recognised by content). Palette images become RGB, 16-bit samples 8-bit;
// an alpha plane is kept aside; the rows stay in the order the file stores them. The colour profile,
// EXIF, XMP, resolution and PNG's colour chunks go to `image.meta`. Other kinds are refused with a
// message in `error`, and so is a file that ends early or holds corrupt data. What other readers read
// past and warn about (a JPEG's bytes that belong to no marker, a missing JPEG end marker or PNG end
// chunk after whole image data) is read, with one line "ovhost: PATH: warning: ..." on the standard
// error; so is each of libtiff's warnings about a TIFF file it reads (a tag it does not know), at
// most eight and then a count of the rest. Memory for the rows is
// taken as they decode, so a file that declares a large image but holds little costs little.
// `path` may be a FIFO. After a stop (platform/stop.h: it is asked before every read of the file and
// between rows, and it ends a wait on a FIFO) the read ends with the error "PATH: stopped".
bool ReadImageFile(const std::string& path, Image& image, std::string& error);

// Writes the file `target` (platform/replace_file.h: as CheckWritable found it) by the extension of
// its path (.png, .jpg/.jpeg, .tif/.tiff), with as much of `image.meta` as
// the format holds; what it cannot hold is left out with a one-line note added to `notes`. The file is
// written as platform/replace_file.h writes it: replaced by a rename once whole, so a failure (a full
// disk, a size limit) or a stop never leaves a partial or clobbered file, nor a temporary one; or
// written through, once the whole image is made, where a rename cannot serve. After a stop the
// write ends with the error "PATH: stopped". `done` (when given) tells how far the write reached the
// output (platform/replace_file.h).
bool WriteImageFile(const FileTarget& target, const Image& image, std::string& error,
                    std::vector<std::string>* notes = nullptr, Committed* done = nullptr);

// True when WriteImageFile knows the extension of `path`.
bool IsWritableImagePath(const std::string& path);

}  // namespace ovhost
