// Whether this build's wait for a file lock ends when a stop is asked for during it. The settings
// file's tests of a stop during the wait only mean something where it does.
#pragma once

#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/window.h"

// Locks `path` through one open file, waits for it through another and asks for a stop 100 ms
// into the wait, as a signal would.
inline bool LockWaitHearsStops(const std::string& path) {
    std::FILE* holder = std::fopen(path.c_str(), "r+b");
    std::FILE* waiter = std::fopen(path.c_str(), "r+b");
    LockResult heard = LockResult::Failed;
    if (holder != nullptr && waiter != nullptr && flock(fileno(holder), LOCK_EX | LOCK_NB) == 0) {
        const std::chrono::milliseconds before = FileLockWait();
        SetFileLockWaitForTesting(std::chrono::milliseconds(600));
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            RequestStop();
        });
        heard = LockFileExclusive(waiter);
        stopper.join();
        ClearStopRequest();
        SetFileLockWaitForTesting(before);
    }
    if (waiter != nullptr) std::fclose(waiter);
    if (holder != nullptr) std::fclose(holder);
    return heard == LockResult::Stopped;
}
