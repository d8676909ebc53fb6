// Image-file library: result codes, callback types, allocator, byte-order helpers and the file read
// layer shared by the TIFF reader (tiff.h) and its strip decoders (decoders.h).
//
// The library reaches image data only through a read callback supplied by its caller and hands decoded
// rows back through a row callback. It never shows a message and never touches the host.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Result codes ------------------------------------------------------------------------------
// 0 is success; the first error met ends the operation and reaches the caller unchanged. Codes
// returned by the caller's own read or row callback are passed through as they are.
constexpr int32_t IoOk = 0;
constexpr int32_t IoErrNoMemory = 201;     // an IoAlloc failed
constexpr int32_t IoErrRead = 202;         // a file read failed or came back short
constexpr int32_t IoErrSeek = 204;         // positioning the file failed
constexpr int32_t IoErrBadCount = 208;     // an IFD entry's count or byte size does not fit in 31 bits
constexpr int32_t IoErrCancelled = 209;    // the progress callback asked to stop
constexpr int32_t IoErrBadArgument = 210;  // an unsupported conversion, a missing palette, a null buffer
constexpr int32_t IoErrMalformed = 221;    // the file breaks the TIFF structure or lacks a required field
constexpr int32_t IoErrUnsupported = 222;  // a field's type or value is outside the accepted subset
constexpr int32_t IoErrTooLarge = 223;     // the image or a buffer sized from it is too large
constexpr int32_t IoErrBadData = 225;      // compressed strip data cannot be decoded

// ---- Callbacks ---------------------------------------------------------------------------------
struct TiffImageInfo;

// Reads `count` bytes at `offset` from the start of the file into `buffer`. The library always passes
// null for `countRead` and expects every byte asked for: a callback that cannot deliver them all must
// return a non-zero code. Offsets are the file's own 32-bit offsets, passed on unchanged (an offset of
// 2^31 or more arrives negative).
using TiffReadProc = int32_t (*)(void* user, int32_t offset, int32_t count, int32_t* countRead, void* buffer);

// Receives one delivered row, top to bottom (row 0 is the top). The buffer belongs to the library and
// is overwritten by the next row. A non-zero result stops the reading and is returned.
using TiffRowProc = int32_t (*)(void* rowUser, int32_t row, const TiffImageInfo* info, int32_t width,
                                const uint8_t* rowBytes);

// Called after each delivered row with (rows delivered, total rows); 0 stops the reading (209).
using TiffProgressProc = int32_t (*)(int32_t done, int32_t total);

// ---- Allocator ---------------------------------------------------------------------------------
// A locked movable block of `bytes` bytes (not cleared); null when the block cannot be had or the
// count is negative.
void* IoAlloc(int32_t bytes);
// Unlocks and frees the block that `address` locks; null is ignored.
void IoFree(void* address);

// ---- Byte order --------------------------------------------------------------------------------
int32_t HostIsLittleEndian();
void Swap16(void* data, int32_t n);  // exchanges the bytes of n 16-bit units in place
void Swap32(void* data, int32_t n);  // reverses the bytes of n 32-bit units in place
// The value at data + *position (or data when position is null), little-endian when swap is 0 and
// big-endian when it is 1; a given position is advanced past the value.
uint16_t GetU16(const uint8_t* data, int32_t* position, int32_t swap);
uint32_t GetU32(const uint8_t* data, int32_t* position, int32_t swap);

// ---- File read layer ---------------------------------------------------------------------------
using IoFile = std::FILE*;

// Filled by FileSeek and FileRead when given: the code (plus 0x1000 when a system error code is
// stored), the system's error code and the file's name (empty when the layer does not know it).
struct IoError {
    int32_t Code;
    int32_t SystemCode;
    char FileName[64];
};

// Positions the file at `offset` from its start; failure (a negative offset included) is 204.
int32_t FileSeek(IoFile* file, int32_t offset, IoError* error);
// Reads up to `count` bytes at the current position. A failed read (or a negative count) is 202 with
// 0 bytes read. With `countRead` given it receives the bytes read and a short read is no error;
// without it a short read is 202.
int32_t FileRead(IoFile* file, int32_t count, int32_t* countRead, void* buffer, IoError* error);
// The read callback over an open file: `user` points at the IoFile. FileSeek, then FileRead.
int32_t FileReadAt(void* user, int32_t offset, int32_t count, int32_t* countRead, void* buffer);
