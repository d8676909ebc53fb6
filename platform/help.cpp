// Help: a help file is a text file of sections, each starting with a line "[N] Title" (N the
// context number) and running to the next such line; lines starting with '#' before the first
// section are comments. WinHelp shows the section of a context in a help window of the layer.
//
// The help window runs beside the modal dialogs, like a separate program: it is placed beside the
// window that asked for it, takes the keyboard while it is shown (Escape, Enter or Space close it),
// and when it closes gives the keyboard back to the control of that window used last.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/headless.h"
#include "platform/window_internal.h"

namespace ovwin {

namespace {

struct HelpSection {
    uint32_t context = 0;
    std::string title;
    std::string body;
};

struct HelpWindowState {
    std::string file;
    uint32_t context = 0;
    std::string title;
    Window* focusBefore = nullptr;  // the control that had the keyboard before help took it: its dialog gets it back
};

constexpr int kHelpText = 100;
constexpr int kHelpWidth = 460, kHelpMinWidth = 240, kHelpMinHeight = 380;
constexpr int kHelpMargin = 10, kHelpButtonRow = 40;

std::map<std::string, Window*>& HelpWindows() {
    static std::map<std::string, Window*> windows;
    return windows;
}

bool ReadHelpFile(const std::string& path, std::vector<HelpSection>* sections) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line[0] == '[') {
            const size_t close = line.find(']');
            bool numeric = close != std::string::npos && close > 1;
            for (size_t i = 1; numeric && i < close; ++i) numeric = line[i] >= '0' && line[i] <= '9';
            if (numeric) {
                HelpSection s;
                s.context = static_cast<uint32_t>(std::stoul(line.substr(1, close - 1)));
                s.title = line.substr(std::min(line.size(), close + 2));
                sections->push_back(std::move(s));
                continue;
            }
        }
        if (sections->empty()) continue;  // comments before the first section
        std::string& body = sections->back().body;
        body += line;
        body += '\n';
    }
    return !sections->empty();
}

// Lays the text and the Close button out in the client area.
void LayOutHelp(Window* w) {
    const RECT c = ClientRect(w);
    MoveWindow(GetDlgItem(w, kHelpText), kHelpMargin, kHelpMargin, c.right - 2 * kHelpMargin,
               c.bottom - kHelpMargin - kHelpButtonRow - kHelpMargin / 2, false);
    MoveWindow(GetDlgItem(w, IDCANCEL), c.right - 90, c.bottom - 34, 80, 24, false);
    InvalidateRect(w, nullptr, true);
}

// The keyboard goes back to the dialog that had it before help took it (or, when that one is
// gone, the modal dialog), to the control that had it last there: the user may have used the
// dialog while help stayed open. When that control is gone, the dialog's default button takes it.
// Nothing moves when the user has already given the keyboard to another window.
void ReturnFocus(Window* help, Window* before) {
    Window* focus = GetFocus();
    if (focus != nullptr && TopLevelOf(focus) != help) return;
    Window* top = IsLive(before) && !before->destroyed ? TopLevelOf(before) : GetModalWindow();
    if (!IsLive(top) || top->destroyed || top == help) return;
    RestoreFocus(top, top->lastFocus);
    if (X11Active()) X11Focus(top);
}

LRESULT HelpProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) DestroyWindow(w);
            return 0;
        case WM_CLOSE: DestroyWindow(w); return 0;
        case WM_CTLCOLORSTATIC: return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));  // text on white
        case WM_SIZE: LayOutHelp(w); return 0;
        case WM_DESTROY: {
            auto* state = static_cast<HelpWindowState*>(w->extra);
            if (state != nullptr) {
                HelpWindows().erase(state->file);
                ReturnFocus(w, state->focusBefore);
                delete state;
                w->extra = nullptr;
            }
            return 0;
        }
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

void RegisterHelpClass() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASS wc;
    wc.lpfnWndProc = HelpProc;
    wc.lpszClassName = "OvHelp";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClass(wc);
}

// The height of a help window `width` pixels wide that shows `body` whole (within the screen).
int HelpHeight(const std::string& body, int width) {
    const int frameX = 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int frameY = 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    HDC dc = CreateCompatibleDC(nullptr);
    RECT text{0, 0, width - frameX - 2 * kHelpMargin, 0};
    DrawText(dc, body.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    DeleteDC(dc);
    const int wanted = frameY + kHelpMargin + (text.bottom - text.top) + kHelpMargin / 2 + kHelpButtonRow;
    return std::min(GetSystemMetrics(SM_CYSCREEN), std::max(kHelpMinHeight, wanted));
}

int OverlapArea(const RECT& a, const RECT& b) {
    const RECT r = Intersect(a, b);
    return RectEmpty(r) ? 0 : (r.right - r.left) * (r.bottom - r.top);
}

// Where a window of width x height goes beside `anchor`: to its right when it fits on the screen,
// else to its left, else where it overlaps the anchor least.
RECT PlaceBeside(const RECT& anchor, int width, int height, int screenWidth, int screenHeight) {
    const int maxX = std::max(0, screenWidth - width), maxY = std::max(0, screenHeight - height);
    const int y = std::clamp(anchor.top, 0, maxY);
    auto at = [&](int x, int top) { return RECT{x, top, x + width, top + height}; };
    if (anchor.right + width <= screenWidth) return at(anchor.right, y);
    if (anchor.left - width >= 0) return at(anchor.left - width, y);
    // The overlap shrinks toward the screen's edges, so the least of it is found at one of them:
    // the right edge before the left, level with the anchor before the bottom and the top.
    RECT best = at(maxX, y);
    for (const int x : {maxX, 0})
        for (const int top : {y, maxY, 0})
            if (OverlapArea(at(x, top), anchor) < OverlapArea(best, anchor)) best = at(x, top);
    return best;
}

}  // namespace

}  // namespace ovwin

using namespace ovwin;

bool WinHelp(WindowHandle owner, const char* helpFile, unsigned command, uintptr_t data) {
    if (helpFile == nullptr) return false;
    std::error_code ec;
    const std::string key = std::filesystem::weakly_canonical(helpFile, ec).string();
    if (command == HELP_QUIT) {
        auto it = HelpWindows().find(key);
        if (it != HelpWindows().end() && IsLive(it->second)) DestroyWindow(it->second);
        return true;
    }
    if (command != HELP_CONTEXT) return false;
    std::vector<HelpSection> sections;
    if (!ReadHelpFile(helpFile, &sections)) return false;
    // An unknown context shows the list of topics.
    HelpSection shown;
    shown.context = static_cast<uint32_t>(data);
    shown.title = "Contents";
    bool found = false;
    for (const HelpSection& s : sections) {
        if (s.context == data) {
            shown = s;
            found = true;
            break;
        }
    }
    if (!found)
        for (const HelpSection& s : sections) shown.body += s.title + "\n";
    RegisterHelpClass();
    // The text control shows '&' as a mnemonic mark; help text shows it as it is.
    std::string body = shown.title + "\n\n";
    for (char c : shown.body) {
        if (c == '&') body.push_back('&');
        body.push_back(c);
    }
    // Beside the window that asked (or the modal dialog): a help window narrower than usual fits
    // in the room beside it when that room is wide enough to read in.
    Window* anchor = IsLive(owner) ? TopLevelOf(owner) : GetModalWindow();
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT anchorRect{screenWidth, 0, screenWidth + 20, 20};  // nothing to stand beside: the top right
    if (IsLive(anchor)) GetWindowRect(anchor, &anchorRect);
    const int room = std::max(screenWidth - anchorRect.right, anchorRect.left);
    Window* w = nullptr;
    auto it = HelpWindows().find(key);
    if (it != HelpWindows().end() && IsLive(it->second)) {
        w = it->second;
        // Shown again: it stays where it is, with the height the new text needs.
        const int width = w->rect.right - w->rect.left;
        const int height = HelpHeight(body, width);
        MoveWindow(w, w->rect.left, std::clamp<int>(w->rect.top, 0, std::max(0, screenHeight - height)), width, height, true);
    } else {
        const int width = room < kHelpWidth && room >= kHelpMinWidth ? room : kHelpWidth;
        const int height = HelpHeight(body, width);
        const RECT place = PlaceBeside(anchorRect, width, height, screenWidth, screenHeight);
        w = CreateWindowEx(0, "OvHelp", "", WS_POPUP | WS_CAPTION | WS_SYSMENU, place.left, place.top, width, height, nullptr, 0,
                           nullptr, nullptr);
        if (w == nullptr) return false;
        w->isDialog = true;  // the dialog manager's keys: Tab, Enter and Escape
        w->defaultId = IDCANCEL;
        CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0, w, kHelpText, nullptr, nullptr);
        CreateWindowEx(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, w, IDCANCEL,
                       nullptr, nullptr);
        LayOutHelp(w);
        w->extra = new HelpWindowState;
        HelpWindows()[key] = w;
    }
    auto* state = static_cast<HelpWindowState*>(w->extra);
    state->file = key;
    state->context = static_cast<uint32_t>(data);
    state->title = shown.title;
    SetWindowText(w, ("Help - " + std::filesystem::path(helpFile).filename().string()).c_str());
    SetDlgItemText(w, kHelpText, body.c_str());
    // Help takes the keyboard; it remembers where it was unless it had it already.
    Window* focus = GetFocus();
    if (focus == nullptr || TopLevelOf(focus) != w) state->focusBefore = focus;
    SetFocus(GetDlgItem(w, IDCANCEL));
    ShowWindow(w, SW_SHOW);
    if (X11Active()) X11Focus(w);
    return true;
}

bool ShownHelpTopic(const std::string& helpFile, uint32_t* context, std::string* title, WindowHandle* window) {
    std::error_code ec;
    auto it = HelpWindows().find(std::filesystem::weakly_canonical(helpFile, ec).string());
    if (it == HelpWindows().end() || !IsLive(it->second)) return false;
    const auto* state = static_cast<const HelpWindowState*>(it->second->extra);
    if (context != nullptr) *context = state->context;
    if (title != nullptr) *title = state->title;
    if (window != nullptr) *window = it->second;
    return true;
}
