// Movable memory blocks: the memory service of the platform layer.
//
// A block is allocated, then locked to obtain its address; the address stays valid until the block
// is freed. Blocks never actually move, but the interface keeps the allocate/lock/unlock/free steps
// so that every caller releases exactly what it took. Tests can make allocations fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemBlock;
using MemHandle = MemBlock*;

// Allocates a block of `bytes` bytes (contents undefined); null when memory is short or a failure
// was planned with MemPlanFailures.
MemHandle MemAlloc(uint64_t bytes);
// Same, with the contents cleared.
MemHandle MemAllocZeroed(uint64_t bytes);
// Size of the block as allocated; 0 for null or an unknown handle.
uint64_t MemSize(MemHandle block);
// Locks the block and returns its address; null for null or an unknown handle.
void* MemLock(MemHandle block);
// The block that owns an address returned by MemLock; null if the address is not such an address.
MemHandle MemHandleOf(const void* address);
// Unlocks once; returns true while the block is still locked.
bool MemUnlock(MemHandle block);
// Frees the block (locked or not); null is ignored.
void MemFree(MemHandle block);

// --- Test support -----------------------------------------------------------------------------
// After `skip` more successful allocations, the next `count` allocations fail. (0, 0) clears the plan.
void MemPlanFailures(int64_t skip, int64_t count);
// Number of blocks currently allocated (for leak checks).
int64_t MemLiveBlocks();
// Number of allocation attempts since the process started (successful or not).
int64_t MemAllocationCount();
// Fills every block allocated from now on by MemAlloc with the byte `pattern` (0 to 255), so that a
// test can show that nothing reads memory it never wrote; -1 (the default) leaves the contents as
// they come.
void MemSetFreshFill(int pattern);
// Largest block the layer will hand out; larger requests fail. Tests may lower it.
void MemSetLimit(uint64_t bytes);
