// Replacing a file as a whole: the new bytes go to a hidden temporary file beside the target, which
// takes the target's name only when every write, the flush to the disk and the close succeeded. A
// full disk, a quota or a stop on the way leaves the old file as it was and no temporary behind.
#pragma once

#include <span>
#include <string>

namespace ovhost {

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates ".NAME.XXXXXX" in the target's folder. False, with the system's reason in `error`,
    // when the folder takes no new file.
    bool Create(const std::string& target, std::string& error);
    // The temporary file: its descriptor stays owned here (writers that close what they write to
    // take a dup of it) and its path.
    int Descriptor() const { return fd_; }
    const std::string& TemporaryPath() const { return temporary_; }
    // Writes all of `bytes` at the current position. False with the system's reason in `error`.
    bool Write(std::span<const unsigned char> bytes, std::string& error);
    // Flushes the temporary to the disk, closes it, gives it the usual permissions and renames it
    // over the target. On any failure the temporary is removed and the reason is in `error`.
    bool Commit(std::string& error);
    // Closes and removes the temporary (nothing once Commit succeeded).
    void Discard();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace ovhost
