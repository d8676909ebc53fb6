#include "host/image.h"

#include "host/image_formats.h"
#include "host/input_stream.h"
#include "platform/blocking_io.h"
#include "platform/replace_file.h"

#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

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

}  // namespace

// ---- Shared by the formats ----------------------------------------------------------------------

void AdviseHugePages(void* data, size_t size) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (begin + size) & ~(kHuge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void ReserveLarge(std::vector<uint8_t>& bytes, size_t size, uint64_t fileBytes) {
    bytes.clear();
    if (fileBytes < size / kMostExpansion) size = static_cast<size_t>(fileBytes * kMostExpansion);
    if (size > bytes.capacity()) {
        bytes.reserve(size);
        AdviseHugePages(bytes.data(), bytes.capacity());
    }
}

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

uint16_t ExifOrientation(const std::vector<uint8_t>& exif) {
    if (exif.size() < 8 || (exif[0] != 'I' && exif[0] != 'M') || exif[1] != exif[0]) return 0;
    const bool little = exif[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    auto u32 = [&](size_t at) -> uint64_t { return little ? u16(at) | uint64_t{u16(at + 2)} << 16 : uint64_t{u16(at)} << 16 | u16(at + 2); };
    const uint64_t directory = u32(4);
    if (directory + 2 > exif.size()) return 0;
    const uint32_t count = u16(directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + 2 + 12 * uint64_t{i};
        if (entry + 12 > exif.size()) return 0;
        if (u16(entry) == 274 && u16(entry + 2) == 3 && u32(entry + 4) == 1) {
            const uint32_t value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<uint16_t>(value) : 0;
        }
    }
    return 0;
}

std::vector<uint8_t> ExifForOutput(const ImageMetadata& meta) {
    if (!meta.exif.empty() || meta.orientation == 1) return meta.exif;
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(meta.orientation), 0, 0, 0,
            0, 0, 0, 0};
}

void NotePngChunks(const ImageMetadata& meta, const char* format, std::vector<std::string>* notes) {
    if (meta.gamma || meta.chromaticities || meta.srgbIntent)
        Note(notes, std::string("PNG's gamma, chromaticity and sRGB chunks have no place in a ") + format +
                        " file; they were left out");
}

// ---- Reading and writing by kind ----------------------------------------------------------------

bool ReadImageFile(const std::string& path, Image& image, std::string& error) {
    Input in;
    in.fd = OpenToRead(path);
    if (in.fd < 0) {
        error = StopRequested() ? path + ": " + kStopped : "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{in.fd};
    const ssize_t headRead = ReadInputFully(in, in.fd, in.head, sizeof(in.head));
    in.headBytes = headRead > 0 ? static_cast<size_t>(headRead) : 0;
    const size_t got = in.headBytes;
    const unsigned char* magic = in.head;
    bool ok = false;
    std::string why, warning;
    const bool png = got >= 8 && png_sig_cmp(magic, 0, 8) == 0;
    const bool jpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    if (png || jpeg) {
        File file(OpenInputStream(in));
        if (!file) why = std::strerror(errno);
        else if (png) ok = ReadPng(file.get(), in.Bytes(), image, why, warning);
        else ok = ReadJpeg(file.get(), image, why, warning);
    } else if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
                            (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43)))) {
        // 42: a classic TIFF file; 43: a BigTIFF file (64-bit offsets), which the library reads alike.
        ok = ReadTiff(in, path, image, why, warning);
    } else {
        why = "not a PNG, JPEG or TIFF image";
    }
    // Whatever a reader made of a read that a stop cut short, it is a stop; of a read that failed, and
    // of the bytes after it, the read error.
    if (StopRequested()) {
        ok = false;
        error = path + ": " + kStopped;
    } else if (in.readError != 0 || in.cutShort) {
        ok = false;
        error = "cannot read " + path + ": " + (in.cutShort ? "the file was cut short while it was read" : std::strerror(in.readError));
    } else if (!ok) {
        error = path + ": " + why;
    }
    // A file read past something it lacks or holds in excess says so on one line of its own, each
    // line of the warning on a line of its own.
    if (ok)
        for (size_t at = 0; at < warning.size();) {
            const size_t end = std::min(warning.find('\n', at), warning.size());
            std::fprintf(stderr, "ovhost: %s: warning: %.*s\n", path.c_str(), static_cast<int>(end - at), warning.c_str() + at);
            at = end + 1;
        }
    return ok;
}

bool IsWritableImagePath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff";
}

bool WriteImageFile(const FileTarget& target, const Image& image, std::string& error, std::vector<std::string>* notes,
                    Committed* done) {
    const std::string& path = target.path;
    Committed committed = Committed::Nothing;
    // The reason reads after the name: "OUT changed while ...", "OUT: No space left on device".
    const auto failed = [&](const std::string& why) {
        if (done != nullptr) *done = committed;
        error = path + (committed == Committed::Changed ? " " : ": ") + why;
        return false;
    };
    if (!IsWritableImagePath(path)) return failed("unknown output format (use .png, .jpg or .tif)");
    FileReplacement file;
    std::string why;
    if (!file.Create(target, why, committed)) return failed(why);
    const std::string ext = Extension(path);
    bool ok = false;
    int code = 0;  // a write the system refused
    if (ext == ".tif" || ext == ".tiff") {
        errno = 0;
        ok = WriteTiff(file.Descriptor(), path, image, why, notes);
        code = ok || StopRequested() ? 0 : errno;  // a failed write leaves the system's reason
    } else {
        // The stream writes through its own descriptor; closing it leaves the file's open.
        const int fd = dup(file.Descriptor());
        FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (stream == nullptr) {
            why = std::strerror(errno);
            if (fd >= 0) close(fd);
        } else {
            errno = 0;
            ok = ext == ".png" ? WritePng(stream, image, why, notes) : WriteJpeg(stream, image, why, notes);
            // A write the system refused (a full disk, a size limit): its reason, not the library's words.
            const int written = errno;
            if (std::ferror(stream) != 0) {
                ok = false;
                code = written != 0 ? written : EIO;
                why = std::strerror(code);
            }
            if (std::fclose(stream) != 0 && ok) {
                ok = false;
                code = errno;
                why = std::strerror(code);
            }
        }
    }
    // The system's reason names the folder where the bytes were gathered when that is not the output's.
    if (!ok && code != 0) why = file.WriteFailure(code);
    if (ok && StopRequested()) {
        ok = false;
        why = kStopped;
    }
    if (ok) committed = file.Commit(why);
    if (committed != Committed::Whole) return failed(why);
    if (done != nullptr) *done = committed;
    return true;
}

}  // namespace ovhost