#include "platform/stop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// How many stops were asked for since the last ClearStopRequest; counted before the descriptor is
// written, so a wait woken by the descriptor finds it set.
std::atomic<int> g_stops{0};
static_assert(std::atomic<int>::is_always_lock_free, "RequestStop runs in signal handlers");
std::atomic<uint64_t> g_stopChecks{0};
std::atomic<uint64_t> g_stopAtCheck{0};
// An event counter: nonzero, and so readable, from the first RequestStop until ClearStopRequest
// reads it back to zero. Made by the first wait that asks for it (never in a signal handler); -1
// until then.
std::atomic<int> g_wake{-1};

void Wake(int wake) {
    const uint64_t one = 1;
    const ssize_t written = write(wake, &one, sizeof(one));
    (void)written;  // a counter at its limit is readable already
}

}  // namespace

void RequestStop() {
    const int saved = errno;  // the interrupted code may look at errno
    g_stops.fetch_add(1);
    if (const int wake = g_wake.load(); wake >= 0) Wake(wake);
    errno = saved;
}

void ClearStopRequest() {
    g_stops = 0;
    if (const int wake = g_wake.load(); wake >= 0) {
        uint64_t count = 0;
        const ssize_t taken = read(wake, &count, sizeof(count));
        (void)taken;  // nothing to take: no stop was asked for
    }
}

bool StopRequested() {
    const uint64_t check = g_stopChecks.fetch_add(1, std::memory_order_relaxed) + 1;
    if (check == g_stopAtCheck.load(std::memory_order_relaxed)) RequestStop();
    return g_stops.load() != 0;
}

int StopCount() { return g_stops.load(); }

int StopWakeDescriptor() {
    int wake = g_wake.load();
    if (wake >= 0) return wake;
    const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0) return -1;
    if (!g_wake.compare_exchange_strong(wake, made)) {
        close(made);
        return wake;
    }
    // A stop asked for before the descriptor was out did not write it; one after it does.
    if (g_stops.load() != 0) Wake(made);
    return made;
}

uint64_t StopChecks() { return g_stopChecks.load(std::memory_order_relaxed); }

void RequestStopAtCheck(uint64_t count) { g_stopAtCheck.store(count, std::memory_order_relaxed); }
