// Whole images kept in memory as uncompressed little-endian TIFF files in one movable block, with
// tag lookup and tables of row addresses. Used by the preview images and the surface textures.
#pragma once

#include <cstdint>

#include "platform/memory.h"

// TIFF field types understood by the tag reader.
inline constexpr uint16_t kTiffByte = 1;
inline constexpr uint16_t kTiffShort = 3;
inline constexpr uint16_t kTiffLong = 4;
inline constexpr uint16_t kTiffRational = 5;

// Tags written by NewTiffImage.
inline constexpr int16_t kTagNewSubfileType = 254;
inline constexpr int16_t kTagImageWidth = 256;
inline constexpr int16_t kTagImageLength = 257;
inline constexpr int16_t kTagBitsPerSample = 258;
inline constexpr int16_t kTagCompression = 259;
inline constexpr int16_t kTagPhotometric = 262;
inline constexpr int16_t kTagStripOffsets = 273;
inline constexpr int16_t kTagSamplesPerPixel = 277;
inline constexpr int16_t kTagRowsPerStrip = 278;
inline constexpr int16_t kTagStripByteCounts = 279;
inline constexpr int16_t kTagXResolution = 282;
inline constexpr int16_t kTagYResolution = 283;
inline constexpr int16_t kTagResolutionUnit = 296;
inline constexpr int16_t kTagColorMap = 320;

// One 12-byte IFD entry as read from an image.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the raw 4-byte value field, little-endian
};

// State for computing row addresses of a locked image.
struct TiffRowAccess {
    uint8_t* base;
    int32_t rowsPerStrip;
    int32_t bytesPerRow;
    int32_t columnOffset;
    int32_t firstRow;
};

// Little-endian byte access.
uint32_t ReadTiffU32(const uint8_t* address);
uint16_t ReadTiffU16(const uint8_t* address);
uint8_t ReadTiffU8(const uint8_t* address);
void WriteTiffU32(uint8_t* address, uint32_t value);
void WriteTiffU16(uint8_t* address, uint16_t value);
void WriteTiffEntry(uint8_t* address, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);

// Bytes of one row: (width x samples x bits + 7) / 8.
int32_t TiffRowBytes(int32_t width, int32_t samples, int32_t bits);
// Rows per strip that keep a strip near 8,192 bytes.
int32_t DefaultRowsPerStrip(int32_t height, int32_t rowBytes);

// A movable block of at least `bytes` bytes, or null (a block reporting a smaller size is freed).
MemHandle AllocCheckedHandle(uint32_t flags, uint64_t bytes);

// Builds an image and returns its unlocked block, or null. photometric 2 is RGB (3 samples), 3 a
// palette (colourTable holds 2^bits R, G, B triplets and is required), anything else one sample.
MemHandle NewTiffImage(int32_t width, int32_t height, int32_t photometric, int32_t bitsPerSample, int32_t rowsPerStrip,
                       int32_t xResolution, int32_t yResolution, const uint8_t* colourTable, int32_t fillWhite);
// The same, also giving the block size (0 when it fails before allocating).
MemHandle NewTiffImageEx(int32_t width, int32_t height, int32_t photometric, int32_t bitsPerSample,
                         int32_t rowsPerStrip, int32_t xResolution, int32_t yResolution, const uint8_t* colourTable,
                         int32_t fillWhite, int32_t* blockSize);

// Finds a tag along the IFD chain; 1 when found (entry then holds it), else 0.
int32_t FindTiffTag(const uint8_t* image, int32_t tag, TiffEntry* entry);
// Value number `index` of a BYTE, SHORT or LONG tag, or `fallback`.
uint32_t GetTiffTagValue(const uint8_t* image, int32_t tag, uint32_t index, uint32_t fallback);

void InitTiffRowAccess(TiffRowAccess* access, uint8_t* image, int32_t firstColumn, int32_t firstRow);
uint8_t* GetTiffRowAddress(const TiffRowAccess* access, int32_t i);
// A block of rowCount row addresses (pointer-sized) for rows firstRow.. at firstColumn, unlocked;
// null on failure. The image must stay locked while the table is used.
MemHandle NewTiffRowTable(uint8_t* image, int32_t firstRow, int32_t rowCount, int32_t firstColumn);
