// Strip decoders: PackBits, LZW with early change, and CCITT modified Huffman (one-dimensional T.4
// coding, every row starting on a byte boundary).
#include "imageio/decoders.h"

#include <array>
#include <cstring>

#include "imageio/imageio.h"

// ---- PackBits ----------------------------------------------------------------------------------

void PackBitsDecode(uint8_t* output, const uint8_t* input, int32_t inputCount, int32_t outputCount) {
    // The counts drop by the full length of each literal or run even when the copy is cut short, so a
    // cut ends the strip.
    while (inputCount > 0 && outputCount > 0) {
        // The header byte is read as signed: 0 to 127 starts a literal of n + 1 bytes, -1 to -127
        // a run of 1 - n copies of the next byte, and -128 is passed over with no data. For
        // example, 0xFE is -2, which gives a run of 3.
        const int32_t n = static_cast<int8_t>(*input++);
        --inputCount;
        if (n >= 0) {
            const int32_t length = n + 1;
            // The copy is capped by both the input left and the output left. A literal of 5 with 3
            // input bytes remaining copies 3, then drives inputCount negative.
            int32_t copy = length < inputCount ? length : inputCount;
            if (copy > outputCount) copy = outputCount;
            std::memcpy(output, input, static_cast<size_t>(copy));
            input += copy;
            output += copy;
            inputCount -= length;
            outputCount -= length;
        } else if (n != -128) {
            // A run header that is the strip's last byte has no byte to repeat, so decoding stops
            // there.
            if (inputCount <= 0) break;
            const int32_t length = 1 - n;
            const int32_t fill = length < outputCount ? length : outputCount;
            std::memset(output, *input++, static_cast<size_t>(fill));
            --inputCount;
            output += fill;
            outputCount -= length;
        }
    }
}

// ---- LZW ---------------------------------------------------------------------------------------

int32_t LzwAllocTables(int32_t rawSize, LzwEntry** table, uint16_t** codes) {
    *table = nullptr;
    *codes = nullptr;
    // The code buffer size is worked out in 64 bits so that a rawSize near INT32_MAX cannot wrap
    // before it is checked against the allocator's 32-bit count.
    const int64_t codeBytes = (static_cast<int64_t>(rawSize) + 1) * static_cast<int64_t>(sizeof(uint16_t));
    if (rawSize < 0 || codeBytes > INT32_MAX) return IoErrNoMemory;
    auto* t = static_cast<LzwEntry*>(IoAlloc(static_cast<int32_t>(LzwTableSize * sizeof(LzwEntry))));
    if (t == nullptr) return IoErrNoMemory;
    auto* c = static_cast<uint16_t*>(IoAlloc(static_cast<int32_t>(codeBytes)));
    // When the second block fails the first is released, so a failure leaves both outputs null and
    // holds nothing.
    if (c == nullptr) {
        IoFree(t);
        return IoErrNoMemory;
    }
    // Entries 0-255 are the roots: the byte itself, length 1, prefix -1. Higher entries start as
    // byte 0 with length 1; LzwExpandCodes overwrites entries from 258 up as it adds strings.
    for (int32_t i = 0; i < LzwTableSize; ++i) t[i] = LzwEntry{static_cast<uint8_t>(i < 256 ? i : 0), 1, -1};
    *table = t;
    *codes = c;
    return IoOk;
}

void LzwFreeTables(uint16_t* codes, LzwEntry* table) {
    IoFree(codes);
    IoFree(table);
}

int32_t LzwUnpackCodes(uint8_t* raw, int32_t byteCount, int32_t* codeCount, uint16_t* codes) {
    // codeCount is zeroed before the argument checks, so even a rejected call reports no codes.
    if (codeCount != nullptr) *codeCount = 0;
    if (raw == nullptr || codes == nullptr || codeCount == nullptr) return IoErrBadArgument;
    if (byteCount <= 0) return IoOk;
    // The strip is read as whole 16-bit big-endian units, i.e. its bytes most significant bit first
    // rounded up to an even length; the spare byte completing an odd strip reads as zero.
    if (byteCount & 1) raw[byteCount] = 0;
    // For example, a byteCount of 5 makes 3 units, or 48 bits. Reads stop at that even length, so
    // raw[byteCount] is the only spare byte touched.
    const uint64_t totalBits = static_cast<uint64_t>((byteCount + 1) / 2) * 16;

    uint64_t bitPos = 0;
    uint64_t window = 0;  // unread bits, right-aligned
    int32_t windowBits = 0;
    int32_t next = 0;  // next byte to load into the window
    int32_t width = 9;
    int32_t counter = 258;
    int32_t n = 0;
    // Codes are read only while a whole code of the current width still fits, so trailing bits
    // shorter than a code are dropped.
    while (bitPos + static_cast<uint64_t>(width) <= totalBits) {
        while (windowBits < width) {
            // Bytes load until at least `width` unread bits are present. Older bits stay above
            // them in the window and are masked off when the code is taken.
            window = window << 8 | raw[next++];
            windowBits += 8;
        }
        // This takes the top `width` unread bits. With 16 unread and a width of 9, the shift is 7
        // and the mask is 0x1FF.
        const int32_t code = static_cast<int32_t>(window >> (windowBits - width)) & ((1 << width) - 1);
        windowBits -= width;
        bitPos += static_cast<uint64_t>(width);
        codes[n++] = static_cast<uint16_t>(code);
        // The end code is stored in `codes` before stopping, and LzwExpandCodes stops on it in
        // turn.
        if (code == LzwEoi) break;
        if (code == LzwClear) {
            width = 9;
            counter = 258;
            continue;
        }
        // The counter stays one ahead of the next free code in LzwExpandCodes, because the first
        // code after a Clear adds no string. The width therefore grows to 10 once the next free
        // code is 511, one code before 512 is needed. Reaching 4096 without a Clear is bad data;
        // the codes read so far are still counted.
        ++counter;
        if (counter == 512) {
            width = 10;
        } else if (counter == 1024) {
            width = 11;
        } else if (counter == 2048) {
            width = 12;
        } else if (counter == 4096) {
            *codeCount = n;
            return IoErrBadData;
        }
    }
    *codeCount = n;
    return IoOk;
}

int32_t LzwExpandCodes(const uint16_t* codes, LzwEntry* table, int32_t codeCount, uint8_t* output,
                       int32_t outputCount) {
    if (codes == nullptr || table == nullptr || output == nullptr) return IoErrBadArgument;
    // A stream must open with Clear, which also guarantees `previous` is set before any non-Clear
    // code is handled.
    if (codeCount <= 0 || codes[0] != LzwClear) return IoErrBadData;

    int32_t i = 0;
    int32_t out = 0;
    int32_t nextFree = 258;
    int32_t previous = -1;
    int32_t previousLength = 0;
    while (i < codeCount) {
        int32_t code = codes[i++];
        if (code == LzwClear) {
            nextFree = 258;
            while (i < codeCount && codes[i] == LzwClear) ++i;
            if (i >= codeCount) return IoOk;
            code = codes[i++];
            if (code == LzwEoi) return IoOk;
            if (code > 255) return IoErrBadData;
            // Running out of output is not an error: decoding ends with IoOk and the remaining
            // output is left as it was.
            if (out >= outputCount) return IoOk;
            output[out++] = static_cast<uint8_t>(code);
            previous = code;
            previousLength = 1;
            continue;
        }
        if (code == LzwEoi) return IoOk;
        // A code may equal nextFree, the string that is not yet in the table, but may not exceed
        // it.
        if (code > nextFree) return IoErrBadData;

        // The string of `code`, or for the code not yet in the table the previous string followed by
        // its own first byte; written back to front from the end of its place.
        uint8_t* place = output + out;
        int32_t length;
        if (code < 256) {
            if (out >= outputCount) return IoOk;
            place[0] = static_cast<uint8_t>(code);
            length = 1;
        } else {
            // For the not-yet-defined code, the previous string is written and then its first byte
            // is appended. If the previous string is "ab", code == nextFree yields "aba", with
            // length 2 + 1.
            const int32_t stringCode = code < nextFree ? code : previous;
            const int32_t stringLength = table[stringCode].Length;
            length = stringLength + (code == nextFree ? 1 : 0);
            // A string that would overflow the output ends decoding with IoOk and is not partly
            // written.
            if (length > outputCount - out) return IoOk;
            int32_t c = stringCode;
            // Following the prefix chain from the last byte back to a root fills the string from
            // its end to its start, one entry per byte.
            for (int32_t k = stringLength - 1; k >= 0; --k) {
                place[k] = table[c].Byte;
                c = table[c].Prefix;
            }
            if (code == nextFree) place[length - 1] = place[0];
        }
        out += length;

        // The new string is the previous string plus the first byte of this one. Once all 4096
        // entries are in use, no more are added until a Clear.
        if (nextFree < LzwTableSize) {
            table[nextFree] = LzwEntry{place[0], previousLength + 1, previous};
            ++nextFree;
        }
        previous = code;
        previousLength = length;
    }
    return IoOk;
}

int32_t LzwDecodeStrip(uint8_t* raw, int32_t byteCount, uint16_t* codes, LzwEntry* table, int32_t outputCount,
                       uint8_t* output) {
    if (table == nullptr || output == nullptr) return IoErrBadArgument;
    int32_t codeCount = 0;
    // The shared `codes` buffer carries the unpacked codes to the expansion step. An unpacking
    // error, such as a table overflow, is returned without expanding.
    const int32_t code = LzwUnpackCodes(raw, byteCount, &codeCount, codes);
    if (code != IoOk) return code;
    return LzwExpandCodes(codes, table, codeCount, output, outputCount);
}

// ---- Modified Huffman --------------------------------------------------------------------------

namespace {

// ITU-T T.4 run-length codes, as bit strings, in index order: 0-63 terminating codes for runs of 0-63,
// 64-90 make-up codes for 64-1728, 91-103 the extended make-up codes for 1792-2560 (shared by both
// colours).
#define OV_EXTENDED_MAKEUP                                                                            \
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",     \
        "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", \
        "000000011111"

// For indexes 0-63 the index is the run length. For an index i of 64 or more, the make-up run is
// (i - 63) × 64: 64 gives 64, 90 gives 1728, 91 gives 1792 and 103 gives 2560.
constexpr const char* kWhiteCodes[RunCodeCount] = {
    // terminating 0-63
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100", "00111", "01000",
    "001000", "000011", "110100", "110101", "101010", "101011", "0100111", "0001100", "0001000", "0010111",
    "0000011", "0000100", "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011",
    "00011010", "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
    "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000", "01011001", "01011010",
    "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
    // make-up 64-1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101", "01101000",
    "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110",
    "011010111", "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010",
    "011000", "010011011",
    // extended make-up 1792-2560
    OV_EXTENDED_MAKEUP};

constexpr const char* kBlackCodes[RunCodeCount] = {
    // terminating 0-63
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100", "0000100", "0000101",
    "0000111", "00000100", "00000111", "000011000", "0000010111", "0000011000", "0000001000", "00001100111",
    "00001101000", "00001101100", "00000110111", "00000101000", "00000010111", "00000011000", "000011001010",
    "000011001011", "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101", "000011010110",
    "000011010111", "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101", "000001010010",
    "000001010011", "000000100100", "000000110111", "000000111000", "000000100111", "000000101000",
    "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
    // make-up 64-1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
    // extended make-up 1792-2560
    OV_EXTENDED_MAKEUP};

#undef OV_EXTENDED_MAKEUP

// Each code is stored as a right-aligned integer with its bit count. No code is longer than the
// 13-bit lookup window, so uint16_t holds every value.
struct RunCodeTable {
    std::array<uint16_t, RunCodeCount> Values{};
    std::array<uint8_t, RunCodeCount> Lengths{};
};

constexpr RunCodeTable MakeRunCodeTable(const char* const (&bits)[RunCodeCount]) {
    RunCodeTable table;
    for (int32_t i = 0; i < RunCodeCount; ++i) {
        uint16_t value = 0;
        uint8_t length = 0;
        // Each '0' or '1' character is shifted into the value most significant bit first, and the
        // length counts the characters.
        for (const char* p = bits[i]; *p != '\0'; ++p, ++length) value = static_cast<uint16_t>(value << 1 | (*p - '0'));
        table.Values[i] = value;
        table.Lengths[i] = length;
    }
    return table;
}

// Both tables are built at compile time, so decoding needs no setup step for them.
constexpr RunCodeTable kWhite = MakeRunCodeTable(kWhiteCodes);
constexpr RunCodeTable kBlack = MakeRunCodeTable(kBlackCodes);

// The next 13 bits from bit `position`, most significant bit first; bits past the input read as 0.
inline uint32_t RunWindow(const uint8_t* input, int32_t inputCount, uint64_t position) {
    const uint64_t byte = position >> 3;
    uint32_t v;
    // The fast path applies when all three bytes lie inside the input. Otherwise, bytes past
    // inputCount read as zero.
    if (byte + 2 < static_cast<uint64_t>(inputCount)) {
        v = uint32_t{input[byte]} << 16 | uint32_t{input[byte + 1]} << 8 | input[byte + 2];
    } else {
        v = 0;
        for (uint64_t k = 0; k < 3; ++k) {
            v <<= 8;
            if (byte + k < static_cast<uint64_t>(inputCount)) v |= input[byte + k];
        }
    }
    // The 24 loaded bits are cut to 13 starting at bit offset position & 7. At offset 3 the shift
    // is 8, keeping bits 3 through 15.
    return (v >> (11 - (position & 7))) & (RunLookupSize - 1);
}

}  // namespace

void BuildRunLookup(int32_t codeCount, const uint16_t* values, const uint8_t* lengths, int32_t bits,
                    uint8_t* lookup) {
    // Every window that does not begin with a known code stays 0xFF. Indexes stop at 103, so 0xFF
    // never names a code.
    std::memset(lookup, 0xFF, static_cast<size_t>(1) << bits);
    for (int32_t i = 0; i < codeCount; ++i) {
        const int32_t spread = bits - lengths[i];
        // A code of length L covers all 2^(bits - L) windows that begin with its bits. A 4-bit
        // code of value 7 fills entries 3584 through 4095.
        const uint32_t first = static_cast<uint32_t>(values[i]) << spread;
        std::memset(lookup + first, i, static_cast<size_t>(1) << spread);
    }
}

int32_t BuildRunLookupTables(uint8_t** white, uint8_t** black) {
    *white = static_cast<uint8_t*>(IoAlloc(RunLookupSize));
    *black = nullptr;
    if (*white == nullptr) return IoErrNoMemory;
    *black = static_cast<uint8_t*>(IoAlloc(RunLookupSize));
    // If the black table cannot be had, the white one is released and both outputs are null.
    if (*black == nullptr) {
        IoFree(*white);
        *white = nullptr;
        return IoErrNoMemory;
    }
    BuildRunLookup(RunCodeCount, kWhite.Values.data(), kWhite.Lengths.data(), RunLookupBits, *white);
    BuildRunLookup(RunCodeCount, kBlack.Values.data(), kBlack.Lengths.data(), RunLookupBits, *black);
    return IoOk;
}

void FreeRunLookupTables(uint8_t* white, uint8_t* black) {
    IoFree(white);
    IoFree(black);
}

// Bits are ORed in, so the row must already be cleared. For start 5 and length 10, the first byte
// gets mask 0x07 (bits 5-7), no whole bytes follow, and the tail adds 0xFE (bits 8-14).
void PutBlackRun(uint8_t* row, uint32_t start, uint32_t length) {
    if (length == 0) return;
    const uint32_t end = start + length;
    uint8_t* p = row + (start >> 3);
    const uint32_t head = start & 7;
    if (head != 0) {
        // Bits of the first partial byte.
        const uint32_t last = end < (start | 7) + 1 ? end : (start | 7) + 1;
        const uint32_t count = last - start;
        *p++ |= static_cast<uint8_t>((0xFFu >> head) & ~(0xFFu >> (head + count)));
        start = last;
    }
    if (start >= end) return;
    const uint32_t whole = (end - start) >> 3;
    std::memset(p, 0xFF, whole);
    p += whole;
    const uint32_t tail = (end - start) & 7;
    if (tail != 0) *p |= static_cast<uint8_t>(0xFF00u >> tail);
}

int32_t DecodeRunRow(const uint8_t* white, const uint8_t* black, const uint8_t* input, int32_t inputCount,
                     uint64_t* bitPosition, uint8_t* row, int32_t width) {
    // A negative inputCount is treated as empty input.
    const uint64_t totalBits = static_cast<uint64_t>(inputCount > 0 ? inputCount : 0) * 8;
    const uint32_t rowWidth = static_cast<uint32_t>(width);
    uint64_t position = *bitPosition;
    uint32_t pixel = 0;
    uint32_t run = 0;
    bool makeUpPending = false;
    bool isBlack = false;
    // The loop runs past the row width while a make-up code is pending, so a run of exactly 64
    // still needs its terminating code of 0.
    while (pixel < rowWidth || makeUpPending) {
        // The colour starts as white and alternates, so a row that begins black opens with a white
        // run of 0.
        const uint8_t index = (isBlack ? black : white)[RunWindow(input, inputCount, position)];
        if (index == 0xFF) return IoErrBadData;
        const uint32_t length = (isBlack ? kBlack : kWhite).Lengths[index];
        // A code that reaches into the zero bits past the end of the input is rejected.
        if (position + length > totalBits) return IoErrBadData;
        position += length;
        // Make-up codes add to the run until a terminating code completes it, so several make-ups
        // can build one long run.
        if (index >= 64) {
            run += static_cast<uint32_t>(index - 63) * 64;
            makeUpPending = true;
            // A run already past the row end can only fail; stopping here also keeps the sum small.
            if (run > rowWidth - pixel) return IoErrBadData;
            continue;
        }
        run += index;
        if (run > rowWidth - pixel) return IoErrBadData;
        if (isBlack) PutBlackRun(row, pixel, run);
        pixel += run;
        run = 0;
        makeUpPending = false;
        // Only a terminating code finishes a run, moves the pixel count on and flips the colour.
        isBlack = !isBlack;
    }
    *bitPosition = position;
    return IoOk;
}

int32_t DecodeModifiedHuffmanRow(const uint8_t* white, const uint8_t* black, const uint8_t* input, int32_t inputCount,
                                 int32_t* position, uint8_t* row, int32_t width, int32_t rowBytes) {
    // The row is cleared first because PutBlackRun only ORs bits in.
    std::memset(row, 0, static_cast<size_t>(rowBytes));
    uint64_t bitPosition = static_cast<uint64_t>(*position) * 8;
    const int32_t code = DecodeRunRow(white, black, input, inputCount, &bitPosition, row, width);
    if (code != IoOk) return code;
    *position = static_cast<int32_t>((bitPosition + 7) / 8);
    return IoOk;
}
