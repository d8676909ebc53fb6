#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/blocking_io.h"
#include "platform/resolve_name.h"

namespace {

constexpr std::chrono::milliseconds kDefaultLockWait{10000};
std::atomic<int64_t> TestLockWait{-1};  // milliseconds; negative: the default
constexpr std::chrono::seconds kLockWaitNoticeAfter{1};

std::function<void(const std::string&)>& LockWaitNotice() {
    static std::function<void(const std::string&)> notice;
    return notice;
}

std::vector<FileNote>& Notes() {
    static std::vector<FileNote> notes;
    return notes;
}

constexpr const char* kPrivateSuffix = ".new";

// The folder of `path`, opened to make, publish and sync files in, and the name in it.
int OpenFolderOf(const std::string& path, std::string& name) {
    std::string folder;
    SplitPath(path, folder, name);
    return OpenFolder(AT_FDCWD, folder);
}

// The last name of `path`.
std::string BaseName(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return name;
}

}  // namespace

std::chrono::milliseconds FileLockWait() {
    const int64_t wait = TestLockWait.load();
    return wait < 0 ? kDefaultLockWait : std::chrono::milliseconds(wait);
}

void SetFileLockWaitForTesting(std::chrono::milliseconds wait) { TestLockWait = wait.count() < 0 ? -1 : wait.count(); }

void SetLockWaitNotice(std::function<void(const std::string& path)> notice) { LockWaitNotice() = std::move(notice); }

LockResult LockFileExclusive(std::FILE* file, const std::string& path) {
    if (file == nullptr) return LockResult::Failed;
    const int descriptor = fileno(file);
    if (descriptor < 0) return LockResult::Failed;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + FileLockWait();
    bool noticed = path.empty() || !LockWaitNotice();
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
        if (!noticed && now - start >= kLockWaitNoticeAfter) {
            noticed = true;
            LockWaitNotice()(path);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (WaitForStop(std::min(nap, left))) return LockResult::Stopped;
        nap = std::min(nap * 2, std::chrono::milliseconds{20});
    }
}

bool CreateNewFile(const std::string& path, NewFile& created) {
    created = {};
    std::string name;
    created.folder = OpenFolderOf(path, name);
    if (created.folder < 0) return false;
    const std::string prefix = name + ".";
    PrivateFile made;
    if (MakePrivateFile(created.folder, prefix, kPrivateSuffix, 0666, made)) {
        created.file = fdopen(made.fd, "w+b");
        if (created.file != nullptr) {
            if (!made.name.empty()) created.privatePath = path.substr(0, path.size() - name.size()) + made.name;
            return true;
        }
    }
    const int error = errno;
    DropPrivateFile(created.folder, made);
    close(created.folder);
    created = {};
    errno = error;
    return false;
}

void DropNewFile(NewFile& created) {
    // The private name goes while the lock is still held, so no cleaner takes a file made since.
    if (!created.privatePath.empty() && created.folder >= 0)
        unlinkat(created.folder, BaseName(created.privatePath).c_str(), 0);
    if (created.file != nullptr) std::fclose(created.file);
    if (created.folder >= 0) close(created.folder);
    created = {};
}

PublishResult PublishNewFile(NewFile& created, const std::string& path, std::string& unsynced) {
    unsynced.clear();
    // The new file gets its public name in one step that fails when the name is taken, where a
    // rename over it would replace a file another process published in the meantime.
    PrivateFile file{created.file != nullptr ? fileno(created.file) : -1,
                     created.privatePath.empty() ? std::string() : BaseName(created.privatePath)};
    const bool published = created.folder >= 0 && file.fd >= 0 && PublishPrivateFile(created.folder, file, BaseName(path));
    const int error = errno;
    if (published) {
        created.privatePath.clear();
        // The new name is put on the disk with the folder, so a power cut cannot take the file away
        // again once others may have used it.
        if (const int code = SyncFolder(created.folder); code != 0) unsynced = std::strerror(code);
    }
    DropNewFile(created);
    if (published) return PublishResult::Published;
    errno = error;
    return error == EEXIST ? PublishResult::NameTaken : PublishResult::Failed;
}

bool SyncFolderOf(const std::string& path, std::string& problem) {
    problem.clear();
    std::string name;
    const int folder = OpenFolderOf(path, name);
    if (folder < 0) return true;
    if (const int code = SyncFolder(folder); code != 0) problem = std::strerror(code);
    close(folder);
    return problem.empty();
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

void NoteFileProblem(FileNoteKind kind, const std::string& path, const std::string& what, std::vector<std::string> lost) {
    Notes().push_back({kind, path, what, std::move(lost)});
}
const std::vector<FileNote>& FileNotes() { return Notes(); }
void ClearFileNotes() { Notes().clear(); }
