// Where a name leads when a file is made under it: the end of its chain of symbolic links.
#pragma once

#include <string>

// The name that an open with O_CREAT of `path` makes: `path` itself when it is no symbolic link, else
// the end of its chain of links, followed as the kernel follows them (a relative link read from the
// folder that holds it). Only the last name of each step is read here; the folders on the way are
// left to the kernel, so the result is checked by the kernel as the open would be. A chain longer
// than the kernel follows ends where the kernel gives up (its open then fails with ELOOP).
std::string LinkChainEnd(const std::string& path);
