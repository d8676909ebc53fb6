#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

constexpr std::string_view kPrivateSuffix = ".new";
constexpr size_t kPrivateTagLength = 6;

bool IsPrivateTag(std::string_view tag) {
    return tag.size() == kPrivateTagLength &&
           std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Whether `name` is a private name of the file `base` (BASE.XXXXXX.new).
bool IsPrivateName(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.ends_with(kPrivateSuffix)) return false;
    name = name.substr(base.size(), name.size() - base.size() - kPrivateSuffix.size());
    return name.starts_with('.') && IsPrivateTag(name.substr(1));
}

// Six random letters and digits for a private name; its open with O_EXCL decides whether it is free.
std::string PrivateTag() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kPrivateTagLength] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<uint64_t> counter{0};
        uint64_t seed = (uint64_t(getpid()) << 32) ^ counter++ ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 6364136223846793005u + 1442695040888963407u) >> 56);
    }
    std::string tag;
    for (const unsigned char b : bytes) tag += kLetters[b % (sizeof kLetters - 1)];
    return tag;
}

// Removes the private files of `path` that no maker holds: the lock of a private file is held by
// its maker from the moment it is made until it is published or dropped, so a lock this process
// gets belongs to a file whose maker is gone. The name is removed only while the lock is held and
// while it still names the file that was locked.
void RemoveAbandonedFiles(const std::string& path) {
    const std::string base = std::filesystem::path(path).filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(FolderOf(path), error), end; !error && entry != end;
         entry.increment(error)) {
        if (!IsPrivateName(entry->path().filename().native(), base)) continue;
        const int descriptor = open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) continue;  // another user's, or gone already
        struct stat held {}, named {};
        if (fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            lstat(entry->path().c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(entry->path().c_str());
        close(descriptor);
    }
}

std::atomic<bool> UnnamedFilesAllowed{true};

// A new file under a private name, locked before anyone may take it for abandoned: a cleaner that
// got the lock between the open and the flock has removed the name (or is about to, holding the
// lock), and another name is tried.
int CreatePrivateFile(const std::string& path, std::string& privatePath) {
    RemoveAbandonedFiles(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        privatePath = path + "." + PrivateTag() + std::string(kPrivateSuffix);
        const int descriptor = open(privatePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            privatePath.clear();
            return -1;
        }
        // Where the file system has no locks at all, no cleaner can take the file either.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK) return descriptor;
        struct stat info {};
        if (fstat(descriptor, &info) == 0 && info.st_nlink > 0) return descriptor;
        close(descriptor);
    }
    privatePath.clear();
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file `descriptor` the name `path`. Linking by descriptor needs a privilege
// most users lack; the descriptor's name under /proc serves everyone else.
int LinkUnnamedFile(int descriptor, const std::string& path) {
    if (linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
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

void SetUnnamedFilesForTesting(bool allowed) { UnnamedFilesAllowed = allowed; }

bool CreateNewFile(const std::string& path, NewFile& created) {
    created = {};
    int descriptor = -1;
    if (UnnamedFilesAllowed) descriptor = open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // A file system without unnamed files says EOPNOTSUPP (a kernel without them, EISDIR).
    if (descriptor < 0 && (!UnnamedFilesAllowed || errno == EOPNOTSUPP || errno == EISDIR))
        descriptor = CreatePrivateFile(path, created.privatePath);
    if (descriptor < 0) return false;
    created.file = fdopen(descriptor, "w+b");
    if (created.file != nullptr) return true;
    const int error = errno;
    close(descriptor);
    if (!created.privatePath.empty()) unlink(created.privatePath.c_str());
    created.privatePath.clear();
    errno = error;
    return false;
}

void DropNewFile(NewFile& created) {
    // The private name goes while the lock is still held, so no cleaner takes a file made since.
    if (!created.privatePath.empty()) unlink(created.privatePath.c_str());
    if (created.file != nullptr) std::fclose(created.file);
    created = {};
}

PublishResult PublishNewFile(NewFile& created, const std::string& path, std::string& unsynced) {
    unsynced.clear();
    // A link gives the file its public name in one step and fails when the name is taken, where a
    // rename would replace a file another process published in the meantime.
    const int linked = created.privatePath.empty() ? LinkUnnamedFile(fileno(created.file), path)
                                                   : link(created.privatePath.c_str(), path.c_str());
    const int error = errno;
    DropNewFile(created);
    if (linked != 0) {
        errno = error;
        return error == EEXIST ? PublishResult::NameTaken : PublishResult::Failed;
    }
    // The new name is put on the disk with the folder, so a power cut cannot take the file away again
    // once others may have used it.
    SyncFolderOf(path, unsynced);
    return PublishResult::Published;
}

bool SyncFolderOf(const std::string& path, std::string& problem) {
    problem.clear();
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return true;
    if (fsync(folder) != 0 && errno != EINVAL && errno != EROFS) problem = std::strerror(errno);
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

void NoteFileProblem(FileNoteKind kind, const std::string& path, const std::string& what) {
    Notes().push_back({kind, path, what});
}
const std::vector<FileNote>& FileNotes() { return Notes(); }
void ClearFileNotes() { Notes().clear(); }
