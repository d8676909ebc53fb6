#include "host/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ovhost {

namespace fs = std::filesystem;

bool FileReplacement::Create(const std::string& target, std::string& error) {
    Discard();
    const fs::path path(target);
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temporary = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    target_ = target;
    temporary_ = std::move(temporary);
    fd_ = fd;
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
    // The temporary file has mode 0600; the result gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0 || fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return fail(errno);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    temporary_.clear();
    return true;
}

void FileReplacement::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace ovhost
