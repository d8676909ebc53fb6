// Replacing a file as a whole: the new bytes go to a hidden temporary file beside the target, which
// takes the target's name only when every write, the flush to the disk and the close succeeded. A
// full disk, a quota or a stop on the way leaves the old file as it was and no temporary behind.
//
// What the user set on the old file stays: its permission bits (and its owner and group where the
// system allows), a symbolic link (the file it leads to is replaced, the link stays), and a write
// protection (a file the user may not write is refused with the system's reason, as the shell's `>`
// refuses it). A hard link to the old file keeps the old bytes: the target gets a new file.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>

namespace ovhost {

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Follows `target` through symbolic links to the file to replace and creates ".NAME.XXXXXX"
    // beside it (NAME cut short where the whole name would not fit the folder's name limit). False,
    // with the system's reason in `error`, when that file may not be written or the folder takes
    // no new file.
    bool Create(const std::string& target, std::string& error);
    // The temporary file: its descriptor stays owned here (writers that close what they write to
    // take a dup of it) and its path.
    int Descriptor() const { return fd_; }
    const std::string& TemporaryPath() const { return temporary_; }
    // Writes all of `bytes` at the current position. False with the system's reason in `error`.
    bool Write(std::span<const unsigned char> bytes, std::string& error);
    // Flushes the temporary to the disk, gives it the old file's permissions (a new file the usual
    // ones), closes it, renames it over the target and flushes the folder. On any failure before
    // the rename the temporary is removed and the reason is in `error`.
    bool Commit(std::string& error);
    // Closes and removes the temporary (nothing once Commit succeeded).
    void Discard();

private:
    std::string target_;  // the file replaced: the end of the chain of links the user named
    std::string temporary_;
    int fd_ = -1;
    bool existed_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

}  // namespace ovhost
