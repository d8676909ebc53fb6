#include "host/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ovhost {

uint64_t FileBytes(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
}

int OpenInput(const std::string& path, const StopCheck& stop) {
    for (;;) {
        if (Stopped(stop)) {
            errno = EINTR;
            return -1;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

ssize_t ReadInput(int fd, void* buffer, size_t size, const StopCheck& stop) {
    for (;;) {
        if (Stopped(stop)) {
            errno = EINTR;
            return -1;
        }
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t ReadInputFully(int fd, void* buffer, size_t size, const StopCheck& stop) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ReadInput(fd, static_cast<char*>(buffer) + got, size - got, stop);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

namespace {

ssize_t ReadInputStream(void* cookie, char* buffer, size_t size) {
    auto* in = static_cast<Input*>(cookie);
    if (in->headAt < in->headBytes) {
        const size_t n = std::min(size, in->headBytes - in->headAt);
        std::memcpy(buffer, in->head + in->headAt, n);
        in->headAt += n;
        return static_cast<ssize_t>(n);
    }
    return ReadInput(in->fd, buffer, size, *in->stop);
}

}  // namespace

FILE* OpenInputStream(Input& in) {
    FILE* file = fopencookie(&in, "rb", cookie_io_functions_t{ReadInputStream, nullptr, nullptr, nullptr});
    if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    return file;
}

}  // namespace ovhost
