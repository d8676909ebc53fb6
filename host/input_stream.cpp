/*
 * Reads an input that may have some leading bytes already buffered in its head, followed by the
 * rest on a file descriptor. Reads can fill a buffer whole, read at an offset, copy the whole
 * input into a rewound scratch file, or be wrapped in a read-only stdio stream. Each path records
 * the first real read errno in readError and treats EINTR as a stop.
 */
#include "host/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/blocking_io.h"
#include "platform/scratch_file.h"

namespace ovhost {

// Yields zero for anything that is not a non-empty regular file, including pipes and a failed
// fstat, so zero cannot tell "empty" from "unknown".
uint64_t FileBytes(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

namespace {

// One read of the input, noting the reason of a read that failed other than by a stop.
ssize_t ReadInput(Input& in, int fd, void* buffer, size_t size) {
    const ssize_t n = ReadWhenReady(fd, buffer, size);
    if (n < 0 && errno != EINTR && in.readError == 0) in.readError = errno;
    return n;
}

}  // namespace

ssize_t ReadInputFully(Input& in, int fd, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ReadInput(in, fd, static_cast<char*>(buffer) + got, size - got);
        // Any error, including a stop, discards the bytes already gathered; a short count means
        // only that the input ended.
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

ssize_t ReadInputAt(Input& in, int fd, uint64_t offset, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        // The stop is checked before every pread, so a long read can end midway, reporting EINTR.
        if (StopRequested()) {
            errno = EINTR;
            return -1;
        }
        const ssize_t n = pread(fd, static_cast<char*>(buffer) + got, size - got, static_cast<off_t>(offset + got));
        // An interrupted pread is retried rather than taken as a stop; only StopRequested ends the
        // loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && in.readError == 0) in.readError = errno;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

int SpoolInput(Input& in, std::string& error) {
    std::string folder;
    const int fd = OpenScratchFile(folder, error);
    if (fd < 0) return -1;
    const auto put = [fd](const unsigned char* bytes, size_t size) { return WriteAll(fd, bytes, size); };
    std::vector<unsigned char> buffer(size_t{1} << 20);
    bool written = put(in.head, in.headBytes);
    bool ok = written;
    // n starts at 1 so the loop runs; it ends at end of input (n == 0, after a harmless zero-byte
    // write) or on the first failure.
    for (ssize_t n = 1; ok && n > 0;) {
        n = ReadInput(in, in.fd, buffer.data(), buffer.size());
        ok = n >= 0 && (written = put(buffer.data(), static_cast<size_t>(n)));
    }
    if (!ok || lseek(fd, 0, SEEK_SET) != 0) {
        const int code = errno;
        // A failed read of the input is told by its reader; a failed write names the folder.
        if (code != EINTR) error = std::string(std::strerror(code)) + (written ? "" : " in " + folder);
        close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

namespace {

ssize_t ReadInputStream(void* cookie, char* buffer, size_t size) {
    auto* in = static_cast<Input*>(cookie);
    // Head bytes are served first, and one call never mixes them with descriptor bytes, so a read
    // at the boundary comes back short.
    if (in->headAt < in->headBytes) {
        const size_t n = std::min(size, in->headBytes - in->headAt);
        std::memcpy(buffer, in->head + in->headAt, n);
        in->headAt += n;
        return static_cast<ssize_t>(n);
    }
    return ReadInput(*in, in->fd, buffer, size);
}

}  // namespace

FILE* OpenInputStream(Input& in) {
    // Only a read hook is given, so the stream cannot seek, and fclose leaves the descriptor open;
    // the Input must outlive the FILE.
    FILE* file = fopencookie(&in, "rb", cookie_io_functions_t{ReadInputStream, nullptr, nullptr, nullptr});
    if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    return file;
}

}  // namespace ovhost
