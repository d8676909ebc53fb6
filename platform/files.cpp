#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/blocking_io.h"

namespace {

constexpr std::chrono::milliseconds kDefaultLockWait{10000};
std::atomic<int64_t> TestLockWait{-1};  // milliseconds; negative: the default

std::vector<FileNote>& Notes() {
    static std::vector<FileNote> notes;
    return notes;
}

// The folder that holds `path`.
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The process that made a private file of `path` (NAME.PID-N.new), or 0 when `name` is no such file.
pid_t PrivateFileOwner(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.ends_with(".new")) return 0;
    name = name.substr(base.size(), name.size() - base.size() - 4);
    if (!name.starts_with('.')) return 0;
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos) return 0;
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid = name.substr(1, dash - 1);
    if (!digits(pid) || !digits(name.substr(dash + 1))) return 0;
    pid_t owner = 0;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), owner);
    return error == std::errc() && end == pid.data() + pid.size() ? owner : 0;
}

// Removes the private files of `path` whose process is gone: a run killed between making its file
// and publishing it. A file whose process still runs (or cannot be asked, being another user's) is
// left alone; so is one of this process, whose numbers are never used again.
void RemoveAbandonedFiles(const std::string& path) {
    const std::string base = std::filesystem::path(path).filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(FolderOf(path), error), end; !error && entry != end;
         entry.increment(error)) {
        const pid_t owner = PrivateFileOwner(entry->path().filename().native(), base);
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        unlink(entry->path().c_str());
    }
}

}  // namespace

std::chrono::milliseconds FileLockWait() {
    const int64_t wait = TestLockWait.load();
    return wait < 0 ? kDefaultLockWait : std::chrono::milliseconds(wait);
}

void SetFileLockWaitForTesting(std::chrono::milliseconds wait) { TestLockWait = wait.count() < 0 ? -1 : wait.count(); }

LockResult LockFileExclusive(std::FILE* file) {
    if (file == nullptr) return LockResult::Failed;
    const int descriptor = fileno(file);
    if (descriptor < 0) return LockResult::Failed;
    const auto deadline = std::chrono::steady_clock::now() + FileLockWait();
    // Holders keep the lock for a few reads and writes, so short naps that grow a little find it
    // free soon after it is released without spinning. A lock cannot be waited for in poll(), so the
    // naps are the waits for a stop instead, which ends them at once.
    std::chrono::milliseconds nap{1};
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return LockResult::Locked;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return LockResult::Failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return LockResult::TimedOut;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (WaitForStop(std::min(nap, left))) return LockResult::Stopped;
        nap = std::min(nap * 2, std::chrono::milliseconds{20});
    }
}

std::FILE* CreateFileBeside(const std::string& path, std::string& privatePath) {
    static std::atomic<uint32_t> counter{0};
    RemoveAbandonedFiles(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        privatePath = path + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".new";
        const int descriptor = open(privatePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;  // left behind by an earlier process of the same number
            return nullptr;
        }
        std::FILE* file = fdopen(descriptor, "w+b");
        if (file == nullptr) {
            close(descriptor);
            unlink(privatePath.c_str());
        }
        return file;
    }
    return nullptr;
}

PublishResult PublishFile(const std::string& privatePath, const std::string& path) {
    // A hard link gives the file its public name in one step and fails when the name is taken,
    // where a rename would replace a file another process published in the meantime.
    const int linked = link(privatePath.c_str(), path.c_str());
    const int error = errno;
    unlink(privatePath.c_str());
    if (linked != 0) return error == EEXIST ? PublishResult::NameTaken : PublishResult::Failed;
    // The new name is put on the disk with the folder, so a power cut cannot take the file away again
    // once others may have used it. It is published whatever the sync says: it cannot be taken back.
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return PublishResult::Published;
}

std::FILE* OpenRegularFile(const std::string& path, bool forWriting, std::string& problem) {
    // Without O_NONBLOCK, opening a pipe for reading waits for a writer.
    const int descriptor = open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* file = nullptr;
    if (fstat(descriptor, &info) != 0 || flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else if ((file = fdopen(descriptor, forWriting ? "r+b" : "rb")) == nullptr) {
        problem = std::strerror(errno);
    } else if (std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
        problem = "no unbuffered stream";
        std::fclose(file);
        return nullptr;
    } else {
        return file;
    }
    close(descriptor);
    return nullptr;
}

bool ResizeOpenFile(std::FILE* file, int64_t size) {
    if (size < 0) {
        errno = EINVAL;
        return false;
    }
    int result;
    do {
        result = ftruncate(fileno(file), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool SyncOpenFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

void NoteFileProblem(FileNoteKind kind, const std::string& path, const std::string& what) {
    Notes().push_back({kind, path, what});
}
const std::vector<FileNote>& FileNotes() { return Notes(); }
void ClearFileNotes() { Notes().clear(); }
