// Writing a file as the shell's `>` writes it, but only once the new bytes are whole. Every file the
// host writes (its outputs, settings records and window pictures) goes through here.
//
// The name is worked out once (platform/resolve_name.h), by the kernel as it does for `>`, so whatever
// the system refuses to `>` is refused here with the system's reason: a write-protected file, a
// folder, a loop of links, a link that another user planted in a sticky folder open to all. What
// CheckWritable found is what the first writer of that name writes to, and only while the name still
// leads to it: a file moved in, a link planted or a file made there meanwhile is left alone
// (kNameChanged). The file is opened for writing (without truncating, non-blocking, never as a
// controlling terminal), and what was opened decides the way, before any new byte is made:
//
// - Replaced by a rename (a regular file, or a new one, also at the end of a dangling link): the new
//   bytes go to a private file (platform/private_file.h) in the folder that holds it, which gets
//   what the user set on the old file (its owner and group, its permission bits, its access control
//   list, its extended attributes) before it holds a byte, and is put in place under the name only
//   when every write and the flush to the disk succeeded, and only while that name still leads to
//   the file that was opened. A new file is made as `>` makes it (the folder's default access
//   control list, else the umask), and only at the commit: at the end of a dangling link too. A
//   symbolic link to the old file stays; a hard link keeps the old bytes.
// - Written through (a FIFO, a terminal, a device; and a regular file that a rename cannot serve: a
//   mount point, a file in a folder the user may not write or, in a sticky folder, may not replace,
//   and one whose owner, permissions or attributes the new file could not be given): the bytes are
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

// Whether `target` can be written, asked before anything else is touched: the name and the folder
// that must take it, as the kernel resolves them (a name the file system refuses, a missing folder,
// a folder or file the user may not write, a folder in /proc or /sys that takes no new file). A
// node that is not a regular file is not opened here (opening a FIFO and closing it again would end
// its reader's input). False with the system's reason in `error`. What it found is kept for the
// first FileReplacement of the same `target`.
bool CheckWritable(const std::string& target, std::string& error);

// The reason Create or Commit gives when the name no longer leads to what CheckWritable (or Create)
// found, so that nothing was written and what is there now was left alone; the caller puts the
// name before it.
extern const char* const kNameChanged;

// What a commit did to the target.
enum class Committed {
    Nothing,      // left as it was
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

    // Opens `target` for writing and chooses the way it is written. False, with the system's reason
    // in `error`, when the target may not be written, no temporary can be made, or a stop ended the
    // wait for a FIFO's reader.
    bool Create(const std::string& target, std::string& error);
    // The file that takes the new bytes: its descriptor stays owned here (writers that close what
    // they write to take a dup of it); seeking in it is allowed.
    int Descriptor() const;
    // Writes all of `bytes` at the current position. False with the system's reason in `error`.
    bool Write(std::span<const unsigned char> bytes, std::string& error);
    // The reason a write of the new bytes (here or through Descriptor) failed with `code`, naming
    // the temporary folder where the bytes were gathered there.
    std::string WriteFailure(int code) const;
    // Puts the new bytes in place: links the flushed temporary in under the target's name (unless a
    // stop came meanwhile or the name now leads to another file) and flushes the folder, or writes
    // the bytes into the node. Anything but Committed::Whole comes with the reason in `error`.
    Committed Commit(std::string& error);
    // Closes and removes the temporary (nothing once Commit wrote); Commit does it as well.
    void Discard();

private:
    std::unique_ptr<Way> way_;
};
