// The "Effect Settings" dialog: the effect's controls, the preview, the saved settings, help, and
// Apply or Cancel. Also the small "Save Settings" dialog that asks for a name.
#include "shell/parameters_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "shell/about.h"
#include "shell/runtime.h"
#include "shell/settings_file.h"

// This is set by InitParameters, and every list and button helper below addresses its controls
// through it.
WindowHandle DialogWindow = nullptr;
// This counts the in-use entries added by FillSettingsList; SaveSettingAs refuses new names at 26.
int16_t SettingCount = 0;
// When this is set, CloseParametersDialog sends the help quit request.
bool HelpOpened = false;

namespace {

// The list choices are strings 500, 501 and so on, ending at the first string equal to "0".
constexpr int kFirstListString = 500;
constexpr int kMaxNameBytes = 256;

// Both bitmaps are painted on every WM_PAINT and deleted in CloseParametersDialog.
HBITMAP DialogBitmaps[2] = {nullptr, nullptr};  // "TERVANE" over 442, "OV_SMALL" over 443

// k must be 1, 2 or 3; it selects Slider1, Slider2 or Slider3.
int16_t* CurrentValue(int k) {
    static int16_t* const values[3] = {&Slider1, &Slider2, &Slider3};
    return values[k - 1];
}
const SliderRange& Range(int k) {
    const EffectDescriptor& d = Descriptor();
    // Any k other than 1 or 2 gives the third range.
    return k == 1 ? d.Slider1Range : k == 2 ? d.Slider2Range : d.Slider3Range;
}

WindowHandle Item(int id) { return GetDlgItem(DialogWindow, id); }

// Shows current value k in its scroll bar and value static.
void ShowRowValue(int k) {
    SetScrollPos(Item(kIdFirstScroll + k - 1), SB_CTL, *CurrentValue(k), true);
    SetDlgItemInt(DialogWindow, kIdFirstValue + k - 1, *CurrentValue(k), true);
}

// The selected name of the settings list; false when nothing is selected or the text is unreadable.
bool SelectedSettingName(char* name, int size) {
    // The text is read only after its length is checked against size, leaving room for the
    // terminator.
    const LRESULT index = SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return false;
    const LRESULT length = SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR || length >= size) return false;
    return SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(name)) !=
           CB_ERR;
}

// Index of the list item whose text equals name (case-sensitive), or -1.
int FindListItem(const char* name) {
    const LRESULT count = SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETCOUNT, 0, 0);
    char text[kMaxNameBytes];
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETLBTEXTLEN, i, 0);
        // Items whose text is too long for the buffer are skipped, so they can never match.
        if (length == CB_ERR || length >= kMaxNameBytes) continue;
        if (SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text)) == CB_ERR)
            continue;
        if (std::strcmp(text, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// A prompt string with the name put in place of its "%s".
std::string FormatPrompt(const char* prompt, const char* name) {
    std::string text = prompt;
    const size_t at = text.find("%s");
    // Only the first "%s" is replaced; a prompt without one is shown unchanged.
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

// Asks a Yes/No question with string `id` about a name; false for No. A missing string shows 302.
bool ConfirmWithName(WindowHandle owner, uint32_t id, const char* name) {
    char prompt[256];
    if (LoadShellString(id, prompt, sizeof(prompt)) == 0) {
        ShowShellError(kMessageResourceMissing);
        return false;
    }
    return ShowMessageBox(owner, FormatPrompt(prompt, name).c_str(), "", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The help file beside the module; false when string 105 or the path is unusable.
bool HelpFilePath(char* path, bool reportMissing) {
    char name[256];
    if (LoadShellString(105, name, sizeof(name)) == 0) {
        if (reportMissing) ShowShellError(kMessageResourceMissing);
        return false;
    }
    return BuildModulePath(path, name);
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    // The strings are lowered in copies, so the callers' strings stay untouched.
    std::string x = a, y = b;
    CharLower(x.data());
    CharLower(y.data());
    return x == y;
}

void SetGreyIfNeeded() {
    // A single-plane image can only show grey, so the chosen colour is reduced to its grey.
    if (ParamBlock->PlaneCount == 1) ColorToGray(CurrentColor);
}

uintptr_t CenterChooser(WindowHandle window, unsigned message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) CenterDialog(window);
    // Returning 0 lets the colour chooser handle every message itself; the hook only centres it.
    return 0;
}

// Ends dialog 400 with a code after closing what it opened.
INT_PTR EndParameters(WindowHandle dialog, INT_PTR code) {
    // Closing comes before EndDialog, while DialogWindow and its controls still exist.
    CloseParametersDialog();
    EndDialog(dialog, code);
    return true;
}

// Resizes a control to a size in pixels, keeping its place in the dialog.
void ResizeControl(WindowHandle dialog, int id, int width, int height) {
    WindowHandle control = GetDlgItem(dialog, id);
    if (control == nullptr) return;
    RECT r;
    GetWindowRect(control, &r);
    POINT topLeft{r.left, r.top};
    // GetWindowRect gives screen coordinates, but MoveWindow wants the dialog's client
    // coordinates.
    ScreenToClient(dialog, &topLeft);
    MoveWindow(control, topLeft.x, topLeft.y, width, height, true);
}

INT_PTR InitParameters(WindowHandle dialog) {
    CenterDialog(dialog);
    LoadParams();
    // This must be set before anything below uses Item or the settings list.
    DialogWindow = dialog;
    ResetPaneState();
    HelpOpened = false;
    ProxyPane = BeforePane = AfterPane = nullptr;
    SizeCursor = LoadSystemCursor(SystemCursor::SizeAll);
    if (const int32_t opened = OpenSettingsFile(); opened != 0) {
        SettingsLoaded = false;
        // Leaving SettingsLoaded false keeps CloseParametersDialog from writing the setting block
        // back. A stopped open ends as a plain cancel; any other failure ends with the error code.
        return EndParameters(dialog, opened == kSettingsOpenStopped ? kDialogCancel : kMessageSettingsFileFailed);
    }
    FillSettingsList();
    SettingsLoaded = true;
    if (PreviewAvailable && OpenPreviewDrawing() != 0) return EndParameters(dialog, kMessageOutOfMemory);

    char text[256];
    // String 201 names the effect, and strings 202 to 204 label the sliders.
    if (LoadShellString(201, text, sizeof(text)) == 0) return EndParameters(dialog, kMessageResourceMissing);
    SetDlgItemText(dialog, kIdEffectName, text);
    const EffectDescriptor& d = Descriptor();
    for (int k = 1; k <= d.SliderCount && k <= 3; ++k) {
        if (LoadShellString(201 + k, text, sizeof(text)) == 0) return EndParameters(dialog, kMessageResourceMissing);
        SetDlgItemText(dialog, kIdFirstLabel + k - 1, text);
        SetScrollRange(GetDlgItem(dialog, kIdFirstScroll + k - 1), SB_CTL, Range(k).Min, Range(k).Max, false);
        ShowRowValue(k);
    }
    // Unused sliders lose only their scroll bars here; their labels and value statics remain.
    if (d.SliderCount < 3) DestroyWindow(GetDlgItem(dialog, kIdFirstScroll + 2));
    if (d.SliderCount < 2) DestroyWindow(GetDlgItem(dialog, kIdFirstScroll + 1));
    // In list mode the list takes the place of the second slider, and Slider2 holds the chosen
    // list index.
    if (d.HasList != 0) {
        DestroyWindow(GetDlgItem(dialog, kIdFirstScroll + 1));
        DestroyWindow(GetDlgItem(dialog, kIdFirstValue + 1));
        for (uint32_t id = kFirstListString;; ++id) {
            if (LoadShellString(id, text, sizeof(text)) == 0) return EndParameters(dialog, kMessageResourceMissing);
            if (std::strcmp(text, "0") == 0) break;
            SendDlgItemMessage(dialog, kIdList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        SendDlgItemMessage(dialog, kIdList, CB_SETCURSEL, static_cast<WPARAM>(Slider2), 0);
    }
    if (UsesColorChoice() != 0) {
        if (LoadShellString(204, text, sizeof(text)) == 0) return EndParameters(dialog, kMessageResourceMissing);
        SetDlgItemText(dialog, kIdFirstLabel + 2, text);
    }
    // The picture controls are given fixed pixel sizes to match the bitmaps painted into them.
    ResizeControl(dialog, kIdSmallPicture, 36, 34);
    ResizeControl(dialog, kIdBanner, 180, 25);
    DialogBitmaps[0] = LoadBitmap(ModuleHandle, "TERVANE");
    DialogBitmaps[1] = LoadBitmap(ModuleHandle, "OV_SMALL");
    SelectMatchingSetting();
    PanFrame = {0, 0, 0, 0};
    // Neither the defaults entry nor a disabled settings file can be saved over or removed.
    if (IsDefaultsSelected() || SettingsSaveDisabled) {
        EnableDialogButton(kIdSave, false);
        EnableDialogButton(kIdRemove, false);
    }
    // Where nothing can be saved, the buttons that save are shown disabled.
    if (SettingsSaveDisabled) EnableWindow(Item(kIdSaveAs), false);
    if (!PreviewAvailable) EnableDialogButton(kIdPreview, false);
    SetCursorShape(ArrowCursor);
    // The three panes are repainted at once rather than waiting for the next paint cycle.
    for (int id : {kIdProxyPane, kIdBeforePane, kIdAfterPane}) {
        InvalidateRect(GetDlgItem(dialog, id), nullptr, true);
        UpdateWindow(GetDlgItem(dialog, id));
    }
    return true;
}

void SaveSettingAs(WindowHandle dialog) {
    // No new name is accepted once 26 settings exist.
    if (SettingCount >= 26) {
        ShowShellError(kMessageNoRoom);
        return;
    }
    const INT_PTR result = DialogBoxParam(ModuleHandle, kSaveSettingsDialog, dialog, DoSettings, 0);
    // DoSettings ends with 0 when a name is accepted and 1 when cancelled; -1 means the dialog
    // could not be shown.
    if (result == -1) {
        ShowShellError(kMessageDialogFailed);
    } else if (result == 0) {
        // An existing name was already confirmed inside DoSettings, so it is overwritten. A new
        // name is added and the list rebuilt so that it can be selected.
        if (SettingsListContains(NewSettingName)) {
            OverwriteSetting(NewSettingName);
        } else {
            AddSetting(NewSettingName);
            ClearSettingsList();
            FillSettingsList();
        }
        SelectSettingByName(NewSettingName);
    }
    // This runs even after a cancel; EnableDialogButton still refuses when the defaults entry is
    // selected or saving is disabled.
    EnableDialogButton(kIdSave, false);
    EnableDialogButton(kIdRemove, true);
}

void RemoveSelectedSetting(WindowHandle dialog) {
    char name[kMaxNameBytes];
    if (!SelectedSettingName(name, sizeof(name))) return;
    // String 103 is the removal question.
    if (!ConfirmWithName(dialog, 103, name)) return;
    RemoveSetting(name);
    ClearSettingsList();
    FillSettingsList();
    // After removal nothing is selected, which is why both buttons end disabled.
    SendDlgItemMessage(dialog, kIdSettingsList, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EnableDialogButton(kIdSave, false);
    EnableDialogButton(kIdRemove, false);
}

void RunPreview() {
    if (!PreviewAvailable) return;
    SetCursorShape(WaitCursor);
    PreviewRendering = true;
    RenderPreview();
    // A finished render marks the after image valid, asks the after pane to redraw, and disables
    // Preview until a value changes.
    if (ShellResult == ShellOk) {
        AfterValid = true;
        if (AfterPane != nullptr) SendMessage(AfterPane, WM_USER, 0, 0);
        EnableDialogButton(kIdPreview, false);
    } else {
        // A stop by the user is not reported. The result is reset either way, so the next
        // operation starts from ShellOk.
        if (ShellResult != ShellStopped) ShowShellError(kMessageOutOfMemory);
        ShellResult = ShellOk;
    }
    PreviewRendering = false;
    AnimateBusyCursor(-1);
    // A render that ended before its first progress report never armed the animation, so the -1
    // changed nothing and the wait cursor would stay: the arrow comes back however the render ended.
    if (GetCursorShape() != ArrowCursor) SetCursorShape(ArrowCursor);
}

INT_PTR Command(WindowHandle dialog, int id, unsigned code) {
    char name[kMaxNameBytes];
    switch (id) {
        case kIdApply:
            // Parameters are stored before the dialog ends, so Apply hands the current values on.
            StoreParams(0);
            return EndParameters(dialog, kDialogApply);
        case kIdCancel: return EndParameters(dialog, kDialogCancel);
        case kIdSettingsList:
            if (code != CBN_SELCHANGE) break;
            if (!SelectedSettingName(name, sizeof(name))) break;
            SelectSettingByName(name);
            ApplySavedSetting(name);
            // Save starts disabled because the values now match the saved entry.
            EnableDialogButton(kIdSave, false);
            EnableDialogButton(kIdPreview, true);
            EnableDialogButton(kIdRemove, true);
            break;
        case kIdSave:
            if (SelectedSettingName(name, sizeof(name))) {
                OverwriteSetting(name);
                EnableDialogButton(kIdSave, false);
                EnableDialogButton(kIdRemove, true);
            } else {
                // Save needs a selected name; without one an error is shown.
                ShowShellError(kMessageUpdateFailed);
            }
            break;
        case kIdSaveAs: SaveSettingAs(dialog); break;
        case kIdRemove: RemoveSelectedSetting(dialog); break;
        case kIdPreview: RunPreview(); break;
        case kIdHelp:
            // The flag is set before the call, so CloseParametersDialog closes help even if
            // showing it failed.
            HelpOpened = true;
            if (ShowEffectHelp(dialog) == 0) ShowShellError(kMessageHelpFailed);
            break;
        case kIdList: {
            if (code != CBN_SELCHANGE) break;
            const LRESULT index = SendDlgItemMessage(dialog, kIdList, CB_GETCURSEL, 0, 0);
            if (index == CB_ERR) break;
            // In list mode, the list index becomes Slider2.
            Slider2 = static_cast<int16_t>(index);
            SendDlgItemMessage(dialog, kIdList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            EnableDialogButton(kIdSave, true);
            EnableDialogButton(kIdPreview, true);
            break;
        }
        case kIdSurface:
            // The surface dialog is optional. Its result 0 counts as a change, which enables Save
            // and Preview.
            if (UsesSurfaceControls() != 0 && OpenSurfaceDialog != nullptr && OpenSurfaceDialog(dialog) == 0) {
                EnableDialogButton(kIdSave, true);
                EnableDialogButton(kIdPreview, true);
            }
            break;
        default: break;
    }
    return true;
}

void Scroll(WindowHandle bar, unsigned code, int thumb) {
    int minimum = 0, maximum = 0;
    GetScrollRange(bar, SB_CTL, &minimum, &maximum);
    const int position = GetScrollPos(bar, SB_CTL);
    int step = 0;
    switch (code) {
        case SB_LINELEFT:
        // Line and page clicks both move by exactly one step.
        case SB_PAGELEFT: step = -1; break;
        case SB_LINERIGHT:
        case SB_PAGERIGHT: step = 1; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: step = thumb - position; break;
        default: break;
    }
    // The new value is clamped to the bar's range. With range 0 to 100 at 100, a right click gives
    // 101, which clamps to 100, so nothing is written.
    const int value = std::min(std::max(position + step, minimum), maximum);
    if (value != position) {
        SetScrollPos(bar, SB_CTL, value, true);
        const int id = GetDlgCtrlID(bar);
        // Only the three slider bars update a value. The static that shows a bar's value has the
        // bar's id plus 3.
        if (id >= kIdFirstScroll && id < kIdFirstScroll + 3) {
            *CurrentValue(id - kIdFirstScroll + 1) = static_cast<int16_t>(value);
            SetDlgItemInt(DialogWindow, id + 3, value, true);
        }
    }
    // Save and Preview are enabled after any scroll message, even when the value did not change.
    EnableDialogButton(kIdSave, true);
    EnableDialogButton(kIdPreview, true);
}

INT_PTR DrawColorButton(WindowHandle dialog, const DRAWITEMSTRUCT& item) {
    // Returning false for other controls leaves their drawing to the default handling.
    if (item.CtlID != static_cast<unsigned>(kIdColorButton)) return false;
    if ((item.itemAction & (ODA_DRAWENTIRE | ODA_FOCUS)) != 0) {
        SetGreyIfNeeded();
        // Colours hold 16 bits per channel; the high byte is taken for drawing, so 0xABCD is drawn
        // as 0xAB.
        PaintColorSwatch(item.hwndItem, item.hDC, static_cast<uint8_t>(CurrentColor[0] >> 8),
                         static_cast<uint8_t>(CurrentColor[1] >> 8), static_cast<uint8_t>(CurrentColor[2] >> 8));
        if ((item.itemState & ODS_FOCUS) != 0) {
            // The focus mark: dots inverted on a white frame inside the swatch, so that they show
            // black and white on any colour.
            const RECT mark{item.rcItem.left + 2, item.rcItem.top + 2, item.rcItem.right - 2, item.rcItem.bottom - 2};
            FrameRect(item.hDC, &mark, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            DrawFocusRect(item.hDC, &mark);
        }
    } else if ((item.itemAction & ODA_SELECT) != 0 && (item.itemState & ODS_SELECTED) != 0) {
        SetGreyIfNeeded();
        uint8_t rgb[3] = {static_cast<uint8_t>(CurrentColor[0] >> 8), static_cast<uint8_t>(CurrentColor[1] >> 8),
                          static_cast<uint8_t>(CurrentColor[2] >> 8)};
        if (PickColor(dialog, rgb) == 0) {
            // The picked bytes go back into the high byte, so 0xAB becomes 0xAB00.
            for (int i = 0; i < 3; ++i) CurrentColor[i] = static_cast<uint16_t>(rgb[i] << 8);
            SetGreyIfNeeded();
            EnableDialogButton(kIdSave, true);
            EnableDialogButton(kIdPreview, true);
            InvalidateRect(item.hwndItem, nullptr, true);
        }
    }
    return true;
}

}  // namespace

int16_t RunParametersDialog() {
    // The four classes are registered in order. A failure unregisters those already registered, in
    // reverse order. A failure of the first registration ends as a cancel, and later failures end
    // as a dialog error.
    if (RegisterBmpClass(ModuleHandle) != 0) return kDialogCancel;
    if (RegisterProxyPictClass() != 0) {
        UnregisterBmpClass(ModuleHandle);
        return kMessageDialogFailed;
    }
    if (RegisterBeforePictClass() != 0) {
        UnregisterProxyPictClass();
        UnregisterBmpClass(ModuleHandle);
        return kMessageDialogFailed;
    }
    if (RegisterAfterPictClass() != 0) {
        UnregisterBeforePictClass();
        UnregisterProxyPictClass();
        UnregisterBmpClass(ModuleHandle);
        return kMessageDialogFailed;
    }
    // The code passed to EndParameters comes back here and becomes the 16-bit result.
    const INT_PTR result = DialogBoxParam(ModuleHandle, kSettingsDialog, HostWindow, DoParameters, 0);
    UnregisterAfterPictClass();
    UnregisterBeforePictClass();
    UnregisterProxyPictClass();
    UnregisterBmpClass(ModuleHandle);
    return static_cast<int16_t>(result);
}

INT_PTR DoParameters(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: return InitParameters(dialog);
        case WM_COMMAND: return Command(dialog, LOWORD(wParam), HIWORD(wParam));
        case WM_HSCROLL:
            // The thumb position is taken from the high word as a signed 16-bit value.
            Scroll(reinterpret_cast<WindowHandle>(lParam), LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
            return true;
        case WM_DRAWITEM: return DrawColorButton(dialog, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        case WM_PAINT:
            PaintBitmapInControl(dialog, DialogBitmaps[0], kIdSmallPicture, SRCAND);
            PaintBitmapInControl(dialog, DialogBitmaps[1], kIdBanner, SRCAND);
            return false;
        case WM_QUERYNEWPALETTE: return RealizePreviewPalette(dialog);
        case WM_PALETTECHANGED:
            // A palette change caused by this dialog itself is ignored, so realizing the palette
            // does not repeat endlessly.
            if (reinterpret_cast<WindowHandle>(wParam) == dialog) return false;
            return RealizePreviewPalette(dialog);
        default: return false;
    }
}

void CloseParametersDialog() {
    for (HBITMAP& bitmap : DialogBitmaps) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        // Each handle is nulled after deletion, so a second call deletes nothing twice.
        bitmap = nullptr;
    }
    // The setting block is written back only when the file was opened and the list was filled.
    if (SettingsLoaded) {
        WriteSettingBlock();
        ClearSettingsList();
    }
    if (HelpOpened) CloseEffectHelp(DialogWindow);
}

bool IsDefaultsSelected() {
    char defaults[64];
    // String 102 is the name of the defaults entry.
    if (LoadShellString(102, defaults, sizeof(defaults)) == 0) {
        ShowShellError(kMessageResourceMissing);
        return false;
    }
    char name[kMaxNameBytes];
    // An empty selection counts as defaults, which keeps Save and Remove disabled.
    if (SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_GETCURSEL, 0, 0) == CB_ERR) return true;
    return SelectedSettingName(name, sizeof(name)) && EqualsIgnoringCase(name, defaults);
}

void EnableDialogButton(int id, bool enable) {
    bool state = false;
    // Only Save, Remove and Preview are handled; any other id is ignored, which is why Save As is
    // disabled with EnableWindow.
    if (id == kIdSave || id == kIdRemove) {
        state = enable && !SettingsSaveDisabled && !IsDefaultsSelected();
    } else if (id == kIdPreview) {
        if (enable && !PreviewAvailable) return;
        state = enable;
    } else {
        return;
    }
    WindowHandle button = Item(id);
    if (button == nullptr) return;
    // When the focused button is disabled, the focus and the default button move to Apply so that
    // the keyboard still reaches a working control.
    if (!state && GetFocus() == button) {
        SendMessage(DialogWindow, DM_SETDEFID, kIdApply, 0);
        SetFocus(Item(kIdApply));
    }
    EnableWindow(button, state);
}

void FillSettingsList() {
    SettingCount = 0;
    for (const SettingEntry& entry : EffectBlock.Entries) {
        if (entry.InUse == 0) continue;
        const std::string name(SettingEntryName(entry));
        SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        ++SettingCount;
    }
    // After a refill the first item is selected.
    SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_SETCURSEL, 0, 0);
}

void ClearSettingsList() { SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_RESETCONTENT, 0, 0); }

void SelectSettingByName(const char* name) {
    const int index = FindListItem(name);
    // A name not in the list leaves the current selection as it is.
    if (index >= 0) SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool SettingsListContains(const char* name) { return FindListItem(name) >= 0; }

void ApplySavedSetting(const char* name) {
    const int32_t j = FindSetting(name);
    // A name with no stored entry changes nothing.
    if (j < 0) return;
    const SettingEntry& entry = EffectBlock.Entries[j];
    for (int k = 1; k <= Descriptor().SliderCount && k <= 3; ++k) {
        *CurrentValue(k) = entry.Slider[k - 1];
        ShowRowValue(k);
    }
    // In list mode, Slider2 is the list index and is shown in the list rather than a scroll bar.
    if (Descriptor().HasList != 0) {
        Slider2 = entry.Slider[1];
        SendDlgItemMessage(DialogWindow, kIdList, CB_SETCURSEL, static_cast<WPARAM>(Slider2), 0);
    }
    if (UsesSurfaceControls() != 0) {
        TextureKind = entry.TextureKind;
        TextureScale = entry.TextureScale;
        TextureInvert = entry.TextureInvert;
        // Kind 4 also restores a path, copying at most one byte less than the entry's field and
        // terminating it.
        if (entry.TextureKind == 4) {
            const size_t length = strnlen(entry.TexturePath, sizeof(entry.TexturePath) - 1);
            std::memcpy(TexturePath, entry.TexturePath, length);
            TexturePath[length] = '\0';
        }
    }
    if (UsesColorChoice() != 0) {
        std::memcpy(CurrentColor, entry.Color, sizeof(CurrentColor));
        // A single-plane image takes the restored colour as grey, and the button repaints to show
        // it.
        SetGreyIfNeeded();
        InvalidateRect(Item(kIdColorButton), nullptr, true);
    }
}

void SelectMatchingSetting() {
    // Three sliders are compared only when the effect has three; otherwise two are compared, even
    // for a one-slider effect.
    const int count = Descriptor().SliderCount == 3 ? 3 : 2;
    for (const SettingEntry& entry : EffectBlock.Entries) {
        if (entry.InUse == 0) continue;
        bool equal = true;
        for (int k = 1; k <= count; ++k) equal = equal && entry.Slider[k - 1] == *CurrentValue(k);
        // The first in-use entry whose values all match is selected.
        if (equal) {
            SelectSettingByName(std::string(SettingEntryName(entry)).c_str());
            return;
        }
    }
    // With no match the selection is cleared. Entry 0's name is then selected, but only if that
    // name is in the list.
    SendDlgItemMessage(DialogWindow, kIdSettingsList, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SelectSettingByName(std::string(SettingEntryName(EffectBlock.Entries[0])).c_str());
}

void ColorToGray(uint16_t color[3]) {
    // The channels are summed as int, so three 16-bit values cannot overflow. For example, 100,
    // 200 and 301 give (601 + 2) / 3 = 201.
    const auto grey = static_cast<uint16_t>((color[0] + color[1] + color[2] + 2) / 3);
    color[0] = color[1] = color[2] = grey;
}

void PaintColorSwatch(WindowHandle window, HDC dc, uint8_t red, uint8_t green, uint8_t blue) {
    RECT client;
    GetClientRect(window, &client);
    // The brush is deleted as soon as the swatch is filled.
    HBRUSH brush = CreateSolidBrush(RGB(red, green, blue));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

int32_t PickColor(WindowHandle owner, uint8_t rgb[3]) {
    // The user's custom colours live as long as the module.
    static COLORREF customColors[16] = {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
    CHOOSECOLOR choose;
    choose.hwndOwner = owner;
    choose.hInstance = ModuleHandle;
    choose.rgbResult = RGB(rgb[0], rgb[1], rgb[2]);
    choose.lpCustColors = customColors;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK;
    choose.lpfnHook = CenterChooser;
    // The result is 1 when the chooser is cancelled or fails, leaving rgb unchanged, and 0 after
    // rgb takes the chosen colour.
    if (!ChooseColor(&choose)) return 1;
    rgb[0] = GetRValue(choose.rgbResult);
    rgb[1] = GetGValue(choose.rgbResult);
    rgb[2] = GetBValue(choose.rgbResult);
    return 0;
}

int32_t RealizePreviewPalette(WindowHandle window) {
    if (!PreviewAvailable) return 0;
    HDC dc = GetDC(window);
    const unsigned changed = RealizeDibPalette(dc);
    ReleaseDC(window, dc);
    // The window is repainted only when realizing changed the palette, and only then is 1
    // returned.
    if (changed == 0) return 0;
    InvalidateRect(window, nullptr, true);
    return 1;
}

void CenterDialog(WindowHandle window) {
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // The dialog is centred across and placed one third down. On a 1024×768 screen, a 400×300
    // dialog goes to x 312, y 156.
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

int32_t ShowEffectHelp(WindowHandle owner) {
    char path[256];
    if (!HelpFilePath(path, true)) return 0;
    // Help opens at the effect's own context id; the result is 1 when WinHelp succeeds.
    return WinHelp(owner, path, HELP_CONTEXT, static_cast<uintptr_t>(Descriptor().EffectId)) ? 1 : 0;
}

void CloseEffectHelp(WindowHandle window) {
    char path[256];
    // Help is closed quietly, because a missing help name is not reported here.
    if (HelpFilePath(path, false)) WinHelp(window, path, HELP_QUIT, 0);
}

INT_PTR DoSettings(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        CenterDialog(dialog);
        // OK stays disabled until the name field holds at least one character.
        EnableWindow(GetDlgItem(dialog, IDOK), false);
        SendDlgItemMessage(dialog, kIdNameEdit, EM_LIMITTEXT, kMaxTypedNameLength, 0);
        return true;
    }
    if (message != WM_COMMAND) return false;
    const int id = LOWORD(wParam);
    WindowHandle edit = GetDlgItem(dialog, kIdNameEdit);
    // This puts the focus back on the name with all of its text selected, ready to be retyped.
    const auto refocus = [&] {
        SetFocus(edit);
        SendMessage(edit, EM_SETSEL, 0, -1);
    };
    if (id == kIdNameEdit && HIWORD(wParam) == EN_CHANGE) {
        EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(edit) >= 1);
    } else if (id == IDOK) {
        GetDlgItemText(dialog, kIdNameEdit, NewSettingName, sizeof(NewSettingName));
        char defaults[64];
        // The checks run in order: a missing defaults string is reported, and the defaults name is
        // refused whatever its case. Next, an existing name must be confirmed with string 104, and
        // a blank name is refused. Only a name that passes all of them ends the dialog with 0.
        if (LoadShellString(102, defaults, sizeof(defaults)) == 0) {
            ShowShellError(kMessageResourceMissing);
        } else if (EqualsIgnoringCase(NewSettingName, defaults)) {
            ShowShellError(kMessageDefaultsKept);
            refocus();
        } else if (SettingsListContains(NewSettingName) && !ConfirmWithName(dialog, 104, NewSettingName)) {
            refocus();
        } else if (IsBlankName(NewSettingName)) {
            ShowShellError(kMessageIllegalName);
            refocus();
        } else {
            EndDialog(dialog, 0);
        }
    } else if (id == IDCANCEL) {
        // Cancel ends with 1, which SaveSettingAs treats as no change.
        EndDialog(dialog, 1);
    }
    return true;
}
