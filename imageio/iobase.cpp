// Allocator, byte-order helpers and the file read layer of the image-file library.
#include <cerrno>
#include <cstring>

#include "imageio/imageio.h"
#include "platform/memory.h"

void* IoAlloc(int32_t bytes) {
    if (bytes < 0) return nullptr;
    MemHandle block = MemAlloc(static_cast<uint64_t>(bytes));
    if (block == nullptr) return nullptr;
    // If locking fails, the block is released, so a null result holds no memory.
    void* address = MemLock(block);
    if (address == nullptr) MemFree(block);
    return address;
}

void IoFree(void* address) {
    if (address == nullptr) return;
    MemHandle block = MemHandleOf(address);
    if (block == nullptr) return;
    // The unlock and free run in the reverse order of IoAlloc's allocate and lock.
    MemUnlock(block);
    MemFree(block);
}

int32_t HostIsLittleEndian() {
    const uint16_t probe = 1;
    uint8_t first;
    // The first byte in memory of the value 1 is 1 only on a little-endian host.
    std::memcpy(&first, &probe, 1);
    return first == 1 ? 1 : 0;
}

void Swap16(void* data, int32_t n) {
    auto* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < n; ++i, p += 2) {
        const uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

void Swap32(void* data, int32_t n) {
    auto* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < n; ++i, p += 4) {
        uint8_t t = p[0];
        p[0] = p[3];
        p[3] = t;
        t = p[1];
        p[1] = p[2];
        p[2] = t;
    }
}

uint16_t GetU16(const uint8_t* data, int32_t* position, int32_t swap) {
    const uint8_t* p = data + (position != nullptr ? *position : 0);
    if (position != nullptr) *position += 2;
    // With swap set, the first byte is the high one (big-endian); otherwise the second byte is.
    return swap ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t GetU32(const uint8_t* data, int32_t* position, int32_t swap) {
    const uint8_t* p = data + (position != nullptr ? *position : 0);
    if (position != nullptr) *position += 4;
    if (swap) return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

namespace {

int32_t Fail(IoError* error, int32_t code, int systemCode) {
    if (error != nullptr) {
        // The 0x1000 marks a stored system code, but the returned code is always the plain one.
        error->Code = systemCode != 0 ? code + 0x1000 : code;
        error->SystemCode = systemCode;
        error->FileName[0] = '\0';
    }
    return code;
}

}  // namespace

int32_t FileSeek(IoFile* file, int32_t offset, IoError* error) {
    // errno is cleared so that a stale value is not reported as this failure's system code.
    errno = 0;
    if (file == nullptr || *file == nullptr || offset < 0) return Fail(error, IoErrSeek, 0);
    if (std::fseek(*file, static_cast<long>(offset), SEEK_SET) != 0) return Fail(error, IoErrSeek, errno);
    return IoOk;
}

int32_t FileRead(IoFile* file, int32_t count, int32_t* countRead, void* buffer, IoError* error) {
    if (countRead != nullptr) *countRead = 0;
    errno = 0;
    if (file == nullptr || *file == nullptr || count < 0 || (buffer == nullptr && count > 0))
        return Fail(error, IoErrRead, 0);
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), *file);
    // Only a short read with the stream's error flag set counts as a system failure. The flag is
    // cleared so later reads on the same file are not reported as failed. A short read at end of
    // file is handled below.
    if (got < static_cast<size_t>(count) && std::ferror(*file)) {
        const int systemCode = errno;
        std::clearerr(*file);
        return Fail(error, IoErrRead, systemCode);
    }
    if (countRead != nullptr) {
        *countRead = static_cast<int32_t>(got);
        return IoOk;
    }
    if (got < static_cast<size_t>(count)) return Fail(error, IoErrRead, 0);
    return IoOk;
}

int32_t FileReadAt(void* user, int32_t offset, int32_t count, int32_t* countRead, void* buffer) {
    auto* file = static_cast<IoFile*>(user);
    // No IoError is passed, so system details are dropped and the callback sees only the result
    // code.
    const int32_t code = FileSeek(file, offset, nullptr);
    if (code != IoOk) return code;
    return FileRead(file, count, countRead, buffer, nullptr);
}
