// The single-byte encoding of the dialogs' texts and of setting names: Windows-1252, one byte a
// character. Bytes 0x00-0x7F are ASCII and 0xA0-0xFF Latin-1; 0x80-0x9F hold the table below. The
// five bytes the encoding leaves unused (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// character of the same number, so that any byte a settings file holds has a character and comes
// back unchanged; such a byte is never typed and is drawn as the font's missing-glyph box.
//
// The keyboard (X11), the text drawing and ovhost's command-line names all convert through here.
#pragma once

#include <string>
#include <string_view>

namespace cp1252 {

inline constexpr char32_t kHighCharacters[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80: € ‚ ƒ „ … † ‡
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88: ˆ ‰ Š ‹ Œ Ž
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90: ‘ ’ “ ” • – —
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98: ˜ ™ š › œ ž Ÿ
};

// The character a byte stands for.
constexpr char32_t ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighCharacters[byte - 0x80] : char32_t{byte};
}

// The byte of a character, or -1 when the encoding cannot hold it.
constexpr int FromUnicode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighCharacters[i] == c) return 0x80 + i;
    return -1;
}

// The small letter of a capital, for the encoding's letters (ASCII, Latin-1, Š Œ Ž Ÿ); any other
// byte as it is (ß and µ have no capital in the encoding).
constexpr unsigned char ToLower(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) return byte + 0x20;
    switch (byte) {
        case 0x8A: return 0x9A;  // Š
        case 0x8C: return 0x9C;  // Œ
        case 0x8E: return 0x9E;  // Ž
        case 0x9F: return 0xFF;  // Ÿ
        default: return byte;
    }
}

// The text as UTF-8.
inline std::string ToUtf8(std::string_view bytes) {
    std::string out;
    for (const char b : bytes) {
        const char32_t c = ToUnicode(static_cast<unsigned char>(b));
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The character that starts at byte `at` of a UTF-8 text, and its length in bytes; length 0 when
// the bytes there are not UTF-8 (a stray or cut-off sequence, an overlong form, a surrogate, a value
// past U+10FFFF).
struct Utf8Character {
    char32_t value = 0;
    size_t length = 0;
};
constexpr Utf8Character DecodeUtf8(std::string_view utf8, size_t at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                            : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > utf8.size()) return {};
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[at + k]);
        if ((next & 0xC0) != 0x80) return {};
        c = (c << 6) | (next & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
        return {};
    return {c, length};
}

// A UTF-8 text in the encoding. False when it is not valid UTF-8 or holds a character the encoding
// cannot hold; `refused` then receives that character as UTF-8 (empty for invalid UTF-8).
inline bool FromUtf8(std::string_view utf8, std::string* out, std::string* refused = nullptr) {
    out->clear();
    if (refused != nullptr) refused->clear();
    for (size_t i = 0; i < utf8.size();) {
        const Utf8Character c = DecodeUtf8(utf8, i);
        if (c.length == 0) return false;
        const int byte = FromUnicode(c.value);
        if (byte < 0) {
            if (refused != nullptr) *refused = std::string(utf8.substr(i, c.length));
            return false;
        }
        out->push_back(static_cast<char>(byte));
        i += c.length;
    }
    return true;
}

}  // namespace cp1252
