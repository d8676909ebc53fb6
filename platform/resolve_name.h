// Where a file written under a name goes, worked out once, by the kernel wherever it can decide: the
// folder that holds the last name, open as a descriptor, that name, and what was there (its device
// and inode, or nothing). The writer works in that folder by descriptor and, just before it puts
// anything in place, works the name out again: it must still lead to what was found.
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
    // only to work in; -1 for a node that is no regular file (a FIFO, a device, a pipe), and for the
    // file that standard output writes into reached through a link (so.png -> /dev/stdout), which
    // are written into through their own descriptors.
    int folder = -1;
    std::string name;
    bool exists = false;   // false: nothing is under `name` yet, and a new file is made there
    struct stat found {};  // what was found, when something was
};

// Works out what writing to `path` reaches, as an open with O_CREAT would: the kernel follows every
// link (and refuses what it refuses: a loop, a link that another user planted in a sticky folder
// open to all). A dangling link leads to the name at its end, each link of the way followed only
// where the kernel follows it too. False with the errno in `code`.
bool ResolveName(const std::string& path, ResolvedName& resolved, int& code);

// Whether `path`, worked out again, leads where it led when `was` was found: the same folder, the
// same name and the same file, or still nothing. A name changed anywhere along the path (a link
// re-pointed above the last name or in the middle of a chain, a file moved in) leads elsewhere.
bool StillLeads(const std::string& path, const ResolvedName& was);

// Splits a path into its folder ("." for a bare name, "/" for the root's) and its last name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// Opens `folder` (from `at`, as openat does) to work in: for reading where it may be read (a listing
// for the cleaner, a flush), else with O_PATH. -1 with errno.
int OpenFolder(int at, const std::string& folder);
