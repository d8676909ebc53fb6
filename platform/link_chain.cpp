#include "platform/link_chain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

std::string LinkChainEnd(const std::string& path) {
    constexpr int kMostLinks = 40;  // the kernel's limit on the links of one name
    std::string end = path;
    std::vector<char> target(PATH_MAX + 1);
    for (int step = 0; step < kMostLinks; ++step) {
        struct stat link {};
        if (lstat(end.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        const ssize_t n = readlink(end.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
        const std::string text(target.data(), static_cast<size_t>(n));
        // A relative link is read from its own folder; ".." in it is left to the kernel, which takes
        // it from the folder the link is really in, whatever links led there.
        const size_t slash = end.rfind('/');
        end = text[0] == '/' || slash == std::string::npos ? text : end.substr(0, slash + 1) + text;
    }
    return end;
}
