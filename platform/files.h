// Files that several processes share: an exclusive advisory lock with a bounded wait, and new files
// that appear under their name only once they are complete.
//
// A process that reads or changes a shared file opens it, takes the lock, does its reads and writes
// and closes it again; closing releases the lock. New files are written without a name (or under a
// private one) and then published, so no other process ever sees one half written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/private_file.h"

// Takes an exclusive advisory lock on an open file, waiting at most FileLockWait() while other
// processes hold it: Locked, TimedOut when the wait ran out, Stopped when a stop was asked for
// during the wait, Failed when the file cannot be locked. The lock belongs to this open file:
// closing it releases the lock, and another open of the same file in this process has to wait like
// any other process.
// Where `path` is given and the wait passes a second, the wait notice (below) is called once with it.
enum class LockResult { Locked, TimedOut, Stopped, Failed };
LockResult LockFileExclusive(std::FILE* file, const std::string& path = {});
// What is called once a wait for a lock has passed a second, with the path of the file; none at
// first. ovhost says the wait on standard error, as nothing else shows it.
void SetLockWaitNotice(std::function<void(const std::string& path)> notice);

// A new file that other processes see only once it is complete: a private file (platform/
// private_file.h) in the folder of `path`, unnamed where the file system allows, else under a
// private name (`path`.XXXXXX.new) whose lock its maker holds until the file is published or
// dropped: a private file whose lock is free was left by a maker that is gone, whichever process or
// machine it ran on, and the next maker removes it. No process id decides that, so makers in other
// PID namespaces (containers sharing the folder, other machines on a network file system) keep
// their files. It is made as the shell's `>` makes a file (mode 0666 less the umask, or the
// folder's default access control list).
struct NewFile {
    std::FILE* file = nullptr;  // open for reading and writing
    std::string privatePath;    // empty for an unnamed file
    int folder = -1;            // the folder that holds it
};
// Makes the new file; false (with errno) when the folder takes none.
bool CreateNewFile(const std::string& path, NewFile& created);
// Drops a new file that is not to be published: it is closed and its private name, if any, removed.
void DropNewFile(NewFile& created);

enum class PublishResult { Published, NameTaken, Failed };
// Gives the complete new file the name `path` unless a file of that name exists already
// (NameTaken), then drops it, and puts the folder holding the new name on the disk. A published
// file stays published whatever that sync says: `unsynced` then says why the folder is not on the
// disk (the new name may not survive a power cut), and is empty otherwise.
PublishResult PublishNewFile(NewFile& created, const std::string& path, std::string& unsynced);
// Puts the folder holding `path` on the disk, so that the names in it survive a power cut; false
// with `problem` saying why when it could not be. A folder this process may not read, or a file
// system that cannot flush one, leaves it to the system.
bool SyncFolderOf(const std::string& path, std::string& problem);

// Opens an existing regular file, unbuffered, for reading and writing ("r+b") or for reading alone
// ("rb"). Null when it cannot be opened or is not a regular file (a folder, a pipe or a device, whose
// open or reads could wait for ever); `problem` then says why, in words.
std::FILE* OpenRegularFile(const std::string& path, bool forWriting, std::string& problem);
// Cuts or extends an open file to `size` bytes; false (with errno) on failure.
bool ResizeOpenFile(std::FILE* file, int64_t size);
// Waits until what was written to an open file is on the disk; false (with errno) on failure.
bool SyncOpenFile(std::FILE* file);

// What a module found wrong with a file it keeps. The module's messages are written for the person
// at its dialog and name neither the file nor the fault, so beside them the module notes here which
// file it is and what it found, for the host to tell (ovhost prints these notes).
enum class FileNoteKind : uint8_t {
    Refused,   // the file cannot be used as it is; the module's call ends with its message
    NotSaved,  // changes asked for in the dialog were not written to the file (`lost` names them)
    NoSaving,  // the file can take no changes; the module goes on without saving
    Unread,    // the file could not be read (opened, or its lock had); the module goes on without it
    Damaged,   // the file is damaged where this effect has no block; the module goes on without it
    Unsynced,  // the file was made, but its name is not on the disk and may not survive a power cut
};
struct FileNote {
    FileNoteKind kind;
    std::string path;
    std::string what;  // the fault in words, e.g. "block 2 belongs to effect 7"
    // For NotSaved, each change that was lost, in words ("the setting \"Third\"", "the removal of
    // \"First\""); empty where the dialog ended as it opened, before the person (or the host's
    // queued choices) could change anything: whatever the host asked of the dialog is lost then.
    std::vector<std::string> lost;
};
void NoteFileProblem(FileNoteKind kind, const std::string& path, const std::string& what,
                     std::vector<std::string> lost = {});
const std::vector<FileNote>& FileNotes();
void ClearFileNotes();

// --- Test support -----------------------------------------------------------------------------
// The longest LockFileExclusive waits: ten seconds unless a test chose another wait.
std::chrono::milliseconds FileLockWait();
// A negative wait restores the default.
void SetFileLockWaitForTesting(std::chrono::milliseconds wait);
// SetUnnamedFilesForTesting (platform/private_file.h) makes CreateNewFile act as on a file system
// without unnamed files.
