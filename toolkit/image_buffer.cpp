// Image buffer: rows in blocks of at most 64,000 bytes behind one array of row pointers.
#include "toolkit/image_buffer.h"

#include <algorithm>
#include <cstring>

#include "shell/runtime.h"

namespace {
// The pointer array is counted at the 4 bytes per row of the memory estimate.
constexpr int64_t kPointerSlotBytes = 4;
}  // namespace

// Only fills in the record, with rowPtrs null, so a later FreeImageBuffer does nothing. Example:
// height 100, width 200, planes 3, border 2 gives rows 104, row bytes 204 x 3 = 612 and byteSize
// 104 x (612 + 4) = 64064.
int64_t InitImageBuffer(ImageBuffer* buffer, int32_t height, int32_t width, int32_t planes, int32_t border) {
    buffer->width = width;
    buffer->height = height;
    buffer->planes = planes;
    buffer->border = border;
    buffer->rows = height + 2 * border;
    buffer->rowPtrs = nullptr;
    // Computed in 64 bits so the estimate does not overflow; ImageBufferRowBytes does the same sum
    // in 32 bits.
    const int64_t rowBytes = (static_cast<int64_t>(width) + 2 * static_cast<int64_t>(border)) * planes;
    buffer->byteSize = static_cast<int64_t>(buffer->rows) * (rowBytes + kPointerSlotBytes);
    return buffer->byteSize;
}

int32_t ImageBufferRowBytes(const ImageBuffer* buffer) {
    return (buffer->width + 2 * buffer->border) * buffer->planes;
}

int32_t AllocImageBuffer(ImageBuffer* buffer) {
    buffer->rowPtrs = AllocBlockedRows(ImageBufferRowBytes(buffer), buffer->rows);
    return buffer->rowPtrs == nullptr ? 3 : 0;
}

void FreeImageBuffer(ImageBuffer* buffer) {
    FreeBlockedRows(buffer->rowPtrs, ImageBufferRowBytes(buffer), buffer->rows);
    buffer->rowPtrs = nullptr;
}

void PlanRowBlocks(int32_t rowBytes, int32_t rows, int32_t* perBlock, int32_t* blockBytes, int32_t* lastBytes) {
    // rowBytes must be positive, and both callers check this first. Example: rowBytes 1000, rows
    // 150 gives 64 rows per block, blockBytes 64000, and 150 mod 64 = 22 rows, so lastBytes is
    // 22000. A row over 64000 bytes makes the quotient 0, which max raises to 1.
    const int32_t per = std::max(1, std::min(kMaxRowBlockBytes / rowBytes, rows));
    *perBlock = per;
    *blockBytes = rowBytes * per;
    const int32_t rest = rows % per;
    *lastBytes = rowBytes * (rest == 0 ? per : rest);
}

uint8_t** AllocBlockedRows(int32_t rowBytes, int32_t rows) {
    if (rowBytes <= 0 || rows <= 0) return nullptr;
    const uint64_t arrayBytes = static_cast<uint64_t>(rows) * sizeof(uint8_t*);
    auto** ptrs = static_cast<uint8_t**>(AllocBuffer(arrayBytes));
    if (ptrs == nullptr) return nullptr;
    // Cleared so that a failure partway leaves null in every block start not yet allocated, which
    // FreeBlockIfAny then skips.
    std::memset(ptrs, 0, arrayBytes);
    int32_t perBlock = 0, blockBytes = 0, lastBytes = 0;
    PlanRowBlocks(rowBytes, rows, &perBlock, &blockBytes, &lastBytes);
    for (int32_t i = 0; i < rows; ++i) {
        if (i % perBlock == 0) {
            // Only the final partial block has fewer than perBlock rows left; when the rows divide
            // evenly, blockBytes equals lastBytes anyway.
            ptrs[i] = static_cast<uint8_t*>(AllocBlock(rows - i < perBlock ? lastBytes : blockBytes));
            if (ptrs[i] == nullptr) {
                FreeBlockedRows(ptrs, rowBytes, rows);
                return nullptr;
            }
        } else {
            // Rows inside a block point into that block's single allocation.
            ptrs[i] = ptrs[i - 1] + rowBytes;
        }
    }
    return ptrs;
}

void FreeBlockedRows(uint8_t** ptrs, int32_t rowBytes, int32_t rows) {
    if (ptrs == nullptr || rowBytes <= 0 || rows <= 0) return;
    int32_t perBlock = 0, blockBytes = 0, lastBytes = 0;
    PlanRowBlocks(rowBytes, rows, &perBlock, &blockBytes, &lastBytes);
    // Only block-start slots own allocations; the same rowBytes and rows as at allocation are
    // needed so the plan finds them.
    for (int32_t i = rows - 1; i >= 0; --i)
        if (i % perBlock == 0) FreeBlockIfAny(ptrs[i]);
    FreeBuffer(ptrs);
}

void* AllocBlock(int32_t size) { return AllocBuffer(static_cast<uint64_t>(size)); }

void FreeBlockIfAny(void* block) {
    if (block != nullptr) FreeBuffer(block);
}
