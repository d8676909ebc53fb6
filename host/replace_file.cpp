#include "host/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/window.h"

namespace ovhost {

namespace {

constexpr const char* kStopped = "stopped";
constexpr const char* kMoved = "the name was given to another file meanwhile; that file was left as it is";

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in the folder `folder` is the file `opened` itself (not a link to it).
bool StillNamed(int folder, const std::string& name, const struct stat& opened) {
    struct stat now {};
    return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened);
}

// Splits a path into its folder ("." for a bare name) and its last name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The folder and name that the kernel reached when it opened `fd` (the end of any links), as /proc
// keeps them. Where /proc cannot tell, `given` itself is taken when it is no link. False with the
// system's reason in `code`.
bool OpenedPath(int fd, const std::string& given, std::string& folder, std::string& name, int& code) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink(proc.c_str(), buffer.data(), buffer.size());
    if (n > 0 && static_cast<size_t>(n) < buffer.size() && buffer[0] == '/') {
        SplitPath(std::string(buffer.data(), static_cast<size_t>(n)), folder, name);
        return true;
    }
    const int why = n < 0 ? errno : ENOENT;
    struct stat link {};
    if (lstat(given.c_str(), &link) != 0 || S_ISLNK(link.st_mode)) {
        code = why;
        return false;
    }
    SplitPath(given, folder, name);
    return true;
}

// Creates "<stem>XXXXXX" (six random letters) in `folder`, mode 0600, and returns its descriptor, or
// -1 with errno set.
int MakeTemporary(int folder, const std::string& stem, std::string& made) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
        const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            made = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// A file with no name that gathers the bytes for a node written in place: the writers may seek in
// it (TIFF does), which a FIFO would not allow.
int UnnamedTemporary() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    int fd = open(ec ? "/tmp" : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) fd = memfd_create("ovhost-output", MFD_CLOEXEC);
    return fd;
}

// Writes all that `from` holds into `to`. A reader that went away is EPIPE here, not the signal that
// would end the process; a stop ends a write that waits for a slow reader (EINTR with the stop
// asked for). False with the reason in `code`.
bool CopyInto(int from, int to, int& code) {
    sigset_t pipe {}, before {}, pending {};
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    std::vector<unsigned char> buffer(1 << 20);
    bool ok = true;
    for (off_t at = 0; ok;) {
        const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR && !StopRequested()) continue;
        if (got <= 0) {
            ok = got == 0;
            code = errno;
            break;
        }
        at += got;
        for (size_t done = 0; ok && done < static_cast<size_t>(got);) {
            const ssize_t n = ::write(to, buffer.data() + done, static_cast<size_t>(got) - done);
            if (n < 0 && errno == EINTR && !StopRequested()) continue;
            if (n <= 0) {
                ok = false;
                code = n < 0 ? errno : EIO;
            } else {
                done += static_cast<size_t>(n);
            }
        }
    }
    if (!pendingBefore) {
        sigpending(&pending);
        const struct timespec now {};
        if (sigismember(&pending, SIGPIPE) == 1) sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

std::string Reason(int code) { return code == EINTR && StopRequested() ? kStopped : std::strerror(code); }

}  // namespace

bool CheckWritable(const std::string& target, std::string& error) {
    auto fail = [&](int code) {
        error = std::strerror(code);
        return false;
    };
    // O_PATH reaches the end of the links without opening it for reading or writing.
    const int path = open(target.c_str(), O_PATH | O_CLOEXEC);
    if (path >= 0) {
        struct stat found {};
        const bool known = fstat(path, &found) == 0;
        const int why = errno;
        close(path);
        if (!known) return fail(why);
        if (S_ISDIR(found.st_mode)) return fail(EISDIR);
        if (!S_ISREG(found.st_mode)) return true;
        // The kernel's answer to an open for writing (nothing is truncated), then the folder the
        // file is in must take the new one.
        const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        std::string folder, name;
        int code = 0;
        const bool located = OpenedPath(fd, target, folder, name, code);
        close(fd);
        if (!located) return fail(code);
        if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fail(errno);
        return true;
    }
    if (errno != ENOENT) return fail(errno);
    // A dangling link: the file it names is made, and checked, when it is written.
    struct stat link {};
    if (lstat(target.c_str(), &link) == 0) return true;
    std::string folder, name;
    SplitPath(target, folder, name);
    struct stat found {};
    if (stat(folder.c_str(), &found) != 0) return fail(errno);
    if (!S_ISDIR(found.st_mode)) return fail(ENOTDIR);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > (limit > 0 ? static_cast<size_t>(limit) : NAME_MAX)) return fail(ENAMETOOLONG);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fail(errno);
    return true;
}

bool FileReplacement::Create(const std::string& target, std::string& error) {
    Discard();
    inPlace_ = created_ = fresh_ = syncFolder_ = written_ = false;
    auto fail = [&](int code) {
        error = Reason(code);
        Discard();
        return false;
    };
    // Opened as `>` opens it, but never truncated: the old bytes stay until the commit. Whether the
    // open makes the file is known from a look just before it.
    struct stat before {};
    const bool existed = stat(target.c_str(), &before) == 0;
    const bool missing = !existed && errno == ENOENT;
    struct stat link {};
    if (missing && lstat(target.c_str(), &link) != 0 && errno == ENOENT) {
        // A new name, no link: nothing is opened or made under it before the commit, so a run killed
        // on the way leaves no empty file there. Its folder is resolved by the kernel.
        fresh_ = true;
        std::string folder;
        SplitPath(target, folder, name_);
        return OpenFolder(folder, error);
    }
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    int fd = open(target.c_str(), kFlags | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO && existed && S_ISFIFO(before.st_mode)) {
        // A FIFO that no one reads yet: `>` waits for a reader, and so does this, until a stop.
        while ((fd = open(target.c_str(), kFlags, 0666)) < 0 && errno == EINTR && !StopRequested()) {
        }
    }
    if (fd < 0) return fail(errno);
    targetFd_ = fd;
    if (fstat(fd, &opened_) != 0) return fail(errno);
    if (!S_ISREG(opened_.st_mode)) {
        // Written into from the commit on, with the blocking writes `>` gives.
        inPlace_ = true;
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
        temporaryFd_ = UnnamedTemporary();
        if (temporaryFd_ < 0) return fail(errno);
        temporaryPath_ = target;
        return true;
    }
    // A file made here (at the end of a dangling link) is removed again on a failure or a stop.
    created_ = missing;
    std::string folder;
    int code = 0;
    if (!OpenedPath(fd, target, folder, name_, code)) return fail(code);
    return OpenFolder(folder, error);
}

bool FileReplacement::OpenFolder(const std::string& folder, std::string& error) {
    auto fail = [&](int code) {
        error = std::strerror(code);
        Discard();
        return false;
    };
    // The folder is opened for reading so that it can be flushed after the rename; one the user
    // may only search and write is still used.
    folderFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    syncFolder_ = folderFd_ >= 0;
    if (folderFd_ < 0) folderFd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return fail(errno);
    if (!fresh_ && !StillNamed(folderFd_, name_, opened_)) {
        created_ = false;
        Discard();
        error = kMoved;
        return false;
    }
    // ".NAME.XXXXXX" must fit the folder's limit on a name as NAME does: NAME is cut short when
    // needed (not inside a UTF-8 character), and the six letters keep it apart.
    const long limit = fpathconf(folderFd_, _PC_NAME_MAX);
    const size_t nameMax = limit > 8 ? static_cast<size_t>(limit) : NAME_MAX;
    if (name_.size() > nameMax) return fail(ENAMETOOLONG);
    size_t kept = std::min(name_.size(), nameMax - 8);
    while (kept > 0 && kept < name_.size() && (static_cast<unsigned char>(name_[kept]) & 0xC0) == 0x80) --kept;
    std::string stem(1, '.');
    stem.append(name_, 0, kept).push_back('.');
    temporaryFd_ = MakeTemporary(folderFd_, stem, temporaryName_);
    if (temporaryFd_ < 0) return fail(errno);
    temporaryPath_ = folder == "/" ? "/" + temporaryName_ : folder + "/" + temporaryName_;
    return true;
}

bool FileReplacement::Write(std::span<const unsigned char> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(temporaryFd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool FileReplacement::CommitInPlace(std::string& error) {
    int code = EINTR;
    if (StopRequested() || !CopyInto(temporaryFd_, targetFd_, code)) {
        error = Reason(code);
        Discard();
        return false;
    }
    written_ = true;
    const int fd = targetFd_;
    targetFd_ = -1;
    const bool closed = close(fd) == 0;
    if (!closed) error = std::strerror(errno);
    Discard();
    return closed;
}

bool FileReplacement::Commit(std::string& error) {
    auto fail = [&](const std::string& why) {
        error = why;
        Discard();
        return false;
    };
    if (temporaryFd_ < 0) return fail(std::strerror(EBADF));
    if (inPlace_) return CommitInPlace(error);
    // The temporary file has mode 0600 and belongs to this process. A replaced file keeps its
    // owner and group where the system lets this process give them (root; a group the user is
    // in), then its permission bits (after the change of owner, which clears set-id bits); a new
    // file gets the usual permissions.
    mode_t mode = 0;
    if (!created_ && !fresh_) {
        if (fchown(temporaryFd_, opened_.st_uid, opened_.st_gid) != 0)
            (void)fchown(temporaryFd_, static_cast<uid_t>(-1), opened_.st_gid);
        mode = opened_.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(temporaryFd_, mode) != 0 || fsync(temporaryFd_) != 0) return fail(std::strerror(errno));
    const int fd = temporaryFd_;
    temporaryFd_ = -1;
    if (close(fd) != 0) return fail(std::strerror(errno));
    // The flush may take long: a stop that came during it still keeps the old file. The name must
    // still lead to the file that was opened (and checked) for writing.
    if (StopRequested()) return fail(kStopped);
    if (!fresh_ && !StillNamed(folderFd_, name_, opened_)) {
        created_ = false;
        return fail(kMoved);
    }
    // A new name must still be free: what took it meanwhile was not checked, and stays.
    int renamed = renameat2(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str(), fresh_ ? RENAME_NOREPLACE : 0);
    if (renamed != 0 && fresh_ && (errno == EINVAL || errno == ENOSYS)) {
        struct stat taken {};
        if (fstatat(folderFd_, name_.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return fail(kMoved);
        renamed = renameat(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str());
    }
    if (renamed != 0) return fail(errno == EEXIST && fresh_ ? kMoved : std::strerror(errno));
    temporaryName_.clear();
    created_ = false;
    written_ = true;
    // The new name is on the disk only once the folder is: a crash after a successful run must
    // not bring the old file back. A folder this process may not read, or a file system that
    // cannot flush one, leaves it to the system.
    if (syncFolder_ && fsync(folderFd_) != 0 && errno != EINVAL && errno != EROFS)
        return fail(std::string("written, but its folder could not be put on the disk (") + std::strerror(errno) +
                    "), so it may not survive a power cut");
    Discard();
    return true;
}

void FileReplacement::Discard() {
    if (temporaryFd_ >= 0) close(temporaryFd_);
    temporaryFd_ = -1;
    if (folderFd_ >= 0) {
        if (!temporaryName_.empty()) unlinkat(folderFd_, temporaryName_.c_str(), 0);
        // The file the open made goes again, while its name still holds it and it is still empty.
        struct stat now {};
        if (created_ && fstatat(folderFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened_) &&
            now.st_size == 0)
            unlinkat(folderFd_, name_.c_str(), 0);
        close(folderFd_);
    }
    folderFd_ = -1;
    if (targetFd_ >= 0) close(targetFd_);
    targetFd_ = -1;
    temporaryName_.clear();
    temporaryPath_.clear();
    created_ = false;
}

}  // namespace ovhost
