// TIFF structure reader: header, IFD chain, the accepted tags with their checks and defaults,
// validation, and the image description.
#include <cstring>
#include <initializer_list>

#include "imageio/tiff.h"
#include "imageio/tiff_io.h"

namespace {

// Out-of-line values above this size are checked to lie within the file before a block is allocated
// for them, so a hostile count cannot ask for a huge block.
constexpr int32_t kProbeAbove = 4096;

// GetU16/GetU32 take the file's byte order (1 for big-endian); the swap flag says whether that order
// differs from the host's.
inline int32_t FileIsBigEndian(int32_t swap) { return (swap != 0) == (HostIsLittleEndian() != 0) ? 1 : 0; }

// Bytes per element for the five accepted entry types; any other type gives 0, which TiffValueSize
// reports as IoErrUnsupported.
int32_t ElementSize(int32_t type) {
    switch (type) {
        case TiffTypeByte:
        case TiffTypeAscii: return 1;
        case TiffTypeShort: return 2;
        case TiffTypeLong: return 4;
        case TiffTypeRational: return 8;
        default: return 0;
    }
}

// The file offset held in an entry's last four bytes.
inline uint32_t EntryValueOffset(const uint8_t* entry, int32_t swap) {
    // An entry is 12 bytes: tag (2), type (2), count (4), then at offset 8 either the value
    // itself, when it fits in four bytes, or the file position of the value.
    return GetU32(entry + 8, nullptr, FileIsBigEndian(swap));
}

// Fills `value` with the entry's first element only (the record owns no block), in host order.
// `storage` must hold 8 bytes and outlive the record.
int32_t LoadFirstElement(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, TiffValue* value,
                         uint8_t* storage) {
    int32_t tag, type, count, byteSize;
    // The record is cleared before parsing, so on a parse or read failure the caller gets an
    // all-zero, invalid record.
    std::memset(value, 0, sizeof(*value));
    int32_t code = TiffParseEntry(entry, swap, &tag, &type, &count, &byteSize);
    if (code != IoOk) return code;
    const int32_t size = ElementSize(type);
    // A value of four bytes or fewer sits in the entry itself; all four bytes are copied, which
    // covers the first element whatever its size.
    if (byteSize <= 4) {
        std::memcpy(storage, entry + 8, 4);
    } else {
        // Only one element is read from the value's position, so a long array costs one read of at
        // most 8 bytes (one rational) and no allocation.
        code = TiffReadAt(read, user, EntryValueOffset(entry, swap), size, storage);
        if (code != IoOk) return code;
    }
    *value = TiffValue{1, tag, type, 1, size, storage, {0, 0, 0, 0}};
    // The swap runs in place in `storage`, turning the file's order into host order for
    // TiffGetRawValue.
    if (swap) TiffSwapValues(value);
    return IoOk;
}

// Replaces a kept entry (StripOffsets, StripByteCounts, ColorMap) with a freshly loaded one.
int32_t KeepEntry(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, TiffValue* field) {
    // Freeing first keeps a repeated tag from leaking the earlier block; the last occurrence met
    // in the walk is the one kept.
    TiffFreeValue(field);
    return TiffLoadEntry(read, user, entry, swap, field);
}

// BitsPerSample: every element must equal the first, which must be 1, 2, 4 or 8.
int32_t ApplyBitsPerSample(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, TiffFields* fields) {
    TiffValue value{};
    // The whole array is loaded here because every element is compared, unlike the single-element
    // reads used for the other tags.
    int32_t code = TiffLoadEntry(read, user, entry, swap, &value);
    uint32_t first = 0;
    if (code == IoOk) code = TiffGetValue(&value, 0, &first);
    // E.g. 8,8,8 for RGB passes; 8,8,16 stops at the third element with IoErrUnsupported.
    for (int32_t i = 1; code == IoOk && i < value.Count; ++i) {
        uint32_t bits;
        code = TiffGetValue(&value, i, &bits);
        if (code == IoOk && bits != first) code = IoErrUnsupported;
    }
    if (code == IoOk && first != 1 && first != 2 && first != 4 && first != 8) code = IoErrUnsupported;
    if (code == IoOk) fields->BitsPerSample = static_cast<int32_t>(first);
    // Freed on every path, a mismatch included, since TiffLoadEntry may have allocated a block.
    TiffFreeValue(&value);
    return code;
}

// Image tags take effect only while this holds: bits 0 and 2 of NewSubfileType clear, SubfileType
// 1 or 3, and PageNumber 0. TiffApplyEntry tests it after each entry, from the values seen so far.
inline bool SubfileGateOpen(const TiffFields* fields) {
    return (fields->NewSubfileType & 5u) == 0 && (fields->SubfileType == 1 || fields->SubfileType == 3) &&
           fields->PageNumber == 0;
}

}  // namespace

// ---- Entries and values ------------------------------------------------------------------------

int32_t TiffValueSize(int32_t type, uint32_t count, int32_t* byteSize) {
    *byteSize = 0;
    const int32_t size = ElementSize(type);
    if (size == 0) return IoErrUnsupported;
    // The product is formed in 64 bits: e.g. 0x40000000 LONGs make 2^32 bytes, above 0x7FFFFFFF,
    // which gives IoErrBadCount instead of wrapping.
    const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
    if (bytes > 0x7FFFFFFF) return IoErrBadCount;
    *byteSize = static_cast<int32_t>(bytes);
    return IoOk;
}

int32_t TiffParseEntry(const uint8_t* entry, int32_t swap, int32_t* tag, int32_t* type, int32_t* count,
                       int32_t* byteSize) {
    const int32_t big = FileIsBigEndian(swap);
    // GetU16 and GetU32 advance `position`, so the three reads take bytes 0-1, 2-3 and 4-7.
    int32_t position = 0;
    *tag = GetU16(entry, &position, big);
    *type = GetU16(entry, &position, big);
    const uint32_t n = GetU32(entry, &position, big);
    *count = 0;
    *byteSize = 0;
    // A count of zero is malformed; counts above 0x7FFFFFFF are refused so that they fit Count's
    // int32_t.
    if (n == 0) return IoErrMalformed;
    if (n > 0x7FFFFFFF) return IoErrBadCount;
    *count = static_cast<int32_t>(n);
    return TiffValueSize(*type, n, byteSize);
}

int32_t TiffReadEntryData(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, int32_t byteSize,
                          uint8_t* destination) {
    // `byteSize` comes from TiffParseEntry; four bytes or fewer are copied from the entry, larger
    // values are read from the stored position.
    if (byteSize <= 4) {
        std::memcpy(destination, entry + 8, static_cast<size_t>(byteSize));
        return IoOk;
    }
    return TiffReadAt(read, user, EntryValueOffset(entry, swap), byteSize, destination);
}

// Rationals are two LONGs each, so 2 x Count words are swapped; BYTE and ASCII elements are single
// bytes and stay as read.
void TiffSwapValues(TiffValue* value) {
    switch (value->Type) {
        case TiffTypeShort: Swap16(value->Data, value->Count); break;
        case TiffTypeLong: Swap32(value->Data, value->Count); break;
        case TiffTypeRational: Swap32(value->Data, value->Count * 2); break;
        default: break;
    }
}

int32_t TiffLoadEntry(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, TiffValue* value) {
    int32_t tag, type, count, byteSize;
    int32_t code = TiffParseEntry(entry, swap, &tag, &type, &count, &byteSize);
    if (code != IoOk) return code;
    // The record is cleared only after a good parse, so a failed parse leaves `value` as it was.
    std::memset(value, 0, sizeof(*value));
    // Small values use the record's own Inline array and need no allocation; TiffFreeValue tells
    // the two cases apart by ByteSize.
    uint8_t* data = value->Inline;
    if (byteSize > 4) {
        // Only the last byte is probed: e.g. 100000 bytes at position 5000 require byte 104999 to
        // be readable before 100000 bytes are allocated.
        if (byteSize > kProbeAbove) {
            code = TiffProbeExtent(read, user, EntryValueOffset(entry, swap), byteSize);
            if (code != IoOk) return code;
        }
        data = static_cast<uint8_t*>(IoAlloc(byteSize));
        if (data == nullptr) return IoErrNoMemory;
    }
    code = TiffReadEntryData(read, user, entry, swap, byteSize, data);
    if (code != IoOk) {
        // On a failed read only a heap block is released; Inline belongs to the record.
        if (data != value->Inline) IoFree(data);
        return code;
    }
    // The fields are set only after a good read, so Valid stays 0 on every failure path.
    value->Valid = 1;
    value->Tag = tag;
    value->Type = type;
    value->Count = count;
    value->ByteSize = byteSize;
    value->Data = data;
    if (swap) TiffSwapValues(value);
    return IoOk;
}

int32_t TiffGetRawValue(const TiffValue* value, int32_t index, uint32_t* numerator, uint32_t* denominator) {
    // An invalid record or an index outside 0..Count-1 is malformed, which also bounds the byte
    // offsets computed below.
    if (!value->Valid || index < 0 || index >= value->Count) return IoErrMalformed;
    const uint8_t* data = value->Data;
    *denominator = 1;
    switch (value->Type) {
        case TiffTypeByte: *numerator = data[index]; return IoOk;
        case TiffTypeShort: {
            uint16_t v;
            std::memcpy(&v, data + static_cast<size_t>(index) * 2, 2);
            *numerator = v;
            return IoOk;
        }
        case TiffTypeLong: std::memcpy(numerator, data + static_cast<size_t>(index) * 4, 4); return IoOk;
        case TiffTypeRational:
            // A rational is numerator then denominator, 32 bits each, already in host order after
            // TiffSwapValues.
            std::memcpy(numerator, data + static_cast<size_t>(index) * 8, 4);
            std::memcpy(denominator, data + static_cast<size_t>(index) * 8 + 4, 4);
            return IoOk;
        default: return IoErrMalformed;
    }
}

int32_t TiffGetValue(const TiffValue* value, int32_t index, uint32_t* result) {
    uint32_t numerator, denominator;
    const int32_t code = TiffGetRawValue(value, index, &numerator, &denominator);
    if (code != IoOk) return code;
    // A zero denominator is malformed; the quotient is truncated, e.g. 7/2 gives 3 and 300/1 gives
    // 300.
    if (denominator == 0) return IoErrMalformed;
    *result = numerator / denominator;
    return IoOk;
}

int32_t TiffReadTagValue(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, uint32_t* result) {
    TiffValue value;
    uint8_t storage[8];
    // `storage` lives in this frame, which is enough because the value is consumed before return
    // and never passed to TiffFreeValue.
    const int32_t code = LoadFirstElement(read, user, entry, swap, &value, storage);
    if (code != IoOk) return code;
    return TiffGetValue(&value, 0, result);
}

int32_t TiffReadTagReal(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, float* result) {
    TiffValue value;
    uint8_t storage[8];
    // Same single-element load as TiffReadTagValue, but the rational is divided in floating point,
    // so 1/3 gives about 0.333 instead of 0.
    int32_t code = LoadFirstElement(read, user, entry, swap, &value, storage);
    if (code != IoOk) return code;
    uint32_t numerator, denominator;
    code = TiffGetRawValue(&value, 0, &numerator, &denominator);
    if (code != IoOk) return code;
    if (denominator == 0) return IoErrMalformed;
    *result = static_cast<float>(numerator) / static_cast<float>(denominator);
    return IoOk;
}

void TiffFreeValue(TiffValue* value) {
    // Only values above four bytes came from IoAlloc in TiffLoadEntry; the reset leaves ByteSize 0
    // and Valid 0, so a second call frees nothing.
    if (value->ByteSize > 4) IoFree(value->Data);
    std::memset(value, 0, sizeof(*value));
}

// ---- Fields ------------------------------------------------------------------------------------

void TiffInitFields(TiffFields* fields) {
    // After the memset the strip arrays and ColorMap are invalid records; the assignments below
    // are the values used when a tag is absent.
    std::memset(fields, 0, sizeof(*fields));
    fields->NewSubfileType = 0;
    fields->SubfileType = 1;
    fields->PageNumber = 0;
    fields->ImageWidth = 0;
    fields->ImageLength = 0;
    fields->BitsPerSample = 1;
    fields->Compression = 1;
    fields->Predictor = 1;
    fields->PhotometricInterpretation = 1;
    fields->SamplesPerPixel = 1;
    // The int32_t maximum is cut to ImageLength by TiffValidate, giving a single strip when the
    // tag is absent.
    fields->RowsPerStrip = 0x7FFFFFFF;
    fields->ResolutionUnit = 2;
    // Zero resolutions make TiffFillInfo report 72 dpi.
    fields->XResolution = 0;
    fields->YResolution = 0;
}

void TiffFreeFields(TiffFields* fields) {
    // Only these three records can hold blocks; freeing zeroed ones releases nothing.
    TiffFreeValue(&fields->StripOffsets);
    TiffFreeValue(&fields->StripByteCounts);
    TiffFreeValue(&fields->ColorMap);
}

int32_t TiffApplyEntry(TiffReadProc read, void* user, int32_t entryOffset, int32_t swap, TiffFields* fields) {
    uint8_t entry[12];
    // The entry's 12 bytes are read at the position TiffParse computed; the swap flag, not this
    // read, deals with byte order.
    int32_t code = read(user, entryOffset, 12, nullptr, entry);
    if (code != IoOk) return code;
    const int32_t tag = GetU16(entry, nullptr, FileIsBigEndian(swap));

    uint32_t value = 0;
    // The subfile tags are read before the gate test so they can open or close it for this entry
    // and the ones after it.
    if (tag == TiffTagNewSubfileType || tag == TiffTagSubfileType || tag == TiffTagPageNumber) {
        code = TiffReadTagValue(read, user, entry, swap, &value);
        if (code != IoOk) return code;
        if (tag == TiffTagNewSubfileType) fields->NewSubfileType = value;
        if (tag == TiffTagSubfileType) fields->SubfileType = static_cast<int32_t>(value);
        if (tag == TiffTagPageNumber) fields->PageNumber = static_cast<int32_t>(value);
    }
    // With the gate closed the entry is ignored and the walk goes on; only failures reading the
    // subfile tags themselves stop it.
    if (!SubfileGateOpen(fields)) return IoOk;

    // Tags whose value must be one of a few; the value is stored in `target` when given.
    auto checkOne = [&](int32_t* target, std::initializer_list<uint32_t> accepted) -> int32_t {
        // `value` is shared with the enclosing function; a type this code cannot read fails before
        // any comparison.
        const int32_t c = TiffReadTagValue(read, user, entry, swap, &value);
        if (c != IoOk) return c;
        for (uint32_t a : accepted) {
            if (value == a) {
                if (target != nullptr) *target = static_cast<int32_t>(value);
                return IoOk;
            }
        }
        return IoErrUnsupported;
    };

    switch (tag) {
        case TiffTagImageWidth:
            code = TiffReadTagValue(read, user, entry, swap, &value);
            if (code != IoOk) return code;
            // Width below 2^29 keeps 4 x width and width x 24 bits / 8, the row sizes TiffValidate
            // derives, within int32_t.
            if (value >= 0x20000000) return IoErrTooLarge;
            fields->ImageWidth = static_cast<int32_t>(value);
            return IoOk;
        case TiffTagImageLength:
            code = TiffReadTagValue(read, user, entry, swap, &value);
            if (code != IoOk) return code;
            if (value > 0x7FFFFFFF) return IoErrTooLarge;
            fields->ImageLength = static_cast<int32_t>(value);
            return IoOk;
        case TiffTagBitsPerSample: return ApplyBitsPerSample(read, user, entry, swap, fields);
        // Accepted compressions are 1 (none), 2 (modified Huffman), 5 (LZW) and 32773 (PackBits),
        // the cases the strip decoders handle.
        case TiffTagCompression: return checkOne(&fields->Compression, {1, 2, 5, 32773});
        // 0 and 1 are delivered as grey (0 inverted), 2 as RGB, 3 as palette.
        case TiffTagPhotometricInterpretation: return checkOne(&fields->PhotometricInterpretation, {0, 1, 2, 3});
        // Tags with a single accepted value are only checked; nothing is stored for them.
        case TiffTagFillOrder: return checkOne(nullptr, {1});
        case TiffTagOrientation: return checkOne(nullptr, {1});
        case TiffTagPlanarConfiguration: return checkOne(nullptr, {1});
        case TiffTagSamplesPerPixel: return checkOne(&fields->SamplesPerPixel, {1, 3});
        case TiffTagPredictor: return checkOne(&fields->Predictor, {1, 2});
        case TiffTagRowsPerStrip:
            code = TiffReadTagValue(read, user, entry, swap, &value);
            if (code != IoOk) return code;
            // Larger values are clamped, not refused; TiffValidate later cuts anything above
            // ImageLength and refuses zero.
            fields->RowsPerStrip = value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(value);
            return IoOk;
        // The strip arrays and the palette keep the whole array for later lookups by index, hence
        // the block TiffLoadEntry may allocate.
        case TiffTagStripOffsets: return KeepEntry(read, user, entry, swap, &fields->StripOffsets);
        case TiffTagStripByteCounts: return KeepEntry(read, user, entry, swap, &fields->StripByteCounts);
        case TiffTagColorMap: return KeepEntry(read, user, entry, swap, &fields->ColorMap);
        case TiffTagXResolution:
        case TiffTagYResolution: {
            // A resolution that cannot be read leaves the field as it was.
            float real;
            if (TiffReadTagReal(read, user, entry, swap, &real) == IoOk)
                (tag == TiffTagXResolution ? fields->XResolution : fields->YResolution) = real;
            return IoOk;
        }
        case TiffTagResolutionUnit:
            // A unit outside 1..3, or one that cannot be read, leaves the default.
            if (TiffReadTagValue(read, user, entry, swap, &value) == IoOk && value >= 1 && value <= 3)
                fields->ResolutionUnit = static_cast<int32_t>(value);
            return IoOk;
        default: return IoOk;
    }
}

int32_t TiffParse(TiffReadProc read, void* user, TiffFields* fields, int32_t* swap) {
    uint8_t header[8];
    // The header is the byte-order mark (2 bytes), the number 42 (2 bytes) and the first IFD's
    // position (4 bytes).
    int32_t code = read(user, 0, 8, nullptr, header);
    if (code != IoOk) return code;
    // Both bytes of the mark are equal, so it reads the same in either byte order.
    const uint16_t order = GetU16(header, nullptr, 0);
    int32_t fileBig;
    if (order == 0x4949) {
        fileBig = 0;
    } else if (order == 0x4D4D) {
        fileBig = 1;
    } else {
        return IoErrMalformed;
    }
    *swap = fileBig == (HostIsLittleEndian() ? 1 : 0) ? 1 : 0;
    if (GetU16(header + 2, nullptr, fileBig) != 42) return IoErrMalformed;
    uint32_t ifd = GetU32(header + 4, nullptr, fileBig);

    // The chain is bounded, and an IFD met again is a loop: either ends the parse with 221.
    uint32_t visited[TiffMaxIfds];
    int32_t ifdCount = 0;
    int64_t entryTotal = 0;
    // An IFD position of 0 ends the chain.
    while (ifd != 0) {
        for (int32_t i = 0; i < ifdCount; ++i)
            if (visited[i] == ifd) return IoErrMalformed;
        if (ifdCount == TiffMaxIfds) return IoErrMalformed;
        visited[ifdCount++] = ifd;

        uint8_t bytes[4];
        // A count that cannot be read ends the walk quietly.
        if (TiffReadAt(read, user, ifd, 2, bytes) != IoOk) break;
        const int32_t entries = GetU16(bytes, nullptr, fileBig);
        // The total is summed over all IFDs, so many small IFDs together cannot exceed
        // TiffMaxEntries.
        entryTotal += entries;
        if (entryTotal > TiffMaxEntries) return IoErrMalformed;
        // Entries from every IFD go into the same fields; the subfile gate decides which of them
        // take effect.
        for (int32_t i = 0; i < entries; ++i) {
            // Entry i starts after the 2-byte count in 12-byte steps, e.g. an IFD at 8 has entries
            // at 10, 22, 34; the 64-bit sum is checked before it is narrowed for the callback.
            const int64_t at = int64_t{ifd} + 2 + 12 * int64_t{i};
            if (at > TiffMaxFileOffset) return IoErrMalformed;
            code = TiffApplyEntry(read, user, static_cast<int32_t>(static_cast<uint32_t>(at)), *swap, fields);
            if (code != IoOk) return code;
        }
        // The next IFD's position follows the last entry: an IFD at 8 with three entries holds it
        // at 8 + 2 + 36 = 46.
        code = TiffReadAt(read, user, int64_t{ifd} + 2 + 12 * int64_t{entries}, 4, bytes);
        if (code != IoOk) return code;
        ifd = GetU32(bytes, nullptr, fileBig);
    }
    // Validation runs once, after the whole chain has been applied.
    return TiffValidate(fields);
}

int32_t TiffValidate(TiffFields* f) {
    // Width, length and rows per strip must be positive before the divisions below.
    if (f->ImageWidth <= 0 || f->ImageLength <= 0 || f->RowsPerStrip <= 0) return IoErrMalformed;
    int32_t result = IoOk;
    // A palette image without a ColorMap is held as an error until the derived sizes are filled
    // in; the byte-count scan is skipped meanwhile.
    if (f->PhotometricInterpretation == 3 && !f->ColorMap.Valid) result = IoErrMalformed;
    if (f->RowsPerStrip > f->ImageLength) f->RowsPerStrip = f->ImageLength;

    // Ceiling division: 100 rows at 32 per strip give (100 + 31) / 32 = 4 strips, the last holding
    // 100 - 3 x 32 = 4 rows.
    const int64_t stripCount = (int64_t{f->ImageLength} + f->RowsPerStrip - 1) / f->RowsPerStrip;
    f->StripCount = static_cast<int32_t>(stripCount);
    f->RowsInLastStrip = static_cast<int32_t>(f->ImageLength - (stripCount - 1) * f->RowsPerStrip);
    f->LargestStrip = 0;
    // StripOffsets needs exactly one entry per strip; uncompressed images need no StripByteCounts
    // and keep LargestStrip at 0.
    if (!f->StripOffsets.Valid || f->StripOffsets.Count != f->StripCount) return IoErrMalformed;
    if (f->Compression != 1) {
        if (!f->StripByteCounts.Valid || f->StripByteCounts.Count != f->StripCount) return IoErrMalformed;
        if (result == IoOk) {
            for (int32_t i = 0; i < f->StripCount; ++i) {
                uint32_t count;
                const int32_t code = TiffGetValue(&f->StripByteCounts, i, &count);
                if (code != IoOk) return code;
                // LargestStrip is the maximum byte count; it sizes the raw buffer and is probed
                // against the file before rows are read.
                if (count > f->LargestStrip) f->LargestStrip = count;
            }
            // Byte counts that are all zero leave no compressed data to decode.
            if (f->LargestStrip == 0) return IoErrMalformed;
        }
    }
    f->BitsPerPixel = f->SamplesPerPixel * f->BitsPerSample;
    // At most (2^29 - 1) x 24 bits: the product needs 64 bits, the result fits in 31.
    const int64_t rowBytes = (int64_t{f->ImageWidth} * f->BitsPerPixel + 7) / 8;
    // E.g. width 10 at 1 bit per pixel gives (10 + 7) / 8 = 2 bytes, a partial last byte counting
    // as whole.
    f->RowBytes = static_cast<int32_t>(rowBytes);
    if (result != IoOk) return result;

    // The photometric interpretation must match the samples: RGB has three, grey and palette one.
    if ((f->PhotometricInterpretation == 2) != (f->SamplesPerPixel == 3)) return IoErrUnsupported;
    // The horizontal predictor works on whole bytes.
    if (f->Compression == 5 && f->Predictor == 2 && f->BitsPerSample < 8) return IoErrUnsupported;

    // Buffers sized from the file: the row buffer, and for compressed images the strip buffer and the
    // raw buffer (the largest strip and its spare bytes).
    if (4 * int64_t{f->ImageWidth} > TiffMaxBufferBytes) return IoErrTooLarge;
    if (f->Compression != 1) {
        // The strip buffer holds RowsPerStrip whole rows; the raw buffer adds at most three spare
        // bytes to LargestStrip, matching TiffDecoderInit's rounding.
        if (int64_t{f->RowsPerStrip} * rowBytes > TiffMaxBufferBytes) return IoErrTooLarge;
        if (int64_t{f->LargestStrip} + 3 > TiffMaxBufferBytes) return IoErrTooLarge;
    }
    return IoOk;
}

// Needs fields that TiffParse accepted, since it reads the derived BitsPerPixel and the ColorMap.
int32_t TiffFillInfo(TiffFields* fields, TiffImageInfo* info) {
    info->BitsPerPixel = fields->BitsPerPixel;
    switch (fields->PhotometricInterpretation) {
        case 2: info->Kind = TiffKindRgb; break;
        case 3: info->Kind = TiffKindPalette; break;
        default: info->Kind = TiffKindGrey; break;
    }
    info->Width = fields->ImageWidth;
    info->Height = fields->ImageLength;
    // Dots per inch, truncated; a resolution beyond the 32-bit range is held at its largest value.
    auto dpi = [&](float resolution) -> int32_t {
        // Absent, zero or negative resolutions, and NaN, give 72.
        if (!(resolution > 0)) return 72;
        // Unit 3 is scaled by 2.54, e.g. 100 becomes 254; other units are taken as given.
        const double value = fields->ResolutionUnit == 3 ? static_cast<double>(resolution) * 2.54
                                                         : static_cast<double>(resolution);
        return value >= 2147483647.0 ? 0x7FFFFFFF : static_cast<int32_t>(value);
    };
    info->XDpi = dpi(fields->XResolution);
    info->YDpi = dpi(fields->YResolution);

    std::memset(info->Palette, 0, sizeof(info->Palette));
    if (fields->ColorMap.Valid) {
        // The ColorMap holds all reds, then all greens, then all blues, n of each; entries past
        // 256 are dropped and unused slots stay zero.
        const int32_t n = fields->ColorMap.Count / 3;
        const int32_t entries = n < 256 ? n : 256;
        for (int32_t i = 0; i < entries; ++i) {
            for (int32_t c = 0; c < 3; ++c) {
                uint32_t v;
                const int32_t code = TiffGetValue(&fields->ColorMap, c * n + i, &v);
                if (code != IoOk) return code;
                // Each 16-bit colour keeps its high byte, e.g. 0xFFFF becomes 255 and 0x8000
                // becomes 128.
                info->Palette[i][c] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    return IoOk;
}

int32_t TiffReadInfo(TiffReadProc read, void* user, TiffImageInfo* info) {
    TiffFields fields;
    int32_t swap = 0;
    // The fields are freed on every path, a failed parse included.
    TiffInitFields(&fields);
    int32_t code = TiffParse(read, user, &fields, &swap);
    if (code == IoOk) code = TiffFillInfo(&fields, info);
    TiffFreeFields(&fields);
    return code;
}
