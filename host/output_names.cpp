#include "host/output_names.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/driver.h"
#include "platform/resolve_name.h"

namespace ovhost {
namespace {

namespace fs = std::filesystem;

// What a name leads to: a file that exists (its device and inode), a name still to be made (its
// folder's device and inode and the last name, at the end of any links), or, where neither can be
// found out, the name itself from the root.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    bool deviceNode = false;  // a character device
    bool operator==(const FileKey& other) const {
        return device == other.device && inode == other.inode && name == other.name;
    }
};

FileKey KeyOf(const std::string& path) {
    ResolvedName at;
    struct stat folder {};
    if (int code = 0; ResolveName(path, at, code)) {
        if (at.exists) return {at.found.st_dev, at.found.st_ino, {}, S_ISCHR(at.found.st_mode)};
        if (fstat(at.folder, &folder) == 0) return {folder.st_dev, folder.st_ino, at.name, false};
    }
    // Not made whole by dropping "..": after a link to a folder, ".." is that folder's parent.
    std::error_code ec;
    return {0, 0, fs::absolute(path, ec).string(), false};
}

}  // namespace

std::vector<NamedFile> ModuleFiles(const std::string& modulePath) {
    std::vector<NamedFile> files{{"the module " + modulePath, modulePath, NamedFile::kRead}};
    ModuleInfo info;
    std::string error;
    if (ReadModuleInfo(modulePath, info, error) && !info.settingsName.empty()) {
        const std::string settings = (fs::path(modulePath).parent_path() / info.settingsName).string();
        files.push_back({"the settings file " + settings, settings, NamedFile::kRead});
    }
    return files;
}

std::string SameFileProblem(const std::vector<NamedFile>& files) {
    std::vector<FileKey> keys;
    for (const NamedFile& file : files) keys.push_back(KeyOf(file.path));
    auto writes = [](NamedFile::Use use) { return use == NamedFile::kOutput || use == NamedFile::kWritten; };
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const NamedFile &a = files[i], &b = files[j];
            if (!writes(a.use) && !writes(b.use)) continue;
            if ((a.use == NamedFile::kOutput && b.use == NamedFile::kInput) ||
                (a.use == NamedFile::kInput && b.use == NamedFile::kOutput))
                continue;
            if ((a.path == b.path || keys[i] == keys[j]) && !keys[i].deviceNode)
                return (writes(a.use) ? a.what + " is the same file as " + b.what : b.what + " is the same file as " + a.what);
        }
    }
    return {};
}

bool IsStandardOutput(const std::string& path) {
    struct stat out {}, named {};
    return fstat(STDOUT_FILENO, &out) == 0 && !S_ISCHR(out.st_mode) && stat(path.c_str(), &named) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

std::string PictureNameProblem(const std::string& option, const std::string& path) {
    const std::string ending = fs::path(path).extension().string();
    if (strcasecmp(ending.c_str(), ".png") == 0) return {};
    // A pipe, a FIFO or a device (>(...), /dev/fd/N) keeps no name to read the picture back by.
    if (struct stat node {}; stat(path.c_str(), &node) == 0 && !S_ISREG(node.st_mode) && !S_ISDIR(node.st_mode)) return {};
    return option + " " + path + ": a picture is written as PNG, so its name must end in .png";
}

}  // namespace ovhost
