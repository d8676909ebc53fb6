#include "platform/blocking_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/window.h"

namespace {

// The pipe that WakeStopWaits writes a byte to. It is made on the first wait; a stop asked for before
// then is seen by the check that every wait makes after it has the pipe.
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler's write needs a lock-free descriptor");

int WakeReadEnd() {
    static const int readEnd = [] {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        g_wakeWrite.store(ends[1]);
        return ends[0];
    }();
    return readEnd;
}

bool Stopped(const StopTest& stopped) { return stopped ? stopped() : StopRequested(); }

// Takes the wake-up bytes of a stop that has been withdrawn (ClearStopRequest), so that they do not
// end every later wait. A stop asked for meanwhile is not lost: its flag is set before its byte is
// written, and the caller asks for it after this.
void Drain(int wake) {
    char bytes[64];
    while (read(wake, bytes, sizeof(bytes)) > 0) {
    }
}

// One poll() for `events` on `fd` (none when negative) and the wake pipe: 1 when `fd` is ready, 0
// when the time ran out or the pipe woke it, -1 with errno when poll failed. A signal ends it with 0
// as well.
int PollOnce(int fd, int timeoutMs, short events = POLLIN) {
    const int wake = WakeReadEnd();
    pollfd fds[2] = {{wake, POLLIN, 0}, {fd, events, 0}};
    const int ready = poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if ((fds[0].revents & POLLIN) != 0) Drain(wake);
    return fd >= 0 && fds[1].revents != 0 ? 1 : 0;
}

WaitResult Wait(int fd, short events, const StopTest& stopped) {
    WakeReadEnd();
    for (;;) {
        if (Stopped(stopped)) return WaitResult::Stopped;
        const int ready = PollOnce(fd, -1, events);
        if (ready > 0) return WaitResult::Ready;
        if (ready < 0) return WaitResult::Failed;
    }
}

}  // namespace

int OpenToRead(const std::string& path, const StopTest& stopped) {
    WakeReadEnd();
    if (Stopped(stopped)) {
        errno = EINTR;
        return -1;
    }
    for (;;) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

WaitResult WaitToRead(int fd, const StopTest& stopped) { return Wait(fd, POLLIN, stopped); }

WaitResult WaitToWrite(int fd, const StopTest& stopped) { return Wait(fd, POLLOUT, stopped); }

int OpenToWrite(const std::string& path, int flags, mode_t mode, const StopTest& stopped) {
    WakeReadEnd();
    // A FIFO has no readiness to poll for before its reader comes: the open is tried again after
    // short naps, each of which a stop ends at once.
    constexpr int kNapMs = 50;
    for (;;) {
        if (Stopped(stopped)) {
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
        if (PollOnce(-1, kNapMs) < 0) return -1;
    }
}

ssize_t ReadWhenReady(int fd, void* buffer, size_t size, const StopTest& stopped) {
    for (;;) {
        switch (WaitToRead(fd, stopped)) {
            case WaitResult::Stopped: errno = EINTR; return -1;
            case WaitResult::Failed: return -1;
            case WaitResult::Ready: break;
        }
        const ssize_t n = read(fd, buffer, size);
        // EAGAIN: another reader of the FIFO took the data first.
        if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
    }
}

std::FILE* OpenStreamToRead(const std::string& path, const StopTest& stopped) {
    const int fd = OpenToRead(path, stopped);
    if (fd < 0) return nullptr;
    const WaitResult waited = WaitToRead(fd, stopped);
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
    WakeReadEnd();
    if (StopRequested()) return true;
    PollOnce(-1, static_cast<int>(std::max<int64_t>(0, wait.count())));
    return StopRequested();
}

void WakeStopWaits() {
    const int fd = g_wakeWrite.load();
    if (fd >= 0) {
        const ssize_t written = write(fd, "", 1);
        (void)written;  // a full pipe wakes the waits already
    }
}
