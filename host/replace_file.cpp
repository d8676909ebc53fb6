#include "host/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ovhost {

namespace {

// The file a write to `path` reaches: `path` itself, or the end of its chain of symbolic links (a
// relative link is read from the link's folder). The end need not exist: the shell's `>` creates
// the file that a dangling link names. False with the system's reason in `code`.
bool FollowLinks(std::string path, std::string& end, struct stat& found, bool& exists, int& code) {
    for (int hops = 0; hops <= 40; ++hops) {
        if (lstat(path.c_str(), &found) != 0) {
            if (errno != ENOENT) {
                code = errno;
                return false;
            }
            exists = false;
            end = path;
            return true;
        }
        if (!S_ISLNK(found.st_mode)) {
            exists = true;
            end = path;
            return true;
        }
        std::error_code ec;
        std::string link = std::filesystem::read_symlink(path, ec).string();
        if (ec) {
            code = ec.value();
            return false;
        }
        const size_t slash = path.rfind('/');
        if (link.empty() || (link[0] != '/' && slash != std::string::npos)) link = path.substr(0, slash + 1) + link;
        path = std::move(link);
    }
    code = ELOOP;
    return false;
}

}  // namespace

bool FileReplacement::Create(const std::string& target, std::string& error) {
    Discard();
    auto fail = [&](int code) {
        error = std::strerror(code);
        return false;
    };
    std::string end;
    struct stat old {};
    bool exists = false;
    int code = 0;
    if (!FollowLinks(target, end, old, exists, code)) return fail(code);
    if (exists) {
        if (S_ISDIR(old.st_mode)) return fail(EISDIR);
        // The shell's `>` opens the file for writing, which a write-protected file refuses (root
        // passes). Asked through the name the user gave, as the open would follow it.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return fail(errno);
    }
    // ".NAME.XXXXXX" must fit the folder's limit on a name as NAME does: NAME is cut short when
    // needed (not inside a UTF-8 character), and mkstemp's six letters keep it apart.
    const size_t slash = end.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : end.substr(0, slash + 1);
    const std::string name = end.substr(folder.size());
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > 8 ? static_cast<size_t>(limit) : NAME_MAX;
    if (name.size() > nameMax) return fail(ENAMETOOLONG);
    size_t kept = std::min(name.size(), nameMax - 8);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    std::string temporary = folder + "." + name.substr(0, kept) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return fail(errno);
    target_ = end;
    temporary_ = std::move(temporary);
    fd_ = fd;
    existed_ = exists;
    mode_ = old.st_mode & 07777;
    owner_ = old.st_uid;
    group_ = old.st_gid;
    return true;
}

bool FileReplacement::Write(std::span<const unsigned char> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool FileReplacement::Commit(std::string& error) {
    auto fail = [&](int code) {
        error = std::strerror(code);
        Discard();
        return false;
    };
    if (fd_ < 0) return fail(EBADF);
    // The temporary file has mode 0600 and belongs to this process. A replaced file keeps its
    // owner and group where the system lets this process give them (root; a group the user is
    // in), then its permission bits (after the change of owner, which clears set-id bits); a new
    // file gets the usual permissions.
    mode_t mode = 0;
    if (existed_) {
        if (fchown(fd_, owner_, group_) != 0) (void)fchown(fd_, static_cast<uid_t>(-1), group_);
        mode = mode_;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return fail(errno);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    temporary_.clear();
    // The new name is on the disk only once the folder is: a crash after a successful run must
    // not bring the old file back. A folder this process may not open for reading, or a file
    // system that cannot flush one, leaves it to the system.
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const bool synced = fsync(dir) == 0 || errno == EINVAL || errno == EROFS;
        const int why = errno;
        close(dir);
        if (!synced) return fail(why);
    }
    return true;
}

void FileReplacement::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace ovhost
