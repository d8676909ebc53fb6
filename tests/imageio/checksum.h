// Row checksums shared by the TIFF info tool and the tests that compare its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// 64-bit FNV-1a.
inline uint64_t RowChecksum(const uint8_t* data, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

inline std::string ChecksumText(const uint8_t* data, size_t size) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(RowChecksum(data, size)));
    return text;
}
