// Opens, reads and lock waits that a stop ends whenever it comes, and that otherwise wait for what
// the other end sends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/blocking_io.h"
#include "platform/files.h"
#include "platform/window.h"
#include "tests/common/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BlockingIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeScratchFolder("blocking-io-");
        fifo_ = (dir_ / "fifo").string();
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override {
        ClearStopRequest();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string fifo_;
};

// Opens the FIFO's writing end without waiting for a reader (O_RDWR never waits), writes `bytes`
// and closes it again.
void WriteToFifo(const std::string& fifo, const std::string& bytes) {
    const int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST_F(BlockingIoTest, AStopThatInterruptsNoCallEndsEveryWaitAtOnce) {
    // RequestStop from another thread reaches the wait as a signal does that comes just before the
    // wait's system call: no call returns EINTR, only the wake-up tells. Were the stop lost, the
    // wait would go on until the other end acts, which it does after ten seconds so that the
    // fault fails the test instead of hanging it.
    const std::string locked = (dir_ / "locked").string();
    std::ofstream(locked) << "x";
    std::FILE* holder = nullptr;
    int writer = -1, reader = -1;
    const auto readStopped = [&] {
        const int fd = OpenToRead(fifo_);
        char byte;
        const ssize_t n = fd >= 0 ? ReadWhenReady(fd, &byte, 1) : 0;
        const int error = errno;
        if (fd >= 0) close(fd);
        return n < 0 && error == EINTR;
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<bool()> wait;  // true when the wait ended as stopped
        std::function<void()> release;
    };
    const Case cases[] = {
        {"stream open of a FIFO that no writer has opened", [] {},
         [&] {
             std::FILE* file = OpenStreamToRead(fifo_);
             const int error = errno;
             if (file != nullptr) std::fclose(file);
             return file == nullptr && error == EINTR;
         },
         [&] { WriteToFifo(fifo_, "x"); }},
        {"read of a FIFO that no writer has opened", [] {},
         readStopped,
         [&] { WriteToFifo(fifo_, "x"); }},
        {"read of a FIFO whose writer sends nothing", [&] { writer = open(fifo_.c_str(), O_RDWR); },
         readStopped,
         [&] { ASSERT_EQ(write(writer, "x", 1), 1); }},
        {"write to a FIFO whose reader takes nothing", [&] {
             reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
             writer = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
             ASSERT_GE(writer, 0);
             const std::string block(65536, 'x');
             while (write(writer, block.data(), block.size()) > 0) {
             }
             ASSERT_EQ(errno, EAGAIN);
         },
         [&] { return WaitToWrite(writer) == WaitResult::Stopped; },
         [&] {
             char taken[65536];
             ASSERT_GT(read(reader, taken, sizeof(taken)), 0);
         }},
        {"lock that another open holds", [&] {
             holder = std::fopen(locked.c_str(), "r+b");
             ASSERT_EQ(LockFileExclusive(holder), LockResult::Locked);
         },
         [&] {
             std::FILE* file = std::fopen(locked.c_str(), "r+b");
             const LockResult result = LockFileExclusive(file);
             std::fclose(file);
             return result == LockResult::Stopped;
         },
         [&] {
             std::fclose(holder);
             holder = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        std::atomic<bool> done{false};
        Clock::time_point stoppedAt;
        std::thread other([&] {
            std::this_thread::sleep_for(100ms);
            stoppedAt = Clock::now();
            RequestStop();
            for (int waited = 0; waited < 1000 && !done; ++waited) std::this_thread::sleep_for(10ms);
            if (!done) c.release();
        });
        const bool stopped = c.wait();
        const auto returnedAt = Clock::now();
        done = true;
        other.join();
        EXPECT_TRUE(stopped);
        EXPECT_LT(returnedAt - stoppedAt, 10s);  // before the other end acted
        ClearStopRequest();
        if (holder != nullptr) std::fclose(holder);
        holder = nullptr;
        if (writer >= 0) close(writer);
        if (reader >= 0) close(reader);
        writer = reader = -1;
    }
}

TEST_F(BlockingIoTest, ReadsWaitForWhatTheWriterSendsWheneverItComes) {
    const std::string regular = (dir_ / "regular").string();
    std::ofstream(regular) << "abc";
    // Reads everything through the descriptor reads, or through the stream.
    const auto readAll = [](const std::string& path, bool stream) {
        std::string got;
        char buffer[16];
        if (stream) {
            std::FILE* file = OpenStreamToRead(path);
            if (file == nullptr) return std::string("open failed");
            for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) got.append(buffer, n);
            if (std::ferror(file)) got += "<error>";
            std::fclose(file);
            return got;
        }
        const int fd = OpenToRead(path);
        if (fd < 0) return std::string("open failed");
        for (ssize_t n; (n = ReadWhenReady(fd, buffer, sizeof(buffer))) != 0;) {
            if (n < 0) {
                got += "<error>";
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        return got;
    };
    struct Case {
        const char* what;
        std::string path;
        std::string sent;  // written by a writer that comes 100 ms after the open
        bool stream;
    };
    const Case cases[] = {
        {"regular file", regular, "", false},
        {"regular file, stream", regular, "", true},
        {"FIFO whose writer comes late", fifo_, "abc", false},
        {"FIFO whose writer comes late, stream", fifo_, "abc", true},
        {"FIFO whose writer sends nothing", fifo_, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread late;
        if (c.path == fifo_)
            late = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                WriteToFifo(fifo_, c.sent);
            });
        EXPECT_EQ(readAll(c.path, c.stream), c.path == fifo_ ? c.sent : "abc");
        if (late.joinable()) late.join();
    }
}

TEST_F(BlockingIoTest, ALockWaitEndsWhenTheHolderLetsGoOrTheTimeRunsOut) {
    const std::string path = (dir_ / "locked").string();
    std::ofstream(path) << "x";
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released after 100 ms" : "held");
        // Let go of early in a long wait, or held until a short one has run out.
        SetFileLockWaitForTesting(released ? 30s : 300ms);
        std::FILE* holder = std::fopen(path.c_str(), "r+b");
        ASSERT_EQ(LockFileExclusive(holder), LockResult::Locked);
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        const auto start = Clock::now();
        std::thread letGo([&] {
            if (!released) return;
            std::this_thread::sleep_for(100ms);
            std::fclose(holder);
        });
        EXPECT_EQ(LockFileExclusive(file), released ? LockResult::Locked : LockResult::TimedOut);
        EXPECT_GE(Clock::now() - start, released ? 100ms : 300ms);
        letGo.join();
        if (!released) std::fclose(holder);
        std::fclose(file);
    }
    SetFileLockWaitForTesting(-1ms);
}

}  // namespace
