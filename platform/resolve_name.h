// Where a file written under a name goes, worked out once, by the kernel wherever it can decide: the
// folder that holds the last name, open as a descriptor, that name, and what was there (its device
// and inode, or nothing). The writer works in that folder by descriptor and, just before it puts
// anything in place, checks that the name still leads to what was found.
#pragma once

#include <sys/stat.h>

#include <string>

class ResolvedName {
public:
    ResolvedName() = default;
    ResolvedName(ResolvedName&& other) noexcept { *this = std::move(other); }
    ResolvedName& operator=(ResolvedName&& other) noexcept;
    ~ResolvedName();

    // The folder that holds `name`, open for reading where it may be read (a listing, a flush), else
    // only to work in; -1 for a node that is no regular file (a FIFO, a device, a pipe), which is
    // written into through its own descriptor.
    int folder = -1;
    std::string name;
    bool exists = false;   // false: nothing is under `name` yet, and a new file is made there
    struct stat found {};  // what was found, when something was
    // The folder's descriptor, now the caller's to close.
    int TakeFolder();
};

// Works out what writing to `path` reaches, as an open with O_CREAT would: the kernel follows every
// link (and refuses what it refuses: a loop, a link that another user planted in a sticky folder
// open to all). A dangling link leads to the name at its end, each link of the way followed only
// where the kernel follows it too. False with the errno in `code`.
bool ResolveName(const std::string& path, ResolvedName& resolved, int& code);

// Whether the name still leads to what was found: the same file, or still nothing. A node without a
// folder is checked by its descriptor once opened.
bool StillLeads(const ResolvedName& resolved);

// Splits a path into its folder ("." for a bare name, "/" for the root's) and its last name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// Opens `folder` (from `at`, as openat does) to work in: for reading where it may be read (a listing
// for the cleaner, a flush), else with O_PATH. -1 with errno.
int OpenFolder(int at, const std::string& folder);
