// Whether another process waits for a file's lock: it sleeps in poll() or a nap (as the kernel
// names those waits in /proc) with the file open, as ovhost does between the tries of its lock.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

inline bool WaitsWithFileOpen(pid_t pid, const std::filesystem::path& file) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream in(proc + "/wchan");
    std::string channel;
    std::getline(in, channel);
    if (channel.find("poll") == std::string::npos && channel.find("nanosleep") == std::string::npos) return false;
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(file, error);
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error) == wanted) return true;
    return false;
}

// Looks every 25 ms until the process is seen waiting for the lock of `file`, for as long as a
// loaded machine may take to get it there. Between its naps the process is briefly awake, so the
// first sight counts.
inline bool SeenWaitingForLock(pid_t pid, const std::filesystem::path& file,
                               std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!WaitsWithFileOpen(pid, file)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(25 * 1000);
    }
    return true;
}
