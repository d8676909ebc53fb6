/*
 * Builds and reads a little-endian resource blob: a 12-byte header ("OVRS", version, entry count),
 * a table of 24-byte entries, then NUL-terminated strings and 4-byte-aligned data that the entries
 * point to by offset. Build zeroes the table first and appends each entry's strings and data after
 * it. View checks every entry's offsets once, in its constructor, and then reads fields in place.
 * Find matches type and name without regard to case.
 */
#include "platform/resblob.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace resblob {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kEntrySize = 24;

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::vector<uint8_t> Build(const std::vector<Entry>& entries) {
    // The table is sized up front, so every string or data offset lands past it: with two entries,
    // the table ends at 12 + 48 = 60, and the first type string starts at 60.
    std::vector<uint8_t> out(kHeader + kEntrySize * entries.size(), 0);
    std::memcpy(out.data(), "OVRS", 4);
    PutU32(out, 4, kVersion);
    PutU32(out, 8, static_cast<uint32_t>(entries.size()));
    auto addString = [&out](std::string_view s) {
        const size_t at = out.size();
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
        return static_cast<uint32_t>(at);
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const size_t base = kHeader + kEntrySize * i;
        PutU32(out, base, addString(e.type));
        // A named entry stores its name's offset and id 0; an unnamed one stores offset 0 and its
        // id. Offset 0 always falls in the header, so CStringAt can read it as "no name".
        PutU32(out, base + 4, e.name.empty() ? 0 : addString(e.name));
        PutU32(out, base + 8, e.name.empty() ? e.id : 0);
        PutU16(out, base + 12, e.language);
        // Data starts on a 4-byte boundary: an output of 63 bytes is padded to 64 before the data
        // offset is taken.
        out.resize((out.size() + 3) & ~size_t{3}, 0);
        PutU32(out, base + 16, static_cast<uint32_t>(out.size()));
        PutU32(out, base + 20, static_cast<uint32_t>(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    return out;
}

View::View(std::span<const uint8_t> blob) : blob_(blob) {
    if (blob.size() < kHeader || std::memcmp(blob.data(), "OVRS", 4) != 0 || U32(4) != kVersion) return;
    const uint64_t count = U32(8);
    // The count is widened to 64 bits so that 24 times a count near 2^32 cannot wrap the table
    // size.
    if (kHeader + kEntrySize * count > blob.size()) return;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t base = kHeader + kEntrySize * i;
        const uint64_t dataEnd = uint64_t{U32(base + 16)} + U32(base + 20);
        // Offset plus size is summed in 64 bits. A single entry reaching outside the blob returns
        // before valid_ is set, rejecting the whole view.
        if (dataEnd > blob.size() || U32(base) >= blob.size() || U32(base + 4) >= blob.size()) return;
    }
    count_ = static_cast<uint32_t>(count);
    valid_ = true;
}

uint32_t View::U32(size_t offset) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | blob_[offset + i];
    return v;
}

std::string_view View::CStringAt(uint32_t offset) const {
    // Only a string's start is checked; strnlen stops at the blob's end, so an unterminated string
    // ends there.
    if (offset == 0 || offset >= blob_.size()) return {};
    const auto* start = reinterpret_cast<const char*>(blob_.data()) + offset;
    const size_t room = blob_.size() - offset;
    return {start, strnlen(start, room)};
}

std::string_view View::TypeAt(uint32_t i) const { return CStringAt(U32(kHeader + kEntrySize * i)); }
std::string_view View::NameAt(uint32_t i) const { return CStringAt(U32(kHeader + kEntrySize * i + 4)); }
uint32_t View::IdAt(uint32_t i) const { return U32(kHeader + kEntrySize * i + 8); }
std::span<const uint8_t> View::DataAt(uint32_t i) const {
    const size_t base = kHeader + kEntrySize * i;
    return blob_.subspan(U32(base + 16), U32(base + 20));
}

std::span<const uint8_t> View::Find(std::string_view type, ResName name) const {
    for (uint32_t i = 0; i < count_; ++i) {
        if (!EqualNoCase(TypeAt(i), type)) continue;
        const std::string_view entryName = NameAt(i);
        // A numeric name matches only unnamed entries carrying that id.
        const bool match = name.IsNumeric() ? (entryName.empty() && IdAt(i) == name.id)
                                            : EqualNoCase(entryName, name.text);
        if (match) {
            std::span<const uint8_t> data = DataAt(i);
            // An empty resource still has a non-null address so that callers can tell it exists.
            return data.empty() ? blob_.subspan(0, 0) : data;
        }
    }
    return {};
}

}  // namespace resblob
