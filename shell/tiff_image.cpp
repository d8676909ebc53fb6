// In-memory TIFF images: the exact layout written by NewTiffImage, tag lookup and row tables.
#include "shell/tiff_image.h"

#include <cstdint>
#include <cstring>

namespace {

// AllocCheckedHandle flags.
constexpr uint32_t kMemMoveable = 0x0002;
constexpr uint32_t kMemZeroInit = 0x0040;  // clear the block

// 186 is the 24 bytes up to the IFD, its 2-byte entry count, 13 entries of 12 bytes and the 4-byte
// next-IFD offset: 24 + 2 + 156 + 4.
constexpr int32_t kHeaderEnd = 186;         // 30 + 12 x 13: end of the IFD without a palette
constexpr int32_t kPaletteHeaderEnd = 198;  // 30 + 12 x 14
// Bytes a strip should hold when the caller gives no RowsPerStrip; DefaultRowsPerStrip divides the
// image into strips of about this size.
constexpr int32_t kStripTarget = 8192;

// Rounds up for positive operands, e.g. CeilDiv(10, 4) = 13 / 4 = 3; the sum is taken in 64 bits.
int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

}  // namespace

// Assembles the value low byte first, matching the "II" byte order that NewTiffImageEx writes.
uint32_t ReadTiffU32(const uint8_t* a) {
    return static_cast<uint32_t>(a[0]) | static_cast<uint32_t>(a[1]) << 8 | static_cast<uint32_t>(a[2]) << 16 |
           static_cast<uint32_t>(a[3]) << 24;
}
uint16_t ReadTiffU16(const uint8_t* a) { return static_cast<uint16_t>(a[0] | a[1] << 8); }
uint8_t ReadTiffU8(const uint8_t* a) { return a[0]; }
void WriteTiffU32(uint8_t* a, uint32_t v) {
    a[0] = static_cast<uint8_t>(v);
    a[1] = static_cast<uint8_t>(v >> 8);
    a[2] = static_cast<uint8_t>(v >> 16);
    a[3] = static_cast<uint8_t>(v >> 24);
}
void WriteTiffU16(uint8_t* a, uint16_t v) {
    a[0] = static_cast<uint8_t>(v);
    a[1] = static_cast<uint8_t>(v >> 8);
}
// Lays out one 12-byte IFD entry; the last field holds the value itself when it fits in 4 bytes,
// otherwise the offset of the values.
void WriteTiffEntry(uint8_t* a, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    WriteTiffU16(a, tag);
    WriteTiffU16(a + 2, type);
    WriteTiffU32(a + 4, count);
    WriteTiffU32(a + 8, value);
}

// Computed in 64 bits and rounded up to whole bytes: width 10, 1 sample, 1 bit gives (10 + 7) / 8
// = 2.
int32_t TiffRowBytes(int32_t width, int32_t samples, int32_t bits) {
    return static_cast<int32_t>((static_cast<int64_t>(width) * samples * bits + 7) / 8);
}

// Example: height 100 and rowBytes 300 make 30000 bytes, so 4 strips and CeilDiv(100, 4) = 25 rows
// each; a zero product keeps the whole height in one strip.
int32_t DefaultRowsPerStrip(int32_t height, int32_t rowBytes) {
    const int32_t strips = CeilDiv(static_cast<int64_t>(height) * rowBytes, kStripTarget);
    return strips == 0 ? height : CeilDiv(height, strips);
}

// Only the kMemZeroInit bit changes the call (MemAllocZeroed instead of MemAlloc); a block whose
// MemSize is below the request is released so callers never write past it.
MemHandle AllocCheckedHandle(uint32_t flags, uint64_t bytes) {
    MemHandle block = (flags & kMemZeroInit) != 0 ? MemAllocZeroed(bytes) : MemAlloc(bytes);
    if (block == nullptr) return nullptr;
    if (MemSize(block) < bytes) {
        MemFree(block);
        return nullptr;
    }
    return block;
}

MemHandle NewTiffImage(int32_t width, int32_t height, int32_t photometric, int32_t bitsPerSample, int32_t rowsPerStrip,
                       int32_t xResolution, int32_t yResolution, const uint8_t* colourTable, int32_t fillWhite) {
    int32_t size = 0;
    return NewTiffImageEx(width, height, photometric, bitsPerSample, rowsPerStrip, xResolution, yResolution,
                          colourTable, fillWhite, &size);
}

MemHandle NewTiffImageEx(int32_t width, int32_t height, int32_t photometric, int32_t bitsPerSample,
                         int32_t rowsPerStrip, int32_t xResolution, int32_t yResolution, const uint8_t* colourTable,
                         int32_t fillWhite, int32_t* blockSize) {
    *blockSize = 0;
    const bool rgb = photometric == 2;
    const bool palette = photometric == 3;
    const int32_t samples = rgb ? 3 : 1;
    // An image without rows or columns, or with an impossible sample size, has no strips to lay out.
    if (width <= 0 || height <= 0 || bitsPerSample <= 0) return nullptr;
    // Bits are capped at 16 so that 1 << bitsPerSample fits and the colour table size stays
    // bounded.
    if (palette && (colourTable == nullptr || bitsPerSample > 16)) return nullptr;
    if ((static_cast<int64_t>(width) * samples * bitsPerSample + 7) / 8 > INT32_MAX) return nullptr;
    const int32_t rowBytes = TiffRowBytes(width, samples, bitsPerSample);
    int32_t rps = rowsPerStrip > 0 ? rowsPerStrip : DefaultRowsPerStrip(height, rowBytes);
    // Clamping makes strips at least 1 and no larger than the image.
    if (rps > height) rps = height;
    const int32_t strips = CeilDiv(height, rps);
    // A single strip keeps its offset and byte count inside the two entries, so no arrays are
    // stored; 4 strips need two arrays of 16 bytes.
    const int64_t arrayBytes = strips == 1 ? 0 : 4 * static_cast<int64_t>(strips);
    const int32_t entries = palette ? 14 : 13;
    const int32_t paletteEntries = palette ? 1 << bitsPerSample : 0;
    // Palette colours follow the 14-entry IFD at 6 bytes per entry (3 shorts), e.g. 8 bits give
    // 198 + 6 x 256 = 1734; RGB adds three 16-bit BitsPerSample values after 186, ending at 192.
    const int32_t valuesEnd = palette ? kPaletteHeaderEnd + 6 * paletteEntries : rgb ? kHeaderEnd + 6 : kHeaderEnd;
    // Layout: IFD and its values, strip offset array, byte count array, then the rows one after
    // another.
    const int64_t total = valuesEnd + 2 * arrayBytes + static_cast<int64_t>(height) * rowBytes;
    // The block size and every offset in the file are 32-bit values.
    if (total > INT32_MAX) return nullptr;
    *blockSize = static_cast<int32_t>(total);

    MemHandle block = AllocCheckedHandle(kMemMoveable, static_cast<uint64_t>(total));
    if (block == nullptr) return nullptr;
    auto* image = static_cast<uint8_t*>(MemLock(block));
    if (image == nullptr) {
        MemFree(block);
        return nullptr;
    }
    // Filling comes before the header is written, so only pixel bytes keep the 255s.
    if (fillWhite != 0) std::memset(image, 255, static_cast<size_t>(total));

    image[0] = 'I';
    image[1] = 'I';
    WriteTiffU16(image + 2, 42);
    // The IFD starts at 24 because bytes 8..23 hold the X and Y resolution rationals, each with
    // denominator 1, which the last two entries point to.
    WriteTiffU32(image + 4, 24);
    WriteTiffU32(image + 8, static_cast<uint32_t>(xResolution));
    WriteTiffU32(image + 12, 1);
    WriteTiffU32(image + 16, static_cast<uint32_t>(yResolution));
    WriteTiffU32(image + 20, 1);
    WriteTiffU16(image + 24, static_cast<uint16_t>(entries));

    const uint32_t stripOffsets = static_cast<uint32_t>(valuesEnd);
    // One strip stores its byte count inline (rps equals height here); several strips point to the
    // count array that follows the offset array.
    const uint32_t stripCounts =
        strips == 1 ? static_cast<uint32_t>(rowBytes * rps) : static_cast<uint32_t>(valuesEnd + 4 * strips);
    uint8_t* e = image + 26;
    // Entries land in call order at 12-byte steps, so the number of calls below must equal
    // `entries`.
    auto entry = [&e](int16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        WriteTiffEntry(e, static_cast<uint16_t>(tag), type, count, value);
        e += 12;
    };
    entry(kTagNewSubfileType, kTiffLong, 1, 0);
    entry(kTagImageWidth, kTiffLong, 1, static_cast<uint32_t>(width));
    entry(kTagImageLength, kTiffLong, 1, static_cast<uint32_t>(height));
    // Three RGB shorts take 6 bytes, too many for the value field, so the entry points to offset
    // 186.
    entry(kTagBitsPerSample, kTiffShort, static_cast<uint32_t>(samples),
          rgb ? static_cast<uint32_t>(kHeaderEnd) : static_cast<uint32_t>(bitsPerSample));
    if (palette) entry(kTagColorMap, kTiffShort, static_cast<uint32_t>(3 * paletteEntries), kPaletteHeaderEnd);
    entry(kTagCompression, kTiffShort, 1, 1);
    entry(kTagPhotometric, kTiffShort, 1, static_cast<uint32_t>(photometric));
    entry(kTagResolutionUnit, kTiffShort, 1, 2);
    entry(kTagStripOffsets, kTiffLong, static_cast<uint32_t>(strips), stripOffsets);
    entry(kTagSamplesPerPixel, kTiffShort, 1, static_cast<uint32_t>(samples));
    entry(kTagRowsPerStrip, kTiffLong, 1, static_cast<uint32_t>(rps));
    entry(kTagStripByteCounts, kTiffLong, static_cast<uint32_t>(strips), stripCounts);
    entry(kTagXResolution, kTiffRational, 1, 8);
    entry(kTagYResolution, kTiffRational, 1, 16);
    // A zero next-IFD offset ends the chain that FindTiffTag follows.
    WriteTiffU32(e, 0);
    e += 4;

    if (rgb) {
        for (int i = 0; i < 3; ++i) WriteTiffU16(e + 2 * i, static_cast<uint16_t>(bitsPerSample));
    } else if (palette) {
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < paletteEntries; ++i)
                WriteTiffU16(e + 2 * (c * paletteEntries + i), static_cast<uint16_t>(colourTable[3 * i + c] << 8));
    }
    if (strips > 1) {
        const int64_t pixels = valuesEnd + 2 * arrayBytes;
        const int64_t stripBytes = static_cast<int64_t>(rowBytes) * rps;
        for (int32_t k = 0; k < strips; ++k) {
            // The last strip gets only the rows left: height 100 with 30 rows per strip makes 4
            // strips, the last holding 10 rows.
            const int64_t count = k == strips - 1 ? static_cast<int64_t>(rowBytes) * (height - (strips - 1) * rps)
                                                  : stripBytes;
            WriteTiffU32(image + valuesEnd + 4 * k, static_cast<uint32_t>(pixels + k * stripBytes));
            WriteTiffU32(image + valuesEnd + 4 * strips + 4 * k, static_cast<uint32_t>(count));
        }
    }
    MemUnlock(block);
    return block;
}

// Each entry read overwrites *entry, so after a miss it holds the last entry scanned.
int32_t FindTiffTag(const uint8_t* image, int32_t tag, TiffEntry* entry) {
    uint32_t ifd = ReadTiffU32(image + 4);
    while (ifd != 0) {
        const uint8_t* p = image + ifd;
        const uint16_t count = ReadTiffU16(p);
        p += 2;
        for (uint16_t i = 0; i < count; ++i, p += 12) {
            entry->tag = ReadTiffU16(p);
            entry->type = ReadTiffU16(p + 2);
            entry->count = ReadTiffU32(p + 4);
            entry->value = ReadTiffU32(p + 8);
            // Both sides are compared as int16, so a tag above 32767 matches its negative
            // counterpart.
            if (static_cast<int16_t>(entry->tag) == static_cast<int16_t>(tag)) return 1;
        }
        // After the entries p sits on the 4-byte offset of the next IFD.
        ifd = ReadTiffU32(p);
    }
    return 0;
}

uint32_t GetTiffTagValue(const uint8_t* image, int32_t tag, uint32_t index, uint32_t fallback) {
    TiffEntry entry{};
    // Only BYTE, SHORT and LONG are read; RATIONAL and any other type give the fallback, as does
    // an index past the count.
    if (FindTiffTag(image, tag, &entry) == 0 || index >= entry.count) return fallback;
    uint32_t width = 0;
    switch (entry.type) {
        case kTiffByte: width = 1; break;
        case kTiffShort: width = 2; break;
        case kTiffLong: width = 4; break;
        default: return fallback;
    }
    uint8_t inlineValue[4];
    // Rebuilding the little-endian bytes puts inline values where the index expects them: a SHORT
    // at index 1 is bytes 2..3.
    WriteTiffU32(inlineValue, entry.value);
    const uint8_t* at = static_cast<uint64_t>(entry.count) * width <= 4 ? inlineValue + index * width
                                                                         : image + entry.value + index * width;
    switch (width) {
        case 1: return ReadTiffU8(at);
        case 2: return ReadTiffU16(at);
        default: return ReadTiffU32(at);
    }
}

void InitTiffRowAccess(TiffRowAccess* access, uint8_t* image, int32_t firstColumn, int32_t firstRow) {
    const auto samples = static_cast<int32_t>(GetTiffTagValue(image, kTagSamplesPerPixel, 0, 1));
    const auto bits = static_cast<int32_t>(GetTiffTagValue(image, kTagBitsPerSample, 0, 1));
    const auto width = static_cast<int32_t>(GetTiffTagValue(image, kTagImageWidth, 0, 0));
    const uint32_t length = GetTiffTagValue(image, kTagImageLength, 0, 0);
    access->base = image;
    // Without RowsPerStrip the image length is used, treating the image as one strip.
    access->rowsPerStrip = static_cast<int32_t>(GetTiffTagValue(image, kTagRowsPerStrip, 0, length));
    access->firstRow = firstRow;
    // Samples per byte by truncation: 1 bit gives 8, 4 bits give 2, 8 bits give 1, and anything
    // above 8 gives 0.
    const int32_t perByte = bits > 0 ? 8 / bits : 0;
    if (perByte > 0) {
        access->bytesPerRow = CeilDiv(static_cast<int64_t>(samples) * width, perByte);
        // With 8-bit samples perByte is 1, so firstColumn 4 in RGB gives an offset of 12 bytes.
        access->columnOffset = firstColumn * (samples / perByte);
    } else {
        // Samples wider than a byte (or of no width): whole bytes per sample.
        const int32_t sampleBytes = bits > 0 ? (bits + 7) / 8 : 1;
        // 16-bit RGB at width 10 needs 3 x 10 x 2 = 60 bytes per row.
        access->bytesPerRow = samples * width * sampleBytes;
        access->columnOffset = firstColumn * samples * sampleBytes;
    }
}

uint8_t* GetTiffRowAddress(const TiffRowAccess* access, int32_t i) {
    const int32_t r = access->firstRow + i;
    // An image without RowsPerStrip and ImageLength counts as a single strip.
    const int32_t rps = access->rowsPerStrip > 0 ? access->rowsPerStrip : INT32_MAX;
    // r / rps selects the strip and r % rps the row inside it: with 25 rows per strip, row 60 is
    // row 10 of strip 2, whose offset is looked up in the tags on every call.
    const uint32_t strip = GetTiffTagValue(access->base, kTagStripOffsets, static_cast<uint32_t>(r / rps), 0);
    return access->base + strip + static_cast<int64_t>(r % rps) * access->bytesPerRow + access->columnOffset;
}

MemHandle NewTiffRowTable(uint8_t* image, int32_t firstRow, int32_t rowCount, int32_t firstColumn) {
    if (rowCount < 0) return nullptr;
    MemHandle block = AllocCheckedHandle(kMemMoveable, static_cast<uint64_t>(rowCount) * sizeof(uint8_t*));
    if (block == nullptr) return nullptr;
    auto* rows = static_cast<uint8_t**>(MemLock(block));
    if (rows == nullptr) {
        MemFree(block);
        return nullptr;
    }
    TiffRowAccess access{};
    InitTiffRowAccess(&access, image, firstColumn, firstRow);
    // The table holds plain addresses inside `image`, so they hold only while that block stays
    // locked at the same place.
    for (int32_t i = 0; i < rowCount; ++i) rows[i] = GetTiffRowAddress(&access, i);
    MemUnlock(block);
    return block;
}
