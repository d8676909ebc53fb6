// Reads at 64-bit file positions for the TIFF reader (internal to imageio/).
#pragma once

#include <cstdint>

#include "imageio/imageio.h"

// Largest position a TIFF file can address.
constexpr int64_t TiffMaxFileOffset = 0xFFFFFFFF;

// A read of `count` bytes at a position computed in 64 bits; positions past 32 bits are 221. Offsets
// travel as the file's own 32-bit values, so 2^31 and above arrive at the read callback negative.
inline int32_t TiffReadAt(TiffReadProc read, void* user, int64_t offset, int32_t count, void* buffer) {
    if (offset < 0 || offset > TiffMaxFileOffset) return IoErrMalformed;
    return read(user, static_cast<int32_t>(static_cast<uint32_t>(offset)), count, nullptr, buffer);
}

// Whether `size` bytes at `offset` lie within the file: the read of their last byte.
inline int32_t TiffProbeExtent(TiffReadProc read, void* user, int64_t offset, int64_t size) {
    uint8_t last;
    return TiffReadAt(read, user, offset + size - 1, 1, &last);
}
