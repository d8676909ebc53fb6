// Help: a help file is a text file of sections, each starting with a line "[N] Title" (N the
// context number) and running to the next such line; lines starting with '#' before the first
// section are comments. WinHelp shows the section of a context in a help window of the layer.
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
};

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

constexpr int kHelpText = 100;

LRESULT HelpProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) DestroyWindow(w);
            return 0;
        case WM_CLOSE: DestroyWindow(w); return 0;
        case WM_CTLCOLORSTATIC: return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));  // text on white
        case WM_DESTROY: {
            auto* state = static_cast<HelpWindowState*>(w->extra);
            if (state != nullptr) {
                HelpWindows().erase(state->file);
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
    Window* w = nullptr;
    auto it = HelpWindows().find(key);
    if (it != HelpWindows().end() && IsLive(it->second)) {
        w = it->second;
    } else {
        const int width = 460, height = 380;
        const int x = GetSystemMetrics(SM_CXSCREEN) - width - 20;
        w = CreateWindowEx(0, "OvHelp", "", WS_POPUP | WS_CAPTION | WS_SYSMENU, std::max(0, x), 20, width, height, nullptr, 0,
                           nullptr, nullptr);
        if (w == nullptr) return false;
        (void)owner;  // the help window stands on its own, like a separate program
        const RECT c = ClientRect(w);
        CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, c.right - 20, c.bottom - 50, w, kHelpText, nullptr,
                       nullptr);
        CreateWindowEx(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, c.right - 90, c.bottom - 34, 80, 24,
                       w, IDCANCEL, nullptr, nullptr);
        w->extra = new HelpWindowState;
        HelpWindows()[key] = w;
    }
    auto* state = static_cast<HelpWindowState*>(w->extra);
    state->file = key;
    state->context = static_cast<uint32_t>(data);
    state->title = shown.title;
    // The text control shows '&' as a mnemonic mark; help text shows it as it is.
    std::string body = shown.title + "\n\n";
    for (char c : shown.body) {
        if (c == '&') body.push_back('&');
        body.push_back(c);
    }
    SetWindowText(w, ("Help - " + std::filesystem::path(helpFile).filename().string()).c_str());
    SetDlgItemText(w, kHelpText, body.c_str());
    ShowWindow(w, SW_SHOW);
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
