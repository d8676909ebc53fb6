// FileReplacement on the nodes and faults that the whole program cannot easily show: FIFOs and
// devices written into, a stop or a failed flush at the commit, a name given to another file
// between the open and the rename, and a stop while waiting for a FIFO's reader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/replace_file.h"
#include "platform/window.h"
#include "tests/common/fifo_reader.h"
#include "tests/common/file_text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

enum class FlushFault { None, StopDuringFileFlush, FolderFlushFails };
FlushFault g_flushFault = FlushFault::None;

}  // namespace

// The code under test calls fsync; this one stands in for the system's, with the chosen fault.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (g_flushFault != FlushFault::None && fstat(fd, &st) == 0) {
        if (g_flushFault == FlushFault::StopDuringFileFlush && S_ISREG(st.st_mode)) RequestStop();
        if (g_flushFault == FlushFault::FolderFlushFails && S_ISDIR(st.st_mode)) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}

namespace {

mode_t Kind(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

bool Put(FileReplacement& file, const fs::path& target, const std::string& bytes, std::string& error) {
    return file.Create(target, error) &&
           file.Write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, error) && file.Commit(error);
}

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ov-replace-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        g_flushFault = FlushFault::None;
        ClearStopRequest();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(ReplaceFileTest, NodesAreWrittenIntoNeverReplaced) {
    struct Case {
        std::string what;
        std::function<bool(const fs::path&)> make;  // false: the system does not allow the node here
        std::chrono::milliseconds readerDelay;       // a FIFO's reader comes after this
        bool readable;                               // the bytes come out of "node"
    };
    const Case cases[] = {
        {"a FIFO whose reader comes later", [](const fs::path& d) { return mkfifo((d / "node").c_str(), 0600) == 0; }, 200ms,
         true},
        {"a link to a FIFO", [](const fs::path& d) {
             fs::create_symlink("node", d / "out");
             return mkfifo((d / "node").c_str(), 0600) == 0;
         },
         0ms, true},
        {"a null device", [](const fs::path& d) {
             const bool made = mknod((d / "node").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
             const int fd = made ? open((d / "node").c_str(), O_WRONLY) : -1;
             if (fd >= 0) close(fd);
             return fd >= 0;
         },
         0ms, false},
    };
    const std::string bytes(300000, 'x');  // more than a pipe holds at once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (!c.make(dir)) continue;
        const fs::path target = fs::exists(dir / "out") ? dir / "out" : dir / "node";
        const mode_t kind = Kind(target);
        std::optional<FifoReader> reader;
        if (c.readable) reader.emplace(dir / "node", c.readerDelay);
        FileReplacement file;
        std::string error;
        EXPECT_TRUE(Put(file, target, bytes, error)) << error;
        EXPECT_TRUE(file.Written());
        if (reader) {
            const std::string got = reader->Finish();
            EXPECT_TRUE(got == bytes) << "the reader got " << got.size() << " bytes of " << bytes.size();
        }
        EXPECT_EQ(Kind(target), kind);
        EXPECT_EQ(Kind(dir / "node") & S_IFMT, c.readable ? S_IFIFO : S_IFCHR);
        for (const std::string& name : Names(dir)) EXPECT_NE(name[0], '.') << name;
    }
}

TEST_F(ReplaceFileTest, TheCommitReplacesOnlyTheFileOpenedAndSaysWhatHappened) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;    // the folder before
        std::string target;
        std::function<void(const fs::path&)> before;  // after Create, before the commit
        FlushFault fault;
        bool written;                                 // Written() after the commit
        std::string says;                             // in the error
        std::vector<std::pair<std::string, std::string>> after;  // every name in the folder, with its bytes
    };
    const auto old = [](const fs::path& d) { WriteText(d / "out", "old"); };
    const Case cases[] = {
        {"a stop during the flush keeps the old file", old, "out", nullptr, FlushFault::StopDuringFileFlush, false, "stopped",
         {{"out", "old"}}},
        {"a stop during the flush removes a file the open made at a link's end",
         [](const fs::path& d) { fs::create_symlink("made", d / "link"); }, "link", nullptr, FlushFault::StopDuringFileFlush,
         false, "stopped", {{"link", ""}}},
        {"a failed flush of the folder says that the file was written", old, "out", nullptr, FlushFault::FolderFlushFails,
         true, "written, but its folder could not be put on the disk (Input/output error), so it may not survive a power cut",
         {{"out", "new"}}},
        {"a file that took the name meanwhile is left as it is", old, "out",
         [](const fs::path& d) {
             WriteText(d / "other", "other");
             fs::rename(d / "other", d / "out");
         },
         FlushFault::None, false, "another file", {{"out", "other"}}},
        {"a file that took a new name meanwhile is left as it is", [](const fs::path&) {}, "out",
         [](const fs::path& d) { WriteText(d / "out", "other"); }, FlushFault::None, false, "another file",
         {{"out", "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make(dir);
        FileReplacement file;
        std::string error;
        ASSERT_TRUE(file.Create(dir / c.target, error)) << error;
        ASSERT_TRUE(file.Write({reinterpret_cast<const unsigned char*>("new"), 3}, error)) << error;
        if (c.before) c.before(dir);
        g_flushFault = c.fault;
        EXPECT_FALSE(file.Commit(error));
        g_flushFault = FlushFault::None;
        ClearStopRequest();
        EXPECT_EQ(file.Written(), c.written);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        std::vector<std::pair<std::string, std::string>> after;
        for (const std::string& name : Names(dir)) after.emplace_back(name, Kind(dir / name) == S_IFLNK ? "" : FileText(dir / name));
        EXPECT_EQ(after, c.after);
    }
}

void Wake(int) {}

TEST_F(ReplaceFileTest, AStopEndsTheWaitForAFifosReader) {
    ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);
    struct sigaction wake {}, previous {};
    wake.sa_handler = Wake;  // no SA_RESTART: the blocked open returns
    sigemptyset(&wake.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &wake, &previous), 0);
    // The stop is asked for and the signal sent until the wait is over, as a second Ctrl-C would be.
    const pthread_t waiting = pthread_self();
    std::atomic<bool> over{false};
    std::thread stopper([waiting, &over] {
        std::this_thread::sleep_for(200ms);
        while (!over) {
            RequestStop();
            pthread_kill(waiting, SIGUSR1);
            std::this_thread::sleep_for(50ms);
        }
    });
    FileReplacement file;
    std::string error;
    EXPECT_FALSE(file.Create(dir / "out", error));
    over = true;
    stopper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(error, "stopped");
    EXPECT_EQ(Kind(dir / "out"), S_IFIFO);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out"});
}

}  // namespace
