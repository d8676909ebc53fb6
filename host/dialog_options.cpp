// The dialog options of `ovhost apply`, turned into user actions of the headless display.
#include "host/dialog_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/charset.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace ovhost {

namespace {

// Control ids of the module's "Effect Settings" and "Save Settings" dialogs.
constexpr int kApply = 1;
constexpr int kSettingsList = 402;
constexpr int kSaveAs = 404;
constexpr int kRemove = 405;
constexpr int kPreview = 412;
constexpr int kFirstLabel = 414;
constexpr int kFirstScroll = 417;
constexpr int kList = 426;
constexpr int kColorButton = 432;
constexpr int kNameEdit = 101;
constexpr int kMaxSettings = 26;
constexpr size_t kMaxNameLength = 32;
// The "Surface Controls" button and the controls of the surface dialog it opens.
constexpr int kSurfaceButton = 431;
constexpr int kSurfaceKinds = 613;
constexpr int kSurfaceScale = 602;
constexpr int kSurfaceInvert = 104;
constexpr int kFileKind = 4;             // "TIFF File..."
constexpr size_t kMaxTexturePath = 254;  // what the file chooser's buffer holds

// User actions, each as its words (platform/headless.h). They are handed over as words, not as
// script text, so every byte of a name or path arrives as it was given.
using Actions = std::vector<std::vector<std::string>>;

std::string Id(int id) { return std::to_string(id); }
std::vector<std::string> Press(int id) { return {"press", Id(id)}; }
// A list item by its index: an item's text could itself read as an index ("#1").
std::vector<std::string> Choose(int id, int index) { return {"choose", Id(id), std::string("#").append(Id(index))}; }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A label as the user reads it: without the mnemonic marks.
std::string Plain(const std::string& label) {
    std::string text;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&' && i + 1 < label.size()) ++i;
        text.push_back(label[i]);
    }
    return text;
}

std::string ItemText(WindowHandle dialog, int id, int index) {
    const LRESULT length = SendDlgItemMessage(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendDlgItemMessage(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::vector<std::string> Items(WindowHandle dialog, int id) {
    std::vector<std::string> items;
    const LRESULT count = SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) items.push_back(ItemText(dialog, id, static_cast<int>(i)));
    return items;
}

// The index of the item `name` in `items`, or nothing.
std::optional<int> IndexOf(const std::vector<std::string>& items, const std::string& name) {
    const auto it = std::find(items.begin(), items.end(), name);
    if (it == items.end()) return std::nullopt;
    return static_cast<int>(it - items.begin());
}

// "Defaults", in any case, names the effect's defaults, as the dialog's Save does: they can be
// chosen, not saved over or removed.
bool IsDefaults(const std::string& name) { return Lower(name) == "defaults"; }

// The index of the saved setting a --setting names: its name exactly, else the defaults' entry by
// "Defaults" in any case.
std::optional<int> SettingIndex(const std::vector<std::string>& settings, const std::string& name) {
    if (const std::optional<int> index = IndexOf(settings, name); index || !IsDefaults(name)) return index;
    const auto it = std::find_if(settings.begin(), settings.end(), IsDefaults);
    if (it == settings.end()) return std::nullopt;
    return static_cast<int>(it - settings.begin());
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "U+0009": a character by its code.
std::string CodeOf(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
}

// Characters that show nothing on a terminal: the control characters, and the spaces, joiners,
// marks and selectors that have no mark of their own.
constexpr bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }
constexpr bool ShowsNothing(char32_t c) {
    constexpr std::pair<char32_t, char32_t> kInvisible[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x061C, 0x061C}, {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200F},
        {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
        {0xE0000, 0xE007F}, {0xE0100, 0xE01EF}};
    for (const auto& [first, last] : kInvisible)
        if (c >= first && c <= last) return true;
    return false;
}

// A name in UTF-8 as a message shows it: in quotes, with each character that shows nothing named by
// its code ("tab<U+0009>here"), so that the line stays one readable line.
std::string ShownUtf8(std::string_view utf8) {
    std::string shown = "\"";
    for (size_t i = 0; i < utf8.size();) {
        const cp1252::Utf8Character c = cp1252::DecodeUtf8(utf8, i);
        const size_t length = std::max<size_t>(c.length, 1);
        if (c.length != 0 && ShowsNothing(c.value)) shown.append("<").append(CodeOf(c.value)).append(">");
        else shown.append(utf8.substr(i, length));
        i += length;
    }
    return shown + "\"";
}
// A setting name (in the settings file's encoding) as a message shows it, in UTF-8.
std::string QuotedName(const std::string& name) { return ShownUtf8(cp1252::ToUtf8(name)); }

// "; the saved settings are "Defaults", "Mine"": what a name that matched none could have been.
std::string SavedNames(const std::vector<std::string>& settings) {
    std::string names;
    for (const std::string& name : settings) names += (names.empty() ? "" : ", ") + QuotedName(name);
    return "; the saved settings are " + names;
}

// Why a --setting or --remove name (`done`: "chosen", "removed") matches no saved setting: the
// names the list holds, or, where the module could not read the settings file (platform/files.h),
// that the saved settings are unknown and why.
std::string NotFound(const std::string& name, const char* done, const std::vector<std::string>& settings) {
    for (const FileNote& note : FileNotes())
        if (note.kind == FileNoteKind::Unread)
            return "the saved setting " + QuotedName(name) + " cannot be " + done + ": the saved settings in " + note.path +
                   " could not be read (" + note.what + ")";
    return "no saved setting " + QuotedName(name) + (std::string_view(done) == "removed" ? " to remove" : "") +
           SavedNames(settings);
}

std::string Label(WindowHandle dialog, int row) {
    char text[256] = {};
    GetDlgItemText(dialog, kFirstLabel + row - 1, text, sizeof(text));
    return Plain(text);
}

bool IsColorRow(WindowHandle dialog, int row) { return row == 3 && GetDlgItem(dialog, kColorButton) != nullptr; }

// True when row (1 to 3) shows a control: its scroll bar, the list in row 2 or the colour button in
// row 3.
bool RowShown(WindowHandle dialog, int row) {
    return GetDlgItem(dialog, kFirstScroll + row - 1) != nullptr || (row == 2 && GetDlgItem(dialog, kList) != nullptr) ||
           IsColorRow(dialog, row);
}

// The row (1 to 3) a user means by a label or a number; 0 when no such control is shown.
int FindRow(WindowHandle dialog, const std::string& key) {
    for (int row = 1; row <= 3; ++row) {
        if (!RowShown(dialog, row)) continue;
        if (key == std::to_string(row) || Lower(key) == Lower(Label(dialog, row))) return row;
    }
    return 0;
}

std::string ControlNames(WindowHandle dialog) {
    std::string names;
    for (int row = 1; row <= 3; ++row) {
        if (!RowShown(dialog, row)) continue;
        names += (names.empty() ? "" : ", ") + Quoted(Label(dialog, row));
    }
    return names;
}

// "R,G,B": three whole numbers 0 to 255 separated by commas.
bool ParseColor(const std::string& text, uint8_t rgb[3]) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (int c = 0; c < 3; ++c) {
        if (c > 0) {
            if (p == end || *p != ',') return false;
            ++p;
        }
        int v = -1;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || v < 0 || v > 255) return false;
        rgb[c] = static_cast<uint8_t>(v);
        p = next;
    }
    return p == end;
}

// A whole number in `text`, or nothing.
std::optional<int> WholeNumber(const std::string& text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The texture file as the file chooser will be given it: an absolute path that names a regular file;
// or an error that says what the path names instead.
bool CheckTextureFile(const std::string& path, std::string* absolute, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    *absolute = fs::absolute(path, ec).lexically_normal().string();
    const fs::file_type type = ec ? fs::file_type::not_found : fs::status(*absolute, ec).type();
    if (type == fs::file_type::not_found) {
        *error = "--surface-file: no file " + Quoted(path);
        return false;
    }
    if (ec) {
        *error = "--surface-file: " + Quoted(path) + ": " + ec.message();
        return false;
    }
    if (type != fs::file_type::regular) {
        // The texture is read as a file of known size: a folder, a FIFO or a device is no texture.
        const char* kind = type == fs::file_type::directory ? "a folder"
                           : type == fs::file_type::fifo    ? "a FIFO"
                           : type == fs::file_type::socket  ? "a socket"
                           : (type == fs::file_type::block || type == fs::file_type::character) ? "a device"
                                                                                                : "no regular file";
        *error = "--surface-file: " + Quoted(path) + " is " + kind + "; a texture must be a regular file";
        return false;
    }
    if (absolute->size() > kMaxTexturePath) {
        *error = "--surface-file: the surface dialog takes paths of at most " + std::to_string(kMaxTexturePath) +
                 " characters, not " + std::to_string(absolute->size()) + " (" + Quoted(*absolute) + ")";
        return false;
    }
    return true;
}

// The actions in the surface dialog, ending with OK; or an error.
bool BuildSurfaceActions(WindowHandle surface, const DialogChoices& c, DialogReport* report, Actions* actions) {
    auto fail = [report](const std::string& why) {
        report->error = why;
        return false;
    };
    if (GetDlgItem(surface, kSurfaceKinds) == nullptr) return fail("the surface dialog did not open");
    Actions& a = *actions;
    std::optional<int> kind;
    if (c.surfaceKind) {
        const std::vector<std::string> items = Items(surface, kSurfaceKinds);
        const std::optional<int> index = WholeNumber(*c.surfaceKind);
        for (size_t i = 0; i < items.size(); ++i)
            if (Lower(items[i]) == Lower(*c.surfaceKind) || index == static_cast<int>(i)) kind = static_cast<int>(i);
        if (!kind) {
            // The file kind is one of them, taken with the file that --surface-file names.
            std::string names;
            for (size_t i = 0; i < items.size(); ++i)
                names += (i == 0 ? "" : i + 1 == items.size() ? ", or " : ", ") + Quoted(items[i]) +
                         (static_cast<int>(i) == kFileKind ? " with --surface-file PATH" : "");
            return fail("--surface: no kind " + Quoted(*c.surfaceKind) + "; the kinds are " + names + " (or their index, 0 to " +
                        std::to_string(static_cast<int>(items.size()) - 1) + ")");
        }
        if (*kind == kFileKind && !c.surfaceFile)
            return fail("--surface " + Quoted(*c.surfaceKind) + " opens the file chooser: name the file with --surface-file PATH");
        if (*kind != kFileKind && c.surfaceFile)
            return fail("--surface-file chooses " + Quoted(ItemText(surface, kSurfaceKinds, kFileKind)) +
                        ", but --surface names " + Quoted(items[static_cast<size_t>(*kind)]));
    }
    if (c.surfaceFile) {
        std::string path, error;
        if (!CheckTextureFile(*c.surfaceFile, &path, &error)) return fail(error);
        a.push_back(Choose(kSurfaceKinds, kFileKind));
        a.push_back({"file", path});
    } else if (kind) {
        a.push_back(Choose(kSurfaceKinds, *kind));
    }
    if (c.surfaceScale) {
        int minimum = 0, maximum = 0;
        GetScrollRange(GetDlgItem(surface, kSurfaceScale), SB_CTL, &minimum, &maximum);
        const std::optional<int> v = WholeNumber(*c.surfaceScale);
        if (!v || *v < minimum || *v > maximum)
            return fail("--surface-scale takes a whole number from " + std::to_string(minimum) + " to " +
                        std::to_string(maximum) + ", not " + Quoted(*c.surfaceScale));
        a.push_back({"scroll", Id(kSurfaceScale), "thumb", std::to_string(*v)});
    }
    if (c.surfaceInvert && IsDlgButtonChecked(surface, kSurfaceInvert) != BST_CHECKED) a.push_back(Press(kSurfaceInvert));
    a.push_back(Press(kApply));
    return true;
}

// The actions for the choices, or an error: `actions` up to the surface dialog (which the surface
// button opens last), `after` from there to Apply.
bool BuildActions(WindowHandle dialog, const DialogChoices& c, DialogReport* report, Actions* actions, Actions* after) {
    auto fail = [report](const std::string& why) {
        report->error = why;
        return false;
    };
    std::vector<std::string> settings = Items(dialog, kSettingsList);
    Actions& a = *actions;

    if (c.setting) {
        const std::optional<int> index = SettingIndex(settings, *c.setting);
        if (!index) return fail(NotFound(*c.setting, "chosen", settings));
        a.push_back(Choose(kSettingsList, *index));
    }
    for (const auto& choice : c.set) {
        const std::string& key = choice.first;
        const std::string& value = choice.second;  // a plain reference: lambdas below capture it
        const int row = FindRow(dialog, key);
        if (row == 0) return fail("no control " + Quoted(key) + "; the controls are " + ControlNames(dialog));
        if (IsColorRow(dialog, row)) {
            uint8_t rgb[3] = {};
            if (!ParseColor(value, rgb))
                return fail(Quoted(Label(dialog, row)) + " takes a colour as three numbers 0 to 255, R,G,B, not " +
                            Quoted(value));
            a.push_back(Press(kColorButton));
            a.push_back({"color", std::to_string(rgb[0]), std::to_string(rgb[1]), std::to_string(rgb[2])});
            continue;
        }
        if (row == 2 && GetDlgItem(dialog, kList) != nullptr) {
            const std::vector<std::string> items = Items(dialog, kList);
            const auto it = std::find_if(items.begin(), items.end(),
                                         [&](const std::string& item) { return Lower(item) == Lower(value); });
            if (it == items.end()) {
                std::string names;
                for (const std::string& item : items) names += (names.empty() ? "" : ", ") + QuotedName(item);
                return fail(Quoted(Label(dialog, row)) + " has no item " + Quoted(value) + "; the items are " + names);
            }
            a.push_back(Choose(kList, static_cast<int>(it - items.begin())));
            continue;
        }
        int v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc() || end != value.data() + value.size() || v < -32768 || v > 32767)
            return fail(Quoted(Label(dialog, row)) + " takes a whole number, not " + Quoted(value));
        int minimum = 0, maximum = 0;
        WindowHandle bar = GetDlgItem(dialog, kFirstScroll + row - 1);
        GetScrollRange(bar, SB_CTL, &minimum, &maximum);
        if (v < minimum || v > maximum) {
            const int clamped = std::clamp(v, minimum, maximum);
            report->notes.push_back(Quoted(Label(dialog, row)) + " goes from " + std::to_string(minimum) + " to " +
                                    std::to_string(maximum) + ": the dialog set it to " + std::to_string(clamped) +
                                    ", not " + value);
        }
        a.push_back({"scroll", Id(kFirstScroll + row - 1), "thumb", std::to_string(v)});
    }
    if (c.HasSurfaceChoices()) {
        if (GetDlgItem(dialog, kSurfaceButton) == nullptr)
            return fail("the module has no \"Surface Controls\" button for the --surface options");
        if (c.surfaceFile) {
            std::string path, error;
            if (!CheckTextureFile(*c.surfaceFile, &path, &error)) return fail(error);
        }
        a.push_back(Press(kSurfaceButton));
    }
    Actions& rest = *after;
    // Where the module can save nothing it shows Save As disabled (and why, in its message and note):
    // a removal or a save asked for is not made, and the host says it was not saved.
    const bool saving = IsWindowEnabled(GetDlgItem(dialog, kSaveAs));
    if (c.remove) {
        if (IsDefaults(*c.remove)) return fail("the \"Defaults\" setting cannot be removed");
        const std::optional<int> index = IndexOf(settings, *c.remove);
        if (!index) return fail(NotFound(*c.remove, "removed", settings));
        if (saving) {
            rest.push_back(Choose(kSettingsList, *index));
            rest.push_back(Press(kRemove));
            rest.push_back({"answer", "yes"});
            settings.erase(settings.begin() + *index);
        }
    }
    if (c.saveAs) {
        const std::string& name = *c.saveAs;
        if (IsDefaults(name)) return fail("the \"Defaults\" setting cannot be overwritten");
        if (name.find_first_not_of(' ') == std::string::npos) return fail("--save-as needs a name that is not blank");
        if (name.size() > kMaxNameLength)
            return fail("--save-as: a setting name has at most " + std::to_string(kMaxNameLength) + " characters");
    }
    if (c.saveAs && saving) {
        const std::string& name = *c.saveAs;
        const bool replace = IndexOf(settings, name).has_value();
        if (!replace && settings.size() >= static_cast<size_t>(kMaxSettings))
            return fail("no room for another saved setting; remove one first (--remove NAME)");
        rest.push_back(Press(kSaveAs));
        rest.push_back({"type", Id(kNameEdit), name});
        rest.push_back(Press(1));
        if (replace) rest.push_back({"answer", "yes"});
    }
    if (c.previewPng) {
        if (!IsWindowEnabled(GetDlgItem(dialog, kPreview)))
            return fail("the module has no preview (not enough memory offered for it)");
        rest.push_back(Press(kPreview));
        rest.push_back({"screenshot", *c.previewPng});
    }
    rest.push_back(Press(kApply));
    return true;
}

// Gives up before anything is applied: Cancel in the open dialog, and in the settings dialog below
// it when that is the surface dialog.
void CancelDialogs(WindowHandle dialog) {
    ClearUserActions();
    const bool surface = GetDlgItem(dialog, kSurfaceKinds) != nullptr;
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    if (surface) QueueUserCallback([](WindowHandle settings) { SendMessage(settings, WM_COMMAND, IDCANCEL, 0); });
}

void QueueRest(const Actions& actions, const DialogChoices& c, DialogReport* report, WindowHandle dialog) {
    for (const auto& words : actions) {
        std::string error;
        if (QueueUserAction(words, &error, words[0] == "screenshot" ? c.previewTarget : nullptr)) continue;
        report->error = "the dialog actions could not be queued: " + error;
        CancelDialogs(dialog);
        return;
    }
}

}  // namespace

bool EncodeSettingNames(DialogChoices* choices, std::string* error) {
    const std::pair<std::optional<std::string>*, const char*> names[] = {
        {&choices->setting, "--setting"}, {&choices->remove, "--remove"}, {&choices->saveAs, "--save-as"}};
    for (const auto& [name, option] : names) {
        if (!*name) continue;
        const std::string& utf8 = **name;
        std::string encoded;
        for (size_t i = 0; i < utf8.size();) {
            const cp1252::Utf8Character c = cp1252::DecodeUtf8(utf8, i);
            if (c.length == 0) {
                *error = std::string(option) + ": the setting name is not valid UTF-8";
                return false;
            }
            // A control character cannot be typed into the name field: no name saved there holds one.
            const int byte = IsControl(c.value) ? -1 : cp1252::FromUnicode(c.value);
            if (byte < 0) {
                const std::string character =
                    ShowsNothing(c.value) ? CodeOf(c.value) : Quoted(std::string(utf8.substr(i, c.length)));
                *error = std::string(option) + ": the setting name " + ShownUtf8(utf8) +
                         " holds a character that setting names cannot hold (" + character +
                         (IsControl(c.value) ? ", a control character)" : "; they are Windows-1252, one byte a character)");
                return false;
            }
            encoded.push_back(static_cast<char>(byte));
            i += c.length;
        }
        *name = std::move(encoded);
    }
    return true;
}

void QueueDialogChoices(const DialogChoices& choices, DialogReport* report) {
    QueueUserCallback([choices, report](WindowHandle dialog) {
        Actions actions, after;
        if (!BuildActions(dialog, choices, report, &actions, &after)) {
            // Nothing has been done in the dialog yet: Cancel leaves the image and the settings alone.
            CancelDialogs(dialog);
            return;
        }
        if (!choices.HasSurfaceChoices()) {
            actions.insert(actions.end(), after.begin(), after.end());
            QueueRest(actions, choices, report, dialog);
            return;
        }
        QueueRest(actions, choices, report, dialog);
        QueueUserCallback([choices, report, after](WindowHandle surface) {
            Actions surfaceActions;
            if (!BuildSurfaceActions(surface, choices, report, &surfaceActions)) {
                CancelDialogs(surface);
                return;
            }
            surfaceActions.insert(surfaceActions.end(), after.begin(), after.end());
            QueueRest(surfaceActions, choices, report, surface);
        });
    });
}

}  // namespace ovhost
