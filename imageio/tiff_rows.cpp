// Row delivery: the one-strip cache over the strip decoders, the sample conversions applied to every
// row, and ConvertRow for callers that want grey or four-byte colour pixels.
#include <cstring>

#include "imageio/tiff.h"
#include "imageio/tiff_io.h"

namespace {

// Compression values as accepted by TiffApplyEntry.
constexpr int32_t kCompressionNone = 1;
constexpr int32_t kCompressionHuffman = 2;
constexpr int32_t kCompressionLzw = 5;
constexpr int32_t kCompressionPackBits = 32773;

// A compressed image's largest strip must lie within the file before buffers are sized from it.
int32_t CheckLargestStrip(TiffReadProc read, void* user, const TiffFields* fields) {
    // The first strip whose byte count equals LargestStrip is probed: its last byte must be
    // readable; IoErrMalformed if no strip matches.
    for (int32_t i = 0; i < fields->StripCount; ++i) {
        uint32_t count, offset;
        int32_t code = TiffGetValue(&fields->StripByteCounts, i, &count);
        if (code != IoOk) return code;
        if (count != fields->LargestStrip) continue;
        code = TiffGetValue(&fields->StripOffsets, i, &offset);
        if (code != IoOk) return code;
        return TiffProbeExtent(read, user, offset, count) == IoOk ? IoOk : IoErrMalformed;
    }
    return IoErrMalformed;
}

// Decodes strip `strip` into the strip buffer.
int32_t LoadStrip(TiffDecoderState* state, TiffFields* fields, TiffReadProc read, void* user, int32_t strip) {
    uint32_t offset, count;
    int32_t code = TiffGetValue(&fields->StripOffsets, strip, &offset);
    if (code == IoOk) code = TiffGetValue(&fields->StripByteCounts, strip, &count);
    if (code != IoOk) return code;
    // Only the last strip may be short: e.g. 4 rows when 100 rows are split 32 per strip.
    const int32_t rows = strip == fields->StripCount - 1 ? fields->RowsInLastStrip : fields->RowsPerStrip;
    state->CachedStrip = strip;
    // count <= LargestStrip, which the raw buffer holds with its spare bytes.
    const int32_t byteCount = static_cast<int32_t>(count);
    // The raw bytes land in Raw, which TiffDecoderInit cleared, so the spare bytes after the strip
    // stay zero.
    code = TiffReadAt(read, user, offset, byteCount, state->Raw);
    if (code != IoOk) return code;

    // outputCount never exceeds StripSize, since every strip's rows are at most RowsPerStrip.
    const int32_t outputCount = rows * fields->RowBytes;
    switch (fields->Compression) {
        case kCompressionLzw:
            return LzwDecodeStrip(state->Raw, byteCount, state->LzwCodes, state->LzwTable, outputCount, state->Strip);
        case kCompressionPackBits: PackBitsDecode(state->Strip, state->Raw, byteCount, outputCount); return IoOk;
        case kCompressionHuffman: {
            // Modified Huffman rows are decoded one at a time from a shared position, each into
            // its own RowBytes slice of the strip buffer.
            int32_t position = 0;
            for (int32_t k = 0; k < rows; ++k) {
                code = DecodeModifiedHuffmanRow(state->WhiteLookup, state->BlackLookup, state->Raw, byteCount,
                                                &position, state->Strip + int64_t{k} * fields->RowBytes,
                                                fields->ImageWidth, fields->RowBytes);
                if (code != IoOk) return code;
            }
            return IoOk;
        }
        default: return IoErrUnsupported;
    }
}

}  // namespace

int32_t TiffDecoderInit(TiffDecoderState* state, TiffFields* fields) {
    std::memset(state, 0, sizeof(*state));
    state->CachedStrip = -1;
    // Uncompressed images need no buffers: TiffReadRow reads each row straight from the file.
    if (fields->Compression == kCompressionNone) return IoOk;

    // Sizes were bounded by TiffValidate. Both buffers start cleared so that output a short strip does
    // not reach, and the spare bytes after a strip, never hold stale heap bytes.
    const int64_t stripSize = int64_t{fields->RowsPerStrip} * fields->RowBytes;
    // The raw buffer is LargestStrip plus 2, rounded up to even: 5 bytes give 8 and 6 give 8, so 2
    // or 3 spare bytes, within the bound TiffValidate checked.
    int64_t rawSize = int64_t{fields->LargestStrip} + 2;
    if (rawSize & 1) ++rawSize;
    state->StripSize = static_cast<int32_t>(stripSize);
    state->RawSize = static_cast<int32_t>(rawSize);
    state->Strip = static_cast<uint8_t*>(IoAlloc(state->StripSize));
    state->Raw = static_cast<uint8_t*>(IoAlloc(state->RawSize));
    int32_t code = state->Strip != nullptr && state->Raw != nullptr ? IoOk : IoErrNoMemory;
    if (code == IoOk) {
        std::memset(state->Strip, 0, static_cast<size_t>(state->StripSize));
        std::memset(state->Raw, 0, static_cast<size_t>(state->RawSize));
        if (fields->Compression == kCompressionHuffman) {
            // Huffman needs run lookup tables and LZW needs tables sized from RawSize; PackBits
            // uses only the two buffers.
            code = BuildRunLookupTables(&state->WhiteLookup, &state->BlackLookup);
        } else if (fields->Compression == kCompressionLzw) {
            code = LzwAllocTables(state->RawSize, &state->LzwTable, &state->LzwCodes);
        }
    }
    // A partial set-up is released here, so the caller frees nothing after a failure.
    if (code != IoOk) TiffDecoderFree(state, fields);
    return code;
}

void TiffDecoderFree(TiffDecoderState* state, TiffFields* /*fields*/) {
    IoFree(state->Strip);
    IoFree(state->Raw);
    FreeRunLookupTables(state->WhiteLookup, state->BlackLookup);
    LzwFreeTables(state->LzwCodes, state->LzwTable);
    std::memset(state, 0, sizeof(*state));
    // -1 marks no strip as cached, so the next compressed row decodes its strip.
    state->CachedStrip = -1;
}

int32_t TiffReadRow(TiffDecoderState* state, TiffFields* fields, TiffReadProc read, void* user, int32_t row,
                    uint8_t* rowBuffer) {
    // E.g. 32 rows per strip and row 70 give strip 2, row 6 within it, starting at byte 6 x
    // RowBytes.
    const int32_t strip = row / fields->RowsPerStrip;
    const int32_t rowInStrip = row % fields->RowsPerStrip;
    const int64_t rowStart = int64_t{rowInStrip} * fields->RowBytes;
    if (fields->Compression == kCompressionNone) {
        uint32_t offset;
        const int32_t code = TiffGetValue(&fields->StripOffsets, strip, &offset);
        if (code != IoOk) return code;
        // Uncompressed rows are read directly; the 64-bit position is range-checked by TiffReadAt.
        return TiffReadAt(read, user, offset + rowStart, fields->RowBytes, rowBuffer);
    }
    // TiffReadRows asks for rows in order, so each strip is decoded once.
    if (strip != state->CachedStrip) {
        const int32_t code = LoadStrip(state, fields, read, user, strip);
        if (code != IoOk) return code;
    }
    std::memcpy(rowBuffer, state->Strip + rowStart, static_cast<size_t>(fields->RowBytes));
    return IoOk;
}

int32_t TiffReadRows(TiffReadProc read, void* user, TiffRowProc rowProc, void* rowUser, TiffFields* fields,
                     TiffImageInfo* info, TiffProgressProc progress) {
    if (fields->Compression != kCompressionNone) {
        // Checked before any allocation, so a compressed image whose largest strip lies past the
        // file's end fails without allocating.
        const int32_t code = CheckLargestStrip(read, user, fields);
        if (code != IoOk) return code;
    }
    const int32_t width = fields->ImageWidth;
    // Four bytes per pixel hold the widest form, RGB expanded to RGBX; TiffValidate bounded 4 x
    // width.
    auto* rowBuffer = static_cast<uint8_t*>(IoAlloc(4 * width));
    if (rowBuffer == nullptr) return IoErrNoMemory;
    TiffDecoderState state;
    int32_t code = TiffDecoderInit(&state, fields);
    if (code != IoOk) {
        IoFree(rowBuffer);
        return code;
    }

    // The predictor applies only to LZW, and only to 8-bit samples, since TiffValidate refuses it
    // below 8.
    const bool predictor = fields->Compression == kCompressionLzw && fields->Predictor == 2;
    const int32_t samples = fields->SamplesPerPixel * width;
    for (int32_t row = 0; row < fields->ImageLength && code == IoOk; ++row) {
        code = TiffReadRow(&state, fields, read, user, row, rowBuffer);
        if (code != IoOk) break;
        // Samples below 8 bits are spread to one byte each; palette samples stay indices, the
        // others are scaled to 0..255.
        if (fields->BitsPerSample < 8) {
            UnpackSamples(rowBuffer, samples, fields->BitsPerSample);
            if (info->Kind != TiffKindPalette) ScaleSamplesTo8Bit(rowBuffer, samples, fields->BitsPerSample);
        }
        if (predictor) UndoHorizontalPredictor(rowBuffer, width, fields->SamplesPerPixel);
        // Photometric 0 is grey with zero as white; it has one sample per pixel, so width bytes
        // are inverted.
        if (fields->PhotometricInterpretation == 0) InvertBytes(rowBuffer, width);
        // RGB expansion comes last, so every earlier step works on packed three-byte pixels.
        if (info->Kind == TiffKindRgb) RgbToRgbx(rowBuffer, width);
        code = rowProc(rowUser, row, info, width, rowBuffer);
        // A progress callback returning 0 stops the loop with IoErrCancelled; the buffers are
        // still freed below.
        if (code == IoOk && progress != nullptr && progress(row + 1, fields->ImageLength) == 0) code = IoErrCancelled;
    }
    TiffDecoderFree(&state, fields);
    IoFree(rowBuffer);
    return code;
}

int32_t TiffReadImage(TiffReadProc read, void* user, TiffRowProc rowProc, void* rowUser, TiffProgressProc progress) {
    TiffFields fields;
    int32_t swap = 0;
    TiffInitFields(&fields);
    int32_t code = TiffParse(read, user, &fields, &swap);
    TiffImageInfo* info = nullptr;
    if (code == IoOk) {
        info = static_cast<TiffImageInfo*>(IoAlloc(sizeof(TiffImageInfo)));
        if (info == nullptr) code = IoErrNoMemory;
    }
    if (code == IoOk) code = TiffFillInfo(&fields, info);
    if (code == IoOk) code = TiffReadRows(read, user, rowProc, rowUser, &fields, info, progress);
    IoFree(info);
    TiffFreeFields(&fields);
    return code;
}

// ---- Sample routines ---------------------------------------------------------------------------

void UnpackSamples(uint8_t* buffer, int32_t sampleCount, int32_t bits) {
    // E.g. 4 bits give the mask 0x0F.
    const uint32_t mask = (1u << bits) - 1;
    // From the last sample back: sample i comes from byte i x bits / 8, never above i.
    for (int64_t i = int64_t{sampleCount} - 1; i >= 0; --i) {
        const int64_t bit = i * bits;
        // With 2 bits, sample 5 starts at bit 10, in byte 1, and is shifted right by 8 - 2 - 2 =
        // 4.
        const int32_t shift = 8 - bits - static_cast<int32_t>(bit & 7);
        buffer[i] = static_cast<uint8_t>((buffer[bit >> 3] >> shift) & mask);
    }
}

void ScaleSamplesTo8Bit(uint8_t* buffer, int32_t sampleCount, int32_t bits) {
    // Each factor maps the top value to 255: 1 x 255, 3 x 85 and 15 x 17; a 2-bit 2 becomes 170.
    const int32_t factor = bits == 1 ? 255 : bits == 2 ? 85 : bits == 4 ? 17 : 1;
    for (int32_t i = 0; i < sampleCount; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] * factor);
}

void UndoHorizontalPredictor(uint8_t* buffer, int32_t width, int32_t samplesPerPixel) {
    // A single pixel has no predecessor to add.
    if (width < 2) return;
    if (samplesPerPixel == 1 || samplesPerPixel == 3) {
        // The running sums kept in registers: the same bytes as the loop below, without a store and a
        // reload of the previous sample per byte.
        uint8_t sum[3] = {buffer[0], buffer[samplesPerPixel > 1 ? 1 : 0], buffer[samplesPerPixel > 2 ? 2 : 0]};
        uint8_t* p = buffer + samplesPerPixel;
        for (int32_t x = 1; x < width; ++x) {
            for (int32_t s = 0; s < samplesPerPixel; ++s, ++p) {
                // uint8_t sums wrap at 256: differences 10, 5, 250 decode to 10, 15, 9.
                sum[s] = static_cast<uint8_t>(sum[s] + *p);
                *p = sum[s];
            }
        }
        return;
    }
    // Each byte adds the byte samplesPerPixel earlier, already decoded in this forward pass.
    const int64_t count = int64_t{samplesPerPixel} * (width - 1);
    for (int64_t i = 0; i < count; ++i)
        buffer[i + samplesPerPixel] = static_cast<uint8_t>(buffer[i + samplesPerPixel] + buffer[i]);
}

void InvertBytes(uint8_t* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
}

void RgbToRgbx(uint8_t* buffer, int32_t pixelCount) {
    // Walks from the last pixel back: pixel i writes bytes 4i..4i+3, above the three-byte pixels j
    // < i still unread, so the row expands in place.
    for (int64_t i = int64_t{pixelCount} - 1; i >= 0; --i) {
        const uint8_t r = buffer[3 * i], g = buffer[3 * i + 1], b = buffer[3 * i + 2];
        buffer[4 * i] = r;
        buffer[4 * i + 1] = g;
        buffer[4 * i + 2] = b;
        buffer[4 * i + 3] = 0;
    }
}

namespace {

inline uint8_t GreyOf(uint8_t red, uint8_t green, uint8_t blue) {
    // The weights sum to 255, so a grey (v, v, v) maps back to v and white stays 255.
    return static_cast<uint8_t>((77 * red + 150 * green + 28 * blue) / 255);
}

}  // namespace

int32_t ConvertRow(uint8_t* destination, int32_t outputKind, const uint8_t* source, int32_t inputKind,
                   const uint8_t (*palette)[4], int32_t pixelCount) {
    // A zero or negative count converts nothing.
    const size_t n = pixelCount > 0 ? static_cast<size_t>(pixelCount) : 0;
    if (inputKind == TiffKindPalette) {
        if (outputKind == TiffKindPalette) {
            // memmove allows source and destination to overlap, the same buffer included.
            std::memmove(destination, source, n);
            return IoOk;
        }
        if (palette == nullptr || (outputKind != TiffKindGrey && outputKind != TiffKindRgb)) return IoErrBadArgument;
        for (size_t i = 0; i < n; ++i) {
            // Each one-byte index selects a palette row whose first three bytes are red, green and
            // blue.
            const uint8_t* c = palette[source[i]];
            if (outputKind == TiffKindGrey) {
                destination[i] = GreyOf(c[0], c[1], c[2]);
            } else {
                std::memcpy(destination + 4 * i, c, 3);
                destination[4 * i + 3] = 0;
            }
        }
        return IoOk;
    }
    if (inputKind == TiffKindGrey) {
        if (outputKind == TiffKindGrey) {
            std::memmove(destination, source, n);
            return IoOk;
        }
        if (outputKind != TiffKindRgb) return IoErrBadArgument;
        // Backwards, as in RgbToRgbx, so grey expanding to four bytes per pixel can share the
        // source buffer.
        for (size_t i = n; i-- > 0;) {
            const uint8_t v = source[i];
            destination[4 * i] = destination[4 * i + 1] = destination[4 * i + 2] = v;
            destination[4 * i + 3] = 0;
        }
        return IoOk;
    }
    if (inputKind == TiffKindRgb) {
        if (outputKind == TiffKindRgb) {
            std::memmove(destination, source, 4 * n);
            return IoOk;
        }
        if (outputKind != TiffKindGrey) return IoErrBadArgument;
        // Forward, since each output byte i lies at or before its source pixel at 4i.
        for (size_t i = 0; i < n; ++i)
            destination[i] = GreyOf(source[4 * i], source[4 * i + 1], source[4 * i + 2]);
        return IoOk;
    }
    // Any other input kind is refused.
    return IoErrBadArgument;
}
