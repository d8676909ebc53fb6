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

// An existing file, open as `node`: a regular one gets the folder and name that lead to it: the
// name as given, or, when that is a link, the end of its chain, each link read from the folder that
// holds it. The kernel followed that chain when it opened `node`, so its protection of links held;
// no folder above one of them is searched again, so a folder closed to the user above the one they
// work in refuses nothing. The name found must lead back to the file.
bool Existing(int node, const std::string& path, ResolvedName& out, int& code) {
    const bool known = fstat(node, &out.found) == 0;
    code = errno;
    close(node);
    if (!known || !S_ISREG(out.found.st_mode)) return out.exists = known;
    out.exists = true;
    std::string folder;
    SplitPath(path, folder, out.name);
    out.folder = OpenFolder(AT_FDCWD, folder);
    for (int step = 0; out.folder >= 0 && step <= kMostLinks; ++step) {
        struct stat link {};
        if (fstatat(out.folder, out.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) break;
        char text[PATH_MAX + 1];
        const ssize_t n = readlinkat(out.folder, out.name.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) break;
        SplitPath(std::string(text, static_cast<size_t>(n)), folder, out.name);
        const int from = out.folder;
        out.folder = OpenFolder(from, folder);  // a relative link is read from the folder that holds it
        close(from);
    }
    if (out.folder >= 0 && NamesFile(out.folder, out.name, out.found)) return true;
    code = out.folder < 0 ? errno : ENOENT;  // changed meanwhile, or out of this process's reach
    return false;
}

enum class Step { Done, Failed, Again };

// A name under which nothing is found: the folder of `path`, and then, for a dangling link, the
// folder and name at its end. Each link is followed here only after the kernel followed that very
// link and found nothing at its end (so what fs.protected_symlinks forbids stays forbidden); a
// link's text never changes once it is made.
Step NewName(const std::string& path, ResolvedName& out, int& code) {
    std::string folder, name;
    SplitPath(path, folder, name);
    int at = OpenFolder(AT_FDCWD, folder);
    for (int step = 0;; ++step) {
        if (at < 0) {
            code = errno;
            return Step::Failed;
        }
        const auto fail = [&](int why) {
            close(at);
            code = why;
            return Step::Failed;
        };
        if (name.empty() || name == "." || name == "..") return fail(EISDIR);
        struct stat link {};
        if (fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return fail(errno);
            out.folder = at;
            out.name = name;
            return Step::Done;
        }
        const int followed = S_ISLNK(link.st_mode) ? openat(at, name.c_str(), O_PATH | O_CLOEXEC) : -1;
        if (!S_ISLNK(link.st_mode) || followed >= 0) {  // made meanwhile
            if (followed >= 0) close(followed);
            close(at);
            return Step::Again;
        }
        if (errno != ENOENT) return fail(errno);  // a link the kernel does not follow
        if (step == kMostLinks) return fail(ELOOP);
        char text[PATH_MAX + 1];
        const ssize_t n = readlinkat(at, name.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text || !NamesFile(at, name, link)) {
            close(at);
            return Step::Again;
        }
        SplitPath(std::string(text, static_cast<size_t>(n)), folder, name);
        const int from = at;
        at = OpenFolder(from, folder);  // a relative link is read from the folder that holds it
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

int ResolvedName::TakeFolder() { return std::exchange(folder, -1); }

bool ResolveName(const std::string& path, ResolvedName& resolved, int& code) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        resolved = {};
        // O_PATH reaches the end of the links without opening it for reading or writing.
        const int node = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (node >= 0) return Existing(node, path, resolved, code);
        if (errno != ENOENT) {
            code = errno;
            return false;
        }
        if (const Step step = NewName(path, resolved, code); step != Step::Again) return step == Step::Done;
    }
    code = EAGAIN;
    return false;
}

bool StillLeads(const ResolvedName& resolved) {
    if (resolved.folder < 0) return true;
    if (resolved.exists) return NamesFile(resolved.folder, resolved.name, resolved.found);
    struct stat now {};
    return fstatat(resolved.folder, resolved.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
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
