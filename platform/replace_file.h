// Writing a file as the shell's `>` writes it, but only once the new bytes are whole. Every file the
// host writes (its outputs, settings records and window pictures) goes through here.
//
// The name is worked out once, by CheckWritable (below), into the FileTarget its writer is given,
// and again just before the commit (for a file written over, before its first old byte): a name
// changed anywhere along its path meanwhile is left alone (Committed::Changed). The file is opened
// for writing (without truncating, non-blocking, never as a controlling terminal), and what was
// opened decides the way, before any new byte is made:
//
// - Replaced by a rename (a regular file, or a new one, also at the end of a dangling link): the new
//   bytes go to a private file (platform/private_file.h) in the folder that holds it, which gets
//   what the user set on the old file (its owner and group, its permission bits, its access control
//   list, its extended attributes) before it holds a byte, and is put in place under the name only
//   when every write and the flush to the disk succeeded, and only while that name still leads to
//   the file that was opened. A new file is made as `>` makes it (the folder's default access
//   control list, else the umask), and only at the commit: at the end of a dangling link too. A
//   symbolic link to the old file stays; a hard link keeps the old bytes.
// - Written into (a FIFO, a terminal, a device, the run's own standard output through its descriptor;
//   and a regular file that a rename cannot serve: a mount point, a file in a folder the user may
//   not write or, in a sticky folder, may not replace, and one whose owner, permissions or
//   attributes the new file could not be given): the bytes are
//   gathered in a scratch file (platform/scratch_file.h) and written into the node at the commit.
//   A FIFO without a reader is waited for, as `>` waits, and so is room in it; a stop ends either
//   wait at once. A regular file gets the room for the new bytes first (a full disk or a size limit
//   fails before any old byte is touched), is written over from its start and cut to its new size
//   at the end; a stop that comes once its old bytes are being written over lets the copy finish,
//   and a second stop ends it there (a copy over a network file system may be slow).
//
// A failure, or a stop (StopRequested, platform/stop.h) on the way, leaves the old file as it was,
// unless the write into it had begun (Committed says how far), and no temporary behind; the room
// reserved in a regular file is given back. Where the file system gives no unnamed files, the
// temporary is named ".NAME.ov" and six letters and holds a lock while it lives: a later run that
// can take the lock removes it.
//
// Every write's result is checked, so the program ignores SIGPIPE and SIGXFSZ (ovhost does at its
// start): a FIFO whose reader went away (EPIPE) or a file-size limit (EFBIG) is a failed write, not
// the end of the process with a named temporary left behind.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/resolve_name.h"

// A name to write, as CheckWritable found it: the path as given (for the messages, and worked out
// again before the commit), the folder that holds the last name, that name and what was there.
struct FileTarget {
    std::string path;
    ResolvedName at;
};

// Whether `path` can be written, asked before anything else is touched, by the kernel as it answers
// `>` (a name the file system refuses, a missing folder, a loop of links, a link another user planted
// in a sticky folder, a file the user may not write, a folder that takes no new file where one is
// needed: one is made there and dropped at once). A node that is not a regular file is not opened
// (a FIFO opened and closed would end its reader's input). False with the system's reason in
// `error`; else `target` is what the writer of this name is given.
bool CheckWritable(const std::string& path, FileTarget& target, std::string& error);

// What a commit did to the target.
enum class Committed {
    Nothing,      // left as it was
    Changed,      // left alone: the name no longer leads where the check found it (the reason reads
                  // after the name: "OUT changed while the image was made; it was left alone")
    Whole,        // it holds the new bytes
    WholeUnsure,  // it holds the new bytes, but a step after them failed: the flush of the file or
                  // its folder to the disk, or the cut of a file written over to its new size
    Part,         // a FIFO's reader or a device got part of the new bytes
    OldLost,      // a regular file written over had old bytes replaced when a failure or a second
                  // stop ended the copy: its old content is lost
};

class FileReplacement {
public:
    class Way;
    FileReplacement();
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens `target` for writing and chooses the way it is written; `target` must outlive the
    // commit. False, with the system's reason in `error` and `done` Nothing, when the target may not
    // be written, no temporary can be made, or a stop ended the wait for a FIFO's reader; Changed
    // when the name no longer leads where the check found it.
    bool Create(const FileTarget& target, std::string& error, Committed& done);
    // The file that takes the new bytes: its descriptor stays owned here (writers that close what
    // they write to take a dup of it); seeking in it is allowed.
    int Descriptor() const;
    // Writes all of `bytes` at the current position. False with the system's reason in `error`.
    bool Write(std::span<const unsigned char> bytes, std::string& error);
    // The reason a write of the new bytes (here or through Descriptor) failed with `code`, naming
    // the temporary folder where the bytes were gathered there.
    std::string WriteFailure(int code) const;
    // Puts the new bytes in place: links the flushed temporary in under the target's name (unless a
    // stop came meanwhile or the name now leads elsewhere) and flushes the folder, or writes the
    // bytes into the node. Anything but Committed::Whole comes with the reason in `error`.
    Committed Commit(std::string& error);

private:
    std::unique_ptr<Way> way_;
    const FileTarget* target_ = nullptr;
};
