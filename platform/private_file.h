// A file that one process makes in a folder and no other process sees until it is complete: the
// settings file's first version (platform/files.h) and the new bytes of a replaced output
// (platform/replace_file.h). Everything works on the folder's descriptor.
//
// The file is unnamed (O_TMPFILE) where the file system makes unnamed files and /proc lets this
// process link one in: a run killed on the way leaves nothing. Elsewhere (NFS, vfat, some FUSE file
// systems; no /proc) it gets a private name, PREFIX + six random letters + SUFFIX, whose exclusive
// lock (flock) it holds from its making to its end. A private file whose lock is free was left by a
// run that is gone, whichever process, PID namespace or machine it ran on, and the next named file
// made there removes it when it is this user's. Either kind holds the lock, so an unnamed file that
// gets a private name just before a rename is never taken for abandoned.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct PrivateFile {
    int fd = -1;       // open for reading and writing, close-on-exec; -1 when there is none
    std::string name;  // its private name in the folder; empty while it is unnamed
};

// Makes a private file in the folder open as `folder`. `mode` is open()'s: 0666 makes it as the
// shell's `>` makes a file (the folder's default access control list, else the umask, applied by
// the kernel), 0600 keeps it to its owner. A named one is made only after the named files of its
// form that killed runs of this user left are removed; where unnamed files serve, no file there is
// judged (one of that form is the user's). False with errno (a folder that takes no file, a full
// disk); a file system without unnamed files is no failure.
bool MakePrivateFile(int folder, const std::string& prefix, const std::string& suffix, mode_t mode, PrivateFile& file);

// Gives the private file the name `name` in `folder`, never over a file of that name: false with
// EEXIST when the name is taken (the file that took it stays as it is), or with another errno.
bool PublishPrivateFile(int folder, PrivateFile& file, const std::string& name);

// Puts the private file in place of whatever `name` in `folder` is, in one rename. An unnamed one is
// first linked in under a private name PREFIX + letters + SUFFIX. False with errno.
bool ReplaceWithPrivateFile(int folder, PrivateFile& file, const std::string& prefix, const std::string& suffix,
                            const std::string& name);

// Removes the private name (while the lock is still held, so that no cleaner takes a file made
// since under that name) and closes the file. Nothing is left of a file not published.
void DropPrivateFile(int folder, PrivateFile& file);

// Whether `name` in `folder` is the file `file` itself (not a link to it).
bool NamesFile(int folder, const std::string& name, const struct stat& file);

// The name in /proc through which the kernel reaches the file open as `fd`.
std::string ProcFdPath(int fd);

// Puts the folder open as `folder` on the disk, so that the names in it survive a power cut: 0, or
// the errno. A folder this process may not read (open only with O_PATH) or a file system that
// cannot flush one (EINVAL, EROFS) leaves it to the system: 0.
int SyncFolder(int folder);

// Whether an open with O_TMPFILE that failed with `code` means that the file system (or the kernel)
// makes no unnamed files, rather than that the folder refuses any file: EOPNOTSUPP from a file system
// without them, EISDIR from a kernel that does not know O_TMPFILE.
bool NoUnnamedFiles(int code);

// --- Test support -----------------------------------------------------------------------------
// False makes every private file named, as on a file system without unnamed files; true restores it.
void SetUnnamedFilesForTesting(bool allowed);
