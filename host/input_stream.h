// The input file as the image readers take it: a regular file or a FIFO, opened and read so that a
// stop ends a wait, with the first bytes (read to tell the kind of file) handed out again.
#pragma once

#include "host/image.h"
#include "platform/blocking_io.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ovhost {

// The readers and writers ask between rows, and the input before every read, whether the person
// stopped the program (StopRequested, platform/stop.h).
inline constexpr const char* kStopped = "stopped";

// An input may be a FIFO (a pipe from another program, a shell's process substitution) as well as a
// regular file. A FIFO waits for a writer and then for data, in poll() beside the stop's wake-up
// (platform/blocking_io.h), so a stop ends the wait whenever it comes; the stop is also asked before
// every read, so a long read of a large file ends soon after a stop too. The input is opened with
// OpenToRead and read with ReadWhenReady; a stop gives -1 with EINTR.

// The size of the regular file open as `fd`, or 0 when it has none (a FIFO).
uint64_t FileBytes(int fd);

// The input as the readers take it. The first bytes, read to tell the kind of file, are handed out
// again before the rest, so that a FIFO, which cannot be rewound, reads as a whole.
struct Input {
    int fd = -1;
    unsigned char head[8] = {};
    size_t headBytes = 0;
    size_t headAt = 0;
    // The size of a regular file; 0 for a FIFO, whose size is known only at its end: the readers
    // then take memory for the rows as they decode, never for the size the file declares.
    uint64_t Bytes() const { return FileBytes(fd); }
    // The reason (errno) the first failed read of the input gave, 0 while none failed (a stop is no
    // failure). Every read of the input goes through this file and notes it here: a read error of a
    // good file (a failing disk, a network folder gone) is said as such, never as the damage the image
    // library makes of the bytes it did not get.
    int readError = 0;
    // Whether another program cut the file shorter than it was while it was read (a TIFF file, which
    // is read out of order to the size it had when opened): a read error too, with a reason of its own.
    bool cutShort = false;
};

// Reads from `fd` (the input's descriptor, or its spool's) until `size` bytes or the end; -1 when a
// read fails (noted in `in.readError`) or a stop came.
ssize_t ReadInputFully(Input& in, int fd, void* buffer, size_t size);

// Reads `size` bytes at `offset` of the regular file `fd` (the input's descriptor, or its spool's), as
// ReadInputFully does; the stop is asked before each read (a regular file never makes a read wait).
ssize_t ReadInputAt(Input& in, int fd, uint64_t offset, void* buffer, size_t size);

// Keeps the whole input, from its first byte, in a temporary file without a name (on the disk, in
// $TMPDIR or /tmp: OpenScratchFile, platform/scratch_file.h), which a reader that reads out of order
// takes as it takes a regular input; a FIFO of any length then costs disk space, not memory. The
// descriptor, at the file's start, or -1 with the reason in `error`, which names the temporary
// folder when it was that folder's fault (errno EINTR after a stop, with `error` empty).
int SpoolInput(Input& in, std::string& error);

// A stdio stream over the input for libpng and libjpeg; closing it leaves the descriptor open. A
// failed read (a stop among them) sets the stream's error flag, and the library reports damage or an
// early end, which ReadImageFile then tells from a stop and a read error.
FILE* OpenInputStream(Input& in);

}  // namespace ovhost
