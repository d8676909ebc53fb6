/*
 * Opens an unnamed scratch file that only its owner can read or write, in $TMPDIR when that names
 * a folder and in /tmp otherwise. It also records the folder it chose, for later messages.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/private_file.h"

int OpenScratchFile(std::string& folder, std::string& error) {
    const char* variable = std::getenv("TMPDIR");
    const bool named = variable != nullptr && *variable != '\0';
    struct stat found {};
    // A $TMPDIR that names no folder is passed over, as the C++ library's temp_directory_path does.
    const bool usable = named && stat(variable, &found) == 0 && S_ISDIR(found.st_mode);
    folder = usable ? std::string(variable) + " ($TMPDIR)" : named ? "/tmp (as $TMPDIR names no folder)" : "/tmp";
    const std::string path = usable ? variable : "/tmp";
    // O_TMPFILE with a folder path makes a file with no name in that folder, so nothing is left
    // behind when the descriptor closes.
    int fd = open(path.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    // Only the errno values that NoUnnamedFiles accepts lead to the named fallback; any other
    // failure is reported as it is.
    if (fd < 0 && NoUnnamedFiles(errno)) {
        std::string name = path + "/ovhost-scratch-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        // The name is removed at once, and the open descriptor keeps the data reachable.
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) error = "no temporary file can be made in the temporary folder " + folder + ": " + std::strerror(errno);
    // The prefix is added on success too, because later writes use `folder` in their messages.
    folder = "the temporary folder " + folder;
    return fd;
}
