// Memory blocks, row arrays, the row window with mirrored edges, the delay line, and random bytes.
#include <climits>
#include <cstring>

#include "platform/memory.h"
#include "shell/runtime.h"

// Returns a locked address for a block that really holds at least `bytes`, or null. A block that
// comes back smaller, or that cannot be locked, is freed before returning null, so no handle leaks
// on failure. Release the address only through FreeBuffer, which unlocks and frees it.
void* AllocBuffer(uint64_t bytes) {
    MemHandle block = MemAlloc(bytes);
    if (block == nullptr) return nullptr;
    if (MemSize(block) < bytes) {
        MemFree(block);
        return nullptr;
    }
    void* address = MemLock(block);
    if (address == nullptr) MemFree(block);
    return address;
}

void FreeBuffer(void* address) {
    if (address == nullptr) return;
    // The address is mapped back to its handle. An address with no handle is left alone.
    MemHandle block = MemHandleOf(address);
    if (block == nullptr) return;
    MemUnlock(block);
    MemFree(block);
}

int32_t AllocRowArray(uint8_t** rows, int32_t count, int32_t margin, int32_t width, int16_t bpp) {
    // Every slot is nulled first so that FreeRowArray can run safely after a partial failure.
    for (int32_t i = 0; i < count; ++i) rows[i] = nullptr;
    // Each row holds the real pixels plus `margin` pixels on each side. For example, width 100,
    // margin 3 and bpp 4 give 106 pixels, which is 424 bytes.
    const int64_t pixels = static_cast<int64_t>(width) + 2 * static_cast<int64_t>(margin);
    if (pixels < 0 || bpp < 0) return count > 0 ? 1 : 0;
    const uint64_t bytes = static_cast<uint64_t>(pixels) * static_cast<uint64_t>(bpp);
    for (int32_t i = 0; i < count; ++i) {
        rows[i] = static_cast<uint8_t*>(AllocBuffer(bytes));
        // Rows allocated before the failing one stay in the array; the caller releases them with
        // FreeRowArray.
        if (rows[i] == nullptr) return 1;
    }
    return 0;
}

void FreeRowArray(int32_t count, uint8_t** rows) {
    for (int32_t i = 0; i < count; ++i) {
        if (rows[i] == nullptr) continue;
        FreeBuffer(rows[i]);
        // Slots are nulled after freeing, so a second call frees nothing twice.
        rows[i] = nullptr;
    }
}

void MirrorRowEdges(uint8_t* row, int32_t width, int32_t margin, int32_t bpp) {
    const size_t unit = static_cast<size_t>(bpp);
    // The margins are filled by reflecting about the first and last real pixel, without repeating
    // the edge pixel. With margin 2 and width 5, pixels 1 and 0 take 3 and 4, and pixels 7 and 8
    // take 5 and 4. The sources stay inside the real pixels only while margin < width.
    for (int32_t k = 1; k <= margin; ++k) {
        std::memmove(row + static_cast<size_t>(margin - k) * unit, row + static_cast<size_t>(margin + k) * unit, unit);
        std::memmove(row + static_cast<size_t>(margin + width - 1 + k) * unit,
                     row + static_cast<size_t>(margin + width - 1 - k) * unit, unit);
    }
}

int32_t AdvanceRowWindow(int32_t halfRows, int32_t margin, int32_t ringSize, int32_t width, const Rect16* rect,
                         int32_t* inRow, int32_t* outRow, int16_t bpp, const uint8_t* source, uint8_t** ring,
                         int32_t haveInput) {
    const int32_t top = rect->top;
    const int32_t bottom = rect->bottom;
    // t is the row at which the ring first holds halfRows rows below top, so the first output row
    // has its full neighbourhood.
    const int32_t t = top + halfRows;
    // d is the input row count before this call's row is stored; every test below uses this
    // earlier value.
    const int32_t d = *inRow;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    const size_t paddedBytes = (static_cast<size_t>(width) + 2 * static_cast<size_t>(margin)) * static_cast<size_t>(bpp);

    // An incoming row is stored in the slot for its offset from top, with its edges mirrored. Rows
    // at or past bottom are never taken from the source.
    if (haveInput == 1 && d < bottom) {
        uint8_t* slot = ring[RingSlot(static_cast<int64_t>(d) - top, ringSize)];
        std::memcpy(slot + static_cast<size_t>(margin) * static_cast<size_t>(bpp), source, rowBytes);
        MirrorRowEdges(slot, width, margin, bpp);
        *inRow += 1;
    }
    // Once past the start-up rows and still inside the rect, each stored row releases one output
    // row.
    if (t < d && d < bottom) {
        *outRow += 1;
        return 1;
    }
    if (d < t) return 0;
    // On reaching t, the rows above top are synthesized by copying slot i into the slot for offset
    // ringSize − i. Row top−i therefore mirrors row top+i.
    if (d == t && haveInput == 1) {
        for (int32_t i = 1; i <= halfRows; ++i) {
            uint8_t* from = ring[RingSlot(i, ringSize)];
            uint8_t* to = ring[RingSlot(static_cast<int64_t>(ringSize) - i, ringSize)];
            if (from != to) std::memcpy(to, from, paddedBytes);
        }
        *outRow += 1;
        return 1;
    }
    // Past the last input row, row d is synthesized by reflecting about row bottom−1. With top 0
    // and bottom 10, d = 10 copies row 8 and d = 11 copies row 7. This continues until outRow
    // reaches bottom.
    if (d < bottom || *outRow >= bottom) return 0;
    const int64_t mirrorOffset = 2 * static_cast<int64_t>(bottom) - 2 - top - d;
    uint8_t* from = ring[RingSlot(mirrorOffset, ringSize)];
    uint8_t* to = ring[RingSlot(static_cast<int64_t>(d) - top, ringSize)];
    if (from != to) std::memcpy(to, from, paddedBytes);
    *outRow += 1;
    *inRow += 1;
    return 1;
}

int32_t AllocRowWindow(RowWindow& window, int32_t rows, int32_t margin, int32_t width, int16_t bpp) {
    window.ringSize = rows;
    // halfRows is the neighbourhood radius. For example, 5 rows give 2 above and 2 below the
    // centre.
    window.halfRows = rows / 2;
    window.margin = margin;
    window.width = width;
    window.bpp = bpp;
    return AllocRowArray(window.ring, rows, margin, width, bpp);
}

void FreeRowWindow(RowWindow& window) { FreeRowArray(window.ringSize, window.ring); }

void ResetRowWindow(RowWindow& window, int32_t top) {
    // This must be called before the first AdvanceRowWindow for a rect, because both counters are
    // measured from its top.
    window.inRow = top;
    window.outRow = top;
}

int32_t AdvanceRowWindow(RowWindow& window, const Rect16* rect, const uint8_t* source, bool haveInput) {
    return AdvanceRowWindow(window.halfRows, window.margin, window.ringSize, window.width, rect, &window.inRow,
                            &window.outRow, window.bpp, source, window.ring, haveInput ? 1 : 0);
}

uint8_t* WindowRow(const RowWindow& window, int32_t top, int32_t y) {
    return window.ring[RingSlot(static_cast<int64_t>(y) - top, window.ringSize)];
}

int32_t DelayRow(int32_t n, int32_t len, const Rect16* rect, int32_t* fed, int32_t* handed, const uint8_t* src,
                 uint8_t* dst, uint8_t* const* ring, int32_t have) {
    const size_t bytes = static_cast<size_t>(len);
    // With no delay, a row passes straight through.
    if (n == 0) {
        if (have != 1) return 0;
        std::memcpy(dst, src, bytes);
        return 1;
    }
    const int32_t f = *fed;
    const int32_t slot = RingSlot(static_cast<int64_t>(f) - rect->top, n);
    int32_t result = 0;
    // Once n rows have been fed, the slot about to be overwritten holds the row fed n calls
    // earlier, so it is handed out before the new row is stored. Reversing the two copies would
    // return the current row. With n = 2 and top 0, the third call hands out row 0 and then stores
    // row 2.
    if (*handed < rect->bottom && static_cast<int64_t>(f) - rect->top >= n) {
        std::memcpy(dst, ring[slot], bytes);
        *handed += 1;
        result = 1;
    }
    if (have == 1 && f < rect->bottom) {
        std::memcpy(ring[slot], src, bytes);
        *fed += 1;
    }
    // After the last input, fed keeps advancing so that the remaining delayed rows drain out.
    if (f >= rect->bottom) *fed += 1;
    return result;
}

int32_t AllocDelayLine(RowDelayLine& line, int32_t rows, int32_t width, int16_t bpp) {
    line.rows = rows;
    // A delay line has no margins, so len is exactly one row of width·bpp bytes.
    line.len = width * bpp;
    return AllocRowArray(line.ring, rows, 0, width, bpp);
}

void FreeDelayLine(RowDelayLine& line) { FreeRowArray(line.rows, line.ring); }

int32_t ClampMemoryEstimate(uint64_t bytes) {
    // Estimates that do not fit are saturated to INT32_MAX.
    return bytes > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bytes);
}

namespace {
// The generator state starts at 1 until ModuleSrand sets it.
uint32_t g_randState = 1;
}

int32_t ModuleRand() {
    // A linear congruential step; bits 16 to 30 of the state give a value from 0 to 32767.
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int32_t>((g_randState >> 16) & 0x7FFF);
}

void ModuleSrand(uint32_t seed) { g_randState = seed; }

int32_t FillRandomBytes(uint8_t* buffer, int32_t length) {
    // Dividing by 128 turns 0 to 32767 into 0 to 255. A length of zero or less writes nothing, and
    // 1 is returned in every case.
    for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(ModuleRand() / 128);
    return 1;
}
