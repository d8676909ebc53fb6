// Reads a FIFO as another program at its other end would, on a thread of its own: it opens the FIFO
// for reading after `delay` (so a writer that comes first has to wait for it) and keeps what comes
// until Finish, which the test calls once the writer is done. Opened without blocking, it never
// keeps a test waiting for a writer that does not come.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

class FifoReader {
public:
    explicit FifoReader(std::filesystem::path path, std::chrono::milliseconds delay = {})
        : path_(std::move(path)), delay_(delay), thread_([this] { Run(); }) {}
    ~FifoReader() {
        if (thread_.joinable()) Finish();
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    // The bytes read, once every byte written so far has been taken.
    std::string Finish() {
        done_ = true;
        thread_.join();
        return bytes_;
    }

private:
    void Run() {
        std::this_thread::sleep_for(delay_);
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[65536];
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 20);
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n > 0) {
                bytes_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (done_) break;
        }
        close(fd);
    }
    std::filesystem::path path_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> done_{false};
    std::string bytes_;
    std::thread thread_;
};
