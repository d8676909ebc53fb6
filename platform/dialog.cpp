// Dialogs from templates, modal loops, the dialog manager (focus, Tab, Enter, Escape) and mouse input.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/blocking_io.h"
#include "platform/dlgtemplate.h"
#include "platform/headless.h"
#include "platform/window_internal.h"

namespace ovwin {

namespace {

std::vector<Window*>& ModalStack() {
    static std::vector<Window*> stack;
    return stack;
}

int DuX(int x) { return x * kDialogBaseX / 4; }
int DuY(int y) { return y * kDialogBaseY / 8; }

bool CanTakeFocus(const Window* w) {
    // The dialog itself may not be shown yet (focus is set before it appears).
    return IsLive(w) && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

Window* HitTest(Window* w, int x, int y) {
    // x, y in w's client coordinates; the deepest visible child under the point.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = *it;
        if (!(c->style & WS_VISIBLE) || !PointIn(c->rect, x, y)) continue;
        if (c->style & WS_DISABLED) return nullptr;
        return HitTest(c, x - c->rect.left - c->clientInset.left, y - c->rect.top - c->clientInset.top);
    }
    return w;
}

Window* g_hover = nullptr;  // the window the pointer was last over

// The window that gets the mouse at x, y of a top-level frame: the capture, else the deepest enabled
// child under the point; null when nothing takes it.
Window* MouseTarget(Window* top, int x, int y) {
    if (Window* capture = GetCapture(); capture != nullptr) return capture;
    if (top->style & WS_DISABLED) return nullptr;  // a window under a modal dialog
    const int cx = x - top->clientInset.left, cy = y - top->clientInset.top;
    if (!PointIn(ClientRect(top), cx, cy)) return nullptr;
    return HitTest(top, cx, cy);
}

Window* DialogOf(Window* w) {
    for (; w != nullptr; w = w->parent)
        if (w->isDialog) return w;
    return nullptr;
}

}  // namespace

Window* NextTabStop(Window* dialog, Window* from, bool backwards) {
    std::vector<Window*>& c = dialog->children;
    const int n = static_cast<int>(c.size());
    if (n == 0) return nullptr;
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (c[static_cast<size_t>(i)] == from) start = i;
    for (int k = 1; k <= n; ++k) {
        int i = backwards ? start - k : start + k;
        if (start < 0) i = backwards ? n - k : k - 1;
        i = ((i % n) + n) % n;
        if (CanTakeFocus(c[static_cast<size_t>(i)])) return c[static_cast<size_t>(i)];
    }
    return nullptr;
}

void SetDefaultButton(Window* dialog, int id) {
    for (Window* c : dialog->children) {
        if (!IsPushButton(c)) continue;
        const uint32_t kind = c->id == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if ((c->style & BS_TYPEMASK) != kind) {
            c->style = (c->style & ~BS_TYPEMASK) | kind;
        }
        InvalidateRect(c, nullptr, false);
    }
    dialog->defaultId = id;
}

namespace {

// The mnemonic letter of a control's text ("&Save" -> 's'), or 0.
char MnemonicOf(const Window* w) {
    const std::string& t = w->text;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '&') continue;
        if (t[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(t[i + 1])));
    }
    return 0;
}

// Alt+letter, or the letter alone: presses the button marked with it, or focuses the control that
// a marked label stands before. True when a control took the letter.
bool PressMnemonic(Window* dialog, Window* focus, uint32_t character) {
    if (character == 0 || character > 0x7F || !std::isalnum(static_cast<int>(character))) return false;
    const char letter = static_cast<char>(std::tolower(static_cast<int>(character)));
    std::vector<Window*>& c = dialog->children;
    const int n = static_cast<int>(c.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (c[static_cast<size_t>(i)] == focus) start = i;
    for (int k = 1; k <= n; ++k) {
        Window* w = c[static_cast<size_t>(((start + k) % n + n) % n)];
        if (!(w->style & WS_VISIBLE) || MnemonicOf(w) != letter) continue;
        const bool button = IsClass(w, "BUTTON") && (w->style & BS_TYPEMASK) != BS_GROUPBOX;
        if (!button) {
            // A label: the next control that can take the focus gets it.
            Window* next = NextTabStop(dialog, w, false);
            if (next == nullptr) return true;
            SetFocus(next);
            if (IsClass(next, "EDIT")) SendMessage(next, EM_SETSEL, 0, -1);
            return true;
        }
        if (!IsWindowEnabled(w)) return true;  // a disabled button takes its letter and does nothing
        if (!IsPushButton(w)) SetFocus(w);      // check boxes take the focus; push buttons leave it
        ClickControl(w);
        return true;
    }
    return false;
}

}  // namespace

void DialogKey(Window* dialog, unsigned key, bool shift, bool ctrl, bool alt, uint32_t character) {
    if (!IsLive(dialog)) return;
    if (WindowMenuKey(key, character)) return;
    Window* focus = GetFocus();
    if (focus != nullptr && DialogOf(focus) != dialog) focus = nullptr;
    // Alt+Down and Alt+Up open and close a combo box list, as F4 does.
    if (alt && (key == VK_DOWN || key == VK_UP) && focus != nullptr && IsClass(focus, "COMBOBOX")) {
        SendMessage(focus, WM_KEYDOWN, VK_F4, 0);
        return;
    }
    // An open combo box list takes the navigation keys.
    if (focus != nullptr && IsClass(focus, "COMBOBOX") && focus->dropped &&
        (key == VK_RETURN || key == VK_ESCAPE || key == VK_UP || key == VK_DOWN || key == VK_F4 || key == VK_PRIOR ||
         key == VK_NEXT || key == VK_HOME || key == VK_END)) {
        SendMessage(focus, WM_KEYDOWN, key, 0);
        return;
    }
    if (alt) {
        // Alt+Space opens the window menu; it never presses a button.
        if (key == VK_SPACE) {
            OpenWindowMenu(dialog);
            return;
        }
        if (key == 0 || (key >= '0' && key <= 'Z')) PressMnemonic(dialog, focus, character);
        return;
    }
    switch (key) {
        case VK_TAB: {
            Window* next = NextTabStop(dialog, focus, shift);
            if (next != nullptr) {
                SetFocus(next);
                if (IsClass(next, "EDIT")) SendMessage(next, EM_SETSEL, 0, -1);
            }
            return;
        }
        case VK_RETURN: {
            if (focus != nullptr && IsPushButton(focus)) {
                ClickControl(focus);
                return;
            }
            Window* def = GetDlgItem(dialog, dialog->defaultId);
            if (def != nullptr && IsWindowEnabled(def) && IsWindowVisible(def)) ClickControl(def);
            return;
        }
        case VK_ESCAPE: {
            // Escape means Cancel only in a dialog that has a Cancel button.
            Window* cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel != nullptr && IsWindowEnabled(cancel)) Notify(cancel, BN_CLICKED);
            return;
        }
        case VK_SPACE:
            if (focus != nullptr && IsClass(focus, "BUTTON")) {
                ClickControl(focus);
                return;
            }
            break;
        default: break;
    }
    // A letter typed where the focus takes no characters (a button, a scroll bar, a check box) is a
    // mnemonic when a control carries it; an edit types it and a combo box selects an item by it.
    const bool takesLetters = focus != nullptr && (IsClass(focus, "EDIT") || IsClass(focus, "COMBOBOX"));
    if (key == 0 && !ctrl && !takesLetters && PressMnemonic(dialog, focus, character)) return;
    if (focus == nullptr) return;
    if (key != 0) SendMessage(focus, WM_KEYDOWN, key, (shift ? 1 : 0) | (ctrl ? 2 : 0));
    if (character != 0 && IsLive(focus)) SendMessage(focus, WM_CHAR, character, 0);
}

Window* KeyWindow() {
    Window* focus = GetFocus();
    Window* top = focus != nullptr ? TopLevelOf(focus) : nullptr;
    if (top != nullptr && top->isDialog && !top->destroyed && IsWindowEnabled(top) && (top->style & WS_VISIBLE)) return top;
    return GetModalWindow();
}

namespace {

// A press in a dialog while another one holds the focus (the help window beside a modal dialog, or
// the dialog beside it) gives that dialog the keyboard: back to the control that had it last.
void ActivateByClick(Window* top) {
    Window* focus = GetFocus();
    if (focus == nullptr || !top->isDialog || !IsWindowEnabled(top)) return;
    Window* holder = TopLevelOf(focus);
    if (holder == top || !holder->isDialog) return;
    RestoreFocus(top, top->lastFocus);
    if (X11Active()) X11Focus(top);
}

}  // namespace

void DeliverMouse(Window* top, MouseEvent event, int x, int y, unsigned keyFlags) {
    if (!IsLive(top)) return;
    if (event == MouseEvent::Down) ActivateByClick(top);
    POINT screen{top->rect.left + x, top->rect.top + y};
    if (CaptionMouse(top, event, screen)) return;
    Window* target = MouseTarget(top, x, y);
    if (target == nullptr) return;
    POINT p = screen;
    ScreenToClient(target, &p);
    const LPARAM where = MAKELPARAM(p.x, p.y);
    switch (event) {
        case MouseEvent::Move:
            if (target->windowClass->cursor != nullptr) {
                if (GetCursorShape() != target->windowClass->cursor) SetCursorShape(target->windowClass->cursor);
            } else if (target != g_hover && GetCursorShape() != LoadSystemCursor(SystemCursor::Arrow)) {
                // Entering a window that leaves the cursor to its procedure: the arrow first, so a
                // shape set by the window the pointer came from does not stay.
                SetCursorShape(LoadSystemCursor(SystemCursor::Arrow));
            }
            g_hover = target;
            SendMessage(target, WM_MOUSEMOVE, keyFlags, where);
            break;
        case MouseEvent::Down: SendMessage(target, WM_LBUTTONDOWN, keyFlags | MK_LBUTTON, where); break;
        case MouseEvent::Up: SendMessage(target, WM_LBUTTONUP, keyFlags, where); break;
    }
}

void DeliverWheel(Window* top, int x, int y, int notches) {
    if (!IsLive(top) || notches == 0) return;
    Window* target = MouseTarget(top, x, y);
    if (target == nullptr) return;
    const auto delta = static_cast<int16_t>(-120 * notches);
    SendMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(delta)), MAKELPARAM(top->rect.left + x, top->rect.top + y));
}

namespace {
Window* g_repeat = nullptr;
std::chrono::steady_clock::time_point g_repeatDue;
}  // namespace

void ArmRepeat(Window* w, int delayMs) {
    g_repeat = w;
    g_repeatDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
}
void DisarmRepeat(Window* w) {
    if (g_repeat == w) g_repeat = nullptr;
}
Window* RepeatWindow() {
    if (!IsLive(g_repeat)) g_repeat = nullptr;
    return g_repeat;
}
int RepeatDueInMs() {
    if (RepeatWindow() == nullptr) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_repeatDue - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<int64_t>(0, left));
}
void FireRepeat() {
    Window* w = RepeatWindow();
    if (w != nullptr) SendMessage(w, WM_TIMER, 0, 0);
}

LRESULT DialogWindowProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (w->dialogProc != nullptr && message != WM_CREATE) {
        const INT_PTR handled = w->dialogProc(w, message, wParam, lParam);
        if (!IsLive(w)) return handled;
        if (handled != 0) return handled;
    }
    switch (message) {
        case WM_ERASEBKGND: {
            HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessage(w, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(w)));
            if (brush == nullptr) brush = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
            const RECT r = ClientRect(w);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            return 1;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC: return 0;
        case DM_GETDEFID: return MAKELPARAM(w->defaultId, 0x534B);
        case DM_SETDEFID: SetDefaultButton(w, static_cast<int>(wParam)); return 1;
        case WM_CLOSE: {
            Window* cancel = GetDlgItem(w, IDCANCEL);
            if (cancel != nullptr && IsWindowEnabled(cancel)) Notify(cancel, BN_CLICKED);
            return 0;
        }
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

Window* CreateDialogWindow(ModuleInstance module, const std::vector<uint8_t>& bytes, WindowHandle owner,
                           DLGPROC procedure, LPARAM initParam) {
    dlgtemplate::Dialog t;
    if (!dlgtemplate::Decode(bytes, &t)) return nullptr;
    RegisterSystemClasses();
    const uint32_t style = (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
    // The position is relative to the owner's client area.
    POINT at{DuX(t.x), DuY(t.y)};
    if (IsLive(owner)) ClientToScreen(owner, &at);
    const int clientW = DuX(t.cx), clientH = DuY(t.cy);
    const int frame = (style & (DS_MODALFRAME | WS_CAPTION)) ? GetSystemMetrics(SM_CXDLGFRAME) : (style & WS_BORDER) ? 1 : 0;
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    Window* dialog = CreateWindowEx(0, "#32770", t.caption.c_str(), style, at.x, at.y, clientW + 2 * frame,
                                    clientH + 2 * frame + caption, owner, 0, nullptr, nullptr);
    if (dialog == nullptr) return nullptr;
    dialog->isDialog = true;
    dialog->module = module;
    dialog->defaultId = IDOK;
    for (const dlgtemplate::Control& c : t.controls) {
        const uint32_t cs = c.style | WS_CHILD;
        Window* control = CreateWindowEx(0, c.className.c_str(), c.text.c_str(), cs & ~WS_VISIBLE, DuX(c.x), DuY(c.y),
                                         DuX(c.x + c.cx) - DuX(c.x), DuY(c.y + c.cy) - DuY(c.y), dialog, c.id, module,
                                         nullptr);
        if (control == nullptr) {
            std::fprintf(stderr, "window layer: dialog control %d of class \"%s\" cannot be created\n", c.id,
                         c.className.c_str());
            DestroyWindow(dialog);
            return nullptr;
        }
        if (cs & WS_VISIBLE) control->style |= WS_VISIBLE;
        if (IsClass(control, "BUTTON") && (cs & BS_TYPEMASK) == BS_DEFPUSHBUTTON) dialog->defaultId = c.id;
    }
    dialog->dialogProc = procedure;
    dialog->focusBefore = GetFocus();
    Window* first = NextTabStop(dialog, nullptr, false);
    const INT_PTR focusDefault = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    if (!IsLive(dialog)) return nullptr;
    if (focusDefault != 0 && !dialog->ended) {
        first = NextTabStop(dialog, nullptr, false);
        if (first != nullptr) {
            SetFocus(first);
            if (IsClass(first, "EDIT")) SendMessage(first, EM_SETSEL, 0, -1);
        }
    }
    if (!dialog->ended) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

// After a nested dialog: the focus goes back to the control that had it when the dialog was made,
// or, when that one can no longer take it, to the owner's default button or first tab stop.
void RestoreFocus(Window* owner, Window* before) {
    if (IsLive(before) && IsWindowEnabled(before) && IsWindowVisible(before) && TopLevelOf(before) == owner) {
        SetFocus(before);
        return;
    }
    if (!IsLive(owner) || !owner->isDialog || !IsWindowEnabled(owner)) return;
    Window* f = GetFocus();
    if (f != nullptr && TopLevelOf(f) == owner) return;
    Window* def = GetDlgItem(owner, owner->defaultId);
    Window* next = def != nullptr && IsWindowEnabled(def) && IsWindowVisible(def) ? def : NextTabStop(owner, nullptr, false);
    if (next != nullptr) SetFocus(next);
}

namespace {

// A stop request ends the dialog as Cancel does; a message box with its cautious answer.
void EndForStop(Window* dialog) {
    if (dialog->isMessageBox) {
        EndDialog(dialog, 0);
        return;
    }
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    if (IsLive(dialog) && !dialog->ended) EndDialog(dialog, IDCANCEL);
}

}  // namespace

INT_PTR RunModal(Window* dialog) {
    Window* owner = dialog->owner;
    const bool ownerWasEnabled = IsLive(owner) && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, false);
    const WindowHandle previousActive = GetActiveWindowHandle();
    Window* previousFocus = dialog->focusBefore;
    ModalStack().push_back(dialog);
    SetActiveWindowHandle(dialog);
    if (!dialog->ended) SendMessage(dialog, WM_QUERYNEWPALETTE, 0, 0);
    while (IsLive(dialog) && !dialog->ended) {
        PaintPendingWindows();
        if (!IsLive(dialog) || dialog->ended) break;
        if (StopRequested() || DisplayLost()) {
            EndForStop(dialog);
            break;
        }
        if (dialog->isMessageBox && !X11Active()) {
            // A headless message box takes only the actions meant for message boxes; without one
            // it closes with its cautious answer and leaves the rest of the script alone.
            if (NextScriptActionIsForMessageBox()) {
                RunNextScriptAction(dialog);
                continue;
            }
            dialog->endCode = 0;
            break;
        }
        if (PendingUserActions() > 0) {
            RunNextScriptAction(dialog);
            continue;
        }
        if (X11Active()) {
            if (!X11Wait()) {
                std::fprintf(stderr, "window layer: the display went away; dialog abandoned\n");
                dialog->endCode = -1;
                break;
            }
            continue;
        }
        RunNextScriptAction(dialog);  // notes the abandoned dialog
        dialog->endCode = -1;
        break;
    }
    const INT_PTR code = IsLive(dialog) ? dialog->endCode : -1;
    ModalStack().erase(std::remove(ModalStack().begin(), ModalStack().end(), dialog), ModalStack().end());
    if (IsLive(dialog)) DestroyWindow(dialog);
    if (ownerWasEnabled && IsLive(owner)) EnableWindow(owner, true);
    SetActiveWindowHandle(IsLive(static_cast<Window*>(previousActive)) ? previousActive : nullptr);
    if (IsLive(owner)) {
        RestoreFocus(owner, previousFocus);
        // The owner takes the keyboard of the display back, wherever the pointer is.
        if (X11Active()) X11Focus(owner);
    } else if (IsLive(previousFocus)) {
        SetFocus(previousFocus);
    }
    PaintPendingWindows();
    return code;
}

}  // namespace ovwin

using namespace ovwin;

INT_PTR DialogBoxIndirectParam(ModuleInstance module, const uint8_t* data, size_t size, WindowHandle owner,
                               DLGPROC procedure, LPARAM initParam) {
    if (data == nullptr || procedure == nullptr) return -1;
    Window* dialog = CreateDialogWindow(module, std::vector<uint8_t>(data, data + size), owner, procedure, initParam);
    if (dialog == nullptr) return -1;
    return RunModal(dialog);
}

INT_PTR DialogBoxParam(ModuleInstance module, resblob::ResName name, WindowHandle owner, DLGPROC procedure, LPARAM initParam) {
    const auto data = FindModuleResource(module, "DIALOG", name);
    if (data.data() == nullptr) return -1;
    return DialogBoxIndirectParam(module, data.data(), data.size(), owner, procedure, initParam);
}

bool EndDialog(WindowHandle dialog, INT_PTR result) {
    if (!IsLive(dialog) || !dialog->isDialog) return false;
    dialog->ended = true;
    dialog->endCode = result;
    return true;
}

WindowHandle GetDlgItem(WindowHandle dialog, int id) {
    if (!IsLive(dialog)) return nullptr;
    for (Window* c : dialog->children)
        if (c->id == id) return c;
    return nullptr;
}

LRESULT SendDlgItemMessage(WindowHandle dialog, int id, unsigned message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

bool SetDlgItemText(WindowHandle dialog, int id, const char* text) { return SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(WindowHandle dialog, int id, char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

bool SetDlgItemInt(WindowHandle dialog, int id, int value, bool isSigned) {
    const std::string text = isSigned ? std::to_string(value) : std::to_string(static_cast<unsigned>(value));
    return SetDlgItemText(dialog, id, text.c_str());
}

bool CheckDlgButton(WindowHandle dialog, int id, int check) {
    Window* b = GetDlgItem(dialog, id);
    if (b == nullptr) return false;
    SendMessage(b, BM_SETCHECK, static_cast<WPARAM>(check), 0);
    return true;
}

int IsDlgButtonChecked(WindowHandle dialog, int id) { return static_cast<int>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0)); }

bool MapDialogRect(WindowHandle /*dialog*/, RECT* r) {
    if (r == nullptr) return false;
    *r = RECT{r->left * kDialogBaseX / 4, r->top * kDialogBaseY / 8, r->right * kDialogBaseX / 4, r->bottom * kDialogBaseY / 8};
    return true;
}

bool IsDialog(WindowHandle w) { return IsLive(w) && w->isDialog; }

int SetScrollPos(WindowHandle w, int bar, int position, bool redraw) {
    if (bar != SB_CTL || !IsClass(w, "SCROLLBAR")) return 0;
    return static_cast<int>(SendMessage(w, SBM_SETPOS, static_cast<WPARAM>(position), redraw ? 1 : 0));
}
int GetScrollPos(WindowHandle w, int bar) {
    if (bar != SB_CTL || !IsClass(w, "SCROLLBAR")) return 0;
    return static_cast<int>(SendMessage(w, SBM_GETPOS, 0, 0));
}
bool SetScrollRange(WindowHandle w, int bar, int minimum, int maximum, bool redraw) {
    if (bar != SB_CTL || !IsClass(w, "SCROLLBAR")) return false;
    SendMessage(w, SBM_SETRANGE, static_cast<WPARAM>(minimum), maximum);
    if (redraw) InvalidateRect(w, nullptr, false);
    return true;
}
bool GetScrollRange(WindowHandle w, int bar, int* minimum, int* maximum) {
    if (bar != SB_CTL || !IsClass(w, "SCROLLBAR")) return false;
    SendMessage(w, SBM_GETRANGE, reinterpret_cast<WPARAM>(minimum), reinterpret_cast<LPARAM>(maximum));
    return true;
}

WindowHandle GetModalWindow() { return ModalStack().empty() ? nullptr : ModalStack().back(); }
