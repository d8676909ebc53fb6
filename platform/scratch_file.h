// Scratch files: bytes that must be read back or sought in (an input spooled from a FIFO, an image
// gathered before it is written into a FIFO or written through), kept on the disk, not in memory.
#pragma once

#include <string>

// An unnamed scratch file in the temporary folder ($TMPDIR, else /tmp; /tmp also when $TMPDIR names
// no folder), open for reading and writing, readable by its owner alone: -1 with `error` naming the
// folder and the reason. `folder` tells where it is, for the messages of later writes ("the
// temporary folder /x ($TMPDIR)"). Where the file system makes no unnamed files it gets a name that
// is removed at once.
int OpenScratchFile(std::string& folder, std::string& error);
