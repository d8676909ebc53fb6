// Compiled with -m32 by the test command: the static assertions in the header check every byte
// offset of the records the host and a module share on a 32-bit target.
#include "shell/host_records.h"

static_assert(sizeof(void*) == 4, "compile this file with -m32");
