// Dialog templates: the "DIALOG" resources from which the window layer builds dialogs.
//
// Binary layout (little-endian):
//   u32 magic "OVDT", u32 style, i16 x, y, cx, cy (dialog units), u16 point size, u16 control count,
//   caption, font name (NUL-terminated), then per control:
//   i32 id, u32 style, i16 x, y, cx, cy, class name, text (NUL-terminated).
// The resource compiler writes them from `dialog` blocks of a resource script; tests build them in
// memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dlgtemplate {

struct Control {
    int32_t id = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string className;
    std::string text;
};

struct Dialog {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t pointSize = 8;
    std::string caption;
    std::string font = "Helv";
    std::vector<Control> controls;
};

std::vector<uint8_t> Encode(const Dialog& dialog);
// False for malformed bytes.
bool Decode(std::span<const uint8_t> bytes, Dialog* dialog);
// The value of a style name (WS_CHILD, BS_DEFPUSHBUTTON, ...); false when unknown.
bool StyleValue(std::string_view name, uint32_t* value);

}  // namespace dlgtemplate
