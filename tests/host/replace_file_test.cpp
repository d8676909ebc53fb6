// FileReplacement on the nodes and faults that the whole program cannot easily show: FIFOs and
// devices written into, a stop or a failed flush at the commit, a name given to another file
// between the open and the rename, and a stop while waiting for a FIFO's reader.
#include <acl/libacl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/private_file.h"
#include "platform/replace_file.h"
#include "platform/scratch_file.h"
#include "platform/window.h"
#include "tests/common/scratch_folder.h"
#include "tests/common/fifo_reader.h"
#include "tests/common/file_text.h"
#include "tests/common/file_target.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

enum class FlushFault { None, StopDuringFileFlush, FolderFlushFails };
FlushFault g_flushFault = FlushFault::None;

}  // namespace

// When set, the next lock taken on a private temporary ".out.ov..." comes after a cleaner that took
// the lock first and removed the name, as a run cleaning the folder may between the open and the lock.
bool g_cleanerBeforeLock = false;

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (g_cleanerBeforeLock && operation == (LOCK_EX | LOCK_NB)) {
        char path[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof(path) - 1);
        const std::string name = n > 0 ? fs::path(std::string(path, static_cast<size_t>(n))).filename().string() : "";
        if (name.rfind(".out.ov", 0) == 0) {
            g_cleanerBeforeLock = false;
            unlink(path);
        }
    }
    return real(fd, operation);
}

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

// When set, the old file's access control list cannot be given to a new file, so the file is
// written over in place.
bool g_noCarry = false;

extern "C" int perm_copy_fd(const char* from, int fromFd, const char* to, int toFd, struct error_context* context) {
    using PermCopy = int (*)(const char*, int, const char*, int, struct error_context*);
    static const auto real = reinterpret_cast<PermCopy>(dlsym(RTLD_NEXT, "perm_copy_fd"));
    if (g_noCarry) {
        errno = EPERM;
        return -1;
    }
    return real(from, fromFd, to, toFd, context);
}

namespace {

mode_t Kind(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

Committed Put(FileReplacement& file, const fs::path& path, const std::string& bytes, std::string& error) {
    const FileTarget target = Target(path);
    Committed done = Committed::Nothing;
    if (file.Create(target, error, done) && file.Write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, error))
        done = file.Commit(error);
    return done;
}

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchFolder("ov-replace-");
    }
    void TearDown() override {
        g_flushFault = FlushFault::None;
        SetUnnamedFilesForTesting(true);
        g_cleanerBeforeLock = false;
        g_noCarry = false;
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
        EXPECT_EQ(Put(file, target, bytes, error), Committed::Whole) << error;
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
        Committed done;                               // what the commit says it did
        std::string says;                             // in the error
        std::vector<std::pair<std::string, std::string>> after;  // every name in the folder, with its bytes
        bool inPlace = false;                         // the old file is written over in place
    };
    const auto old = [](const fs::path& d) { WriteText(d / "out", "old"); };
    const Case cases[] = {
        {"a stop during the flush keeps the old file", old, "out", nullptr, FlushFault::StopDuringFileFlush, Committed::Nothing, "stopped",
         {{"out", "old"}}},
        {"a stop during the flush removes a file the open made at a link's end",
         [](const fs::path& d) { fs::create_symlink("made", d / "link"); }, "link", nullptr, FlushFault::StopDuringFileFlush,
         Committed::Nothing, "stopped", {{"link", ""}}},
        {"a failed flush of the folder says that the file was written", old, "out", nullptr, FlushFault::FolderFlushFails,
         Committed::WholeUnsure, "written, but its folder could not be put on the disk (Input/output error), so it may not survive a power cut",
         {{"out", "new"}}},
        {"a file that took the name meanwhile is left as it is", old, "out",
         [](const fs::path& d) {
             WriteText(d / "other", "other");
             fs::rename(d / "other", d / "out");
         },
         FlushFault::None, Committed::Changed, "changed while the image was made", {{"out", "other"}}},
        {"a file that took a new name meanwhile is left as it is", [](const fs::path&) {}, "out",
         [](const fs::path& d) { WriteText(d / "out", "other"); }, FlushFault::None, Committed::Changed, "changed while the image was made",
         {{"out", "other"}}},
        {"a file moved in for one written in place is left as it is, and so is the old one", old, "out",
         [](const fs::path& d) {
             fs::rename(d / "out", d / "away");
             WriteText(d / "other", "other");
             fs::rename(d / "other", d / "out");
         },
         FlushFault::None, Committed::Changed, "changed while the image was made", {{"away", "old"}, {"out", "other"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make(dir);
        FileReplacement file;
        std::string error;
        g_noCarry = c.inPlace;
        const FileTarget target = Target(dir / c.target);
        Committed made = Committed::Nothing;
        ASSERT_TRUE(file.Create(target, error, made)) << error;
        g_noCarry = false;
        ASSERT_TRUE(file.Write({reinterpret_cast<const unsigned char*>("new"), 3}, error)) << error;
        if (c.before) c.before(dir);
        g_flushFault = c.fault;
        EXPECT_EQ(file.Commit(error), c.done);
        g_flushFault = FlushFault::None;
        ClearStopRequest();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        std::vector<std::pair<std::string, std::string>> after;
        for (const std::string& name : Names(dir)) after.emplace_back(name, Kind(dir / name) == S_IFLNK ? "" : FileText(dir / name));
        EXPECT_EQ(after, c.after);
    }
}

// Runs `step` on a thread of its own and asks for a stop once, after `delay` and once `ready` (when
// given) says the step got as far as it should: whether the step ended within thirty seconds of it
// (a loaded machine's time; the wait it cuts short has no end). A step still waiting then is freed
// by `release` (so that a fault fails the test instead of hanging it).
bool EndsSoonAfterOneStop(const std::function<void()>& step, std::chrono::milliseconds delay,
                          const std::function<void()>& release, const std::function<bool()>& ready = {}) {
    std::atomic<bool> over{false};
    std::thread worker([&] {
        step();
        over = true;
    });
    std::this_thread::sleep_for(delay);
    for (int waited = 0; ready && waited < 12000 && !ready(); ++waited) std::this_thread::sleep_for(10ms);
    RequestStop();
    for (int waited = 0; waited < 3000 && !over; ++waited) std::this_thread::sleep_for(10ms);
    const bool ended = over;
    if (!ended) release();
    worker.join();
    return ended;
}

// A FIFO's reader that never comes, one that opens and then takes nothing, and one that takes a
// little and leaves: a single stop ends either wait, and a reader that left is a failed write (the
// process ignores SIGPIPE, as ovhost does). What reached the reader is told.
TEST_F(ReplaceFileTest, AFifosReaderThatStallsOrLeavesEndsTheWrite) {
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        std::string what;
        int reader;  // -1: none; 0: opens and takes nothing; N: takes N bytes and leaves
        bool stop;   // one stop is asked for while the write waits
        std::string says;
        Committed done;
    };
    const Case cases[] = {
        {"no reader comes", -1, true, "stopped", Committed::Nothing},
        {"the reader takes nothing", 0, true, "stopped", Committed::Part},
        {"the reader takes 1000 bytes and leaves", 1000, false, "Broken pipe", Committed::Part},
    };
    const std::string bytes(4 << 20, 'x');  // far more than a pipe holds
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearStopRequest();
        const fs::path fifo = dir / (std::to_string(c.reader + 1) + ".fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int held = -1;
        std::thread reader;
        if (c.reader == 0) held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (c.reader > 0)
            reader = std::thread([&fifo, n = c.reader] {
                const int fd = open(fifo.c_str(), O_RDONLY);
                std::string got(static_cast<size_t>(n), '\0');
                for (size_t at = 0; at < got.size();) {
                    const ssize_t r = read(fd, got.data() + at, got.size() - at);
                    if (r <= 0) break;
                    at += static_cast<size_t>(r);
                }
                close(fd);
            });
        FileReplacement file;
        std::string error;
        Committed done = Committed::Whole;
        const auto write = [&] { done = Put(file, fifo, bytes, error); };
        // A write still waiting is freed by a reader that takes everything.
        const auto release = [&] {
            const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            for (char sink[65536]; fd >= 0;) {
                pollfd wait{fd, POLLIN, 0};
                poll(&wait, 1, 100);
                if (read(fd, sink, sizeof(sink)) == 0) break;
            }
            if (fd >= 0) close(fd);
        };
        if (c.stop) {
            // A reader that takes nothing sees the stop once the pipe is full, however slowly it fills.
            const auto full = [&held] {
                int queued = 0;
                return held < 0 || (ioctl(held, FIONREAD, &queued) == 0 && queued >= 65536);
            };
            EXPECT_TRUE(EndsSoonAfterOneStop(write, 300ms, release, full));
        } else {
            write();
        }
        if (reader.joinable()) reader.join();
        if (held >= 0) close(held);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(error, c.says);
        EXPECT_EQ(Kind(fifo), S_IFIFO);
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"0.fifo", "1.fifo", "1001.fifo"}));
    std::signal(SIGPIPE, SIG_DFL);
}

// A run killed before its commit leaves no copy behind: the temporary has no name, and a file of a
// temporary's form there is the user's, which stays. Where the file system gives no unnamed files
// the temporary has a name, and holds a lock while its run lives: the next write there removes what
// killed runs left and nothing a live run holds.
TEST_F(ReplaceFileTest, ATemporaryIsUnnamedOrRemovedByTheNextRun) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetUnnamedFilesForTesting(unnamed);
        WriteText(dir / "out.tif", "old");
        // A run that was killed (its lock went with it), one that lives on, and the user's file of a
        // name that no run makes.
        WriteText(dir / ".out.tif.ovkilled", "copy");
        WriteText(dir / ".out.tif.ovliving", "copy");
        WriteText(dir / ".out.tif.ovBACKUP", "notes");
        // Another user's file of the form a run makes, with its lock free: not this user's to remove.
        const bool root = geteuid() == 0;
        if (root) {
            WriteText(dir / ".out.tif.ovothers", "theirs");
            ASSERT_EQ(chown((dir / ".out.tif.ovothers").c_str(), 65534, 65534), 0);
        }
        const int living = open((dir / ".out.tif.ovliving").c_str(), O_RDONLY);
        ASSERT_EQ(flock(living, LOCK_EX), 0);
        FileReplacement file;
        std::string error;
        const FileTarget target = Target(dir / "out.tif");
        Committed made = Committed::Nothing;
        ASSERT_TRUE(file.Create(target, error, made)) << error;
        ASSERT_TRUE(file.Write({reinterpret_cast<const unsigned char*>("new"), 3}, error)) << error;
        // Without unnamed files the killed run's copy is gone, and the temporary is the one name more.
        std::vector<std::string> during = Names(dir);
        EXPECT_EQ(during.size(), 4u + (root ? 1u : 0u));
        std::erase(during, ".out.tif.ovkilled");
        std::erase(during, ".out.tif.ovothers");
        std::erase_if(during, [](const std::string& name) { return name.size() == 17 && name.rfind(".out.tif.ov", 0) == 0; });
        EXPECT_EQ(during, std::vector<std::string>{"out.tif"});
        ASSERT_EQ(file.Commit(error), Committed::Whole) << error;
        close(living);
        std::vector<std::string> kept{".out.tif.ovBACKUP", ".out.tif.ovliving", "out.tif"};
        if (root) kept.insert(kept.begin() + 2, ".out.tif.ovothers");
        if (unnamed) kept.insert(kept.begin() + 1, ".out.tif.ovkilled");
        EXPECT_EQ(Names(dir), kept);
        EXPECT_EQ(FileText(dir / ".out.tif.ovBACKUP"), "notes");
        EXPECT_EQ(FileText(dir / "out.tif"), "new");
    }
}

// The scratch file that a FIFO's bytes are gathered in: $TMPDIR, else /tmp also when $TMPDIR names
// no folder; a failure names the folder and the variable.
TEST_F(ReplaceFileTest, TheScratchFilesFolderIsNamed) {
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before != nullptr ? before : "";
    struct Case {
        std::string tmpdir;
        bool made;
        std::string folder;  // what the messages say
    };
    WriteText(dir / "file", "");
    const Case cases[] = {
        {dir.string(), true, "the temporary folder " + dir.string() + " ($TMPDIR)"},
        {(dir / "missing").string(), true, "the temporary folder /tmp (as $TMPDIR names no folder)"},
        {(dir / "file").string(), true, "the temporary folder /tmp (as $TMPDIR names no folder)"},
        {"", true, "the temporary folder /tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        std::string folder, error;
        const int fd = OpenScratchFile(folder, error);
        EXPECT_EQ(fd >= 0, c.made) << error;
        if (fd >= 0) close(fd);
        EXPECT_EQ(folder, c.folder);
    }
    // A folder that takes no file: the line names it and the variable. Root may write any folder, so
    // the scratch file is asked for by a child that is the user "nobody" then.
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir / "closed");
    chmod((dir / "closed").c_str(), 0555);
    setenv("TMPDIR", (dir / "closed").c_str(), 1);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::string folder, error;
        const int fd = OpenScratchFile(folder, error);
        const ssize_t written = write(said[1], error.data(), error.size());
        _exit(fd < 0 && written == static_cast<ssize_t>(error.size()) ? 0 : 1);
    }
    close(said[1]);
    std::string error;
    char buffer[512];
    for (ssize_t n; (n = read(said[0], buffer, sizeof(buffer))) > 0;) error.append(buffer, static_cast<size_t>(n));
    close(said[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": the scratch file was made";
    EXPECT_EQ(error, "no temporary file can be made in the temporary folder " + (dir / "closed").string() +
                         " ($TMPDIR): Permission denied");
    if (before != nullptr) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
}

// Where the file system gives no unnamed files the temporary has a name, which a run cleaning the
// folder removes only when no live run holds its lock: neither a cleaner that came between the
// temporary's making and its lock (the maker sees its name gone and makes another), nor a second
// run writing the same file while the first lives takes a live run's temporary.
TEST_F(ReplaceFileTest, ALiveRunsNamedTemporaryIsNeverTakenForAbandoned) {
    SetUnnamedFilesForTesting(false);
    const auto bytes = [](const char* text) { return std::span(reinterpret_cast<const unsigned char*>(text), std::strlen(text)); };
    {
        SCOPED_TRACE("a cleaner between the making and the lock");
        g_cleanerBeforeLock = true;
        FileReplacement file;
        std::string error;
        EXPECT_EQ(Put(file, dir / "out", "new", error), Committed::Whole) << error;
        EXPECT_FALSE(g_cleanerBeforeLock) << "no named temporary was made";
        EXPECT_EQ(Names(dir), std::vector<std::string>{"out"});
        EXPECT_EQ(FileText(dir / "out"), "new");
    }
    {
        SCOPED_TRACE("a second run while the first lives");
        FileReplacement first, second;
        std::string error;
        const FileTarget target = Target(dir / "out");
        Committed made = Committed::Nothing;
        ASSERT_TRUE(first.Create(target, error, made)) << error;
        ASSERT_TRUE(first.Write(bytes("first"), error)) << error;
        ASSERT_TRUE(second.Create(target, error, made)) << error;
        ASSERT_TRUE(second.Write(bytes("second"), error)) << error;
        EXPECT_EQ(Names(dir).size(), 3u);
        EXPECT_EQ(first.Commit(error), Committed::Whole) << error;
        EXPECT_EQ(FileText(dir / "out"), "first");
        // The second run opened the file that the first one replaced: it leaves the first's alone.
        EXPECT_EQ(second.Commit(error), Committed::Changed);
        EXPECT_NE(error.find("changed while the image was made"), std::string::npos) << error;
        EXPECT_EQ(FileText(dir / "out"), "first");
        EXPECT_EQ(Names(dir), std::vector<std::string>{"out"});
    }
}

}  // namespace
