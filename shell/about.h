// The About box and the "BMP" picture controls (also used by the settings dialog).
#pragma once

#include <cstdint>

#include "platform/window.h"

// 0 after the box was closed with OK; 1 when the "BMP" class cannot be registered; the dialog call's
// failure value (-1) when the box cannot be shown.
int32_t RunAboutDialog(WindowHandle owner);
INT_PTR AboutDialogProc(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam);
// 0 on success, 1 when the class cannot be registered.
int32_t RegisterBmpClass(ModuleInstance module);
void UnregisterBmpClass(ModuleInstance module);
LRESULT DrawBMPProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
// Copies the bitmap over control `id` of the dialog with raster operation `rop`; nothing for null.
void PaintBitmapInControl(WindowHandle dialog, HBITMAP bitmap, int id, uint32_t rop);
// Rotates the window's client picture one full turn, one pixel per step (left, or up when vertical).
void WrapScrollDialog(WindowHandle window, bool vertical);
// Centres a dialog on the screen (defined with the settings dialog).
void CenterDialog(WindowHandle window);
