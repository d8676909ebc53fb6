// Resource blob: the table of resources that every module carries as data.
//
// Layout (little-endian, offsets from the start of the blob):
//   0  "OVRS"            magic
//   4  u32 version       1
//   8  u32 count         number of entries
//  12  entries[count]    24 bytes each:
//        u32 typeOffset  offset of the NUL-terminated type name ("STRING", "DIALOG", "_Q7FM", ...)
//        u32 nameOffset  offset of the NUL-terminated name, or 0 for a numeric name
//        u32 nameId      the numeric name (when nameOffset is 0)
//        u16 language    1033
//        u16 reserved
//        u32 dataOffset  offset of the data (4-byte aligned)
//        u32 dataSize    size of the data in bytes
// String resources have type "STRING", the string id as numeric name and the text (no NUL) as data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace resblob {

inline constexpr uint32_t kVersion = 1;
inline constexpr uint16_t kLanguage = 1033;
inline constexpr std::string_view kStringType = "STRING";

// A resource name: a number or a (case-insensitive) text.
struct ResName {
    uint32_t id = 0;
    std::string_view text;  // empty: numeric
    constexpr ResName(uint32_t numeric) : id(numeric) {}
    constexpr ResName(std::string_view name) : text(name) {}
    constexpr ResName(const char* name) : text(name) {}
    bool IsNumeric() const { return text.empty(); }
};

struct Entry {
    std::string type;
    std::string name;  // empty: numeric
    uint32_t id = 0;
    uint16_t language = kLanguage;
    std::vector<uint8_t> data;
};

// Builds a blob from entries (used by the resource compiler and by tests).
std::vector<uint8_t> Build(const std::vector<Entry>& entries);

// Read-only view over a blob. A malformed blob behaves as an empty one.
class View {
public:
    View() = default;
    explicit View(std::span<const uint8_t> blob);
    bool Valid() const { return valid_; }
    uint32_t Count() const { return count_; }
    // Finds a resource; returns an empty span (data() == nullptr) when absent.
    std::span<const uint8_t> Find(std::string_view type, ResName name) const;
    // Entry i's type, name (empty for numeric), id and data.
    std::string_view TypeAt(uint32_t i) const;
    std::string_view NameAt(uint32_t i) const;
    uint32_t IdAt(uint32_t i) const;
    std::span<const uint8_t> DataAt(uint32_t i) const;

private:
    std::string_view CStringAt(uint32_t offset) const;
    uint32_t U32(size_t offset) const;
    std::span<const uint8_t> blob_;
    uint32_t count_ = 0;
    bool valid_ = false;
};

}  // namespace resblob
