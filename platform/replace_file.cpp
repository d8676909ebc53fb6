#include "platform/replace_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/blocking_io.h"
#include "platform/private_file.h"
#include "platform/scratch_file.h"
#include "platform/window.h"

namespace {

constexpr const char* kStopped = "stopped";

// The private names of the temporaries for `name` in `folder`: ".NAME.ov" and six letters, which
// must fit the folder's limit on a name as NAME does: NAME is cut short when needed (not inside a
// UTF-8 character), and the letters keep it apart. False with ENAMETOOLONG for a NAME too long
// itself.
bool TemporaryPrefix(int folder, const std::string& name, std::string& prefix) {
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    const size_t nameMax = limit > 10 ? static_cast<size_t>(limit) : NAME_MAX;
    if (name.size() > nameMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    size_t kept = std::min(name.size(), nameMax - 10);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    prefix = std::string(1, '.').append(name, 0, kept).append(".ov");
    return true;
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

// Writes all that `from` holds into a FIFO, terminal or device `to`, waiting for room beside the
// stop. A reader that went away is EPIPE here (SIGPIPE is ignored, see the header). False with the
// reason in `code`; `wrote` tells whether any byte reached `to`.
bool Pump(int from, int to, int& code, bool& wrote) {
    std::vector<unsigned char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR && !StopRequested()) continue;
        if (got <= 0) {
            code = errno;
            return got == 0;
        }
        at += got;
        for (size_t done = 0; done < static_cast<size_t>(got);) {
            const WaitResult room = WaitToWrite(to);
            if (room != WaitResult::Ready) {
                code = room == WaitResult::Stopped ? EINTR : errno;
                return false;
            }
            const ssize_t n = ::write(to, buffer.data() + done, static_cast<size_t>(got) - done);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                code = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<size_t>(n);
            wrote = true;
        }
    }
}

// Writes all that `from` holds over the regular file `to` from its start and cuts it to that size.
// Every call is retried after a signal: once the first old byte is overwritten the copy goes to its
// end, unless a second stop comes (StopCount). Anything but Whole comes with the reason in `error`.
Committed Overwrite(int from, int to, off_t size, std::string& error) {
    std::vector<unsigned char> buffer(1 << 20);
    bool wrote = false;
    const auto failed = [&](int code) {
        error = code == EINTR ? kStopped : std::strerror(code);  // a signal ends the copy only as a stop
        return wrote ? Committed::OldLost : Committed::Nothing;
    };
    for (off_t at = 0; at < size;) {
        if (StopCount() > 1) return failed(EINTR);
        const ssize_t got = pread(from, buffer.data(), std::min<size_t>(buffer.size(), static_cast<size_t>(size - at)), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return failed(got < 0 ? errno : EIO);
        for (ssize_t done = 0; done < got;) {
            const ssize_t n = pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
            if (n < 0 && errno == EINTR && StopCount() < 2) continue;
            if (n <= 0) return failed(n < 0 ? errno : EIO);
            done += n;
            wrote = true;
        }
        at += got;
    }
    // The whole new image is in the file from here on: what fails now is said as it is.
    int result;
    while ((result = ftruncate(to, size)) != 0 && errno == EINTR) {}
    if (result != 0 && !wrote) return failed(errno);
    if (result == 0 && fsync(to) == 0) return Committed::Whole;
    error = std::string("written, but it could not be ") + (result != 0 ? "cut to its new size (" : "put on the disk (") +
            std::strerror(errno) + (result != 0 ? ")" : "), so it may not survive a power cut");
    return Committed::WholeUnsure;
}

std::string Reason(int code) { return code == EINTR && StopRequested() ? kStopped : std::strerror(code); }

constexpr const char* kNameChanged = "changed while the image was made; it was left alone";

// Whether the name, worked out again, still leads where the check found it (platform/
// resolve_name.h). Else the reason in `error`, and in `done` Changed, or Nothing for a folder
// removed meanwhile (where no file can be made, and nothing is there to change).
bool Unchanged(const FileTarget& target, std::string& error, Committed& done) {
    if (StillLeads(target.path, target.at)) return true;
    struct stat folder {};
    const bool removed = target.at.folder >= 0 && fstat(target.at.folder, &folder) == 0 && folder.st_nlink == 0;
    error = removed ? "its folder was removed while the image was made" : kNameChanged;
    done = removed ? Committed::Nothing : Committed::Changed;
    return false;
}

// Whether the name leads to the run's own standard output (a node without a folder), written into
// through the descriptor the run was given, never replaced or opened again by a name.
bool IsOwnOutput(const ResolvedName& at) {
    struct stat out {};
    return at.exists && at.folder < 0 && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == at.found.st_dev &&
           out.st_ino == at.found.st_ino;
}

}  // namespace

// One way of putting the new bytes in place. The bytes go to `temporary`; Commit puts them in place.
class FileReplacement::Way {
public:
    virtual ~Way() = default;
    // Puts the new bytes in place, once the name still leads where `target` was found.
    virtual Committed Commit(const FileTarget& target, std::string& error) = 0;
    // Closes what is open and removes the temporary.
    virtual void Release() = 0;
    // The reason a write of the new bytes failed.
    virtual std::string WriteFailure(int code) const { return std::strerror(code); }
    int temporary = -1;
};

namespace {

// Replaced by a rename: a private file (platform/private_file.h) in the target's folder, put in
// place at the commit.
class Rename final : public FileReplacement::Way {
public:
    // `fresh`: a new name, which must stay free until the commit.
    Rename(const ResolvedName& at, bool fresh) : folder_(fcntl(at.folder, F_DUPFD_CLOEXEC, 0)), name_(at.name), fresh_(fresh) {}
    ~Rename() override { Release(); }
    void Release() override {
        DropPrivateFile(folder_, file_);
        temporary = -1;
        if (folder_ >= 0) close(folder_);
        folder_ = -1;
    }

    // Makes the temporary. A new file is made as `>` would make it (mode 0666: the folder's default
    // access control list, else the umask); a replacing one is readable by its owner alone until the
    // old file's access is carried over. False with errno.
    bool Make() {
        if (!TemporaryPrefix(folder_, name_, prefix_)) return false;
        if (!MakePrivateFile(folder_, prefix_, "", fresh_ ? 0666 : 0600, file_)) return false;
        temporary = file_.fd;
        return true;
    }
    // Gives the temporary what the user set on the old file `target`; false when it cannot be given.
    bool CarryFrom(int target) { return CarryMetadata(target, temporary); }

    Committed Commit(const FileTarget& target, std::string& error) override {
        auto fail = [&](const std::string& why, Committed done = Committed::Nothing) {
            error = why;
            return done;
        };
        if (fsync(temporary) != 0) return fail(std::strerror(errno));
        // The flush may take long: a stop that came during it still keeps the old file. The name must
        // still lead to the file that was opened (and checked) for writing.
        if (StopRequested()) return fail(kStopped);
        if (Committed done; !Unchanged(target, error, done)) return done;
        // A new name is given only while it is free: what took it meanwhile was not checked, and stays.
        const bool put = fresh_ ? PublishPrivateFile(folder_, file_, name_) : ReplaceWithPrivateFile(folder_, file_, prefix_, "", name_);
        if (!put && fresh_ && errno == EEXIST) return fail(kNameChanged, Committed::Changed);
        if (!put) return fail(std::strerror(errno));
        // The name now holds the new bytes. They are on the disk only once the folder is: a crash after
        // a successful run must not bring the old file back.
        if (const int code = SyncFolder(folder_); code != 0) {
            error = std::string("written, but its folder could not be put on the disk (") + std::strerror(code) +
                    "), so it may not survive a power cut";
            return Committed::WholeUnsure;
        }
        return Committed::Whole;
    }

private:
    int folder_;
    std::string name_;
    std::string prefix_;
    bool fresh_;
    PrivateFile file_;
};

// Written through: the bytes are gathered in a scratch file and written into the target at the
// commit, once the whole image is made.
class Through : public FileReplacement::Way {
public:
    explicit Through(int target) : target_(target) {}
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
    // A file-size limit (ulimit -f) is the process's, not the folder's: it is said without the
    // folder. Without one, EFBIG is the folder's file system's limit on a file, and names the folder.
    std::string WriteFailure(int code) const override {
        struct rlimit limit {};
        const bool ownLimit = code == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
        return std::string(std::strerror(code)) + (ownLimit ? "" : " in " + folder_);
    }

protected:
    Committed Fail(int code, std::string& error, Committed done = Committed::Nothing) {
        error = Reason(code);
        return done;
    }
    int target_;
    std::string folder_;
};

// A FIFO, a terminal or a device: the bytes are pumped into it as its reader takes them, and a stop
// ends the wait for room.
class Stream final : public Through {
public:
    using Through::Through;
    Committed Commit(const FileTarget& target, std::string& error) override {
        int code = EINTR;
        if (StopRequested()) return Fail(code, error);
        if (Committed done; !Unchanged(target, error, done)) return done;
        bool wrote = false;
        if (Pump(temporary, target_, code, wrote)) return Committed::Whole;
        return Fail(code, error, wrote ? Committed::Part : Committed::Nothing);
    }
};

// A regular file that a rename cannot serve, written over in place. The room for the new bytes is
// taken first, so a full disk fails before any old byte is touched; the old bytes are then written
// over and the file cut to its new size at the end. A stop is heard up to the first old byte; from
// there the copy goes to its end, so the file holds the old image or the new one whole, unless a
// second stop comes (a copy over a network file system may be slow) or the disk fails (OldLost).
class InPlace final : public Through {
public:
    using Through::Through;
    Committed Commit(const FileTarget& target, std::string& error) override {
        struct stat made {}, old {};
        if (fstat(temporary, &made) != 0 || fstat(target_, &old) != 0) return Fail(errno, error);
        // A file-size limit (ulimit -f) was met by the scratch file already, which holds as many bytes.
        if (StopRequested()) return Fail(EINTR, error);
        // The file keeps its size, and so its old image, while the room is taken. A file system that
        // takes no reservation (EOPNOTSUPP) is written without one.
        int reserved = 0;
        if (made.st_size > 0)
            while ((reserved = fallocate(target_, FALLOC_FL_KEEP_SIZE, 0, made.st_size)) != 0 && errno == EINTR &&
                   !StopRequested()) {}
        const int code = reserved != 0 ? errno : EINTR;
        Committed done;
        if ((reserved != 0 && code != EOPNOTSUPP) || StopRequested()) {
            done = Fail(code, error);
        } else if (!Unchanged(target, error, done)) {
            // Worked out again just before the first old byte: a file moved in meanwhile is left alone.
        } else {
            done = Overwrite(temporary, target_, made.st_size, error);
        }
        // Blocks reserved past the file's end and not written are given back (a full disk is left as
        // full as it was) by cutting the file to the size it has; one not written into only when it
        // holds more blocks than before, so that its times stay as they were.
        struct stat now {};
        const bool untouched = done == Committed::Nothing || done == Committed::Changed;
        if (done != Committed::Whole && fstat(target_, &now) == 0 && (!untouched || now.st_blocks > old.st_blocks)) {
            const int ignored = ftruncate(target_, now.st_size);
            (void)ignored;
        }
        return done;
    }
};

// Whether the folder of `at` takes a new file, as the kernel answers when a temporary is made there
// and dropped at once: /proc, /sys, /dev/pts and the like refuse it. False with the reason.
bool TakesNewFile(const ResolvedName& at, std::string& error) {
    // A byte is written too: some folders of the system's make a file but take no byte into it.
    if (Rename probe(at, false); probe.Make() && WriteAll(probe.temporary, "", 1)) return true;
    // A name too long, a full disk or a size limit is said as a write would say it.
    const bool plain = errno == ENAMETOOLONG || errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    error = plain ? std::strerror(errno) : std::string("its folder takes no new file (") + std::strerror(errno) + ")";
    return false;
}

}  // namespace

bool CheckWritable(const std::string& path, FileTarget& target, std::string& error) {
    auto fail = [&](int code) {
        error = std::strerror(code);
        return false;
    };
    target = {};
    target.path = path;
    ResolvedName& at = target.at;
    if (int code = 0; !ResolveName(path, at, code)) return fail(code);
    if (at.exists && S_ISDIR(at.found.st_mode)) return fail(EISDIR);
    // Standard output, a socket too, is written into through the descriptor the run was given.
    if (IsOwnOutput(at)) return (fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) != O_RDONLY || fail(EBADF);
    // A Unix socket takes no write (its open fails with "No such device or address").
    if (at.exists && S_ISSOCK(at.found.st_mode)) {
        error = "it is a socket; ovhost writes files, FIFOs and devices";
        return false;
    }
    // A FIFO or a device: the kernel's answer on the right to write it, without opening it.
    if (at.exists && at.folder < 0) return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || fail(errno);
    if (at.exists && S_ISREG(at.found.st_mode)) {
        // The kernel's answer to an open for writing (nothing is truncated). A file that may be
        // written is written, by a rename or in place, whatever its folder allows; only a rename
        // needs a new file in the folder.
        const int fd = openat(at.folder, at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        struct stat opened {};
        const bool rename = fstat(fd, &opened) == 0 && RenameCanServe(fd, opened, at.folder);
        close(fd);
        if (!rename) return true;
    }
    return at.folder < 0 || TakesNewFile(at, error);
}

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;

int FileReplacement::Descriptor() const { return way_ ? way_->temporary : -1; }

bool FileReplacement::Create(const FileTarget& target, std::string& error, Committed& done) {
    way_.reset();
    target_ = &target;
    done = Committed::Nothing;
    auto fail = [&](int code) {
        error = Reason(code);
        way_.reset();
        return false;
    };
    if (!Unchanged(target, error, done)) return false;
    const ResolvedName& at = target.at;
    // A new name, plainly or at the end of links: nothing is made under it before the commit, so a
    // run killed on the way leaves no empty file there.
    if (!at.exists) {
        auto way = std::make_unique<Rename>(at, true);
        if (!way->Make()) return fail(errno);
        way_ = std::move(way);
        return true;
    }
    // Opened as `>` opens it, but never truncated: the old bytes stay until the commit. A regular
    // file is opened in its folder, never through a link; a FIFO's reader is waited for; the run's
    // own standard output is written through the descriptor it was given.
    const bool regular = S_ISREG(at.found.st_mode);
    const bool own = IsOwnOutput(at);
    const int fd = own       ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                   : regular ? openat(at.folder, at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                             : OpenToWrite(target.path, 0, 0);
    struct stat opened {};
    const bool known = fd >= 0 && fstat(fd, &opened) == 0;
    int code = errno;
    if (!known || opened.st_dev != at.found.st_dev || opened.st_ino != at.found.st_ino) {
        if (fd >= 0) close(fd);
        // A link that came under the name of a regular file is no file to open (ELOOP).
        if (!known && !(regular && code == ELOOP)) return fail(code);
        error = kNameChanged;
        done = Committed::Changed;
        return false;
    }
    if (!regular || own) {
        auto way = std::make_unique<Stream>(fd);
        if (!way->Make(error)) return false;
        way_ = std::move(way);
        return true;
    }
    // The way is decided first: a rename where it can serve and the old file's metadata can be given
    // to the new one; else the file is written over in place.
    if (RenameCanServe(fd, opened, at.folder)) {
        auto way = std::make_unique<Rename>(at, false);
        if (!way->Make()) {
            code = errno;
            close(fd);
            return fail(code);
        }
        // What the old file carries that a new one cannot be given: the old one is written over.
        if (way->CarryFrom(fd)) {
            close(fd);
            way_ = std::move(way);
            return true;
        }
    }
    auto way = std::make_unique<InPlace>(fd);
    if (!way->Make(error)) return false;
    way_ = std::move(way);
    return true;
}

bool FileReplacement::Write(std::span<const unsigned char> bytes, std::string& error) {
    if (way_ && WriteAll(way_->temporary, bytes.data(), bytes.size())) return true;
    error = WriteFailure(way_ ? errno : EBADF);
    return false;
}

std::string FileReplacement::WriteFailure(int code) const { return way_ ? way_->WriteFailure(code) : std::strerror(code); }

Committed FileReplacement::Commit(std::string& error) {
    if (!way_) {
        error = std::strerror(EBADF);
        return Committed::Nothing;
    }
    const Committed done = way_->Commit(*target_, error);
    way_->Release();
    return done;
}
