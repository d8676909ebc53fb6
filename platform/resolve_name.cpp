#include "platform/resolve_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/private_file.h"

namespace {

constexpr int kMostLinks = 40;  // the kernel's limit on the links of one name
constexpr int kAttempts = 3;    // a name that changes while it is worked out is worked out again

enum class Step { Done, Failed, Again };

// The name a write reaches from `path`, link by link, each link's text read from the folder that
// holds it (a relative link is read from there, as the kernel reads it). For an existing regular
// file (`out.found`) the kernel followed that chain already when it opened the file, so its
// protection of links held, and no folder above one of the links is searched again: a folder closed
// to the user above the one they work in refuses nothing; the name found must lead back to the
// file. For a name under which nothing is found, a link is followed only after the kernel followed
// that very link and found nothing at its end (so what fs.protected_symlinks forbids stays
// forbidden). A link's text never changes once it is made.
Step Walk(const std::string& path, bool existing, ResolvedName& out, int& code) {
    std::string folder, name;
    SplitPath(path, folder, name);
    int at = OpenFolder(AT_FDCWD, folder);
    const auto end = [&](Step step, int why) {
        if (step == Step::Done) {
            out.folder = at;
            out.name = std::move(name);
            return step;
        }
        if (at >= 0) close(at);
        code = why;
        return step;
    };
    for (int step = 0;; ++step) {
        if (at < 0) return end(Step::Failed, errno);
        if (name.empty() || name == "." || name == "..") return end(Step::Failed, EISDIR);
        struct stat link {};
        if (fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return end(Step::Failed, errno);
            return existing ? end(Step::Failed, ENOENT) : end(Step::Done, 0);
        }
        if (!S_ISLNK(link.st_mode)) {
            if (!existing) return end(Step::Again, 0);  // made meanwhile
            // Changed meanwhile, or out of this process's reach.
            return NamesFile(at, name, out.found) ? end(Step::Done, 0) : end(Step::Failed, ENOENT);
        }
        if (!existing) {
            const int followed = openat(at, name.c_str(), O_PATH | O_CLOEXEC);
            if (followed >= 0) {  // its end was made meanwhile
                close(followed);
                return end(Step::Again, 0);
            }
            if (errno != ENOENT) return end(Step::Failed, errno);  // a link the kernel does not follow
        }
        if (step == kMostLinks) return end(Step::Failed, ELOOP);
        char text[PATH_MAX + 1];
        const ssize_t n = readlinkat(at, name.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text || !NamesFile(at, name, link))
            return existing ? end(Step::Failed, ENOENT) : end(Step::Again, 0);
        SplitPath(std::string(text, static_cast<size_t>(n)), folder, name);
        const int from = at;
        at = OpenFolder(from, folder);
        close(from);
    }
}

}  // namespace

ResolvedName& ResolvedName::operator=(ResolvedName&& other) noexcept {
    if (this != &other) {
        if (folder >= 0) close(folder);
        folder = std::exchange(other.folder, -1);
        name = std::move(other.name);
        exists = other.exists;
        found = other.found;
    }
    return *this;
}

ResolvedName::~ResolvedName() {
    if (folder >= 0) close(folder);
}

bool ResolveName(const std::string& path, ResolvedName& resolved, int& code) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        resolved = {};
        // O_PATH reaches the end of the links without opening it for reading or writing.
        const int node = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (node < 0 && errno != ENOENT) {
            code = errno;
            return false;
        }
        if (node >= 0) {
            const bool known = fstat(node, &resolved.found) == 0;
            code = errno;
            close(node);
            // A node that is no regular file is written through its own descriptor, and so is the
            // run's own standard output reached through a link (so.png -> /dev/stdout): no folder.
            struct stat name {}, out {};
            const bool standard = lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode) && fstat(STDOUT_FILENO, &out) == 0 &&
                                  out.st_dev == resolved.found.st_dev && out.st_ino == resolved.found.st_ino;
            if (!known || !S_ISREG(resolved.found.st_mode) || standard) return resolved.exists = known;
            resolved.exists = true;
        }
        if (const Step step = Walk(path, resolved.exists, resolved, code); step != Step::Again) return step == Step::Done;
    }
    code = EAGAIN;
    return false;
}

bool StillLeads(const std::string& path, const ResolvedName& was) {
    ResolvedName now;
    if (int code = 0; !ResolveName(path, now, code) || now.exists != was.exists || now.name != was.name) return false;
    if (now.exists && (now.found.st_dev != was.found.st_dev || now.found.st_ino != was.found.st_ino)) return false;
    struct stat before {}, after {};
    if (was.folder < 0 || now.folder < 0) return was.folder == now.folder;
    return fstat(was.folder, &before) == 0 && fstat(now.folder, &after) == 0 && before.st_dev == after.st_dev &&
           before.st_ino == after.st_ino;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

int OpenFolder(int at, const std::string& folder) {
    const int fd = openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
