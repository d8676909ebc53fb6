// Dialogs the layer builds itself: the message box (on a display), the colour chooser and the
// file-open dialog.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <strings.h>

#include "platform/charset.h"
#include "platform/dlgtemplate.h"
#include "platform/window_internal.h"

namespace ovwin {

namespace {

uint32_t g_lastError = 0;

int PxToDuX(int px) { return (px * 4 + kDialogBaseX - 1) / kDialogBaseX; }
int PxToDuY(int px) { return (px * 8 + kDialogBaseY - 1) / kDialogBaseY; }

dlgtemplate::Control Item(int id, const char* cls, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    dlgtemplate::Control c;
    c.id = id;
    c.className = cls;
    c.text = std::move(text);
    c.x = static_cast<int16_t>(x);
    c.y = static_cast<int16_t>(y);
    c.cx = static_cast<int16_t>(cx);
    c.cy = static_cast<int16_t>(cy);
    c.style = style | WS_CHILD | WS_VISIBLE;
    return c;
}

dlgtemplate::Dialog Frame(const std::string& caption, int cx, int cy) {
    dlgtemplate::Dialog d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    d.caption = caption;
    d.cx = static_cast<int16_t>(cx);
    d.cy = static_cast<int16_t>(cy);
    return d;
}

// Places a dialog the layer built in the middle of the screen.
void Centre(Window* w) {
    RECT r;
    GetWindowRect(w, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    SetWindowPos(w, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 3, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

// ---- Message box ---------------------------------------------------------------------------------
// The box is laid out in pixels around its text: the text wrapped at kWrapWidth, the icon at the
// left, the buttons centred below.
constexpr int kWrapWidth = 360;
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;

struct MessageState {
    unsigned style = 0;
    RECT text;        // client coordinates of the text static
    int clientWidth = 0;
    int clientHeight = 0;
    int buttonTop = 0;
};

void DrawIcon(HDC dc, int x, int y, unsigned icon) {
    const int size = kIconSize;
    COLORREF fill = RGB(0, 0, 255);
    const char* mark = "?";
    if (icon == MB_ICONHAND) {
        fill = RGB(200, 0, 0);
        mark = "X";
    } else if (icon == MB_ICONEXCLAMATION) {
        fill = RGB(230, 190, 0);
        mark = "!";
    }
    // A disc with a mark in it.
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const int dx = 2 * i - size + 1, dy = 2 * j - size + 1;
            if (dx * dx + dy * dy <= size * size) SetPixel(dc, x + i, y + j, fill);
        }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT r{x, y, x + size, y + size};
    DrawText(dc, mark, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Places the text and the buttons in pixels and sizes the box around them.
void LayOutMessageBox(Window* w, const MessageState& state) {
    const RECT& t = state.text;
    std::vector<Window*> buttons;
    for (Window* c : w->children) {
        if (IsPushButton(c)) buttons.push_back(c);
        if (IsClass(c, "STATIC")) MoveWindow(c, t.left, t.top, t.right - t.left, t.bottom - t.top, false);
    }
    const int gap = 8;
    int total = -gap;
    for (Window* b : buttons) total += (b->rect.right - b->rect.left) + gap;
    int x = (state.clientWidth - total) / 2;
    for (Window* b : buttons) {
        const int bw = b->rect.right - b->rect.left;
        MoveWindow(b, x, state.buttonTop, bw, b->rect.bottom - b->rect.top, false);
        x += bw + gap;
    }
    const RECT in = w->clientInset;
    SetWindowPos(w, nullptr, 0, 0, state.clientWidth + in.left + in.right, state.clientHeight + in.top + in.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

INT_PTR MessageProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            w->extra = reinterpret_cast<void*>(lParam);
            LayOutMessageBox(w, *static_cast<const MessageState*>(w->extra));
            Centre(w);
            return 1;
        case WM_PAINT: {
            const auto* state = static_cast<const MessageState*>(w->extra);
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            if (state != nullptr && (state->style & MB_ICONMASK) != 0)
                DrawIcon(dc, kMargin, kMargin, state->style & MB_ICONMASK);
            EndPaint(w, &ps);
            return 1;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) EndDialog(w, LOWORD(wParam));
            return 1;
        default: return 0;
    }
}

// ---- Colour chooser ----------------------------------------------------------------------------
enum : int {
    kColorRed = 706, kColorGreen = 707, kColorBlue = 708, kColorAdd = 712, kColorSwatch = 709,
    kColorBasic = 800, kColorCustom = 900,
};

const COLORREF kBasicColors[48] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128), RGB(128, 255, 255), RGB(0, 128, 255), RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0), RGB(255, 255, 0), RGB(128, 255, 0), RGB(0, 255, 64), RGB(0, 255, 255), RGB(0, 128, 192), RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64), RGB(255, 128, 64), RGB(0, 255, 0), RGB(0, 128, 128), RGB(0, 64, 128), RGB(128, 128, 255), RGB(128, 0, 64), RGB(255, 0, 128),
    RGB(128, 0, 0), RGB(255, 128, 0), RGB(0, 128, 0), RGB(0, 128, 64), RGB(0, 0, 255), RGB(0, 0, 160), RGB(128, 0, 128), RGB(128, 0, 255),
    RGB(64, 0, 0), RGB(128, 64, 0), RGB(0, 64, 0), RGB(0, 64, 64), RGB(0, 0, 128), RGB(0, 0, 64), RGB(64, 0, 64), RGB(64, 0, 128),
    RGB(0, 0, 0), RGB(128, 128, 0), RGB(128, 128, 64), RGB(128, 128, 128), RGB(64, 128, 128), RGB(192, 192, 192), RGB(64, 64, 64), RGB(255, 255, 255),
};

struct ColorState {
    CHOOSECOLOR* choose = nullptr;
    COLORREF current = 0;
    COLORREF custom[16] = {};
    bool updating = false;
};

COLORREF CellColor(const ColorState& s, int id) {
    if (id >= kColorBasic && id < kColorBasic + 48) return kBasicColors[id - kColorBasic];
    if (id >= kColorCustom && id < kColorCustom + 16) return s.custom[id - kColorCustom];
    return s.current;
}

void ShowColor(Window* w, ColorState& s) {
    s.updating = true;
    SetDlgItemInt(w, kColorRed, GetRValue(s.current), false);
    SetDlgItemInt(w, kColorGreen, GetGValue(s.current), false);
    SetDlgItemInt(w, kColorBlue, GetBValue(s.current), false);
    s.updating = false;
    InvalidateRect(GetDlgItem(w, kColorSwatch), nullptr, false);
}

// The number in a component field (1000 for anything larger); the colour takes 255 at most.
int FieldNumber(Window* w, int id) {
    char text[16];
    GetDlgItemText(w, id, text, sizeof(text));
    int v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) v = std::min(1000, v * 10 + (*p - '0'));
    return v;
}

int ReadComponent(Window* w, int id) { return std::min(255, FieldNumber(w, id)); }

// A field holding a number past 255 shows the 255 that the colour took from it, and an empty one
// the 0.
void ClampField(Window* w, ColorState& s, int id) {
    if (FieldNumber(w, id) <= 255 && GetWindowTextLength(GetDlgItem(w, id)) > 0) return;
    s.updating = true;
    SetDlgItemInt(w, id, ReadComponent(w, id), false);
    s.updating = false;
}

// ---- Colour cells: the "Basic colors" and "Custom colors" grids ------------------------------------
// Each grid is one control and one tab stop: a click or the arrow keys choose a cell (the chooser
// hears BN_CLICKED and reads the cell from the grid), and the cell that has the focus carries the
// dotted focus mark around it. Cells are placed in dialog units as the template lays them out.
constexpr int kCellColumns = 8;
constexpr int kCellLeft = 6;                      // the first cell's left edge, dialog units
constexpr int kCellWidth = 14, kCellHeight = 11;  // dialog units
constexpr int kCellPitchX = 18, kCellPitchY = 14;
constexpr int kBasicTop = 15, kCustomTop = 114;   // the grids' first rows, dialog units

int CellCount(const Window* grid) { return grid->id == kColorBasic ? 48 : 16; }
int CellsTop(const Window* grid) { return grid->id == kColorBasic ? kBasicTop : kCustomTop; }

// Cell i in the grid's client coordinates: its dialog rectangle less the grid's own place.
RECT CellRect(const Window* grid, int i) {
    const int left = kCellLeft + (i % kCellColumns) * kCellPitchX, top = CellsTop(grid) + (i / kCellColumns) * kCellPitchY;
    RECT r{left, top, left + kCellWidth, top + kCellHeight};
    MapDialogRect(grid->parent, &r);
    return RECT{r.left - grid->rect.left, r.top - grid->rect.top, r.right - grid->rect.left, r.bottom - grid->rect.top};
}

// The grid's rectangle in dialog units: its cells with room for the focus mark around them.
dlgtemplate::Control CellsItem(int id, int top, int count) {
    const int rows = (count + kCellColumns - 1) / kCellColumns;
    return Item(id, "ColorCells", "", kCellLeft - 1, top - 1, (kCellColumns - 1) * kCellPitchX + kCellWidth + 3,
                (rows - 1) * kCellPitchY + kCellHeight + 4, WS_TABSTOP);
}

void ChooseCell(Window* grid, int i) {
    grid->selection = std::clamp(i, 0, CellCount(grid) - 1);
    InvalidateRect(grid, nullptr, false);
    Notify(grid, BN_CLICKED);
}

void DrawCells(Window* grid, HDC dc) {
    const RECT c = ClientRect(grid);
    FillRect(dc, &c, ControlBackground(grid, dc));
    const auto* s = static_cast<const ColorState*>(grid->parent->extra);
    if (s == nullptr) return;
    for (int i = 0; i < CellCount(grid); ++i) {
        const RECT r = CellRect(grid, i);
        const COLORREF color = CellColor(*s, grid->id + i);
        FillSolid(dc, r, color);
        Draw3dBox(dc, r, true);
        if (color == s->current) FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (GetFocus() == grid && grid->selection >= 0) {
        const RECT r = CellRect(grid, grid->selection);
        DrawFocusFrame(dc, RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
    }
}

LRESULT CellsProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            DrawCells(w, dc);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS: {
            // The focus comes to the cell of the chosen colour, else to the cell that had it last.
            const auto* s = static_cast<const ColorState*>(w->parent->extra);
            for (int i = 0; s != nullptr && i < CellCount(w); ++i)
                if (CellColor(*s, w->id + i) == s->current) {
                    w->selection = i;
                    break;
                }
            if (w->selection < 0) w->selection = 0;
            InvalidateRect(w, nullptr, false);
            return 0;
        }
        case WM_KILLFOCUS: InvalidateRect(w, nullptr, false); return 0;
        case WM_LBUTTONDOWN:
            SetFocus(w);
            for (int i = 0; i < CellCount(w); ++i)
                if (PointIn(CellRect(w, i), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) ChooseCell(w, i);
            return 0;
        case WM_KEYDOWN: {
            // The arrows move within the grid and stop at its edges.
            const int at = std::max(0, w->selection), column = at % kCellColumns;
            switch (wParam) {
                case VK_LEFT: ChooseCell(w, column > 0 ? at - 1 : at); break;
                case VK_RIGHT: ChooseCell(w, column < kCellColumns - 1 ? at + 1 : at); break;
                case VK_UP: ChooseCell(w, at >= kCellColumns ? at - kCellColumns : at); break;
                case VK_DOWN: ChooseCell(w, at + kCellColumns < CellCount(w) ? at + kCellColumns : at); break;
                case VK_SPACE: ChooseCell(w, at); break;
                default: break;
            }
            return 0;
        }
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

INT_PTR ColorProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    auto* s = static_cast<ColorState*>(w->extra);
    if (message == WM_INITDIALOG) {
        s = reinterpret_cast<ColorState*>(lParam);
        w->extra = s;
        Centre(w);
        for (int id : {kColorRed, kColorGreen, kColorBlue}) SendDlgItemMessage(w, id, EM_LIMITTEXT, 3, 0);
        ShowColor(w, *s);
    }
    if (s == nullptr) return 0;
    CHOOSECOLOR* cc = s->choose;
    if ((cc->Flags & CC_ENABLEHOOK) && cc->lpfnHook != nullptr) {
        const LPARAM hookParam = message == WM_INITDIALOG ? reinterpret_cast<LPARAM>(cc) : lParam;
        const uintptr_t handled = cc->lpfnHook(w, message, wParam, hookParam);
        if (!IsLive(w)) return 1;
        if (handled != 0 && message != WM_INITDIALOG) return static_cast<INT_PTR>(handled);
    }
    switch (message) {
        case WM_INITDIALOG: return 1;
        case WM_DRAWITEM: {  // the swatch of the colour chosen
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            FillSolid(di->hDC, di->rcItem, s->current);
            Draw3dBox(di->hDC, di->rcItem, true);
            return 1;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const unsigned code = HIWORD(wParam);
            if (id == kColorBasic || id == kColorCustom) {
                const int cell = GetDlgItem(w, id)->selection;
                if (code == BN_CLICKED && cell >= 0) {
                    s->current = CellColor(*s, id + cell);
                    ShowColor(w, *s);
                    for (Window* c : w->children) InvalidateRect(c, nullptr, false);
                }
            } else if ((id == kColorRed || id == kColorGreen || id == kColorBlue) && code == EN_CHANGE && !s->updating) {
                s->current = RGB(static_cast<uint8_t>(ReadComponent(w, kColorRed)), static_cast<uint8_t>(ReadComponent(w, kColorGreen)),
                                 static_cast<uint8_t>(ReadComponent(w, kColorBlue)));
                for (Window* c : w->children) InvalidateRect(c, nullptr, false);  // the swatch and the cell marks
            } else if ((id == kColorRed || id == kColorGreen || id == kColorBlue) && code == EN_KILLFOCUS) {
                ClampField(w, *s, id);
            } else if (id == kColorAdd && code == BN_CLICKED) {
                // The new custom colour takes the first white cell, or the last one.
                int slot = 15;
                for (int i = 0; i < 16; ++i)
                    if (s->custom[i] == RGB(255, 255, 255)) {
                        slot = i;
                        break;
                    }
                s->custom[slot] = s->current;
                InvalidateRect(GetDlgItem(w, kColorCustom), nullptr, false);
            } else if (id == IDOK && code == BN_CLICKED) {
                for (int field : {kColorRed, kColorGreen, kColorBlue}) ClampField(w, *s, field);
                EndDialog(w, 1);
            } else if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(w, 0);
            }
            return 1;
        }
        default: return 0;
    }
}

std::vector<uint8_t> ColorTemplate() {
    dlgtemplate::Dialog d = Frame("Color", 300, 190);
    d.controls.push_back(Item(-1, "STATIC", "&Basic colors:", 6, 4, 140, 9, SS_LEFT));
    d.controls.push_back(CellsItem(kColorBasic, kBasicTop, 48));
    d.controls.push_back(Item(-1, "STATIC", "&Custom colors:", 6, 103, 140, 9, SS_LEFT));
    d.controls.push_back(CellsItem(kColorCustom, kCustomTop, 16));
    d.controls.push_back(Item(kColorSwatch, "BUTTON", "", 160, 15, 130, 60, BS_OWNERDRAW));
    d.controls.push_back(Item(-1, "STATIC", "&Red:", 160, 84, 40, 9, SS_LEFT));
    d.controls.push_back(Item(kColorRed, "EDIT", "", 205, 82, 30, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP | WS_BORDER));
    d.controls.push_back(Item(-1, "STATIC", "&Green:", 160, 100, 40, 9, SS_LEFT));
    d.controls.push_back(Item(kColorGreen, "EDIT", "", 205, 98, 30, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP | WS_BORDER));
    d.controls.push_back(Item(-1, "STATIC", "Bl&ue:", 160, 116, 40, 9, SS_LEFT));
    d.controls.push_back(Item(kColorBlue, "EDIT", "", 205, 114, 30, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP | WS_BORDER));
    d.controls.push_back(Item(kColorAdd, "BUTTON", "&Add to Custom Colors", 160, 140, 130, 14, BS_PUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(Item(IDOK, "BUTTON", "OK", 6, 166, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(Item(IDCANCEL, "BUTTON", "Cancel", 62, 166, 50, 14, BS_PUSHBUTTON | WS_TABSTOP));
    return dlgtemplate::Encode(d);
}

// ---- File-open dialog --------------------------------------------------------------------------
enum : int { kFileName = 1152, kFileList = 1120, kFileFolder = 1088, kFileTypes = 1136 };

struct FileState {
    OPENFILENAME* open = nullptr;
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::string>> filters;  // description, patterns
    int filter = 0;
    std::string chosen;
    // The Files list's items (a folder's in brackets) and the names on disk they stand for.
    struct Entry {
        std::string name;
        bool folder = false;
    };
    std::map<std::string, Entry> items;
};

// A name on disk (UTF-8, or any bytes) as the dialog's texts show it (platform/charset.h): each
// character the encoding holds as itself; a character it cannot hold, a control character and a
// byte that is not UTF-8 by its code ("<U+65E5>", "<0xE9>"), so that the name stays recognisable.
// A '<' that starts "<U+" or "<0x" in the name is coded too: no two names are shown alike.
std::string ShownName(std::string_view name) {
    std::string shown;
    char code[16];
    for (size_t i = 0; i < name.size();) {
        const cp1252::Utf8Character c = cp1252::DecodeUtf8(name, i);
        const int byte = c.length != 0 ? cp1252::FromUnicode(c.value) : -1;
        if (c.length == 0) {
            std::snprintf(code, sizeof code, "<0x%02X>", static_cast<unsigned char>(name[i]));
        } else if (byte < 0 || c.value < 0x20 || (c.value >= 0x7F && c.value < 0xA0) ||
                   (c.value == '<' && (name.substr(i + 1, 2) == "U+" || name.substr(i + 1, 2) == "0x"))) {
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c.value));
        } else {
            shown.push_back(static_cast<char>(byte));
            i += c.length;
            continue;
        }
        shown += code;
        i += std::max<size_t>(c.length, 1);
    }
    return shown;
}

// The text of a control, whatever its length.
std::string ControlText(Window* w, int id) {
    std::string text(static_cast<size_t>(GetWindowTextLength(GetDlgItem(w, id))) + 1, '\0');
    text.resize(static_cast<size_t>(std::max(0, GetDlgItemText(w, id, text.data(), static_cast<int>(text.size())))));
    return text;
}

bool Matches(const std::string& name, const std::string& patterns) {
    // Patterns such as "*.tif;*.tiff": a star, then a suffix compared without regard to case.
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        const std::string p = patterns.substr(start, end - start);
        if (p == "*.*" || p == "*") return true;
        if (!p.empty() && p[0] == '*') {
            const std::string suffix = p.substr(1);
            if (name.size() >= suffix.size() &&
                strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0)
                return true;
        } else if (strcasecmp(name.c_str(), p.c_str()) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void FillFiles(Window* w, FileState& s) {
    SendDlgItemMessage(w, kFileList, CB_RESETCONTENT, 0, 0);
    s.items.clear();
    auto add = [&](const std::string& name, bool folder) {
        std::string shown = ShownName(name);
        // A file named in brackets keeps apart from the folder shown so: its '[' is coded.
        if (folder) shown = "[" + shown + "]";
        else if (shown.size() > 1 && shown.front() == '[' && shown.back() == ']') shown.replace(0, 1, "<U+005B>");
        s.items[shown] = FileState::Entry{name, folder};
        SendDlgItemMessage(w, kFileList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    };
    add("..", true);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(s.folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (entry.is_directory(ec)) add(name, true);
        else if (s.filters.empty() || Matches(name, s.filters[static_cast<size_t>(s.filter)].second)) add(name, false);
    }
    SetDlgItemText(w, kFileFolder, ShownName(s.folder.string()).c_str());
}

// The folder of the file the file-open dialog gave last, for the next one to start in.
std::filesystem::path& LastChosenFolder() {
    static std::filesystem::path folder;
    return folder;
}

// The item selected in the Files list, as shown; empty when nothing is selected.
std::string SelectedItem(Window* w) {
    const auto i = static_cast<WPARAM>(SendDlgItemMessage(w, kFileList, CB_GETCURSEL, 0, 0));
    const LRESULT length = SendDlgItemMessage(w, kFileList, CB_GETLBTEXTLEN, i, 0);
    if (length == CB_ERR) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendDlgItemMessage(w, kFileList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// The name on disk of a text the dialog shows or the user typed: a Files item's own name, else the
// text in UTF-8.
FileState::Entry DiskName(const FileState& s, const std::string& shown) {
    const auto it = s.items.find(shown);
    return it != s.items.end() ? it->second : FileState::Entry{cp1252::ToUtf8(shown), false};
}

// OK pressed with `name` in the edit: true when the dialog may close.
bool AcceptName(Window* w, FileState& s, const std::string& name) {
    if (name.empty()) return false;
    std::filesystem::path p = name;
    if (p.is_relative()) p = s.folder / p;
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        s.folder = std::filesystem::weakly_canonical(p, ec);
        SetDlgItemText(w, kFileName, "");
        FillFiles(w, s);
        return false;
    }
    const OPENFILENAME* o = s.open;
    if ((o->Flags & OFN_PATHMUSTEXIST) && !std::filesystem::is_directory(p.parent_path(), ec)) {
        const std::string text = ShownName(p.parent_path().string()) + "\nPath does not exist.\nCheck the path and try again.";
        ShowMessageBox(w, text.c_str(), "Open", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if ((o->Flags & OFN_FILEMUSTEXIST) && !std::filesystem::exists(p, ec)) {
        const std::string text = ShownName(p.filename().string()) + "\nFile not found.\nCheck the file name and try again.";
        ShowMessageBox(w, text.c_str(), "Open", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    s.chosen = p.lexically_normal().string();
    return true;
}

INT_PTR FileProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    auto* s = static_cast<FileState*>(w->extra);
    switch (message) {
        case WM_INITDIALOG: {
            s = reinterpret_cast<FileState*>(lParam);
            w->extra = s;
            Centre(w);
            SendDlgItemMessage(w, kFileName, EM_LIMITTEXT, 1024, 0);
            for (const auto& f : s->filters)
                SendDlgItemMessage(w, kFileTypes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
            SendDlgItemMessage(w, kFileTypes, CB_SETCURSEL, static_cast<WPARAM>(s->filter), 0);
            FillFiles(w, *s);
            return 1;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const unsigned code = HIWORD(wParam);
            if (id == kFileList && (code == CBN_SELCHANGE || code == CBN_SELENDOK)) {
                // A file selected in the list goes into the name field. A folder is entered only
                // when it is picked (the list closing on it, or Enter): the arrow keys in the
                // closed list move over folders without entering them.
                const std::string item = SelectedItem(w);
                if (item.empty()) return 1;
                const FileState::Entry entry = DiskName(*s, item);
                if (!entry.folder) SetDlgItemText(w, kFileName, item.c_str());
                else if (code == CBN_SELENDOK) AcceptName(w, *s, entry.name);
            } else if (id == kFileTypes && code == CBN_SELCHANGE) {
                s->filter = std::max(0, static_cast<int>(SendDlgItemMessage(w, kFileTypes, CB_GETCURSEL, 0, 0)));
                FillFiles(w, *s);
            } else if (id == IDOK && code == BN_CLICKED) {
                // Enter in the Files list enters the folder or picks the file selected there; else
                // OK takes the name field.
                std::string shown = GetFocus() == GetDlgItem(w, kFileList) ? SelectedItem(w) : "";
                if (shown.empty()) shown = ControlText(w, kFileName);
                if (AcceptName(w, *s, DiskName(*s, shown).name)) EndDialog(w, 1);
            } else if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(w, 0);
            }
            return 1;
        }
        default: return 0;
    }
}

// Scripted answers, taken when the dialog opens or while it is open.
bool AnswerMessage(Window* w, int kind, const void* data) {
    if (kind != static_cast<int>(AnswerKind::Message)) return false;
    EndDialog(w, static_cast<const ScriptAnswer*>(data)->button);
    return true;
}

bool AnswerColor(Window* w, int kind, const void* data) {
    if (kind != static_cast<int>(AnswerKind::Color) || w->extra == nullptr) return false;
    const auto* answer = static_cast<const ScriptAnswer*>(data);
    auto* state = static_cast<ColorState*>(w->extra);
    if (!answer->cancel) state->current = answer->color;
    EndDialog(w, answer->cancel ? 0 : 1);
    return true;
}

bool AnswerFile(Window* w, int kind, const void* data) {
    if (kind != static_cast<int>(AnswerKind::File) || w->extra == nullptr) return false;
    const auto* answer = static_cast<const ScriptAnswer*>(data);
    if (answer->cancel) EndDialog(w, 0);
    else if (AcceptName(w, *static_cast<FileState*>(w->extra), answer->path)) EndDialog(w, 1);
    return true;
}

// Runs a dialog the layer built: a scripted answer waiting for it is taken at once.
INT_PTR RunAnswerable(Window* dialog, AnswerKind kind, bool (*takesAnswer)(Window*, int, const void*)) {
    dialog->takesAnswer = takesAnswer;
    ScriptAnswer scripted;
    if (!dialog->ended && TakeScriptAnswer(kind, &scripted)) takesAnswer(dialog, static_cast<int>(kind), &scripted);
    return RunModal(dialog);
}

std::vector<uint8_t> FileTemplate(const char* title) {
    dlgtemplate::Dialog d = Frame(title != nullptr && title[0] != 0 ? title : "Open", 260, 112);
    d.controls.push_back(Item(-1, "STATIC", "File &name:", 6, 6, 60, 9, SS_LEFT));
    d.controls.push_back(Item(kFileName, "EDIT", "", 6, 17, 180, 12, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER));
    d.controls.push_back(Item(-1, "STATIC", "&Files:", 6, 34, 60, 9, SS_LEFT));
    d.controls.push_back(Item(kFileList, "COMBOBOX", "", 6, 45, 180, 120, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP));
    d.controls.push_back(Item(kFileFolder, "STATIC", "", 6, 62, 180, 18, SS_LEFT));
    d.controls.push_back(Item(-1, "STATIC", "List files of &type:", 6, 82, 100, 9, SS_LEFT));
    d.controls.push_back(Item(kFileTypes, "COMBOBOX", "", 6, 93, 180, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP));
    d.controls.push_back(Item(IDOK, "BUTTON", "OK", 200, 17, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(Item(IDCANCEL, "BUTTON", "Cancel", 200, 35, 50, 14, BS_PUSHBUTTON | WS_TABSTOP));
    return dlgtemplate::Encode(d);
}

}  // namespace

int RunMessageBox(WindowHandle owner, std::string_view text, const char* caption, unsigned style, int preset) {
    // Statics show '&' as a mnemonic mark; a message shows it as it is.
    std::string shown;
    for (char c : text) {
        if (c == '&') shown.push_back('&');
        shown.push_back(c);
    }
    MessageState state;
    state.style = style;
    const bool icon = (style & MB_ICONMASK) != 0;
    // The text as the static will wrap it: lines of at most kWrapWidth pixels; the static is made
    // as wide as the widest line, which wraps the same words onto the same lines.
    RECT measure{0, 0, kWrapWidth, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    DrawText(dc, shown.c_str(), -1, &measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    DeleteDC(dc);
    const int textLeft = icon ? kMargin + kIconSize + kIconGap : kMargin;
    const int textHeight = measure.bottom - measure.top;
    const int textTop = icon && textHeight < kIconSize ? kMargin + (kIconSize - textHeight) / 2 : kMargin;
    state.text = RECT{textLeft, textTop, textLeft + (measure.right - measure.left), textTop + textHeight};
    const bool yesNo = (style & MB_TYPEMASK) == MB_YESNO;
    const int buttonWidth = 50 * kDialogBaseX / 4, buttonHeight = 14 * kDialogBaseY / 8;
    const int buttonsWidth = yesNo ? 2 * buttonWidth + 8 : buttonWidth;
    state.buttonTop = std::max(state.text.bottom, icon ? kMargin + kIconSize : 0) + kMargin;
    state.clientWidth = std::max(state.text.right + kMargin, buttonsWidth + 2 * kMargin);
    state.clientHeight = state.buttonTop + buttonHeight + kMargin;

    // The template gives the controls; their places in pixels are set when the box opens.
    dlgtemplate::Dialog d = Frame(caption == nullptr ? "Error" : caption, PxToDuX(state.clientWidth), PxToDuY(state.clientHeight));
    d.controls.push_back(Item(-1, "STATIC", shown, 0, 0, 10, 8, SS_LEFT));
    if (yesNo) {
        d.controls.push_back(Item(IDYES, "BUTTON", "&Yes", 0, 0, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
        d.controls.push_back(Item(IDNO, "BUTTON", "&No", 0, 0, 50, 14, BS_PUSHBUTTON | WS_TABSTOP));
    } else {
        d.controls.push_back(Item(IDOK, "BUTTON", "OK", 0, 0, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    }
    Window* box = CreateDialogWindow(nullptr, dlgtemplate::Encode(d), owner, MessageProc, reinterpret_cast<LPARAM>(&state));
    const int fallback = yesNo ? IDNO : IDOK;
    if (box == nullptr) return fallback;
    box->isMessageBox = true;
    if (preset != 0) EndDialog(box, preset);
    const INT_PTR r = RunAnswerable(box, AnswerKind::Message, AnswerMessage);
    if (r <= 0) return fallback;
    return static_cast<int>(r);
}

}  // namespace ovwin

using namespace ovwin;

bool ChooseColor(CHOOSECOLOR* cc) {
    g_lastError = 0;
    if (cc == nullptr || cc->lStructSize != sizeof(CHOOSECOLOR)) {
        g_lastError = CDERR_STRUCTSIZE;
        return false;
    }
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = CellsProc;
        wc.lpszClassName = "ColorCells";
        return RegisterClass(wc);
    }();
    if (!registered) {
        g_lastError = CDERR_DIALOGFAILURE;
        return false;
    }
    ColorState state;
    state.choose = cc;
    state.current = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0);
    for (int i = 0; i < 16; ++i) state.custom[i] = cc->lpCustColors != nullptr ? cc->lpCustColors[i] : RGB(255, 255, 255);
    Window* dialog = CreateDialogWindow(cc->hInstance, ColorTemplate(), cc->hwndOwner, ColorProc, reinterpret_cast<LPARAM>(&state));
    if (dialog == nullptr) {
        g_lastError = CDERR_DIALOGFAILURE;
        return false;
    }
    const INT_PTR r = RunAnswerable(dialog, AnswerKind::Color, AnswerColor);
    if (r < 0) {
        g_lastError = CDERR_DIALOGFAILURE;
        return false;
    }
    if (cc->lpCustColors != nullptr)
        for (int i = 0; i < 16; ++i) cc->lpCustColors[i] = state.custom[i];
    if (r != 1) return false;
    cc->rgbResult = state.current;
    return true;
}

bool GetOpenFileName(OPENFILENAME* o) {
    g_lastError = 0;
    if (o == nullptr || o->lStructSize != sizeof(OPENFILENAME)) {
        g_lastError = CDERR_STRUCTSIZE;
        return false;
    }
    if (o->lpstrFile == nullptr || o->nMaxFile == 0) {
        g_lastError = CDERR_INITIALIZATION;
        return false;
    }
    FileState state;
    state.open = o;
    std::error_code ec;
    // The folder asked for; else the folder of the file chosen last in this process, while it is
    // there; else the current folder.
    std::filesystem::path& lastFolder = LastChosenFolder();
    if (o->lpstrInitialDir != nullptr && o->lpstrInitialDir[0] != 0) state.folder = o->lpstrInitialDir;
    else if (!lastFolder.empty() && std::filesystem::is_directory(lastFolder, ec)) state.folder = lastFolder;
    else state.folder = std::filesystem::current_path(ec);
    for (const char* p = o->lpstrFilter; p != nullptr && *p != 0;) {
        const std::string description = p;
        p += description.size() + 1;
        const std::string patterns = p;
        p += patterns.size() + 1;
        state.filters.emplace_back(description, patterns);
    }
    if (o->nFilterIndex >= 1 && o->nFilterIndex <= state.filters.size()) state.filter = static_cast<int>(o->nFilterIndex) - 1;
    Window* dialog = CreateDialogWindow(o->hInstance, FileTemplate(o->lpstrTitle), o->hwndOwner, FileProc, reinterpret_cast<LPARAM>(&state));
    if (dialog == nullptr) {
        g_lastError = CDERR_DIALOGFAILURE;
        return false;
    }
    if (o->lpstrFile[0] != 0) SetDlgItemText(dialog, kFileName, o->lpstrFile);
    const INT_PTR r = RunAnswerable(dialog, AnswerKind::File, AnswerFile);
    if (r < 0) {
        g_lastError = CDERR_DIALOGFAILURE;
        return false;
    }
    if (r != 1) return false;
    if (state.chosen.size() + 1 > o->nMaxFile) {
        // The buffer's first two bytes receive the size it would need.
        const size_t need = state.chosen.size() + 1;
        if (o->nMaxFile >= 2) {
            o->lpstrFile[0] = static_cast<char>(need & 0xFF);
            o->lpstrFile[1] = static_cast<char>((need >> 8) & 0xFF);
        }
        g_lastError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(o->lpstrFile, state.chosen.c_str(), state.chosen.size() + 1);
    lastFolder = std::filesystem::path(state.chosen).parent_path();
    if (o->lpstrFileTitle != nullptr && o->nMaxFileTitle > 0) {
        const std::string title = std::filesystem::path(state.chosen).filename().string();
        const size_t n = std::min<size_t>(title.size(), o->nMaxFileTitle - 1);
        std::memcpy(o->lpstrFileTitle, title.data(), n);
        o->lpstrFileTitle[n] = 0;
    }
    o->nFilterIndex = static_cast<uint32_t>(state.filter + 1);
    return true;
}

uint32_t CommDlgExtendedError() { return g_lastError; }
