/*
 * Hands out blocks that are each one malloc or calloc allocation: a 32-byte MemBlock header
 * followed by the caller's bytes. A handle is the header's address, MemLock returns the first byte
 * after the header, and MemHandleOf steps back from such an address to the header. The magic field
 * tells a live block from anything else, and MemFree overwrites it before releasing the memory.
 * Allocate also keeps the counters and planned failures that the test functions set and read.
 */
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMagic = 0x4B4C424Du;  // "MBLK"
constexpr uint32_t kFreedMagic = 0x44454546u;
// Two to the 40th bytes: the limit in force at start, and again after MemSetLimit(0).
constexpr uint64_t kDefaultLimit = uint64_t{1} << 40;

int64_t g_skip = 0;
int64_t g_failCount = 0;
int64_t g_live = 0;
int64_t g_attempts = 0;
uint64_t g_limit = kDefaultLimit;
int g_freshFill = -1;

}  // namespace

// The header sits just before the data; 32 bytes keep the data 16-byte aligned.
struct alignas(16) MemBlock {
    uint32_t magic;
    uint32_t locks;
    uint64_t size;
    uint64_t reserved[2];
};
static_assert(sizeof(MemBlock) == 32);

static MemHandle Allocate(uint64_t bytes, bool zero) {
    ++g_attempts;
    // A plan uses up its skips first, then its failures: after MemPlanFailures(2, 1), the next two
    // calls allocate, the third returns null and later calls allocate again. Planned failures
    // still count as attempts.
    if (g_failCount > 0) {
        if (g_skip > 0) {
            --g_skip;
        } else {
            --g_failCount;
            return nullptr;
        }
    }
    // The second test keeps the header plus the request from wrapping around size_t.
    if (bytes > g_limit || bytes > SIZE_MAX - sizeof(MemBlock)) return nullptr;
    const size_t total = sizeof(MemBlock) + static_cast<size_t>(bytes);
    void* raw = zero ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) return nullptr;
    auto* block = new (raw) MemBlock{kMagic, 0, bytes, {0, 0}};
    if (!zero && g_freshFill >= 0) std::memset(block + 1, g_freshFill, static_cast<size_t>(bytes));
    ++g_live;
    return block;
}

void MemSetFreshFill(int pattern) { g_freshFill = pattern; }

MemHandle MemAlloc(uint64_t bytes) { return Allocate(bytes, false); }
MemHandle MemAllocZeroed(uint64_t bytes) { return Allocate(bytes, true); }

static bool IsBlock(MemHandle block) { return block != nullptr && block->magic == kMagic; }

uint64_t MemSize(MemHandle block) { return IsBlock(block) ? block->size : 0; }

void* MemLock(MemHandle block) {
    if (!IsBlock(block)) return nullptr;
    ++block->locks;
    return reinterpret_cast<unsigned char*>(block) + sizeof(MemBlock);
}

MemHandle MemHandleOf(const void* address) {
    if (address == nullptr) return nullptr;
    auto* block = reinterpret_cast<MemBlock*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(address)) -
                                              sizeof(MemBlock));
    return IsBlock(block) ? block : nullptr;
}

bool MemUnlock(MemHandle block) {
    if (!IsBlock(block) || block->locks == 0) return false;
    return --block->locks != 0;
}

void MemFree(MemHandle block) {
    if (!IsBlock(block)) return;
    block->magic = kFreedMagic;
    --g_live;
    std::free(block);
}

void MemPlanFailures(int64_t skip, int64_t count) {
    g_skip = skip < 0 ? 0 : skip;
    g_failCount = count < 0 ? 0 : count;
}
int64_t MemLiveBlocks() { return g_live; }
int64_t MemAllocationCount() { return g_attempts; }
void MemSetLimit(uint64_t bytes) { g_limit = bytes == 0 ? kDefaultLimit : bytes; }
