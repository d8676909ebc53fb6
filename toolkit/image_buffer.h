// A whole image held as an array of row pointers whose rows live in blocks of consecutive rows, each
// block one allocation of at most 64,000 bytes. The record is described first (its byte size feeds
// the memory estimate), allocated later and freed at the end; freeing is safe in every state.
#pragma once

#include <cstdint>

inline constexpr int32_t kMaxRowBlockBytes = 64000;

struct ImageBuffer {
    int32_t width = 0;   // pixels per row, without border
    int32_t height = 0;  // rows, without border
    int32_t planes = 1;  // bytes per pixel
    int32_t border = 0;  // pixels of border on each side, rows above and below
    int32_t rows = 0;    // height + 2 border
    uint8_t** rowPtrs = nullptr;  // null while no rows are allocated
    int64_t byteSize = 0;         // rows x (row bytes + one pointer slot of 4 bytes)
};

// Fills the record (rowPtrs null) and returns byteSize; allocates nothing.
int64_t InitImageBuffer(ImageBuffer* buffer, int32_t height, int32_t width, int32_t planes, int32_t border);
// Bytes of one row, border included.
int32_t ImageBufferRowBytes(const ImageBuffer* buffer);
// 0 on success, 3 when an allocation failed (rowPtrs stays null).
int32_t AllocImageBuffer(ImageBuffer* buffer);
// Frees the rows and sets rowPtrs to null; does nothing for a buffer that holds no rows.
void FreeImageBuffer(ImageBuffer* buffer);

// The row pointer array (cleared, then filled block by block), or null when rowBytes or rows is not
// positive or an allocation failed (everything allocated so far is freed again).
uint8_t** AllocBlockedRows(int32_t rowBytes, int32_t rows);
// Frees every block and the array; does nothing for a null array or non-positive sizes.
void FreeBlockedRows(uint8_t** ptrs, int32_t rowBytes, int32_t rows);
// Rows per block = min(64000 div rowBytes, rows); a row longer than 64,000 bytes gets a block of its
// own. blockBytes is a full block, lastBytes the last one (a full block when the rows divide evenly).
void PlanRowBlocks(int32_t rowBytes, int32_t rows, int32_t* perBlock, int32_t* blockBytes, int32_t* lastBytes);

void* AllocBlock(int32_t size);
void FreeBlockIfAny(void* block);
