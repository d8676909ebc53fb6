/*
 * Routes message boxes and cursor changes through a backend picked at each call: an installed one,
 * else the displayed backend while the X11 layer is active, else the headless one. Both built-in
 * backends run the box through the window layer's message box and record it, with its answer, in
 * the headless backend's lists, so the recorded messages and cursor changes fill on a display as
 * well. Only the headless backend takes scripted answers from its queue. The active window and the
 * current cursor are plain globals; module cursors are kept in a deque so that handles given out
 * earlier stay valid.
 */
#include "platform/ui.h"

#include <cstdio>
#include <deque>

#include "platform/charset.h"
#include "platform/window_internal.h"

namespace {

class HeadlessBackend final : public UiBackend {
public:
    int ShowMessage(WindowHandle owner, std::string_view text, const char* caption, unsigned style) override {
        // 0 means no scripted answer; each box takes at most one queued answer, oldest first,
        // before it runs.
        int preset = 0;
        if (!answers.empty()) {
            preset = answers.front();
            answers.pop_front();
        }
        Echo(text);
        // The box is a window of the layer, so focus and keys behave as on a display.
        const int answer = ovwin::RunMessageBox(owner, text, caption, style, preset);
        Record(owner, text, caption, style, answer);
        return answer;
    }
    // The box's text in the dialogs' encoding, shown on the terminal in UTF-8.
    void Echo(std::string_view text) const {
        if (!echo) return;
        const std::string shown = cp1252::ToUtf8(text);
        // The precision bounds the output by the converted size, so the string needs no terminator
        // at that length.
        std::fprintf(stderr, "%s: %.*s\n", echoPrefix.c_str(), static_cast<int>(shown.size()), shown.data());
    }
    void Record(WindowHandle owner, std::string_view text, const char* caption, unsigned style, int answer) {
        // A null caption is stored as empty with defaultCaption set, so a test can tell a null
        // caption from an empty one.
        messages.push_back({owner, std::string(text), caption != nullptr ? caption : "", caption == nullptr, style, answer});
    }
    // A null cursor is recorded as "(none)".
    void CursorChanged(CursorHandle cursor) override { cursorChanges.push_back(cursor ? cursor->name : "(none)"); }

    std::vector<RecordedMessage> messages;
    std::deque<int> answers;
    std::vector<std::string> cursorChanges;
    bool echo = false;
    std::string echoPrefix = "message";
};

// Made on first use and shared by both built-in backends, so their records land in one place.
HeadlessBackend& Headless() {
    static HeadlessBackend backend;
    return backend;
}

// Null means no installed backend: GetUiBackend picks one at each call.
UiBackend* g_backend = nullptr;
WindowHandle g_active = nullptr;
CursorHandle g_cursor = nullptr;

const Cursor kArrow{"arrow", {}};
const Cursor kWait{"wait", {}};
const Cursor kSizeAll{"sizeall", {}};

// On a display, message boxes are dialogs of the window layer; they are recorded all the same.
class DisplayedBackend final : public UiBackend {
public:
    int ShowMessage(WindowHandle owner, std::string_view text, const char* caption, unsigned style) override {
        // Recorded like a headless box, but with preset 0, so queued answers are left in the
        // queue.
        Headless().Echo(text);
        const int answer = ovwin::RunMessageBox(owner, text, caption, style, 0);
        Headless().Record(owner, text, caption, style, answer);
        return answer;
    }
    void CursorChanged(CursorHandle cursor) override {
        Headless().CursorChanged(cursor);
        ovwin::X11CursorChanged(cursor);
    }
};

}  // namespace

UiBackend* GetUiBackend() {
    static DisplayedBackend displayed;
    if (g_backend != nullptr) return g_backend;
    // Chosen anew at each call, so the choice follows the X11 layer coming up or going down.
    return ovwin::X11Active() ? static_cast<UiBackend*>(&displayed) : &Headless();
}

void SetUiBackend(UiBackend* backend) { g_backend = backend; }

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style) {
    // A null text is shown as empty.
    return GetUiBackend()->ShowMessage(owner, text ? text : "", caption, style);
}

WindowHandle GetActiveWindowHandle() { return g_active; }
void SetActiveWindowHandle(WindowHandle window) { g_active = window; }

CursorHandle LoadSystemCursor(SystemCursor which) {
    switch (which) {
        case SystemCursor::Arrow: return &kArrow;
        case SystemCursor::Wait: return &kWait;
        case SystemCursor::SizeAll: return &kSizeAll;
    }
    // Reached only by a value outside the enum's three cases, which gets the arrow.
    return &kArrow;
}

CursorHandle LoadModuleCursor(ModuleInstance module, std::string_view name) {
    const auto data = FindModuleResource(module, "CURSOR", name);
    // Null data means the module has no CURSOR resource of that name.
    if (data.data() == nullptr) return nullptr;
    // Cursors live as long as the process; a module loads each of its cursors once.
    static std::deque<Cursor> loaded;
    // push_back on a deque leaves the earlier elements where they are, so pointers returned before
    // stay valid.
    loaded.push_back({std::string(name), data});
    return &loaded.back();
}

CursorHandle SetCursorShape(CursorHandle cursor) {
    CursorHandle previous = g_cursor;
    g_cursor = cursor;
    // The backend is told even when the cursor is unchanged.
    GetUiBackend()->CursorChanged(cursor);
    return previous;
}
CursorHandle GetCursorShape() { return g_cursor; }

void DropTypedKeys() { ovwin::X11DropTypedKeys(); }

const std::vector<RecordedMessage>& RecordedMessages() { return Headless().messages; }
void ClearRecordedMessages() { Headless().messages.clear(); }
void QueueMessageAnswer(int answer) { Headless().answers.push_back(answer); }
void SetMessageEcho(bool on, std::string_view prefix) {
    Headless().echo = on;
    Headless().echoPrefix = std::string(prefix);
}
const std::vector<std::string>& RecordedCursorChanges() { return Headless().cursorChanges; }
void ClearRecordedCursorChanges() { Headless().cursorChanges.clear(); }
