// Files that several processes share: an exclusive advisory lock with a bounded wait, and new files
// that appear under their name only once they are complete.
//
// A process that reads or changes a shared file opens it, takes the lock, does its reads and writes
// and closes it again; closing releases the lock. New files are written under a private name and
// then published, so no other process ever sees one half written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Takes an exclusive advisory lock on an open file, waiting at most FileLockWait() while other
// processes hold it: Locked, TimedOut when the wait ran out, Stopped when a stop was asked for
// during the wait, Failed when the file cannot be locked. The lock belongs to this open file:
// closing it releases the lock, and another open of the same file in this process has to wait like
// any other process.
enum class LockResult { Locked, TimedOut, Stopped, Failed };
LockResult LockFileExclusive(std::FILE* file);

// Opens a new, empty file for writing in the folder of `path`, under a name that no other process
// uses (`path`.PID-N.new); null on failure. `privatePath` receives its name. Such files that a
// process which is gone left behind are removed first.
std::FILE* CreateFileBeside(const std::string& path, std::string& privatePath);

enum class PublishResult { Published, NameTaken, Failed };
// Gives the complete file `privatePath` the name `path` unless a file of that name exists already
// (NameTaken), and puts the folder holding the new name on the disk. The private name is removed in
// every case.
PublishResult PublishFile(const std::string& privatePath, const std::string& path);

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
    NotSaved,  // changes asked for in the dialog were not written to the file
    NoSaving,  // the file can take no changes; the module goes on without saving
};
struct FileNote {
    FileNoteKind kind;
    std::string path;
    std::string what;  // the fault in words, e.g. "block 2 belongs to effect 7"
};
void NoteFileProblem(FileNoteKind kind, const std::string& path, const std::string& what);
const std::vector<FileNote>& FileNotes();
void ClearFileNotes();

// --- Test support -----------------------------------------------------------------------------
// The longest LockFileExclusive waits: ten seconds unless a test chose another wait.
std::chrono::milliseconds FileLockWait();
// A negative wait restores the default.
void SetFileLockWaitForTesting(std::chrono::milliseconds wait);
