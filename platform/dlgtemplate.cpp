/*
 * Writes dialog templates as little-endian bytes and reads them back: a four-byte tag; the
 * dialog's style, position, size, point size and control count; its caption and font as
 * zero-terminated text; then, for each control, its id, style, rectangle, class name and text.
 * Decode reads every field through Reader, which notes the first overrun in ok and yields zeros
 * after it. The whole result is dropped at the end if any read fell short. StyleValue maps style
 * names to their bit values.
 */
#include "platform/dlgtemplate.h"

#include <cstring>
#include <utility>

namespace dlgtemplate {

namespace {

constexpr uint8_t kMagic[4] = {'O', 'V', 'D', 'T'};

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x & 0xFFFF));
    Put16(v, static_cast<uint16_t>(x >> 16));
}
void PutText(std::vector<uint8_t>& v, const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
}

struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    bool ok = true;
    // n is at most 4; bytes 0x34 0x12 read as 0x1234.
    uint32_t Get(size_t n) {
        if (at + n > bytes.size()) {
            ok = false;
            return 0;
        }
        uint32_t x = 0;
        for (size_t i = 0; i < n; ++i) x |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        at += n;
        return x;
    }
    int16_t I16() { return static_cast<int16_t>(Get(2)); }
    // Text with no terminating zero before the end clears ok and returns the characters read so
    // far.
    std::string Text() {
        std::string s;
        while (ok) {
            if (at >= bytes.size()) {
                ok = false;
                break;
            }
            const char c = static_cast<char>(bytes[at++]);
            if (c == 0) break;
            s.push_back(c);
        }
        return s;
    }
};

}  // namespace

std::vector<uint8_t> Encode(const Dialog& d) {
    std::vector<uint8_t> v(std::begin(kMagic), std::end(kMagic));
    Put32(v, d.style);
    // Negative values are stored as 16-bit two's complement and I16 casts them back, so -5 goes
    // out as 0xFFFB and returns as -5.
    for (int16_t x : {d.x, d.y, d.cx, d.cy}) Put16(v, static_cast<uint16_t>(x));
    Put16(v, d.pointSize);
    // The count takes two bytes, matching the Get(2) in Decode.
    Put16(v, static_cast<uint16_t>(d.controls.size()));
    PutText(v, d.caption);
    PutText(v, d.font);
    for (const Control& c : d.controls) {
        Put32(v, static_cast<uint32_t>(c.id));
        Put32(v, c.style);
        for (int16_t x : {c.x, c.y, c.cx, c.cy}) Put16(v, static_cast<uint16_t>(x));
        PutText(v, c.className);
        PutText(v, c.text);
    }
    return v;
}

bool Decode(std::span<const uint8_t> bytes, Dialog* out) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) return false;
    Reader r{bytes, 4};
    Dialog d;
    d.style = r.Get(4);
    d.x = r.I16();
    d.y = r.I16();
    d.cx = r.I16();
    d.cy = r.I16();
    d.pointSize = static_cast<uint16_t>(r.Get(2));
    const uint32_t count = r.Get(2);
    d.caption = r.Text();
    d.font = r.Text();
    // An overrun stops the loop early; the partial control list is then discarded below.
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        Control c;
        c.id = static_cast<int32_t>(r.Get(4));
        c.style = r.Get(4);
        c.x = r.I16();
        c.y = r.I16();
        c.cx = r.I16();
        c.cy = r.I16();
        c.className = r.Text();
        c.text = r.Text();
        d.controls.push_back(std::move(c));
    }
    // On any failure, out is left as it was.
    if (!r.ok) return false;
    *out = std::move(d);
    return true;
}

bool StyleValue(std::string_view name, uint32_t* value) {
    static constexpr std::pair<std::string_view, uint32_t> kStyles[] = {
        {"WS_POPUP", 0x80000000u}, {"WS_CHILD", 0x40000000u}, {"WS_VISIBLE", 0x10000000u},
        {"WS_DISABLED", 0x08000000u}, {"WS_CAPTION", 0x00C00000u}, {"WS_BORDER", 0x00800000u},
        {"WS_VSCROLL", 0x00200000u}, {"WS_SYSMENU", 0x00080000u}, {"WS_GROUP", 0x00020000u},
        {"WS_TABSTOP", 0x00010000u}, {"DS_SETFONT", 0x0040u}, {"DS_MODALFRAME", 0x0080u},
        {"BS_PUSHBUTTON", 0x0000u}, {"BS_DEFPUSHBUTTON", 0x0001u}, {"BS_AUTOCHECKBOX", 0x0003u},
        {"BS_GROUPBOX", 0x0007u}, {"BS_OWNERDRAW", 0x000Bu}, {"SS_LEFT", 0x0000u}, {"SS_CENTER", 0x0001u},
        {"SBS_HORZ", 0x0000u}, {"CBS_DROPDOWNLIST", 0x0003u}, {"CBS_SORT", 0x0100u}, {"ES_LEFT", 0x0000u},
        {"ES_AUTOHSCROLL", 0x0080u},
    };
    // A linear search; for an unknown name it returns false and leaves value unchanged. Several
    // names share 0, each being the default kind within its own class's style bits.
    for (const auto& [n, v] : kStyles) {
        if (n == name) {
            *value = v;
            return true;
        }
    }
    return false;
}

}  // namespace dlgtemplate
