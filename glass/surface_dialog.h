// The "Glass Surface Controls" dialog (dialog 600), opened by button 431 of Glass's settings dialog
// through OpenSurfaceDialog (shell/parameters_dialog.h).
#pragma once

#include <cstdint>

#include "platform/window.h"

// The dialog procedure, exported by name from the module.
extern "C" INT_PTR GlassDialogProc(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam);

// The file-open dialog for a texture file: 1 with the chosen path, as chosen, in `path` (256
// characters), 0 with it empty; a real failure of the chooser shows message 305.
int32_t ChooseTextureFile(WindowHandle owner, char* path);
// 1 when the chooser's last failure is an error rather than a cancel.
int32_t IsCommonDialogFailure();
// The file filter of string 600 as pairs of texts ended by an empty one; `buffer` holds 256 bytes.
void LoadFileFilter(char* buffer);
// Opens the edition's help file at the dialog's topic; non-zero when it was shown.
int32_t ShowSurfaceHelp(WindowHandle dialog);
void CloseSurfaceHelp(WindowHandle dialog);
