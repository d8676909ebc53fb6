// The "Glass Surface Controls" dialog: the surface kind (a built-in texture or a TIFF file chosen
// with the file-open dialog), the scaling percentage and the invert flag. It works on copies of the
// surface settings and writes them back only on OK.
#include "glass/surface_dialog.h"

#include <cstring>
#include <string>

#include "glass/surface.h"
#include "platform/window.h"
#include "shell/parameters_dialog.h"
#include "shell/runtime.h"
#include "shell/settings_file.h"

namespace {

constexpr int kDialogId = 600;
constexpr int kIdHelp = 601;
constexpr int kIdScale = 602;
constexpr int kIdKind = 613;
constexpr int kIdScaleValue = 614;
constexpr int kIdInvert = 104;
constexpr uint32_t kFirstKindString = 500;
constexpr uint32_t kFilterString = 600;
constexpr uint32_t kHelpFileString = 105;
constexpr uintptr_t kHelpContext = 18;
constexpr int32_t kFileKind = 4;
constexpr size_t kFilterBufferSize = 256;

// Dialog state.
int32_t g_kind = 0;
int32_t g_percentage = 100;
int32_t g_invert = 0;
char g_path[256] = {};
bool g_helpOpened = false;
// The chooser opened on the CBN_SELCHANGE of the list's choice: the CBN_SELENDOK that follows it
// does not open it again.
bool g_choseOnChange = false;
WindowHandle g_list = nullptr;
WindowHandle g_scroll = nullptr;
char g_helpPath[256] = {};

}  // namespace

int32_t IsCommonDialogFailure() {
    const uint32_t e = CommDlgExtendedError();
    return (e >= 1 && e <= 12) || e == 0x1001 || e == 0x1003 || e == 0x1006 || e == 0x1009 ? 1 : 0;
}

// String 600 with every occurrence of its last character turned into NUL: "tif|*.tif|" becomes the
// pair "tif", "*.tif", followed by the empty text that ends the filter. A missing or empty string
// gives an empty filter (there is no last character to look at).
void LoadFileFilter(char* buffer) {
    std::memset(buffer, 0, kFilterBufferSize);
    const int length = LoadShellString(kFilterString, buffer, 255);
    if (length <= 0) return;
    const char last = buffer[length - 1];
    for (int i = 0; i < length; ++i)
        if (buffer[i] == last) buffer[i] = '\0';
}

int32_t ChooseTextureFile(WindowHandle owner, char* path) {
    path[0] = '\0';
    char filter[kFilterBufferSize];
    LoadFileFilter(filter);
    OPENFILENAME open;
    open.hwndOwner = owner;
    open.hInstance = ModuleHandle;
    open.lpstrFilter = filter[0] != '\0' ? filter : nullptr;
    open.nFilterIndex = 1;
    open.lpstrFile = path;
    open.nMaxFile = 255;
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // The path is kept exactly as chosen: file names here are case-sensitive.
    if (GetOpenFileName(&open)) return 1;
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
        // A path longer than the buffer leaves the size it needed in the buffer's first bytes. The
        // limit is said as ovhost's --surface-file says it.
        const unsigned need = static_cast<unsigned char>(path[0]) | static_cast<unsigned char>(path[1]) << 8;
        const std::string text = "The surface dialog takes paths of at most " + std::to_string(open.nMaxFile - 1) +
                                 " characters, not " + std::to_string(need - 1) + ".";
        path[0] = '\0';
        ShowMessageBox(owner, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    path[0] = '\0';
    if (IsCommonDialogFailure() != 0) ShowShellError(kMessageDialogFailed);
    return 0;
}

int32_t ShowSurfaceHelp(WindowHandle dialog) {
    char name[256];
    if (LoadShellString(kHelpFileString, name, 255) <= 0) {
        ShowShellError(kMessageResourceMissing);
        return 0;
    }
    if (!BuildModulePath(g_helpPath, name)) return 0;
    return WinHelp(dialog, g_helpPath, HELP_CONTEXT, kHelpContext) ? 1 : 0;
}

void CloseSurfaceHelp(WindowHandle dialog) { WinHelp(dialog, g_helpPath, HELP_QUIT, 0); }

namespace {

void ShowScale(WindowHandle dialog) { SetDlgItemInt(dialog, kIdScaleValue, g_percentage, true); }

INT_PTR InitSurfaceDialog(WindowHandle dialog) {
    CenterDialog(dialog);
    g_helpOpened = false;
    g_choseOnChange = false;
    GetSurfaceSettings(&g_kind, &g_percentage, &g_invert, g_path);
    g_list = GetDlgItem(dialog, kIdKind);
    g_scroll = GetDlgItem(dialog, kIdScale);
    for (uint32_t id = kFirstKindString;; ++id) {
        char text[256];
        if (LoadShellString(id, text, 255) <= 0) {
            ShowShellError(kMessageResourceMissing);
            EndDialog(dialog, 4);
            break;
        }
        if (std::strcmp(text, "0") == 0) break;
        SendDlgItemMessage(dialog, kIdKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessage(dialog, kIdKind, CB_SETCURSEL, static_cast<WPARAM>(g_kind), 0);
    SetScrollRange(g_scroll, SB_CTL, 50, 200, false);
    SetScrollPos(g_scroll, SB_CTL, g_percentage, true);
    ShowScale(dialog);
    SendDlgItemMessage(dialog, kIdInvert, BM_SETCHECK, static_cast<WPARAM>(g_invert), 0);
    return 1;
}

INT_PTR SurfaceCommand(WindowHandle dialog, WPARAM wParam) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    const int code = static_cast<int>((wParam >> 16) & 0xFFFF);
    switch (id) {
        case 1:
            SetSurfaceSettings(g_kind, g_percentage, g_invert, g_path);
            if (g_helpOpened) CloseSurfaceHelp(dialog);
            EndDialog(dialog, 0);
            break;
        case 2:
            if (g_helpOpened) CloseSurfaceHelp(dialog);
            EndDialog(dialog, 1);
            break;
        case kIdHelp:
            g_helpOpened = true;
            if (ShowSurfaceHelp(dialog) == 0) ShowShellError(kMessageHelpFailed);
            break;
        case kIdInvert:
            g_invert = g_invert == 0 ? 1 : 0;
            break;
        case kIdKind: {
            // "TIFF File..." opens the chooser whenever it is chosen: moved onto in the closed list
            // (CBN_SELCHANGE alone), or picked in the open list (CBN_SELENDOK, after CBN_SELCHANGE
            // when the selection changed, and alone when it was already selected). Leaving the
            // chooser without a file (Escape, Cancel, a refused name, a failure) keeps the kind and
            // the file in use before it opened.
            const auto selection = static_cast<int32_t>(SendDlgItemMessage(dialog, kIdKind, CB_GETCURSEL, 0, 0));
            if (code == CBN_DROPDOWN) {
                g_choseOnChange = false;
            } else if (code == CBN_SELCHANGE || code == CBN_SELENDOK) {
                const bool choose = selection == kFileKind && (code == CBN_SELCHANGE || !g_choseOnChange);
                g_choseOnChange = code == CBN_SELCHANGE && selection == kFileKind;
                char chosen[sizeof g_path];
                if (selection != -1 && selection != kFileKind) {
                    g_kind = selection;
                } else if (choose && ChooseTextureFile(dialog, chosen) != 0) {
                    g_kind = kFileKind;
                    std::memcpy(g_path, chosen, sizeof g_path);
                }
                SendDlgItemMessage(dialog, kIdKind, CB_SETCURSEL, static_cast<WPARAM>(g_kind), 0);
            }
            break;
        }
        default:
            break;
    }
    return 1;
}

INT_PTR SurfaceScroll(WindowHandle dialog, WPARAM wParam, LPARAM lParam) {
    auto* bar = reinterpret_cast<WindowHandle>(lParam);
    if (bar == nullptr) bar = g_scroll;
    int minimum = 0, maximum = 0;
    GetScrollRange(bar, SB_CTL, &minimum, &maximum);
    const int current = GetScrollPos(bar, SB_CTL);
    int step = 0;
    switch (static_cast<int>(wParam & 0xFFFF)) {
        case SB_LINELEFT:
        case SB_PAGELEFT: step = -1; break;
        case SB_LINERIGHT:
        case SB_PAGERIGHT: step = 1; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: step = static_cast<int16_t>((wParam >> 16) & 0xFFFF) - current; break;
        default: break;
    }
    int position = current + step;
    if (position < minimum) position = minimum;
    if (position > maximum) position = maximum;
    if (position != current) SetScrollPos(bar, SB_CTL, position, true);
    if (bar == g_scroll) {
        g_percentage = position;
        ShowScale(dialog);
    }
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) INT_PTR GlassDialogProc(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: return InitSurfaceDialog(dialog);
        case WM_COMMAND: return SurfaceCommand(dialog, wParam);
        case WM_HSCROLL: return SurfaceScroll(dialog, wParam, lParam);
        default: return 0;
    }
}

int32_t OpenSurfaceDialog(WindowHandle owner) {
    return static_cast<int32_t>(DialogBoxParam(ModuleHandle, resblob::ResName(static_cast<uint32_t>(kDialogId)),
                                               owner, GlassDialogProc, 0));
}
