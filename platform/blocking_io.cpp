#include "platform/blocking_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Without a wake descriptor a stop is seen only between polls, so a poll lasts no longer than this.
constexpr int kNapWithoutWakeMs = 50;

// One poll() on `fd` for `events` (no file when `fd` is negative) and on the stop's wake
// descriptor: 1 when `fd` is ready, 0 when the time ran out, a stop woke it or a signal ended it,
// -1 with errno when poll failed.
int PollOnce(int fd, short events, int timeoutMs) {
    const int wake = StopWakeDescriptor();
    if (wake < 0 && (timeoutMs < 0 || timeoutMs > kNapWithoutWakeMs)) timeoutMs = kNapWithoutWakeMs;
    pollfd fds[2] = {{wake, POLLIN, 0}, {fd, events, 0}};
    const int ready = poll(fds, 2, timeoutMs);  // poll skips a negative descriptor
    if (ready < 0) return errno == EINTR ? 0 : -1;
    return fd >= 0 && fds[1].revents != 0 ? 1 : 0;
}

WaitResult WaitFor(int fd, short events) {
    for (;;) {
        if (StopRequested()) return WaitResult::Stopped;
        const int ready = PollOnce(fd, events, -1);
        if (ready > 0) return WaitResult::Ready;
        if (ready < 0) return WaitResult::Failed;
    }
}

}  // namespace

int OpenToRead(const std::string& path) {
    if (StopRequested()) {
        errno = EINTR;
        return -1;
    }
    for (;;) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

WaitResult WaitToRead(int fd) { return WaitFor(fd, POLLIN); }

int OpenToWrite(const std::string& path, int flags, mode_t mode) {
    // A FIFO has no readiness to poll for before its reader comes: the open is tried again after
    // short naps, each of which a stop ends at once.
    constexpr int kNapMs = 50;
    for (;;) {
        if (StopRequested()) {
            errno = EINTR;
            return -1;
        }
        const int fd = open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (errno != ENXIO) return -1;
        struct stat node {};
        // ENXIO names a device without its hardware as well: only a FIFO is waited for.
        if (stat(path.c_str(), &node) != 0 || !S_ISFIFO(node.st_mode)) {
            errno = ENXIO;
            return -1;
        }
        if (PollOnce(-1, 0, kNapMs) < 0) return -1;
    }
}

WaitResult WaitToWrite(int fd) { return WaitFor(fd, POLLOUT); }

bool WriteAll(int fd, const void* bytes, size_t size) {
    for (auto* at = static_cast<const unsigned char*>(bytes); size > 0;) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t ReadWhenReady(int fd, void* buffer, size_t size) {
    for (;;) {
        switch (WaitToRead(fd)) {
            case WaitResult::Stopped: errno = EINTR; return -1;
            case WaitResult::Failed: return -1;
            case WaitResult::Ready: break;
        }
        const ssize_t n = read(fd, buffer, size);
        // EAGAIN: another reader of the FIFO took the data first.
        if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
    }
}

std::FILE* OpenStreamToRead(const std::string& path) {
    const int fd = OpenToRead(path);
    if (fd < 0) return nullptr;
    const WaitResult waited = WaitToRead(fd);
    const int flags = waited == WaitResult::Ready ? fcntl(fd, F_GETFL) : -1;
    std::FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        const int error = waited == WaitResult::Stopped ? EINTR : errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool WaitForStop(std::chrono::milliseconds wait) {
    if (StopRequested()) return true;
    PollOnce(-1, 0, static_cast<int>(std::max<int64_t>(0, wait.count())));
    return StopRequested();
}
