// Files that several processes share: an exclusive advisory lock with a bounded wait, and new files
// that appear under their name only once they are complete.
//
// A process that reads or changes a shared file opens it, takes the lock, does its reads and writes
// and closes it again; closing releases the lock. New files are written under a private name and
// then published, so no other process ever sees one half written.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// Takes an exclusive advisory lock on an open file, waiting at most FileLockWait() while other
// processes hold it. False when the wait ran out or the file cannot be locked. The lock belongs to
// this open file: closing it releases the lock, and another open of the same file in this process
// has to wait like any other process.
bool LockFileExclusive(std::FILE* file);

// Opens a new, empty file for writing in the folder of `path`, under a name that no other process
// uses; null on failure. `privatePath` receives its name.
std::FILE* CreateFileBeside(const std::string& path, std::string& privatePath);

enum class PublishResult { Published, NameTaken, Failed };
// Gives the complete file `privatePath` the name `path` unless a file of that name exists already
// (NameTaken). The private name is removed in every case.
PublishResult PublishFile(const std::string& privatePath, const std::string& path);

// --- Test support -----------------------------------------------------------------------------
// The longest LockFileExclusive waits: ten seconds unless a test chose another wait.
std::chrono::milliseconds FileLockWait();
// A negative wait restores the default.
void SetFileLockWaitForTesting(std::chrono::milliseconds wait);
