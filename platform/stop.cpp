#include "platform/stop.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// A program started with standard input, output or error closed (`>&-`) would give that number to
// the first file it opens: the stop's descriptor below, made at load, or an output, and the lines
// meant for the user would be written into it. Before anything else of this library is made, each
// closed one is opened on /dev/null (or, without /dev/null, held by a descriptor that takes no
// bytes).
[[gnu::constructor(101)]] void HoldStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is taken, and every lower one is open: the open gets `fd`.
        if (open("/dev/null", O_RDWR) < 0) open("/", O_PATH | O_DIRECTORY);
    }
}

// The flag is set before the descriptor is written, so a wait woken by the descriptor finds it set.
volatile std::sig_atomic_t g_stopRequested = 0;
std::atomic<uint64_t> g_stopChecks{0};
std::atomic<uint64_t> g_stopAtCheck{0};
// An event counter: nonzero, and so readable, from the first RequestStop until ClearStopRequest
// reads it back to zero. Made at load time, so that a signal handler never has to make it.
const int g_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

}  // namespace

void RequestStop() {
    const int saved = errno;  // the interrupted code may look at errno
    g_stopRequested = 1;
    if (g_wake >= 0) {
        const uint64_t one = 1;
        const ssize_t written = write(g_wake, &one, sizeof(one));
        (void)written;  // a counter at its limit is readable already
    }
    errno = saved;
}

void ClearStopRequest() {
    g_stopRequested = 0;
    if (g_wake >= 0) {
        uint64_t count = 0;
        const ssize_t taken = read(g_wake, &count, sizeof(count));
        (void)taken;  // nothing to take: no stop was asked for
    }
}

bool StopRequested() {
    const uint64_t check = g_stopChecks.fetch_add(1, std::memory_order_relaxed) + 1;
    if (check == g_stopAtCheck.load(std::memory_order_relaxed)) RequestStop();
    return g_stopRequested != 0;
}

int StopWakeDescriptor() { return g_wake; }

uint64_t StopChecks() { return g_stopChecks.load(std::memory_order_relaxed); }

void RequestStopAtCheck(uint64_t count) { g_stopAtCheck.store(count, std::memory_order_relaxed); }
