// Writing an output as the shell's `>` writes it, but only once the new bytes are whole.
//
// The kernel resolves the name, as it does for `>`: the name is opened for writing (without
// truncating, non-blocking, never as a controlling terminal), so whatever the system refuses to `>`
// is refused here with the system's reason: a write-protected file, a folder, a loop of links, a
// link that another user planted in a sticky folder open to all. What was opened decides the rest:
//
// - A regular file (or a new one, also at the end of a dangling link) is replaced:
//   the new bytes go to a hidden temporary file in the folder that holds it, which takes its name
//   only when every write, the flush to the disk and the close succeeded, and only while that name
//   still leads to the file that was opened. What the user set on the old file stays: its permission
//   bits (and its owner and group where the system allows) and a symbolic link to it. A hard link to
//   the old file keeps the old bytes.
// - Any other node (a FIFO, a terminal, a device) is never replaced: the bytes are gathered in an
//   unnamed temporary file and written into the node at the commit, as `>` writes into it. A FIFO
//   without a reader is waited for, as `>` waits.
//
// A failure, or a stop (StopRequested, platform/window.h) on the way, leaves the old file as it was
// and no temporary behind; a file that the open made is removed again.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>

namespace ovhost {

// Whether `target` can be written, asked before anything else is touched: the name and the folder
// that must take it, as the kernel resolves them (a name the file system refuses, a missing folder,
// a folder or file the user may not write). A node that is not a regular file is not opened here
// (opening a FIFO and closing it again would end its reader's input). False with the system's
// reason in `error`.
bool CheckWritable(const std::string& target, std::string& error);

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens `target` for writing and makes the temporary file (".NAME.XXXXXX" beside a regular file,
    // NAME cut short where the whole name would not fit the folder's name limit). False, with the
    // system's reason in `error`, when the target may not be written, the folder takes no new file,
    // or a stop ended the wait for a FIFO's reader.
    bool Create(const std::string& target, std::string& error);
    // The temporary file: its descriptor stays owned here (writers that close what they write to
    // take a dup of it) and its path (for an output written in place, the target's name).
    int Descriptor() const { return temporaryFd_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }
    // Writes all of `bytes` at the current position. False with the system's reason in `error`.
    bool Write(std::span<const unsigned char> bytes, std::string& error);
    // A regular file: flushes the temporary to the disk, gives it the old file's permissions (a new
    // file the usual ones), closes it and, unless a stop came meanwhile or the name now leads to
    // another file, renames it over the target and flushes the folder. Another node: writes the
    // bytes into it. On any failure before the target changed, the temporary is removed and the
    // reason is in `error`; when only the flush of the folder failed, Written() tells that the
    // target holds the new bytes and `error` says so.
    bool Commit(std::string& error);
    // Whether the target holds the new bytes (Commit renamed or wrote them).
    bool Written() const { return written_; }
    // Closes and removes the temporary and a file the open made (nothing once Commit wrote).
    void Discard();

private:
    bool OpenFolder(const std::string& folder, std::string& error);
    bool CommitInPlace(std::string& error);

    int targetFd_ = -1;       // the target as opened: the file checked, or the node written into
    int folderFd_ = -1;       // the folder holding the regular file replaced
    int temporaryFd_ = -1;
    std::string name_;        // the replaced file's name in its folder
    std::string temporaryName_;  // the temporary's name in that folder (none for a node)
    std::string temporaryPath_;
    struct stat opened_ {};   // what the open reached
    bool inPlace_ = false;    // a node written into rather than replaced
    bool created_ = false;    // the open made the file
    bool fresh_ = false;      // a new name: nothing was opened, the rename must not replace anything
    bool syncFolder_ = false; // the folder could be opened for reading, so it can be flushed
    bool written_ = false;
};

}  // namespace ovhost
