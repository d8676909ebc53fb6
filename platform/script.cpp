// The headless display: scripted user actions, and PNG screenshots of windows.
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/charset.h"
#include "platform/headless.h"
#include "platform/replace_file.h"
#include "platform/window_internal.h"

namespace ovwin {

namespace {

// One queued user action: either a verb with its words, or a callback that runs on the dialog
// instead; `line` is the script line it came from and stays 0 for actions queued in code.
struct Action {
    std::string verb;
    std::vector<std::string> args;
    std::function<void(WindowHandle)> callback;
    // A "screenshot" queued by the host: the file its checks found, and the host says its failure.
    std::shared_ptr<const FileTarget> target;
    bool forMessageBox = false;  // "box ...": acts on the message box that is open
    int line = 0;
};

// A function-local static, made on first use whatever the order of static initialisation; actions
// are appended at the back and taken from the front.
std::deque<Action>& Queue() {
    static std::deque<Action> queue;
    return queue;
}
// Every problem noted since the last ClearUserActionProblems, in the order met; UserActionProblems
// hands them out.
std::vector<std::string>& Problems() {
    static std::vector<std::string> problems;
    return problems;
}

// Notes an action that could not be carried out. The action is told as a script line gives it, with
// its text (a list item or what is typed, in the dialogs' encoding) in UTF-8.
void Problem(const Action& a, const std::string& what, bool say = true) {
    // Rebuilds the action as a script line: the words are joined by single spaces, and only the
    // second word of "type", and of "choose" when it does not start with '#', is quoted and turned
    // into UTF-8, so `type 7 abc` is told as `type 7 "abc"` while `choose 5 #2` stays as given.
    std::string text = a.verb;
    for (size_t i = 0; i < a.args.size(); ++i) {
        const bool isText = i == 1 && (a.verb == "type" || (a.verb == "choose" && a.args[i].rfind('#', 0) != 0));
        text += ' ';
        if (isText) text.append("\"").append(cp1252::ToUtf8(a.args[i])).append("\"");
        else text += a.args[i];
    }
    // The problem is always recorded; when `say` is false it is not printed, and the caller says
    // it instead (a host's screenshot).
    Problems().push_back(text + ": " + what);
    if (say) std::fprintf(stderr, "headless: %s: %s\n", text.c_str(), what.c_str());
}

// Splits on white space, and a double-quoted run is one word with its spaces kept (it may be
// empty); false with "unterminated text" when a quote never closes, and the words before it stay
// in `words`.
bool SplitLine(const std::string& line, std::vector<std::string>* words, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // A '#' counts as a comment only before the first word, so in `choose 4 #2` the '#2' is an
        // ordinary word.
        if (c == '#' && words->empty()) break;  // a comment line
        std::string w;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // \" and \\ are a quote and a backslash; a backslash before anything else is itself.
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) d = line[i++];
                w.push_back(d);
            }
            if (!closed) {
                *error = "unterminated text";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w.push_back(line[i++]);
        }
        words->push_back(w);
    }
    return true;
}

// True only when the whole string is one int; std::stoi allows leading white space and a sign. A
// throw leaves *v untouched, but trailing text such as "12x" has already stored 12 before false is
// returned.
bool ToInt(const std::string& s, int* v) {
    if (s.empty()) return false;
    size_t used = 0;
    try {
        *v = std::stoi(s, &used);
    } catch (...) {
        return false;
    }
    return used == s.size();
}

// Set by KeyFlags for "alt"; the key verb passes it to DialogKey as its own argument, and the
// mouse verbs pass it along inside their flags.
constexpr unsigned kAlt = 0x1000;  // the Alt key held (keys only)

// ORs one flag for each modifier word from `from` onwards and passes over any other word, so
// `click 3 10 20 shift 5` yields MK_SHIFT alone.
unsigned KeyFlags(const std::vector<std::string>& args, size_t from) {
    unsigned flags = 0;
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "shift") flags |= MK_SHIFT;
        if (args[i] == "ctrl") flags |= MK_CONTROL;
        if (args[i] == "alt") flags |= kAlt;
    }
    return flags;
}

// Id 0 means the dialog itself; an unknown id is noted as a problem and returns null, which the
// caller treats as finished.
Window* Control(Window* dialog, const Action& a, int id) {
    if (id == 0) return dialog;
    Window* c = GetDlgItem(dialog, id);
    if (c == nullptr) Problem(a, "no control " + std::to_string(id));
    return c;
}

// Mouse events at a screen point, as the display would deliver them to the window's top level.
void MouseAt(Window* w, MouseEvent event, POINT p, unsigned flags) {
    Window* top = TopLevelOf(w);
    // A capture may belong to another top-level window (an open list); deliver through the capture's.
    if (GetCapture() != nullptr) top = TopLevelOf(GetCapture());
    // Screen coordinates become coordinates relative to the top level's rect: point (130, 90) on a
    // top level at (100, 50) arrives as (30, 40).
    DeliverMouse(top, event, p.x - top->rect.left, p.y - top->rect.top, flags);
}

// Mouse events at client point (x, y) of a window.
void Mouse(Window* w, MouseEvent event, int x, int y, unsigned flags) {
    POINT p{x, y};
    // Client coordinates become screen coordinates first, so the point stays right whichever top
    // level MouseAt delivers to.
    ClientToScreen(w, &p);
    MouseAt(w, event, p, flags);
}

// A named key gives its virtual key, and space also gives the character ' '. Any other single
// character gives only that character with key 0 ("a" gives 97). A longer unknown name returns
// false with both values 0.
bool KeyByName(const std::string& name, unsigned* key, uint32_t* ch) {
    static const std::pair<const char*, unsigned> keys[] = {
        {"tab", VK_TAB}, {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"space", VK_SPACE}, {"left", VK_LEFT},
        {"right", VK_RIGHT}, {"up", VK_UP}, {"down", VK_DOWN}, {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT},
        {"home", VK_HOME}, {"end", VK_END}, {"back", VK_BACK}, {"delete", VK_DELETE}, {"f4", VK_F4},
    };
    *key = 0;
    *ch = 0;
    for (const auto& [n, k] : keys) {
        if (name == n) {
            *key = k;
            if (k == VK_SPACE) *ch = ' ';
            return true;
        }
    }
    if (name.size() == 1) {
        *ch = static_cast<unsigned char>(name[0]);
        return true;
    }
    return false;
}

void ParseAnswer(const Action& a, AnswerKind kind, ScriptAnswer* answer);

// Carries out one action on the dialog that is waiting. It returns true on every path: a failed
// action is only noted as a problem.
bool Perform(Window* dialog, const Action& a) {
    const auto& v = a.verb;
    const auto& args = a.args;
    int id = 0;
    // A "box" action is dropped with a problem when the window is not a message box, so it never
    // reaches another dialog.
    if (a.forMessageBox && !dialog->isMessageBox) {
        Problem(a, "no message box is open");
        return true;
    }
    // A callback is run instead of any verb; "callback" has no branch of its own below.
    if (a.callback) {
        a.callback(dialog);
        return true;
    }
    if (v == "screenshot") {
        // A script's picture is checked as it is taken; the host's was checked before the dialog.
        FileTarget checked;
        std::string why;
        // A host's screenshot reuses its target, which was checked earlier; a script's path is
        // checked here, and a failed check leaves `target` null with the reason in `why`.
        const FileTarget* target = a.target ? a.target.get() : CheckWritable(args[0], checked, why) ? &checked : nullptr;
        Committed done = Committed::Nothing;
        // With Committed::Changed the reason follows the picture's name; otherwise the message
        // says the picture cannot be written. A host target's problem is recorded without being
        // printed.
        if (target == nullptr || !SaveWindowPng(dialog, *target, &why, &done))
            Problem(a, (done == Committed::Changed ? "the picture " + args[0] + " " : "cannot write the picture " + args[0] + ": ") + why,
                    !a.target);
        return true;
    }
    if (v == "key") {
        unsigned key = 0;
        uint32_t ch = 0;
        // An unknown key name leaves key and ch at 0, and the key is still sent.
        KeyByName(args[0], &key, &ch);
        const unsigned flags = KeyFlags(args, 1);
        // Ctrl with a letter types its control character, as a keyboard does (Ctrl+A: 1).
        if ((flags & MK_CONTROL) && ch < 0x80 && std::isalpha(static_cast<int>(ch)))
            ch = static_cast<uint32_t>(std::toupper(static_cast<int>(ch)) - '@');
        // Keys go where the focus is: the help window while it has it, else the dialog (a message
        // box takes the keys meant for it).
        Window* target = dialog->isMessageBox ? dialog : KeyWindow();
        // KeyWindow may return null; the dialog then takes the key.
        if (target == nullptr) target = dialog;
        DialogKey(target, key, (flags & MK_SHIFT) != 0, (flags & MK_CONTROL) != 0, (flags & kAlt) != 0, ch);
        return true;
    }
    if (v == "answer" || v == "color" || v == "file") {
        // All three answer verbs share one parser; the dialog's takesAnswer hook, given the kind
        // as an int, decides whether it is waiting for that kind.
        const AnswerKind kind = v == "answer" ? AnswerKind::Message : v == "color" ? AnswerKind::Color : AnswerKind::File;
        ScriptAnswer answer;
        ParseAnswer(a, kind, &answer);
        if (dialog->takesAnswer == nullptr || !dialog->takesAnswer(dialog, static_cast<int>(kind), &answer))
            Problem(a, "no " + std::string(v == "answer" ? "message box" : v == "color" ? "colour chooser" : "file dialog") +
                           " is waiting for it");
        return true;
    }
    // Every other verb names a control by its first word; a word that is no number leaves id 0,
    // which means the dialog itself.
    ToInt(args[0], &id);
    Window* c = Control(dialog, a, id);
    if (c == nullptr) return true;
    if (v == "press") {
        // A disabled or hidden control is refused, as a user could not press it.
        if (!IsWindowEnabled(c) || !IsWindowVisible(c)) {
            Problem(a, "the control is disabled or hidden");
            return true;
        }
        // A button with a tab stop takes the focus before the click; other controls are clicked
        // without moving the focus.
        if (IsClass(c, "BUTTON") && (GetWindowStyle(c) & WS_TABSTOP)) SetFocus(c);
        ClickControl(c);
    } else if (v == "scroll") {
        static const std::pair<const char*, unsigned> codes[] = {
            {"lineleft", SB_LINELEFT}, {"lineright", SB_LINERIGHT}, {"pageleft", SB_PAGELEFT}, {"pageright", SB_PAGERIGHT},
            {"thumb", SB_THUMBPOSITION}, {"track", SB_THUMBTRACK}, {"left", SB_LEFT}, {"right", SB_RIGHT}, {"end", SB_ENDSCROLL},
        };
        // 0xFFFF stays as the code for an unknown name, and the message is still sent.
        unsigned code = 0xFFFF;
        for (const auto& [n, k] : codes)
            if (args[1] == n) code = k;
        int pos = 0;
        if (args.size() > 2) ToInt(args[2], &pos);
        if (!IsWindowEnabled(c)) {
            Problem(a, "the scroll bar is disabled");
            return true;
        }
        // Sent to the dialog with the scroll bar in lParam and the position in the high word, cut
        // to 16 bits, so -1 arrives as 65535.
        SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(static_cast<uint16_t>(code), static_cast<uint16_t>(pos)),
                    reinterpret_cast<LPARAM>(c));
    } else if (v == "choose") {
        if (!IsWindowEnabled(c)) {
            Problem(a, "the list is disabled");
            return true;
        }
        int index = -1;
        // "#n" picks by index ("#0" is the first item); any other word matches an item's exact
        // text, and when several match the last one wins.
        if (!args[1].empty() && args[1][0] == '#') {
            ToInt(args[1].substr(1), &index);
        } else {
            for (int i = 0; i < static_cast<int>(c->items.size()); ++i)
                if (c->items[static_cast<size_t>(i)].text == args[1]) index = i;
        }
        if (index < 0 || index >= static_cast<int>(c->items.size())) {
            Problem(a, "no such item");
            return true;
        }
        SetFocus(c);
        // The selection is set directly and then notified. CBN_SELENDOK follows only if the list
        // is still live after the CBN_SELCHANGE handler has run.
        c->selection = index;
        InvalidateRect(c, nullptr, false);
        Notify(c, CBN_SELCHANGE);
        if (IsLive(c)) Notify(c, CBN_SELENDOK);
    } else if (v == "type") {
        if (!IsWindowEnabled(c)) {
            Problem(a, "the edit is disabled");
            return true;
        }
        SetFocus(c);
        // EM_SETSEL 0, -1 selects all the text, so the typed characters replace it; empty text
        // clears it with one backspace. Each character is sent as WM_CHAR only while the edit is
        // live.
        SendMessage(c, EM_SETSEL, 0, -1);
        if (args[1].empty()) SendMessage(c, WM_KEYDOWN, VK_BACK, 0);
        for (char ch : args[1])
            if (IsLive(c)) SendMessage(c, WM_CHAR, static_cast<unsigned char>(ch), 0);
    } else if (v == "click" || v == "move") {
        int x = 0, y = 0;
        ToInt(args[1], &x);
        ToInt(args[2], &y);
        const unsigned flags = KeyFlags(args, 3);
        if (v == "move") {
            Mouse(c, MouseEvent::Move, x, y, flags);
        } else {
            // The button goes down and then up at the same point; the up is sent only if the down
            // left the control live.
            Mouse(c, MouseEvent::Down, x, y, flags);
            if (IsLive(c)) Mouse(c, MouseEvent::Up, x, y, flags);
        }
    } else if (v == "hold") {
        int x = 0, y = 0, ticks = 0;
        ToInt(args[1], &x);
        ToInt(args[2], &y);
        ToInt(args[3], &ticks);
        // A move comes first so the press lands under the pointer. Pending paints run before each
        // repeat, and the loop ends early once RepeatWindow reports none.
        Mouse(c, MouseEvent::Move, x, y, 0);
        Mouse(c, MouseEvent::Down, x, y, 0);
        // The button stays down while the repeat fires `ticks` times.
        for (int t = 0; t < ticks && RepeatWindow() != nullptr; ++t) {
            PaintPendingWindows();
            FireRepeat();
        }
        PaintPendingWindows();
        if (IsLive(c)) Mouse(c, MouseEvent::Up, x, y, 0);
    } else if (v == "wheel") {
        int x = 0, y = 0, notches = 0;
        ToInt(args[1], &x);
        ToInt(args[2], &y);
        ToInt(args[3], &notches);
        POINT p{x, y};
        ClientToScreen(c, &p);
        // The wheel goes to the capture's top level when there is a capture, else to the
        // control's, in coordinates relative to that top level's rect.
        Window* top = GetCapture() != nullptr ? TopLevelOf(GetCapture()) : TopLevelOf(c);
        DeliverWheel(top, p.x - top->rect.left, p.y - top->rect.top, notches);
    } else if (v == "drag") {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        ToInt(args[1], &x1);
        ToInt(args[2], &y1);
        ToInt(args[3], &x2);
        ToInt(args[4], &y2);
        const unsigned flags = KeyFlags(args, 5);
        // The path is fixed on the screen where the drag starts (the window may move with it).
        POINT from{x1, y1}, to{x2, y2};
        ClientToScreen(c, &from);
        ClientToScreen(c, &to);
        MouseAt(c, MouseEvent::Move, from, flags);
        MouseAt(c, MouseEvent::Down, from, flags);
        // One move for every 4 pixels along the longer axis, with at least one move: from (0,0) to
        // (10,3) gives max(1, 10/4) = 2 steps, reaching (5,1) and then (10,3). Each move carries
        // MK_LBUTTON because the button is down.
        const int steps = std::max(1, std::max(std::abs(x2 - x1), std::abs(y2 - y1)) / 4);
        for (int s = 1; s <= steps && IsLive(c); ++s) {
            PaintPendingWindows();
            const POINT p{from.x + (to.x - from.x) * s / steps, from.y + (to.y - from.y) * s / steps};
            MouseAt(c, MouseEvent::Move, p, flags | MK_LBUTTON);
        }
        // With a number of ticks the button stays down at the end while the repeat fires.
        int ticks = 0;
        // The last word from the sixth onwards that reads as a number is the tick count, so `drag
        // 3 0 0 40 0 shift 6` repeats 6 times; modifier words fail ToInt and are passed over.
        for (size_t i = 5; i < args.size(); ++i)
            if (int n = 0; ToInt(args[i], &n)) ticks = n;
        for (int t = 0; t < ticks && IsLive(c) && RepeatWindow() != nullptr; ++t) {
            PaintPendingWindows();
            FireRepeat();
        }
        // The button is released at the end point only if the control survived the drag.
        if (IsLive(c)) MouseAt(c, MouseEvent::Up, to, flags);
    }
    return true;
}

// Starts from a fresh answer. "cancel" cancels any kind. A message box takes "yes" or "no", and
// any other word means OK. A colour takes three numbers, each cut to its low byte (300 gives 44),
// and fewer than three give black. A file dialog takes the word as its path.
void ParseAnswer(const Action& a, AnswerKind kind, ScriptAnswer* answer) {
    *answer = ScriptAnswer{};
    const std::string& first = a.args[0];
    if (first == "cancel") {
        answer->cancel = true;
        answer->button = IDCANCEL;
    } else if (kind == AnswerKind::Message) {
        answer->button = first == "yes" ? IDYES : first == "no" ? IDNO : IDOK;
    } else if (kind == AnswerKind::Color) {
        int r = 0, g = 0, b = 0;
        if (a.args.size() >= 3) {
            ToInt(a.args[0], &r);
            ToInt(a.args[1], &g);
            ToInt(a.args[2], &b);
        }
        answer->color = RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    } else {
        answer->path = first;
    }
}

// Arguments each verb needs (at least).
int MinArgs(const std::string& verb) {
    // Returns -1 for an unknown verb, which MakeAction reports as such; extra words beyond the
    // minimum are allowed.
    if (verb == "press" || verb == "answer" || verb == "screenshot" || verb == "key" || verb == "file") return 1;
    if (verb == "scroll" || verb == "choose" || verb == "type") return 2;
    if (verb == "click" || verb == "move") return 3;
    if (verb == "hold" || verb == "wheel") return 4;
    if (verb == "drag") return 5;
    // One word is enough for "color" because of "color cancel"; with fewer than three numbers
    // ParseAnswer gives black.
    if (verb == "color") return 1;
    return -1;
}

}  // namespace

// Returns false only when the queue is empty, after noting that the dialog was abandoned.
bool RunNextScriptAction(Window* dialog) {
    if (Queue().empty()) {
        Problems().push_back("no user action left: dialog abandoned");
        std::fprintf(stderr, "headless: no user action left; the dialog \"%s\" is abandoned\n",
                     cp1252::ToUtf8(dialog->text).c_str());
        return false;
    }
    // The action is copied out and popped before it runs, so whatever it does to the queue (a
    // nested dialog taking its own actions, a callback queueing more) sees the queue without it.
    const Action a = Queue().front();
    Queue().pop_front();
    return Perform(dialog, a);
}

bool NextScriptActionIsForMessageBox() {
    // True when the front action is marked "box", or is an "answer", which is the message-box
    // kind.
    return !Queue().empty() && (Queue().front().forMessageBox || Queue().front().verb == "answer");
}

// Lets a dialog take its answer from the queue without running an action, and only when the front
// verb matches the kind; otherwise the queue is left as it was. `a` refers into the queue, so the
// answer is parsed before the pop.
bool TakeScriptAnswer(AnswerKind kind, ScriptAnswer* answer) {
    if (Queue().empty()) return false;
    const Action& a = Queue().front();
    const char* verb = kind == AnswerKind::Message ? "answer" : kind == AnswerKind::Color ? "color" : "file";
    if (a.verb != verb) return false;
    ParseAnswer(a, kind, answer);
    Queue().pop_front();
    return true;
}

// Encodes `s` into `f`, which stays open.
bool WritePng(const Surface& s, FILE* f) {
    // The library's own words stay unsaid: the failed write is said by the caller, with its reason.
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, [](png_structp, png_const_charp) {});
    // The error handler jumps back to the setjmp below; the warning handler says nothing.
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // What owns memory lives outside the jump, so that a failed write frees it.
    std::vector<png_byte> row(static_cast<size_t>(s.width) * 3);
    // setjmp returns nonzero when libpng's error handler jumps here; png_destroy_write_struct
    // accepts null pointers, so this one branch handles both a failed creation and a failed write.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    // 8-bit RGB with no alpha, no interlacing and the default compression and filters.
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        const uint32_t* p = s.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(s.width);
        for (int x = 0; x < s.width; ++x) {
            // Each pixel is 0x00RRGGBB: red from bits 16-23, green from bits 8-15, blue from bits
            // 0-7, so 0x00336699 gives 0x33, 0x66, 0x99; the top byte is dropped.
            row[3 * static_cast<size_t>(x)] = static_cast<png_byte>(p[x] >> 16);
            row[3 * static_cast<size_t>(x) + 1] = static_cast<png_byte>(p[x] >> 8);
            row[3 * static_cast<size_t>(x) + 2] = static_cast<png_byte>(p[x]);
        }
        png_write_row(png, row.data());
    }
    // Finishes the PNG stream; the FILE stays open, and the caller's fclose flushes it.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace ovwin

using namespace ovwin;

namespace {

// The picture of `w` written to `target`, replaced only once it is whole (platform/replace_file.h).
bool SaveWindowPicture(Window* w, const FileTarget& target, std::string& why, Committed& done) {
    Window* top = TopLevelOf(w);
    // The whole top level is painted first, so the picture is current even when only a child is
    // wanted.
    PaintTree(top);
    Surface shown;
    why = "the window could not be read back";
    // Under X11 the picture is read back from the display; otherwise it is a copy of the top
    // level's own frame surface.
    if (X11Active()) {
        if (!X11Capture(top, &shown)) return false;
    } else {
        shown = top->frame;
    }
    if (w != top) {
        // A child window: its part of the top-level picture, frame included.
        const POINT o = ClientOriginInFrame(w);
        // The child's outer rectangle is its client origin in the top level's frame minus its
        // client inset, sized by its rect, then clipped to the picture. A client origin of (20,30)
        // with insets (2,2) and size 50×40 covers (18,28) to (68,68).
        const RECT r = Intersect(RECT{o.x - w->clientInset.left, o.y - w->clientInset.top,
                                      o.x - w->clientInset.left + (w->rect.right - w->rect.left),
                                      o.y - w->clientInset.top + (w->rect.bottom - w->rect.top)},
                                 RECT{0, 0, shown.width, shown.height});
        Surface part;
        part.Resize(r.right - r.left, r.bottom - r.top, 0);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) part.Row(y - r.top)[x - r.left] = shown.Row(y)[x];
        shown = std::move(part);
    }
    why = "the window shows nothing";
    // Checked before the file is created, so an empty window touches nothing.
    if (shown.width <= 0 || shown.height <= 0) return false;
    FileReplacement file;
    if (!file.Create(target, why, done)) return false;
    // The stream writes through its own descriptor; closing it leaves the file's open.
    const int fd = dup(file.Descriptor());
    FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    // errno is cleared so that a failure inside WritePng keeps its own code; a failure that leaves
    // no code is reported as EIO.
    errno = 0;
    bool ok = WritePng(shown, stream);
    const int code = errno != 0 ? errno : EIO;
    // fclose flushes the buffered bytes, so its failure counts as a failed write too: a flush
    // failure reports fclose's errno, and a PNG failure reports the code kept above.
    if (std::fclose(stream) != 0 || !ok) {
        why = file.WriteFailure(ok ? errno : code);
        return false;
    }
    // Success only when Commit reports Committed::Whole; any other outcome reaches the caller
    // through `done`.
    done = file.Commit(why);
    return done == Committed::Whole;
}

// The action of a line's words (not empty); false with the reason when they make none.
bool MakeAction(std::vector<std::string> words, Action* a, std::string* why) {
    // A leading "box" marks the action for a message box only when a verb follows it; "box" alone
    // stays the verb and is rejected as unknown.
    if (words[0] == "box" && words.size() > 1) {
        a->forMessageBox = true;
        words.erase(words.begin());
    }
    a->verb = std::move(words[0]);
    a->args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    const int need = MinArgs(a->verb);
    if (need >= 0 && static_cast<int>(a->args.size()) >= need) return true;
    *why = need < 0 ? "unknown action '" + a->verb + "'" : "'" + a->verb + "' needs more arguments";
    return false;
}

}  // namespace

// Parses every line before queuing any, so one bad line adds nothing; errors name the line,
// counted from 1, with blank and comment lines included in the count.
bool QueueUserActions(std::string_view script, std::string* error) {
    std::vector<Action> parsed;
    std::istringstream in{std::string(script)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> words;
        std::string why;
        if (!SplitLine(line, &words, &why)) {
            if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (words.empty()) continue;
        Action a;
        a.line = number;
        if (!MakeAction(std::move(words), &a, &why)) {
            if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        parsed.push_back(std::move(a));
    }
    for (auto& a : parsed) Queue().push_back(std::move(a));
    return true;
}

// Queues one action from words already split, for the host; `target` is a screenshot destination
// that has already been checked. An empty word list fails with "no action".
bool QueueUserAction(std::vector<std::string> words, std::string* error, std::shared_ptr<const FileTarget> target) {
    Action a;
    a.target = std::move(target);
    std::string why = "no action";
    if (words.empty() || !MakeAction(std::move(words), &a, &why)) {
        if (error != nullptr) *error = why;
        return false;
    }
    Queue().push_back(std::move(a));
    return true;
}

// Reads the whole file and parses it as one script, so a bad line leaves the queue unchanged.
bool QueueUserActionsFromFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error != nullptr) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return QueueUserActions(text.str(), error);
}

// Callbacks are queued without parsing; Perform runs them in place of a verb, and `forMessageBox`
// makes one wait for a message box.
void QueueUserCallback(std::function<void(WindowHandle)> step, bool forMessageBox) {
    Action a;
    a.verb = "callback";
    a.callback = std::move(step);
    a.forMessageBox = forMessageBox;
    Queue().push_back(std::move(a));
}

size_t PendingUserActions() { return Queue().size(); }
void ClearUserActions() { Queue().clear(); }
const std::vector<std::string>& UserActionProblems() { return Problems(); }
void ClearUserActionProblems() { Problems().clear(); }

bool SaveWindowPng(WindowHandle w, const FileTarget& target, std::string* error, Committed* done) {
    std::string why = "the window is gone";
    Committed kind = Committed::Nothing;
    // A window that is no longer live fails with "the window is gone" before anything is painted;
    // `done` is set on every path, and `error` only on failure.
    const bool saved = IsLive(w) && SaveWindowPicture(w, target, why, kind);
    if (done != nullptr) *done = kind;
    if (!saved && error != nullptr) *error = why;
    return saved;
}
