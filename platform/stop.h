// The one stop of the process: a flag and a descriptor that wakes whatever waits.
//
// Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and SIGQUIT ask for it (the host's signal handler
// calls RequestStop), and from then on every part of the program sees the same thing: the modal
// dialogs end as Cancel (platform/window.h), the waits of platform/blocking_io.h and of the X11
// connection wake and return, and the loops of the image readers and writers and the module's abort
// check see StopRequested(). A signal ends a blocking system call only when it arrives during the
// call; one that arrives just before it is lost, and the call waits on. So no wait blocks in a
// system call alone: each polls its descriptor beside StopWakeDescriptor(), which is readable from
// the moment a stop is asked for until ClearStopRequest.
#pragma once

#include <cstdint>

// Asks for the stop; async-signal-safe. Asking again only counts (StopCount).
void RequestStop();
// Withdraws the stop (tests, and a host that runs again after a stop).
void ClearStopRequest();
bool StopRequested();
// How many stops were asked for since the last ClearStopRequest: a copy that the first stop lets
// finish ends at the second.
int StopCount();
// Readable (POLLIN) while a stop is asked for; made when first asked for, never closed. -1 when the
// system gave no descriptor: the waits then nap briefly and ask StopRequested().
int StopWakeDescriptor();
// How many times StopRequested() has been asked since the library was loaded.
uint64_t StopChecks();
// For tests, which stop a long loop part-way: the check that makes StopChecks() reach `count` asks
// for the stop first (0: none does).
void RequestStopAtCheck(uint64_t count);
