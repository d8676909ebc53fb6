// A control of an in-memory dialog template, as tests build their own small dialogs.
#pragma once

#include <cstdint>

#include "platform/dlgtemplate.h"
#include "platform/window.h"

inline dlgtemplate::Control TemplateItem(int id, const char* cls, const char* text, int x, int y, int cx, int cy,
                                         uint32_t style) {
    dlgtemplate::Control c;
    c.id = id;
    c.className = cls;
    c.text = text;
    c.x = static_cast<int16_t>(x);
    c.y = static_cast<int16_t>(y);
    c.cx = static_cast<int16_t>(cx);
    c.cy = static_cast<int16_t>(cy);
    c.style = style | WS_CHILD | WS_VISIBLE;
    return c;
}
