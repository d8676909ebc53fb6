#include "platform/replace_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/blocking_io.h"
#include "platform/link_chain.h"
#include "platform/window.h"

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

// The folder opened once, for every later step to work in by descriptor. Opened for reading so that
// it can be flushed and searched for leftovers; one the user may only search is still used.
int OpenFolder(const std::string& folder, bool& readable) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0) fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Whether the file system gave no unnamed file (O_TMPFILE), rather than refusing the folder.
bool NoUnnamedFiles(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

std::string RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string letters;
    for (int i = 0; i < 6; ++i) letters += kLetters[random() % (sizeof(kLetters) - 1)];
    return letters;
}

// A named temporary "<stem>XXXXXX" in `folder`, mode 0600, holding an exclusive lock for as long as
// its descriptor is open: -1 with errno on failure. A cleaner removes only a file whose lock it got,
// so the lock is taken before the name counts as this run's.
int MakeLockedTemporary(int folder, const std::string& stem, std::string& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + RandomLetters();
        const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        struct stat own {};
        // A cleaner that came between the open and the lock removed the file: another name is made.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &own) == 0 && StillNamed(folder, name, own)) {
            made = std::move(name);
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes what runs killed on the way left in `folder`: the files named "<stem>XXXXXX" whose lock no
// live run holds (a run holds it from the file's making to its end).
void RemoveLeftovers(int folder, const std::string& stem) {
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0) continue;
        int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fd = openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat found {};
        if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(folder, name, found))
            unlinkat(folder, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

// Gives `to` what the user set on `from`: its owner and group first (which clears set-id bits, and
// leaves `to` readable by the owner alone), then its permission bits with the access control list,
// then its extended attributes, with the libraries that `cp -p` uses. False with errno when any of it
// cannot be given: the caller then writes into `from` instead, so nothing is lost and no access is
// widened.
bool CarryMetadata(int from, int to) {
    struct stat old {};
    if (fstat(from, &old) != 0) return false;
    struct stat now {};
    if (fstat(to, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(to, old.st_uid, old.st_gid) != 0) return false;
    if (perm_copy_fd("old", from, "new", to, nullptr) != 0) return false;
    if ((old.st_mode & 07000) != 0 && fchmod(to, old.st_mode & 07777) != 0) return false;
    return attr_copy_fd("old", from, "new", to, nullptr, nullptr) == 0;
}

// Whether `target` (open, in the folder `folder` under `name`) can be replaced by a rename in that
// folder: not a mount point (a rename over one fails with EBUSY or EXDEV), a folder the user may
// write, and in a sticky folder a file (or folder) that the user owns. Else it is written through.
bool RenameCanServe(int target, const struct stat& opened, int folder) {
    struct statx mount {};
    if (statx(target, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &mount) == 0 &&
        (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return false;
    struct stat holder {};
    if (fstat(folder, &holder) != 0 || holder.st_dev != opened.st_dev) return false;
    if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    const uid_t user = geteuid();
    if ((holder.st_mode & S_ISVTX) != 0 && user != 0 && opened.st_uid != user && holder.st_uid != user) return false;
    return true;
}

// Writes all that `from` holds into `to`, waiting for room beside the stop. A reader that went away
// is EPIPE here, not the signal that would end the process. False with the reason in `code`; `wrote`
// tells whether any byte reached `to`.
bool CopyInto(int from, int to, int& code, bool& wrote) {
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
            const WaitResult room = WaitToWrite(to);
            if (room != WaitResult::Ready) {
                ok = false;
                code = room == WaitResult::Stopped ? EINTR : errno;
                break;
            }
            const ssize_t n = ::write(to, buffer.data() + done, static_cast<size_t>(got) - done);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                ok = false;
                code = n < 0 ? errno : EIO;
            } else {
                done += static_cast<size_t>(n);
                wrote = true;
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

bool WriteAll(int fd, std::span<const unsigned char> bytes, int& code) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

int OpenScratchFile(std::string& folder, std::string& error) {
    const char* variable = std::getenv("TMPDIR");
    const bool named = variable != nullptr && *variable != '\0';
    struct stat found {};
    // A $TMPDIR that names no folder is passed over, as the C++ library's temp_directory_path does.
    const bool usable = named && stat(variable, &found) == 0 && S_ISDIR(found.st_mode);
    folder = usable ? std::string(variable) + " ($TMPDIR)" : named ? "/tmp (as $TMPDIR names no folder)" : "/tmp";
    const std::string path = usable ? variable : "/tmp";
    int fd = open(path.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0 && NoUnnamedFiles(errno)) {
        // A file system without unnamed files: a named one, its name removed at once.
        std::string name = path + "/ovhost-scratch-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) error = "no temporary file can be made in the temporary folder " + folder + ": " + std::strerror(errno);
    folder = "the temporary folder " + folder;
    return fd;
}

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
        // The kernel's answer to an open for writing (nothing is truncated). A file that may be
        // written is written, by a rename or in place, whatever its folder allows.
        const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        close(fd);
        return true;
    }
    if (errno != ENOENT) return fail(errno);
    // A new name, or a dangling link: the file is made at the end of the link's chain, in that
    // name's folder, which is checked as a plain new name's is.
    std::string folder, name;
    SplitPath(LinkChainEnd(target), folder, name);
    struct stat found {};
    if (stat(folder.c_str(), &found) != 0) return fail(errno);
    if (!S_ISDIR(found.st_mode)) return fail(ENOTDIR);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > (limit > 0 ? static_cast<size_t>(limit) : NAME_MAX)) return fail(ENAMETOOLONG);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fail(errno);
    return true;
}

// One way of putting the new bytes in place. The bytes go to `temporary`; Commit puts them in place.
class FileReplacement::Way {
public:
    virtual ~Way() = default;
    virtual bool Commit(std::string& error) = 0;
    // Closes what is open and removes what is not to stay (the temporary; a file the open made and
    // nothing was written to).
    virtual void Release() = 0;
    // The reason a write of the new bytes failed.
    virtual std::string WriteFailure(int code) const { return std::strerror(code); }
    int temporary = -1;
    bool written = false;
    bool cutShort = false;
};

namespace {

// Replaced by a rename: an unnamed file in the target's folder, linked in at the commit.
class Rename final : public FileReplacement::Way {
public:
    // `opened` is the target when there is one (null for a new name, which must stay free until the
    // commit); `created` when the open made it at a dangling link's end.
    Rename(int folder, bool readable, std::string name, const struct stat* opened, bool created)
        : folder_(folder), readable_(readable), name_(std::move(name)), fresh_(opened == nullptr), created_(created) {
        if (opened != nullptr) opened_ = *opened;
    }
    ~Rename() override { Release(); }
    void Release() override {
        if (temporary >= 0) close(temporary);
        temporary = -1;
        if (folder_ < 0) return;
        if (!temporaryName_.empty()) unlinkat(folder_, temporaryName_.c_str(), 0);
        temporaryName_.clear();
        // The file the open made goes again, while its name still holds it and it is still empty.
        struct stat now {};
        if (created_ && fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened_) &&
            now.st_size == 0)
            unlinkat(folder_, name_.c_str(), 0);
        created_ = false;
        close(folder_);
        folder_ = -1;
    }
    // The file the open made is to stay: it is written into instead.
    void KeepMade() { created_ = false; }

    // Makes the temporary and gives it the old file's metadata (from `target`). False with errno;
    // `carried` false when only the metadata could not be given.
    bool Make(int target, bool& carried) {
        carried = true;
        // ".NAME.ovXXXXXX" must fit the folder's limit on a name as NAME does: NAME is cut short when
        // needed (not inside a UTF-8 character), and the letters keep it apart.
        const long limit = fpathconf(folder_, _PC_NAME_MAX);
        const size_t nameMax = limit > 10 ? static_cast<size_t>(limit) : NAME_MAX;
        if (name_.size() > nameMax) {
            errno = ENAMETOOLONG;
            return false;
        }
        size_t kept = std::min(name_.size(), nameMax - 10);
        while (kept > 0 && kept < name_.size() && (static_cast<unsigned char>(name_[kept]) & 0xC0) == 0x80) --kept;
        stem_ = std::string(1, '.').append(name_, 0, kept).append(".ov");
        if (readable_) RemoveLeftovers(folder_, stem_);
        // A new file is made with the permissions `>` would give it (the umask, the folder's default
        // access control list); a replacing one with none but its owner's until the old file's are
        // carried over. Unnamed, it is reachable by no one else meanwhile.
        temporary = openat(folder_, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, fresh_ ? 0666 : 0600);
        // Its name is linked in through /proc, which must be there.
        if (temporary >= 0 && faccessat(AT_FDCWD, ProcName().c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
            close(temporary);
            temporary = -1;
            errno = EOPNOTSUPP;
        }
        if (temporary < 0) {
            if (!NoUnnamedFiles(errno)) return false;
            temporary = MakeLockedTemporary(folder_, stem_, temporaryName_);
            if (temporary < 0) return false;
        }
        if (!fresh_ && !CarryMetadata(target, temporary)) {
            carried = false;
            return false;
        }
        return true;
    }

    bool Commit(std::string& error) override {
        auto fail = [&](const std::string& why) {
            error = why;
            return false;
        };
        if (fresh_ && !temporaryName_.empty()) {
            // A named temporary was made 0600: the new file gets the usual permissions.
            const mode_t mask = umask(0);
            umask(mask);
            if (fchmod(temporary, 0666 & ~mask) != 0) return fail(std::strerror(errno));
        }
        if (fsync(temporary) != 0) return fail(std::strerror(errno));
        // The flush may take long: a stop that came during it still keeps the old file. The name must
        // still lead to the file that was opened (and checked) for writing.
        if (StopRequested()) return fail(kStopped);
        if (!fresh_ && !StillNamed(folder_, name_, opened_)) {
            created_ = false;
            return fail(kMoved);
        }
        if (temporaryName_.empty()) {
            // A new name is linked straight (a file that took it meanwhile stays: EEXIST); an old one
            // through a locked temporary name that the rename then moves over it.
            if (fresh_) {
                if (linkat(AT_FDCWD, ProcName().c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                    return fail(errno == EEXIST ? kMoved : std::strerror(errno));
                return Done(error);
            }
            if (flock(temporary, LOCK_EX | LOCK_NB) != 0) return fail(std::strerror(errno));
            int linked = -1;
            for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
                temporaryName_ = stem_ + RandomLetters();
                linked = linkat(AT_FDCWD, ProcName().c_str(), folder_, temporaryName_.c_str(), AT_SYMLINK_FOLLOW);
                if (linked != 0 && errno != EEXIST) break;
            }
            if (linked != 0) {
                temporaryName_.clear();
                return fail(std::strerror(errno));
            }
        }
        // A new name must still be free: what took it meanwhile was not checked, and stays.
        int renamed = renameat2(folder_, temporaryName_.c_str(), folder_, name_.c_str(), fresh_ ? RENAME_NOREPLACE : 0);
        if (renamed != 0 && fresh_ && (errno == EINVAL || errno == ENOSYS)) {
            struct stat taken {};
            if (fstatat(folder_, name_.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return fail(kMoved);
            renamed = renameat(folder_, temporaryName_.c_str(), folder_, name_.c_str());
        }
        if (renamed != 0) return fail(errno == EEXIST && fresh_ ? kMoved : std::strerror(errno));
        temporaryName_.clear();
        return Done(error);
    }

private:
    std::string ProcName() const { return "/proc/self/fd/" + std::to_string(temporary); }

    // The name now holds the new bytes. They are on the disk only once the folder is: a crash after
    // a successful run must not bring the old file back. A folder this process may not read, or a
    // file system that cannot flush one, leaves it to the system.
    bool Done(std::string& error) {
        created_ = false;
        written = true;
        if (readable_ && fsync(folder_) != 0 && errno != EINVAL && errno != EROFS) {
            error = std::string("written, but its folder could not be put on the disk (") + std::strerror(errno) +
                    "), so it may not survive a power cut";
            return false;
        }
        return true;
    }

    int folder_;
    bool readable_;
    std::string name_;
    bool fresh_;
    bool created_;
    struct stat opened_ {};
    std::string stem_;
    std::string temporaryName_;  // the named temporary, or the unnamed one's name just before the rename
};

// Written through: the bytes are gathered in a scratch file and written into the target at the
// commit, as `>` writes into it.
class Through final : public FileReplacement::Way {
public:
    Through(int target, bool regular) : target_(target), regular_(regular) {}
    ~Through() override { Release(); }
    void Release() override {
        if (temporary >= 0) close(temporary);
        temporary = -1;
        if (target_ >= 0) close(target_);
        target_ = -1;
    }

    bool Make(std::string& error) {
        temporary = OpenScratchFile(folder_, error);
        return temporary >= 0;
    }
    // The reason a write into the scratch file failed, with the folder that holds it.
    std::string WriteFailure(int code) const override { return std::string(std::strerror(code)) + " in " + folder_; }

    bool Commit(std::string& error) override {
        int code = EINTR;
        if (StopRequested()) {
            error = kStopped;
            return false;
        }
        // A regular file is emptied first, as `>` empties it: only now, with the whole image made.
        bool ok = !regular_ || ftruncate(target_, 0) == 0 || (code = errno, false);
        if (ok && regular_) cutShort = true;
        bool wrote = false;
        ok = ok && CopyInto(temporary, target_, code, wrote);
        cutShort = cutShort || wrote;
        if (ok && regular_ && fsync(target_) != 0) {
            code = errno;
            ok = false;
        }
        if (!ok) {
            error = Reason(code);
            return false;
        }
        written = true;
        cutShort = false;
        return true;
    }

private:
    int target_;
    bool regular_;
    std::string folder_;
};

}  // namespace

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;

int FileReplacement::Descriptor() const { return way_ ? way_->temporary : -1; }
bool FileReplacement::Written() const { return way_ && way_->written; }
bool FileReplacement::CutShort() const { return way_ && way_->cutShort; }

bool FileReplacement::Create(const std::string& target, std::string& error) {
    way_.reset();
    auto fail = [&](int code) {
        error = Reason(code);
        way_.reset();
        return false;
    };
    // Opened as `>` opens it, but never truncated: the old bytes stay until the commit. Whether the
    // open makes the file is known from a look just before it.
    struct stat before {};
    const bool missing = stat(target.c_str(), &before) != 0 && errno == ENOENT;
    struct stat link {};
    std::string folder, name;
    bool readable = false;
    if (missing && lstat(target.c_str(), &link) != 0 && errno == ENOENT) {
        // A new name, no link: nothing is made under it before the commit, so a run killed on the
        // way leaves no empty file there. Its folder is resolved by the kernel.
        SplitPath(target, folder, name);
        const int folderFd = OpenFolder(folder, readable);
        if (folderFd < 0) return fail(errno);
        auto way = std::make_unique<Rename>(folderFd, readable, name, nullptr, false);
        bool carried = true;
        if (!way->Make(-1, carried)) return fail(errno);
        way_ = std::move(way);
        return true;
    }
    const int fd = OpenToWrite(target, O_CREAT, 0666);
    if (fd < 0) return fail(errno);
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int code = errno;
        close(fd);
        return fail(code);
    }
    int folderFd = -1;
    if (S_ISREG(opened.st_mode)) {
        int code = 0;
        if (!OpenedPath(fd, target, folder, name, code)) {
            close(fd);
            return fail(code);
        }
        folderFd = OpenFolder(folder, readable);
        if (folderFd < 0) {
            code = errno;
            close(fd);
            return fail(code);
        }
        if (!StillNamed(folderFd, name, opened)) {
            close(folderFd);
            close(fd);
            error = kMoved;
            return false;
        }
    }
    if (folderFd >= 0 && RenameCanServe(fd, opened, folderFd)) {
        // A file made here (at the end of a dangling link) is removed again on a failure or a stop.
        auto way = std::make_unique<Rename>(folderFd, readable, name, &opened, missing);
        bool carried = true;
        const bool made = way->Make(fd, carried);
        const int code = errno;
        if (made) {
            close(fd);
            way_ = std::move(way);
            return true;
        }
        if (carried) {
            close(fd);
            return fail(code);
        }
        way->KeepMade();
        // What the old file carries cannot be given to a new one: the old one is written into.
    } else if (folderFd >= 0) {
        close(folderFd);
    }
    auto way = std::make_unique<Through>(fd, S_ISREG(opened.st_mode));
    if (!way->Make(error)) return false;
    way_ = std::move(way);
    return true;
}

bool FileReplacement::Write(std::span<const unsigned char> bytes, std::string& error) {
    int code = EBADF;
    if (way_ && WriteAll(way_->temporary, bytes, code)) return true;
    error = WriteFailure(code);
    return false;
}

std::string FileReplacement::WriteFailure(int code) const { return way_ ? way_->WriteFailure(code) : std::strerror(code); }

bool FileReplacement::Commit(std::string& error) {
    if (!way_) {
        error = std::strerror(EBADF);
        return false;
    }
    const bool done = way_->Commit(error);
    way_->Release();
    return done;
}

void FileReplacement::Discard() { way_.reset(); }
