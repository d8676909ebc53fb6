// What `ovhost apply` does in a module's "Effect Settings" dialog when no person is at the screen:
// the options become user actions of the headless display, checked against the open dialog first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/replace_file.h"

namespace ovhost {

// Setting names are as the settings file holds them: Windows-1252 (platform/charset.h).
struct DialogChoices {
    std::vector<std::pair<std::string, std::string>> set;  // control (label or 1 to 3), value
    std::optional<std::string> setting;                    // saved setting to choose
    std::optional<std::string> remove;                     // saved setting to remove
    std::optional<std::string> saveAs;                     // name to save the values under
    std::optional<std::string> previewPng;                 // press Preview and save a screenshot here
    std::shared_ptr<const FileTarget> previewTarget;       // the picture's file, as checked before the dialog
    // In the surface dialog that the "Surface Controls" button opens (Glass):
    std::optional<std::string> surfaceKind;   // list text or index
    std::optional<std::string> surfaceScale;  // scaling percentage
    bool surfaceInvert = false;               // the surface inverted
    std::optional<std::string> surfaceFile;   // a TIFF file, chosen with "TIFF File..."
    bool HasSurfaceChoices() const { return surfaceKind || surfaceScale || surfaceInvert || surfaceFile; }
};

// The outcome of a dialog run, filled while the dialog is open.
struct DialogReport {
    std::string error;               // why the options did not fit the dialog (it was cancelled)
    std::vector<std::string> notes;  // values the dialog clamped
};

// Turns the setting names given in UTF-8 (the command line's) into the settings file's encoding.
// False, with the reason in `error`, when a name is not UTF-8 or holds a character the encoding
// cannot hold or a control character (below U+0020, or U+007F).
bool EncodeSettingNames(DialogChoices* choices, std::string* error);

// Queues the actions: when the dialog opens, the choices are checked against its controls, its list
// items and its saved settings; then, in this order, the saved setting is chosen, the controls are
// set, the surface dialog is answered (kind or texture file, scaling, invert, OK; its choices are
// checked when it opens), the named setting removed, the values saved under the new name, Preview
// pressed and the dialog photographed, and Apply pressed. A choice that does not fit cancels the
// dialogs before anything is applied, with the reason in `report`, which must outlive the run.
void QueueDialogChoices(const DialogChoices& choices, DialogReport* report);

}  // namespace ovhost
