// Opens, reads and waits that a stop ends at once.
//
// A FIFO waits for a writer and then for data (or for a reader and then for room), a terminal or
// another device for input, and a lock
// for the process that holds it. Here every wait is a poll() on the file beside the stop's wake
// descriptor (platform/stop.h), so a stop asked for at any moment ends it: files are opened without
// blocking (the open of a FIFO does not wait for a writer) and each read waits in poll() until the
// file has something to give.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/stop.h"

// Opens `path` for reading without blocking (O_NONBLOCK, O_NOCTTY, close-on-exec): -1 with errno on
// failure, and with EINTR when a stop was asked for before. The descriptor stays non-blocking; read
// it with ReadWhenReady.
int OpenToRead(const std::string& path);

enum class WaitResult { Ready, Stopped, Failed };
// Waits until `fd` has data, an end (a FIFO whose writer has gone) or an error to report, or until a
// stop. A FIFO that no writer has opened yet is waited on until one has written or gone again.
WaitResult WaitToRead(int fd);
// Waits until `fd` takes more bytes (or has an error to report: a FIFO whose reader has gone), or
// until a stop.
WaitResult WaitToWrite(int fd);

// Opens `path` for writing as `>` opens it, without blocking and without truncating: O_WRONLY,
// O_NONBLOCK, O_NOCTTY and close-on-exec are added to `flags` (O_CREAT makes a new file with `mode`).
// A FIFO that no one reads yet is waited on, in short naps that a stop ends, until a reader opens
// it. -1 with errno on failure, and with EINTR after a stop. The descriptor stays non-blocking; write
// to it after WaitToWrite.
int OpenToWrite(const std::string& path, int flags, mode_t mode);

// Writes all `size` bytes to `fd` (a file whose writes block), writing again after a signal or a
// short write. False with errno (EIO for a write that took nothing).
bool WriteAll(int fd, const void* bytes, size_t size);

// Reads up to `size` bytes, waiting for them as WaitToRead does: the count (0 at the end), or -1
// with errno; a stop gives -1 with EINTR. A signal that is not a stop is waited through.
ssize_t ReadWhenReady(int fd, void* buffer, size_t size);

// Opens `path` as a stdio stream for reading ("rb") once it has something to give, as OpenToRead
// and WaitToRead do; the stream's reads then block as usual. Null with errno on failure, EINTR after
// a stop.
std::FILE* OpenStreamToRead(const std::string& path);

// Waits up to `wait` or until a stop; true when a stop was asked for (before or during the wait).
bool WaitForStop(std::chrono::milliseconds wait);
