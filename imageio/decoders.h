// Strip decoders of the TIFF reader: PackBits (Compression 32773), LZW with early change (5) and CCITT
// modified Huffman (2). Each turns one compressed strip into uncompressed row bytes.
#pragma once

#include <cstdint>

// ---- PackBits ----------------------------------------------------------------------------------
// Decodes until the input or the output runs out; nothing is ever an error.
void PackBitsDecode(uint8_t* output, const uint8_t* input, int32_t inputCount, int32_t outputCount);

// ---- LZW ---------------------------------------------------------------------------------------
constexpr int32_t LzwClear = 256;
constexpr int32_t LzwEoi = 257;
constexpr int32_t LzwTableSize = 4096;

// One string of the table: its last byte, its length and the code of its prefix (-1 for a root).
struct LzwEntry {
    uint8_t Byte;
    int32_t Length;
    int32_t Prefix;
};

// The string table (roots set) and a code buffer with room for rawSize + 1 codes; 201 on failure.
int32_t LzwAllocTables(int32_t rawSize, LzwEntry** table, uint16_t** codes);
void LzwFreeTables(uint16_t* codes, LzwEntry* table);
// Unpacks the strip's codes, then expands them into `output`. 225 for bad data, 210 for a null buffer.
int32_t LzwDecodeStrip(uint8_t* raw, int32_t byteCount, uint16_t* codes, LzwEntry* table, int32_t outputCount,
                       uint8_t* output);
// `raw` must hold one byte past an odd `byteCount`; that spare byte is set to 0.
int32_t LzwUnpackCodes(uint8_t* raw, int32_t byteCount, int32_t* codeCount, uint16_t* codes);
int32_t LzwExpandCodes(const uint16_t* codes, LzwEntry* table, int32_t codeCount, uint8_t* output,
                       int32_t outputCount);

// ---- Modified Huffman --------------------------------------------------------------------------
constexpr int32_t RunCodeCount = 104;  // 64 terminating, 27 make-up, 13 extended make-up codes
constexpr int32_t RunLookupBits = 13;
constexpr int32_t RunLookupSize = 1 << RunLookupBits;

// The white and black lookups (RunLookupSize bytes each); 201 on failure.
int32_t BuildRunLookupTables(uint8_t** white, uint8_t** black);
// Fills `lookup` (2^bits bytes) so that the entry of any `bits`-bit window holds the index of the one
// code the window begins with, or 0xFF.
void BuildRunLookup(int32_t codeCount, const uint16_t* values, const uint8_t* lengths, int32_t bits,
                    uint8_t* lookup);
void FreeRunLookupTables(uint8_t* white, uint8_t* black);
// Decodes one row starting at byte *position of the input (every row starts on a byte boundary) into
// `row`, which is cleared first: 1 bits for black, 0 for white. On success *position is the first
// byte after the row's last code. 225 for bad data.
int32_t DecodeModifiedHuffmanRow(const uint8_t* white, const uint8_t* black, const uint8_t* input, int32_t inputCount,
                                 int32_t* position, uint8_t* row, int32_t width, int32_t rowBytes);
// Decodes the runs of one row from bit *bitPosition of the input into `row` (already cleared), leaving
// *bitPosition after the row's last code. 225 for bad data.
int32_t DecodeRunRow(const uint8_t* white, const uint8_t* black, const uint8_t* input, int32_t inputCount,
                     uint64_t* bitPosition, uint8_t* row, int32_t width);
// Sets `length` bits to 1 from bit `start` of `row`, most significant bit first.
void PutBlackRun(uint8_t* row, uint32_t start, uint32_t length);
