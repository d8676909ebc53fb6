// TIFF reader: structure (header, IFD chain, accepted tags, validation), row delivery and row
// conversions.
//
// Accepted subset: one image of 1, 2, 4 or 8 bits per sample, one sample (grey or palette) or three
// (RGB) per pixel, chunky strips, no compression, CCITT modified Huffman, LZW (with the horizontal
// predictor for 8-bit samples) or PackBits; "II" and "MM" byte orders.
#pragma once

#include <cstdint>

#include "imageio/decoders.h"
#include "imageio/imageio.h"

// Field types and their element sizes: 1 BYTE (1), 2 ASCII (1), 3 SHORT (2), 4 LONG (4), 5 RATIONAL (8).
constexpr int32_t TiffTypeByte = 1;
constexpr int32_t TiffTypeAscii = 2;
constexpr int32_t TiffTypeShort = 3;
constexpr int32_t TiffTypeLong = 4;
constexpr int32_t TiffTypeRational = 5;

// Tags the reader applies (TIFF 6.0 names).
enum TiffTag : int32_t {
    TiffTagNewSubfileType = 254,
    TiffTagSubfileType = 255,
    TiffTagImageWidth = 256,
    TiffTagImageLength = 257,
    TiffTagBitsPerSample = 258,
    TiffTagCompression = 259,
    TiffTagPhotometricInterpretation = 262,
    TiffTagFillOrder = 266,
    TiffTagStripOffsets = 273,
    TiffTagOrientation = 274,
    TiffTagSamplesPerPixel = 277,
    TiffTagRowsPerStrip = 278,
    TiffTagStripByteCounts = 279,
    TiffTagXResolution = 282,
    TiffTagYResolution = 283,
    TiffTagPlanarConfiguration = 284,
    TiffTagResolutionUnit = 296,
    TiffTagPageNumber = 297,
    TiffTagPredictor = 317,
    TiffTagColorMap = 320,
};

// Image kinds of TiffImageInfo and ConvertRow.
constexpr int32_t TiffKindPalette = 0;
constexpr int32_t TiffKindGrey = 1;
constexpr int32_t TiffKindRgb = 2;

// Limits on what a file may ask for. Every buffer sized from file values (row buffer, strip buffer,
// raw strip buffer) must stay within TiffMaxBufferBytes; a chain may hold at most TiffMaxIfds IFDs
// with TiffMaxEntries entries in all.
constexpr int64_t TiffMaxBufferBytes = 0x10000000;
constexpr int32_t TiffMaxIfds = 1024;
constexpr int64_t TiffMaxEntries = 0x100000;

// One loaded IFD entry. Values of at most 4 bytes live in Inline (and Data points there); larger
// values live in a block from IoAlloc owned by the record. Because Data may point into the record
// itself, a loaded record is never copied.
struct TiffValue {
    int32_t Valid;     // 1 when loaded
    int32_t Tag;
    int32_t Type;
    int32_t Count;     // number of elements
    int32_t ByteSize;  // Count x element size
    uint8_t* Data;
    uint8_t Inline[4];
};

// The parse record; one record collects every IFD of the chain.
struct TiffFields {
    uint32_t NewSubfileType;
    int32_t SubfileType;
    int32_t PageNumber;
    int32_t ImageWidth;
    int32_t ImageLength;
    int32_t BitsPerSample;
    int32_t Compression;
    int32_t Predictor;
    int32_t PhotometricInterpretation;
    int32_t SamplesPerPixel;
    int32_t RowsPerStrip;
    int32_t ResolutionUnit;
    float XResolution;
    float YResolution;
    TiffValue StripOffsets;
    TiffValue StripByteCounts;
    TiffValue ColorMap;
    // Derived by TiffValidate.
    int32_t StripCount;
    int32_t RowsInLastStrip;
    int32_t BitsPerPixel;
    int32_t RowBytes;
    uint32_t LargestStrip;
};

// The image description handed to the caller (1,048 bytes).
struct TiffImageInfo {
    int32_t BitsPerPixel;
    int32_t Kind;  // TiffKindPalette, TiffKindGrey or TiffKindRgb
    int32_t Width;
    int32_t Height;
    int32_t XDpi;
    int32_t YDpi;
    uint8_t Palette[256][4];  // red, green, blue, 0
};
static_assert(sizeof(TiffImageInfo) == 1048);

// ---- Structure ---------------------------------------------------------------------------------
int32_t TiffReadInfo(TiffReadProc read, void* user, TiffImageInfo* info);
int32_t TiffParse(TiffReadProc read, void* user, TiffFields* fields, int32_t* swap);
int32_t TiffApplyEntry(TiffReadProc read, void* user, int32_t entryOffset, int32_t swap, TiffFields* fields);
void TiffInitFields(TiffFields* fields);
void TiffFreeFields(TiffFields* fields);
int32_t TiffValidate(TiffFields* fields);
int32_t TiffFillInfo(TiffFields* fields, TiffImageInfo* info);

// ---- Entries and values ------------------------------------------------------------------------
// Tag, type, element count and byte size of a 12-byte entry; 221 for a count of 0, 208 for a count
// or byte size beyond 31 bits, 222 for a type outside 1-5.
int32_t TiffParseEntry(const uint8_t* entry, int32_t swap, int32_t* tag, int32_t* type, int32_t* count,
                       int32_t* byteSize);
int32_t TiffValueSize(int32_t type, uint32_t count, int32_t* byteSize);
// Loads every value of an entry into `value` (which must be empty).
int32_t TiffLoadEntry(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, TiffValue* value);
// The first `byteSize` bytes of the entry's values: the inline bytes, or a read at the entry's offset.
int32_t TiffReadEntryData(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, int32_t byteSize,
                          uint8_t* destination);
void TiffSwapValues(TiffValue* value);
int32_t TiffGetRawValue(const TiffValue* value, int32_t index, uint32_t* numerator, uint32_t* denominator);
int32_t TiffGetValue(const TiffValue* value, int32_t index, uint32_t* result);
// The first element of an entry, read without loading the rest of its values.
int32_t TiffReadTagValue(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, uint32_t* result);
int32_t TiffReadTagReal(TiffReadProc read, void* user, const uint8_t* entry, int32_t swap, float* result);
void TiffFreeValue(TiffValue* value);

// ---- Rows --------------------------------------------------------------------------------------
// The one-strip cache of a TiffReadImage call.
struct TiffDecoderState {
    int32_t CachedStrip;  // -1 for none
    uint8_t* Raw;         // one strip as read, followed by spare bytes
    uint8_t* Strip;       // the decoded rows of the cached strip
    int32_t RawSize;
    int32_t StripSize;
    uint8_t* WhiteLookup;  // Compression 2
    uint8_t* BlackLookup;
    LzwEntry* LzwTable;  // Compression 5
    uint16_t* LzwCodes;
};

// Parses the file, then delivers every row to `rowProc`, widened to one byte per sample (RGB as four
// bytes per pixel: red, green, blue, 0). `progress` may be null.
int32_t TiffReadImage(TiffReadProc read, void* user, TiffRowProc rowProc, void* rowUser, TiffProgressProc progress);
int32_t TiffReadRows(TiffReadProc read, void* user, TiffRowProc rowProc, void* rowUser, TiffFields* fields,
                     TiffImageInfo* info, TiffProgressProc progress);
int32_t TiffDecoderInit(TiffDecoderState* state, TiffFields* fields);
void TiffDecoderFree(TiffDecoderState* state, TiffFields* fields);
int32_t TiffReadRow(TiffDecoderState* state, TiffFields* fields, TiffReadProc read, void* user, int32_t row,
                    uint8_t* rowBuffer);

// ---- Sample routines (in place) ----------------------------------------------------------------
void UnpackSamples(uint8_t* buffer, int32_t sampleCount, int32_t bits);
void ScaleSamplesTo8Bit(uint8_t* buffer, int32_t sampleCount, int32_t bits);
void UndoHorizontalPredictor(uint8_t* buffer, int32_t width, int32_t samplesPerPixel);
void InvertBytes(uint8_t* buffer, int32_t count);
void RgbToRgbx(uint8_t* buffer, int32_t pixelCount);

// Converts `pixelCount` pixels of kind `inputKind` to `outputKind` (palette and grey one byte per pixel,
// RGB four). 210 for a pair it does not convert or a missing palette where one is needed.
int32_t ConvertRow(uint8_t* destination, int32_t outputKind, const uint8_t* source, int32_t inputKind,
                   const uint8_t (*palette)[4], int32_t pixelCount);
