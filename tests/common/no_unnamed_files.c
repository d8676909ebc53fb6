/* Loaded into a program with LD_PRELOAD, it makes the system act as a file system without unnamed
   files does (NFS, vfat, some FUSE file systems): every open with O_TMPFILE fails with EOPNOTSUPP.
   Every other open goes to the next definition (the C library's). Each refusal adds a line to the
   file $OV_NO_UNNAMED_LOG, when it is set, so that a test knows the refusal was met. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

typedef int (*Openat)(int, const char*, int, ...);
typedef int (*Open)(const char*, int, ...);

static int Refused(int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE) return 0;
    const char* log = getenv("OV_NO_UNNAMED_LOG");
    if (log != 0) {
        const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const ssize_t written = write(fd, "refused\n", 8);
            (void)written;
            close(fd);
        }
    }
    errno = EOPNOTSUPP;
    return 1;
}

static mode_t ModeOf(int flags, va_list rest) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
}

#define OPENAT(name)                                                        \
    int name(int folder, const char* path, int flags, ...) {                \
        static Openat real;                                                 \
        va_list rest;                                                       \
        va_start(rest, flags);                                              \
        const mode_t mode = ModeOf(flags, rest);                            \
        va_end(rest);                                                       \
        if (Refused(flags)) return -1;                                      \
        if (real == 0) real = (Openat)dlsym(RTLD_NEXT, #name);              \
        return real(folder, path, flags, mode);                             \
    }
#define OPEN(name)                                                          \
    int name(const char* path, int flags, ...) {                            \
        static Open real;                                                   \
        va_list rest;                                                       \
        va_start(rest, flags);                                              \
        const mode_t mode = ModeOf(flags, rest);                            \
        va_end(rest);                                                       \
        if (Refused(flags)) return -1;                                      \
        if (real == 0) real = (Open)dlsym(RTLD_NEXT, #name);                \
        return real(path, flags, mode);                                     \
    }

OPENAT(openat)
OPENAT(openat64)
OPEN(open)
OPEN(open64)
