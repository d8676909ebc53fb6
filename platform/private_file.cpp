#include "platform/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

constexpr size_t kLetters = 6;
constexpr int kAttempts = 100;

std::atomic<bool> UnnamedFilesAllowed{true};

// Six random letters and digits; the open or link that takes the name decides whether it is free.
std::string RandomLetters() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kLetters] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet (early at boot): the names need only differ, which this gives.
        static std::atomic<uint64_t> counter{0};
        uint64_t seed = (uint64_t(getpid()) << 32) ^ counter++ ^
                        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>((seed = seed * 6364136223846793005u + 1442695040888963407u) >> 56);
    }
    std::string letters;
    for (const unsigned char b : bytes) letters += kAlphabet[b % (sizeof kAlphabet - 1)];
    return letters;
}

// Whether `name` is one that RandomLetters makes: a user's ".out.png.ovBACKUP" is not.
bool IsPrivateName(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() != prefix.size() + kLetters + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + kLetters, suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       name.begin() + static_cast<std::ptrdiff_t>(prefix.size() + kLetters),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// An unnamed file that can be linked in: through /proc/self/fd, which every process may use (a link
// by descriptor alone, AT_EMPTY_PATH, needs CAP_DAC_READ_SEARCH). Without /proc none is made, and
// the caller makes a named one: no file is ever made that cannot be given its name.
int MakeUnnamed(int folder, mode_t mode) {
    if (!UnnamedFilesAllowed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = openat(folder, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
    if (fd >= 0 && faccessat(AT_FDCWD, ProcFdPath(fd).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// Links the unnamed file in under `name`; never over a file of that name (EEXIST).
int LinkUnnamed(int fd, int folder, const std::string& name) {
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    return linkat(AT_FDCWD, ProcFdPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Takes the lock that marks the file as alive. Where the file system has no locks at all, no
// cleaner can take the file either: true. False when another process holds the lock.
bool LockAlive(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
}

// A named private file, locked before anyone may take it for abandoned: a cleaner that got the lock
// between the open and the flock has removed the name (or is about to, holding the lock), which the
// look at the name after the lock tells, and another name is made.
int MakeNamed(int folder, const std::string& prefix, const std::string& suffix, mode_t mode, std::string& made) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = prefix + RandomLetters() + suffix;
        const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        struct stat own {};
        if (LockAlive(fd) && fstat(fd, &own) == 0 && NamesFile(folder, name, own)) {
            made = std::move(name);
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes what killed runs left: the files of exactly the form MakeNamed makes that belong to this
// process's user and whose lock no live process holds, each only while this process holds its lock
// and the name still names the file that was locked.
void RemoveAbandonedFiles(int folder, const std::string& prefix, const std::string& suffix) {
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsPrivateName(name, prefix, suffix)) continue;
        // A file this process may only write is locked through a descriptor for writing.
        int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fd = openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;  // another user's, or gone already
        struct stat found {};
        // Only the user's own: a run of root's does not clear what looks like another user's file.
        if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(folder, name, found))
            unlinkat(folder, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

}  // namespace

void SetUnnamedFilesForTesting(bool allowed) { UnnamedFilesAllowed = allowed; }

// EISDIR: an older kernel sees a folder opened for writing. Any other error (EACCES, ENOENT, ENOSPC)
// is the folder's, and a named file would meet it too.
bool NoUnnamedFiles(int code) { return code == EOPNOTSUPP || code == EISDIR; }

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool NamesFile(int folder, const std::string& name, const struct stat& file) {
    struct stat now {};
    return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == file.st_dev &&
           now.st_ino == file.st_ino;
}

bool MakePrivateFile(int folder, const std::string& prefix, const std::string& suffix, mode_t mode, PrivateFile& file) {
    file = {};
    file.fd = MakeUnnamed(folder, mode);
    if (file.fd >= 0) {
        LockAlive(file.fd);  // an unnamed file is no one else's to lock
        return true;
    }
    if (!NoUnnamedFiles(errno)) return false;
    // Only where files are named can a killed run have left one: elsewhere that form is the user's.
    RemoveAbandonedFiles(folder, prefix, suffix);
    file.fd = MakeNamed(folder, prefix, suffix, mode, file.name);
    return file.fd >= 0;
}

bool PublishPrivateFile(int folder, PrivateFile& file, const std::string& name) {
    if (file.name.empty()) return LinkUnnamed(file.fd, folder, name) == 0;
    if (renameat2(folder, file.name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        file.name.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE (NFS): a hard link, which never replaces either.
    if (linkat(folder, file.name.c_str(), folder, name.c_str(), 0) == 0) {
        unlinkat(folder, file.name.c_str(), 0);
        file.name.clear();
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // Neither (some FUSE file systems): the name is looked at just before the rename, which leaves
    // a moment in which a file made under it would be replaced.
    struct stat taken {};
    if (fstatat(folder, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (renameat(folder, file.name.c_str(), folder, name.c_str()) != 0) return false;
    file.name.clear();
    return true;
}

bool ReplaceWithPrivateFile(int folder, PrivateFile& file, const std::string& prefix, const std::string& suffix,
                            const std::string& name) {
    for (int attempt = 0; attempt < kAttempts && file.name.empty(); ++attempt) {
        std::string candidate = prefix + RandomLetters() + suffix;
        if (LinkUnnamed(file.fd, folder, candidate) == 0) file.name = std::move(candidate);
        else if (errno != EEXIST) return false;
    }
    if (file.name.empty()) {
        errno = EEXIST;
        return false;
    }
    if (renameat(folder, file.name.c_str(), folder, name.c_str()) != 0) return false;
    file.name.clear();
    return true;
}

void DropPrivateFile(int folder, PrivateFile& file) {
    if (!file.name.empty() && folder >= 0) unlinkat(folder, file.name.c_str(), 0);
    if (file.fd >= 0) close(file.fd);
    file = {};
}

int SyncFolder(int folder) {
    // EBADF: a folder opened only to work in (O_PATH), one this process may not read.
    if (fsync(folder) == 0 || errno == EINVAL || errno == EROFS || errno == EBADF) return 0;
    return errno;
}
