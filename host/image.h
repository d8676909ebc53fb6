// Images as the host stand-in holds them, and reading/writing them as PNG, JPEG or TIFF files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovhost {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int16_t planes = 0;            // 1 grey, 3 RGB: the planes the effects filter
    std::vector<uint8_t> pixels;   // row-major, planes interleaved, width x planes bytes per row
    std::vector<uint8_t> alpha;    // kept beside the colour planes (one byte per pixel), or empty

    size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(planes); }
    uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
};

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages. A large
// buffer's first touch otherwise takes a page fault every 4 KiB, which costs as much time as
// decoding the image. Only a hint: without transparent huge pages nothing changes.
void AdviseHugePages(void* data, size_t size);
// Resizes a large byte buffer (new bytes are zero) after advising huge pages for it.
void ResizeLarge(std::vector<uint8_t>& bytes, size_t size);

// Reads PNG, JPEG or TIFF (recognised by content). Palette images become RGB, 16-bit samples 8-bit;
// an alpha plane is kept aside. Other kinds are refused with a message in `error`.
bool ReadImageFile(const std::string& path, Image& image, std::string& error);

// Writes by the extension of `path` (.png, .jpg/.jpeg, .tif/.tiff). The file is written under a
// temporary name beside the target and renamed, so a failure never leaves a partial or clobbered file.
bool WriteImageFile(const std::string& path, const Image& image, std::string& error);

// True when WriteImageFile knows the extension of `path`.
bool IsWritableImagePath(const std::string& path);

}  // namespace ovhost
