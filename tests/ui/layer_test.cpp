// The window layer, headless: dialogs from templates, the dialog manager, the standard controls,
// drawing, message boxes, the choosers, help and screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/dlgtemplate.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "platform/window_internal.h"
#include "platform/x11_display.h"
#include "tests/ui/template_item.h"
#include "tests/common/file_target.h"

namespace {

using dlgtemplate::Control;

struct Event {
    unsigned message;
    int id;
    unsigned code;
    int pos;
};

std::vector<Event> g_events;
std::function<INT_PTR(WindowHandle, unsigned, WPARAM, LPARAM)> g_extra;

// Records commands and scroll messages; ends the dialog with IDOK or IDCANCEL.
INT_PTR RecordingProc(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (g_extra) {
        const INT_PTR r = g_extra(dialog, message, wParam, lParam);
        if (r != 0) return r;
    }
    switch (message) {
        case WM_INITDIALOG: return true;
        case WM_COMMAND:
            g_events.push_back({message, LOWORD(wParam), HIWORD(wParam), 0});
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
            return true;
        case WM_HSCROLL:
            g_events.push_back({message, GetDlgCtrlID(reinterpret_cast<WindowHandle>(lParam)), LOWORD(wParam),
                                static_cast<int16_t>(HIWORD(wParam))});
            return true;
        default: return false;
    }
}

// A dialog with one of each control the templates use.
std::vector<uint8_t> SampleTemplate(bool withCancel = true) {
    dlgtemplate::Dialog d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    d.caption = "Sample";
    d.x = 13;
    d.y = 13;
    d.cx = 200;
    d.cy = 120;
    d.controls.push_back(TemplateItem(10, "STATIC", "Label", 5, 5, 40, 8, SS_LEFT));
    d.controls.push_back(TemplateItem(20, "SCROLLBAR", "", 50, 5, 60, 10, SBS_HORZ | WS_TABSTOP));
    d.controls.push_back(TemplateItem(30, "COMBOBOX", "", 5, 20, 80, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP));
    d.controls.push_back(TemplateItem(31, "COMBOBOX", "", 90, 20, 80, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP));
    d.controls.push_back(TemplateItem(40, "EDIT", "", 5, 40, 80, 12, ES_LEFT | WS_TABSTOP | WS_BORDER));
    d.controls.push_back(TemplateItem(50, "BUTTON", "&Check", 5, 60, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP));
    d.controls.push_back(TemplateItem(60, "BUTTON", "&Other", 5, 80, 40, 14, BS_PUSHBUTTON | WS_TABSTOP));
    if (withCancel) d.controls.push_back(TemplateItem(IDCANCEL, "BUTTON", "&Cancel", 60, 100, 40, 14, BS_PUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(TemplateItem(IDOK, "BUTTON", "OK", 110, 100, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    return dlgtemplate::Encode(d);
}

INT_PTR RunSample(const std::vector<uint8_t>& t) {
    return DialogBoxIndirectParam(nullptr, t.data(), t.size(), nullptr, RecordingProc, 0);
}

class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_extra = nullptr;
        ClearUserActions();
        ClearUserActionProblems();
        ClearRecordedMessages();
    }
    void TearDown() override {
        EXPECT_TRUE(UserActionProblems().empty()) << UserActionProblems().front();
        EXPECT_EQ(PendingUserActions(), 0u);
    }
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(QueueUserActions(text, &error)) << error;
    }
    static bool Saw(unsigned message, int id, unsigned code) {
        for (const Event& e : g_events)
            if (e.message == message && e.id == id && e.code == code) return true;
        return false;
    }
};

TEST_F(Layer, BuildsControlsFromDialogUnits) {
    QueueUserCallback([](WindowHandle dialog) {
        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, 200 * kDialogBaseX / 4);
        EXPECT_EQ(client.bottom, 120 * kDialogBaseY / 8);
        // Each edge maps on its own: x * baseX / 4 and y * baseY / 8, truncated.
        RECT r;
        GetWindowRect(GetDlgItem(dialog, 20), &r);
        POINT p{r.left, r.top};
        ScreenToClient(dialog, &p);
        EXPECT_EQ(p.x, 50 * 7 / 4);
        EXPECT_EQ(p.y, 5 * 14 / 8);
        EXPECT_EQ(r.right - r.left, 110 * 7 / 4 - 50 * 7 / 4);
        EXPECT_EQ(r.bottom - r.top, 15 * 14 / 8 - 5 * 14 / 8);
        // A bordered edit's client area lies inside its one-pixel border.
        RECT edit;
        GetClientRect(GetDlgItem(dialog, 40), &edit);
        EXPECT_EQ(edit.right, 85 * 7 / 4 - 5 * 7 / 4 - 2);
        RECT mapped{5, 5, 25, 25};
        MapDialogRect(dialog, &mapped);
        EXPECT_EQ(mapped, (RECT{8, 8, 43, 43}));
        char text[16];
        EXPECT_EQ(GetDlgItemText(dialog, 10, text, sizeof(text)), 5);
        EXPECT_STREQ(text, "Label");
        EXPECT_EQ(GetClassName(GetDlgItem(dialog, 30)), "COMBOBOX");
    });
    Script("press 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
}

TEST_F(Layer, KeyboardFocusTabAndDefaultButton) {
    QueueUserCallback([](WindowHandle dialog) {
        // WM_INITDIALOG returned true: the first tab stop has the focus.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 20));
        EnableWindow(GetDlgItem(dialog, 30), false);
    });
    Script("key tab\nkey tab");  // skips the disabled combo box: 31, then the edit
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 40));
        SendDlgItemMessage(dialog, 60, BM_CLICK, 0, 0);
    });
    Script("key tab shift");
    QueueUserCallback([](WindowHandle dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 31)); });
    // Enter in a combo box presses the default button... after the default moved to 60.
    QueueUserCallback([](WindowHandle dialog) { SendMessage(dialog, DM_SETDEFID, 60, 0); });
    Script("key enter");
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(LOWORD(SendMessage(dialog, DM_GETDEFID, 0, 0)), 60);
        EXPECT_EQ(GetWindowStyle(GetDlgItem(dialog, 60)) & BS_TYPEMASK, static_cast<uint32_t>(BS_DEFPUSHBUTTON));
        EXPECT_EQ(GetWindowStyle(GetDlgItem(dialog, IDOK)) & BS_TYPEMASK, static_cast<uint32_t>(BS_PUSHBUTTON));
        // Disabling the focused control leaves no focus behind.
        SetFocus(GetDlgItem(dialog, 60));
        EnableWindow(GetDlgItem(dialog, 60), false);
        EXPECT_EQ(GetFocus(), nullptr);
        SendMessage(dialog, DM_SETDEFID, IDOK, 0);
    });
    Script("key space\nkey enter");  // space with no focus does nothing; Enter presses OK
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    const std::vector<int> ids = [] {
        std::vector<int> v;
        for (const Event& e : g_events)
            if (e.message == WM_COMMAND && e.code == BN_CLICKED) v.push_back(e.id);
        return v;
    }();
    EXPECT_EQ(ids, (std::vector<int>{60, 60, IDOK}));
}

TEST_F(Layer, EscapeCancelsOnlyWhereThereIsCancel) {
    Script("key escape");
    EXPECT_EQ(RunSample(SampleTemplate(true)), IDCANCEL);
    g_events.clear();
    Script("key escape\npress 1");
    EXPECT_EQ(RunSample(SampleTemplate(false)), IDOK);
    EXPECT_FALSE(Saw(WM_COMMAND, IDCANCEL, BN_CLICKED));
}

TEST_F(Layer, ScrollBarCodesRangesAndClamping) {
    QueueUserCallback([](WindowHandle dialog) {
        WindowHandle bar = GetDlgItem(dialog, 20);
        SetScrollRange(bar, SB_CTL, -24, 24, false);
        EXPECT_EQ(SetScrollPos(bar, SB_CTL, 99, true), 0);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), 24);  // clamped to the range
        SetScrollPos(bar, SB_CTL, -30, true);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), -24);
        int lo = 0, hi = 0;
        GetScrollRange(bar, SB_CTL, &lo, &hi);
        EXPECT_EQ(lo, -24);
        EXPECT_EQ(hi, 24);
        SetScrollPos(bar, SB_CTL, 0, true);
    });
    Script("scroll 20 lineleft\nscroll 20 thumb -7\nscroll 20 track 12\n");
    // Mouse: the left arrow box, then the trough right of the thumb, then the keyboard.
    Script("click 20 3 5\nclick 20 70 5\nkey right\npress 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    std::vector<std::pair<unsigned, int>> scrolls;
    for (const Event& e : g_events)
        if (e.message == WM_HSCROLL && e.code != SB_ENDSCROLL) scrolls.emplace_back(e.code, e.pos);
    const std::vector<std::pair<unsigned, int>> expected = {
        {SB_LINELEFT, 0}, {SB_THUMBPOSITION, -7}, {SB_THUMBTRACK, 12}, {SB_LINELEFT, 0}, {SB_PAGERIGHT, 0}, {SB_LINERIGHT, 0}};
    EXPECT_EQ(scrolls, expected);
}

TEST_F(Layer, ComboBoxesSortSelectAndNotify) {
    QueueUserCallback([](WindowHandle dialog) {
        for (const char* s : {"Defaults", "zebra", "Apple", "mango"}) {
            SendDlgItemMessage(dialog, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendDlgItemMessage(dialog, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        }
        char text[32];
        std::vector<std::string> sorted, unsorted;
        for (int i = 0; i < 4; ++i) {
            SendDlgItemMessage(dialog, 30, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            sorted.emplace_back(text);
            SendDlgItemMessage(dialog, 31, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            unsorted.emplace_back(text);
        }
        EXPECT_EQ(sorted, (std::vector<std::string>{"Apple", "Defaults", "mango", "zebra"}));
        EXPECT_EQ(unsorted, (std::vector<std::string>{"Defaults", "zebra", "Apple", "mango"}));
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_SETCURSEL, 9, 0), CB_ERR);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_SETCURSEL, 2, 0), 2);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_GETLBTEXTLEN, 2, 0), 5);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ZEBRA")), 3);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_GETCOUNT, 0, 0), 4);
    });
    // A programmatic selection does not notify; the user's choices do.
    Script("choose 31 \"Apple\"\nchoose 30 #0");
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_GETCURSEL, 0, 0), 0);
    });
    // Keyboard down on the focused list, then open it with the mouse and pick the last row.
    Script("key down\nclick 31 10 5");
    QueueUserCallback([](WindowHandle dialog) { EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETDROPPEDSTATE, 0, 0), 1); });
    QueueUserCallback([](WindowHandle dialog) {
        // The open list is a window of its own below the box: rows of 14 pixels.
        WindowHandle list = GetCapture();
        ASSERT_NE(list, nullptr);
        RECT r;
        GetClientRect(list, &r);
        EXPECT_EQ(r.bottom, 4 * 14);
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 3 * 14 + 2));
        EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0), 3);
        EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETDROPPEDSTATE, 0, 0), 0);
    });
    Script("press 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    int selchanges31 = 0, selchanges30 = 0;
    for (const Event& e : g_events) {
        if (e.message == WM_COMMAND && e.code == CBN_SELCHANGE) (e.id == 31 ? selchanges31 : selchanges30)++;
    }
    EXPECT_EQ(selchanges30, 2);  // chosen, then the down key
    EXPECT_EQ(selchanges31, 2);  // chosen, then picked from the open list
}

TEST_F(Layer, EditLimitAndChangeNotifications) {
    QueueUserCallback([](WindowHandle dialog) { SendDlgItemMessage(dialog, 40, EM_LIMITTEXT, 4, 0); });
    Script("type 40 \"abcdef\"\nkey back");
    QueueUserCallback([](WindowHandle dialog) {
        char text[16];
        GetDlgItemText(dialog, 40, text, sizeof(text));
        EXPECT_STREQ(text, "abc");
    });
    Script("type 40 \"\"\npress 50\npress 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    int changes = 0;
    for (const Event& e : g_events)
        if (e.message == WM_COMMAND && e.id == 40 && e.code == EN_CHANGE) ++changes;
    EXPECT_EQ(changes, 4 + 1 + 1);  // four typed, one erased, one cleared
}

TEST_F(Layer, TextFieldsEditAtTheCaretAndSelectByKeysAndMouse) {
    // Each case starts with the text in edit 40 (width 138 pixels), the caret at its end and the
    // focus in it; "@K" in the actions stands for the x of the boundary before character K, and y 9
    // is the middle of the field. It ends with the text, the selection and the EN_CHANGE count.
    const std::string hello = "hello world", ms(30, 'm');
    const struct {
        const std::string& start;
        int limit;
        const char* actions;
        std::string text;
        uint32_t from, to;
        int changes;
    } cases[] = {
        {hello, 0, "key home\nkey X", "Xhello world", 1, 1, 1},
        {hello, 0, "key left\nkey left\nkey delete", "hello word", 9, 9, 1},
        {hello, 0, "key delete\nkey right", "hello world", 11, 11, 0},  // nothing after the caret
        {hello, 0, "key home\nkey back\nkey left", "hello world", 0, 0, 0},
        {hello, 0, "key home\nkey right shift\nkey right shift\nkey right shift", "hello world", 0, 3, 0},
        {hello, 0, "key home\nkey right shift\nkey right shift\nkey Y", "Yllo world", 1, 1, 1},  // typing replaces
        {hello, 0, "key left shift\nkey left shift\nkey left\nkey X", "hello worXld", 10, 10, 1},  // Left ends it
        {hello, 0, "key left shift\nkey right", "hello world", 11, 11, 0},
        {hello, 0, "key home shift\nkey back", "", 0, 0, 1},
        {hello, 0, "key home\nkey end shift", "hello world", 0, 11, 0},
        {hello, 0, "key a ctrl", "hello world", 0, 11, 0},
        {hello, 0, "key a ctrl\nkey delete", "", 0, 0, 1},
        {hello, 0, "key left ctrl\nkey back", "helloworld", 5, 5, 1},  // Ctrl+Left: the word's start
        {hello, 0, "key home\nkey right ctrl\nkey right shift ctrl", "hello world", 6, 11, 0},
        {hello, 11, "key Q", "hello world", 11, 11, 0},  // the limit refuses a twelfth character
        {hello, 11, "key left shift\nkey Q", "hello worlQ", 11, 11, 1},  // ... but not one in place of one
        {hello, 0, "click 40 @5 9\nkey delete", "helloworld", 5, 5, 1},
        {hello, 0, "click 40 @5 9\nclick 40 @2 9 shift", "hello world", 2, 5, 0},
        {hello, 0, "click 40 130 9\nkey Q", "hello worldQ", 12, 12, 1},  // past the end
        {hello, 0, "drag 40 @0 9 @5 9\nkey Q", "Q world", 1, 1, 1},
        {hello, 0, "drag 40 @11 9 @6 9", "hello world", 6, 11, 0},
        {hello, 0, "drag 40 @6 9 130 9\nkey back", "hello ", 6, 6, 1},
        // A text longer than the field: Home scrolls its start back into view.
        {ms, 0, "key home\nclick 40 @1 9\nkey Q", "mQ" + std::string(29, 'm'), 2, 2, 1},
        // A drag held just past an edge scrolls on until it has selected to that end of the text.
        {ms, 0, "drag 40 130 9 -2 9 40\nkey Q", "Q", 1, 1, 1},
        {ms, 0, "key home\ndrag 40 @1 9 136 9 40\nkey Q", "mQ", 2, 2, 1},
    };
    const auto t = SampleTemplate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        std::string actions;
        for (size_t i = 0; c.actions[i] != 0; ++i) {
            if (c.actions[i] != '@') {
                actions += c.actions[i];
                continue;
            }
            char* end = nullptr;
            const auto k = static_cast<size_t>(std::strtol(c.actions + i + 1, &end, 10));
            i = static_cast<size_t>(end - c.actions) - 1;
            actions += std::to_string(4 + GetTextWidth(std::string_view(c.start).substr(0, k)));
        }
        QueueUserCallback([&c](WindowHandle dialog) {
            SendDlgItemMessage(dialog, 40, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
            SetDlgItemText(dialog, 40, c.start.c_str());
            SetFocus(GetDlgItem(dialog, 40));
            g_events.clear();
        });
        Script(actions.c_str());
        QueueUserCallback([&c](WindowHandle dialog) {
            char text[64] = {};
            GetDlgItemText(dialog, 40, text, sizeof(text));
            EXPECT_EQ(text, c.text);
            uint32_t from = 99, to = 99;
            SendDlgItemMessage(dialog, 40, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(to, c.to);
            int changes = 0;
            for (const Event& e : g_events) changes += e.id == 40 && e.code == EN_CHANGE;
            EXPECT_EQ(changes, c.changes);
        });
        Script("press 1");
        EXPECT_EQ(RunSample(t), IDOK);
    }
}

// The X display's queue when the program is behind: motions merge only with the motions of their
// window right after them, so a press or release is handled before the moves that came after it.
TEST(PointerEvents, MotionsMergeOnlyUpToTheNextOtherEvent) {
    using Kind = x11::Event::Kind;
    auto ev = [](Kind kind, uint64_t window, int x) {
        x11::Event e;
        e.kind = kind;
        e.window = window;
        e.x = x;
        return e;
    };
    const auto m = Kind::Motion, d = Kind::ButtonDown, u = Kind::ButtonUp, k = Kind::Key, r = Kind::Repaint;
    const struct {
        std::vector<x11::Event> queue;
        const char* handled;  // kind letter, window, position
    } cases[] = {
        // A quick drag made while the program was stopped: into the field, press, two moves, release.
        {{ev(m, 1, 200), ev(d, 1, 200), ev(m, 1, 100), ev(m, 1, -40), ev(u, 1, -40), ev(k, 1, 0)},
         "m1@200 d1@200 m1@-40 u1@-40 k1@0"},
        {{ev(m, 1, 1), ev(m, 1, 2), ev(m, 1, 3)}, "m1@3"},
        {{ev(m, 1, 1), ev(m, 2, 2), ev(m, 1, 3), ev(m, 1, 4)}, "m1@1 m2@2 m1@4"},
        {{ev(m, 1, 1), ev(r, 1, 0), ev(m, 1, 2), ev(d, 1, 2), ev(u, 1, 2), ev(m, 1, 3)}, "m1@1 r1@0 m1@2 d1@2 u1@2 m1@3"},
    };
    for (const auto& c : cases) {
        std::deque<x11::Event> queue(c.queue.begin(), c.queue.end());
        std::string handled;
        while (!queue.empty()) {
            const x11::Event e = x11::TakeMerged(queue, [](const x11::Event& q) { return q.kind == Kind::Motion ? q.window : 0; });
            const char letter = e.kind == m ? 'm' : e.kind == d ? 'd' : e.kind == u ? 'u' : e.kind == k ? 'k' : 'r';
            handled += (handled.empty() ? "" : " ") + std::string(1, letter) + std::to_string(e.window) + "@" + std::to_string(e.x);
        }
        EXPECT_EQ(handled, c.handled);
    }
}

TEST_F(Layer, DisabledControlsIgnoreTheUserAndMouseFlagsReachWindows) {
    QueueUserCallback([](WindowHandle dialog) {
        EnableWindow(GetDlgItem(dialog, 60), false);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 50), BST_UNCHECKED);
    });
    Script("click 60 5 5\nclick 50 3 5\npress 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    EXPECT_FALSE(Saw(WM_COMMAND, 60, BN_CLICKED));
    EXPECT_TRUE(Saw(WM_COMMAND, 50, BN_CLICKED));
    ClearUserActionProblems();
    // Pressing a disabled button through the script is reported as a problem of the script.
    QueueUserCallback([](WindowHandle dialog) { EnableWindow(GetDlgItem(dialog, 60), false); });
    Script("press 60\npress 1");
    RunSample(SampleTemplate());
    ASSERT_EQ(UserActionProblems().size(), 1u);
    ClearUserActionProblems();
}

// Texts reach the controls with every byte: in a script line, \" and \\ stand for a quote and a
// backslash and any other backslash for itself; words handed over as they are need no quoting at all.
TEST_F(Layer, TextsArriveWithEveryByte) {
    const struct {
        const char* line;                // a script line, or null
        std::vector<std::string> words;  // else the words of the action
        const char* typed;
    } cases[] = {
        {"type 40 \"a\\\\b\"", {}, "a\\b"},
        {"type 40 \"a\\b\"", {}, "a\\b"},
        {"type 40 \"x\\\\\"", {}, "x\\"},
        {"type 40 \"say \\\"hi\\\"\"", {}, "say \"hi\""},
        {nullptr, {"type", "40", "x\\\"\\"}, "x\\\"\\"},
        {nullptr, {"type", "40", "caf\xE9 \"\\\xFF"}, "caf\xE9 \"\\\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : c.words.back().c_str());
        std::string error;
        if (c.line != nullptr) Script(c.line);
        else ASSERT_TRUE(QueueUserAction(c.words, &error)) << error;
        std::string typed;
        QueueUserCallback([&typed](WindowHandle dialog) {
            char text[64] = {};
            GetDlgItemText(dialog, 40, text, sizeof text);
            typed = text;
        });
        Script("press 1");
        EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
        EXPECT_EQ(typed, c.typed);
    }
    std::string error;
    EXPECT_FALSE(QueueUserActions("type 40 \"open\\\"", &error));  // the quote is escaped: no end
    EXPECT_FALSE(QueueUserAction({"type", "40"}, &error));
    EXPECT_EQ(error, "'type' needs more arguments");
}

// The echo of a message box shows its text, which is in the dialogs' encoding, in UTF-8.
TEST_F(Layer, MessageEchoIsUtf8) {
    SetMessageEcho(true, "ovhost: message");
    testing::internal::CaptureStderr();
    ShowMessageBox(nullptr, "Replace existing 'Caf\xE9 \x80'?", "", MB_OK);
    const std::string said = testing::internal::GetCapturedStderr();
    SetMessageEcho(false);
    EXPECT_EQ(said, "ovhost: message: Replace existing 'Caf\xC3\xA9 \xE2\x82\xAC'?\n");
}

TEST_F(Layer, AbandonsADialogWhenTheScriptRunsOut) {
    EXPECT_EQ(RunSample(SampleTemplate()), -1);
    ASSERT_EQ(UserActionProblems().size(), 1u);
    ClearUserActionProblems();
    EXPECT_EQ(GetModalWindow(), nullptr);
}

TEST_F(Layer, MessageBoxesAnswerFromTheScript) {
    Script("answer yes");
    EXPECT_EQ(ShowMessageBox(nullptr, "Replace?", "", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(ShowMessageBox(nullptr, "Replace?", "", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "Stop.", nullptr, MB_OK | MB_ICONHAND), IDOK);
    ASSERT_EQ(RecordedMessages().size(), 3u);
    EXPECT_EQ(RecordedMessages()[0].answer, IDYES);
    // A box inside a dialog takes the answer queued after the action that raises it.
    g_extra = [](WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == 60) {
            if (ShowMessageBox(dialog, "Sure?", "", MB_YESNO) == IDYES) EndDialog(dialog, 77);
            return true;
        }
        return 0;
    };
    Script("press 60\nanswer no\npress 60\nanswer yes");
    EXPECT_EQ(RunSample(SampleTemplate()), 77);
    ASSERT_EQ(RecordedMessages().size(), 5u);
    EXPECT_EQ(RecordedMessages()[3].answer, IDNO);
    EXPECT_EQ(RecordedMessages()[4].answer, IDYES);
    EXPECT_NE(RecordedMessages()[4].owner, nullptr);
}

TEST_F(Layer, OwnerDrawnButtonsGetSelectionDrawItems) {
    dlgtemplate::Dialog d;
    d.style = WS_POPUP | DS_MODALFRAME;
    d.cx = 100;
    d.cy = 40;
    d.controls.push_back(TemplateItem(432, "BUTTON", "", 5, 5, 40, 10, BS_OWNERDRAW | WS_BORDER | WS_TABSTOP));
    d.controls.push_back(TemplateItem(IDOK, "BUTTON", "OK", 50, 20, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    std::vector<std::pair<unsigned, unsigned>> draws;
    g_extra = [&draws](WindowHandle, unsigned message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message != WM_DRAWITEM) return 0;
        const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        draws.emplace_back(di->itemAction, di->itemState & ODS_SELECTED);
        EXPECT_EQ(di->rcItem.right, 45 * 7 / 4 - 5 * 7 / 4 - 2);
        return true;
    };
    Script("press 432\npress 1");
    const auto t = dlgtemplate::Encode(d);
    EXPECT_EQ(RunSample(t), IDOK);
    ASSERT_GE(draws.size(), 3u);
    EXPECT_EQ(draws[0], (std::pair<unsigned, unsigned>{ODA_DRAWENTIRE, 0}));  // the first paint
    EXPECT_EQ(draws[1], (std::pair<unsigned, unsigned>{ODA_SELECT, ODS_SELECTED}));
    EXPECT_EQ(draws[2], (std::pair<unsigned, unsigned>{ODA_SELECT, 0}));
}

// ---- Drawing ---------------------------------------------------------------------------------
class Drawing : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "TestCanvas";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClass(wc);
        top = CreateWindowEx(0, "TestCanvas", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        UpdateWindow(top);
        dc = GetDC(top);
    }
    void TearDown() override {
        ReleaseDC(top, dc);
        DestroyWindow(top);
        UnregisterClass("TestCanvas", nullptr);
        Layer::TearDown();
    }
    WindowHandle top = nullptr;
    HDC dc = nullptr;
};

TEST_F(Drawing, InvertingInsideFrameComesOffWhenDrawnTwice) {
    HPEN pen = CreatePen(PS_INSIDEFRAME, 3, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    SetROP2(dc, R2_NOT);
    Rectangle(dc, 10, 10, 30, 25);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));   // the band is inside the rectangle
    EXPECT_EQ(GetPixel(dc, 12, 12), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 13, 13), RGB(255, 255, 255));  // the hollow inside is untouched
    EXPECT_EQ(GetPixel(dc, 30, 25), RGB(255, 255, 255));  // right and bottom are exclusive
    EXPECT_EQ(GetPixel(dc, 29, 24), RGB(0, 0, 0));
    Rectangle(dc, 10, 10, 30, 25);
    for (int y = 8; y < 28; ++y)
        for (int x = 8; x < 32; ++x) ASSERT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255)) << x << "," << y;
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    EXPECT_TRUE(DeleteObject(pen));
}

TEST_F(Drawing, SaveRestoreClipAndBitBltWithAnd) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, 0, 0, 8, 8);
    SetROP2(dc, R2_NOT);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 64, 48};
    FillRect(dc, &all, red);
    EXPECT_EQ(GetPixel(dc, 7, 7), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 8, 8), CLR_INVALID);  // outside the clip
    RestoreDC(dc, saved);
    EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
    EXPECT_EQ(GetPixel(dc, 8, 8), RGB(255, 255, 255));
    // A memory bitmap of two colours ANDed over white and red.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 1);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetPixel(memory, 0, 0, RGB(0, 255, 255));
    SetPixel(memory, 1, 0, RGB(0, 0, 255));
    BitBlt(dc, 6, 0, 2, 1, memory, 0, 0, SRCAND);
    EXPECT_EQ(GetPixel(dc, 6, 0), RGB(0, 0, 0));      // red AND cyan
    EXPECT_EQ(GetPixel(dc, 8, 0), RGB(255, 255, 255)); // outside the copy
    BitBlt(dc, 8, 0, 2, 1, memory, 0, 0, SRCAND);
    EXPECT_EQ(GetPixel(dc, 8, 0), RGB(0, 255, 255));  // white AND cyan
    EXPECT_FALSE(DeleteObject(bitmap));                // still selected
    SelectObject(memory, old);
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(memory);
    DeleteObject(red);
}

TEST_F(Drawing, ScrollWindowMovesPixelsAndReportsTheUncoveredStrip) {
    SetPixel(dc, 5, 7, RGB(1, 2, 3));
    RECT uncovered;
    ScrollWindowEx(top, -1, 0, nullptr, nullptr, nullptr, &uncovered, 0);
    EXPECT_EQ(GetPixel(dc, 4, 7), RGB(1, 2, 3));
    EXPECT_EQ(uncovered, (RECT{63, 0, 64, 48}));
    ScrollWindowEx(top, 0, -2, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE);
    EXPECT_EQ(GetPixel(dc, 4, 5), RGB(1, 2, 3));
    RECT update;
    EXPECT_TRUE(GetUpdateRect(top, &update, false));
    EXPECT_EQ(update, (RECT{0, 46, 64, 48}));
}

TEST_F(Drawing, DrawDibReadsBottomUpRowsAndStretches) {
    // A 2 x 2 bottom-up DIB: memory row 0 is the bottom row (blue, green), row 1 the top (red, white).
    const uint8_t bits[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    BITMAPINFOHEADER h;
    h.biWidth = 2;
    h.biHeight = 2;
    HDRAWDIB dd = DrawDibOpen();
    ASSERT_TRUE(DrawDibDraw(dd, dc, 0, 0, 4, 4, &h, bits, 0, 0, 2, 2, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 3), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(255, 255, 255));
    EXPECT_EQ(DrawDibRealize(dd, dc, false), 0u);
    DrawDibClose(dd);
}

TEST_F(Drawing, TextUsesTheFontAndScreenshotsArePng) {
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 2, 2, "Helv", 4);
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) dark += GetPixel(dc, x, y) != RGB(255, 255, 255);
    EXPECT_GT(dark, 20);
    EXPECT_GT(GetTextWidth("Helv"), 15);
    const std::string path = ::testing::TempDir() + "canvas.png";
    ASSERT_TRUE(SaveWindowPng(top, Target(path)));
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(24);
    in.read(reinterpret_cast<char*>(head.data()), 24);
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
    EXPECT_EQ(head[19], 64);  // width
    EXPECT_EQ(head[23], 48);  // height
    // A child window is saved as its part of the top-level picture.
    WindowHandle child = CreateWindowEx(0, "STATIC", "x", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 6, 20, 10, top, 3, nullptr, nullptr);
    ASSERT_TRUE(SaveWindowPng(child, Target(path)));
    std::ifstream again(path, std::ios::binary);
    again.read(reinterpret_cast<char*>(head.data()), 24);
    EXPECT_EQ(head[19], 20);
    EXPECT_EQ(head[23], 10);
    std::filesystem::remove(path);
}

// Bytes 0x80-0x9F are drawn as their Windows-1252 characters; the five unused ones as the font's
// missing-glyph box.
TEST_F(Drawing, HighBytesDrawTheirWindows1252Characters) {
    auto pixels = [this](unsigned char byte) {
        const RECT all{0, 0, 64, 48};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const char text[] = {static_cast<char>(byte), 'x'};
        TextOut(dc, 2, 2, text, 2);
        std::vector<COLORREF> p;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) p.push_back(GetPixel(dc, x, y));
        return p;
    };
    const std::vector<COLORREF> missing = pixels(0x81);
    for (int b = 0x80; b <= 0x9F; ++b) {
        const bool unused = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(pixels(static_cast<unsigned char>(b)) == missing, unused) << std::hex << b;
    }
    EXPECT_NE(pixels(0xE9), missing);  // é, from the Latin-1 half
    EXPECT_NE(pixels(0x8A), pixels('S'));  // Š is not S
}

// Names in the settings file's encoding and back, as the keyboard, the drawing and ovhost convert
// them.
TEST(Charset, Windows1252BothWays) {
    const struct {
        char32_t character;
        int byte;  // -1: the encoding cannot hold it
    } cases[] = {
        {U'a', 'a'}, {U'é', 0xE9}, {U'ÿ', 0xFF}, {U'€', 0x80}, {U'‚', 0x82}, {U'Š', 0x8A}, {U'Œ', 0x8C},
        {U'Ž', 0x8E}, {U'‘', 0x91}, {U'™', 0x99}, {U'Ÿ', 0x9F}, {0x81, 0x81}, {0x9D, 0x9D},  // unused bytes
        {U'Ā', -1}, {U'日', -1}, {0x1F600, -1}, {0x2028, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252::FromUnicode(c.character), c.byte) << std::hex << static_cast<uint32_t>(c.character);
        if (c.byte >= 0) {
            EXPECT_EQ(cp1252::ToUnicode(static_cast<unsigned char>(c.byte)), c.character);
        }
    }
    for (int b = 0; b < 256; ++b)  // every byte, a name read from a file included, comes back as it was
        EXPECT_EQ(cp1252::FromUnicode(cp1252::ToUnicode(static_cast<unsigned char>(b))), b);

    const struct {
        const char* utf8;
        const char* encoded;  // null: refused
        const char* refused;  // the character named when refused ("" for text that is not UTF-8)
    } texts[] = {
        {"caf\xC3\xA9", "caf\xE9", ""},
        {"\xE2\x82\xAC 5 \xE2\x80\x94 \xC5\xA0", "\x80 5 \x97 \x8A", ""},
        {"\xE6\x97\xA5\xE6\x9C\xAC", nullptr, "\xE6\x97\xA5"},      // 日本
        {"ok\xC4\x80", nullptr, "\xC4\x80"},                         // Ā
        {"caf\xE9", nullptr, ""},                                    // a lone byte of the encoding
        {"\xC3", nullptr, ""},                                       // cut short
        {"\xC0\xAF", nullptr, ""},                                   // overlong
        {"\xED\xA0\x80", nullptr, ""},                               // a surrogate
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.utf8);
        std::string encoded, refused;
        EXPECT_EQ(cp1252::FromUtf8(t.utf8, &encoded, &refused), t.encoded != nullptr);
        EXPECT_EQ(refused, t.refused);
        if (t.encoded != nullptr) {
            EXPECT_EQ(encoded, t.encoded);
            EXPECT_EQ(cp1252::ToUtf8(encoded), t.utf8);
        }
    }
    char lower[] = "AZ\xC0\xDE\xD7\x8A\x8C\x8E\x9F\xDF\xB5";
    EXPECT_STREQ(CharLower(lower), "az\xE0\xFE\xD7\x9A\x9C\x9E\xFF\xDF\xB5");
}

// ---- Choosers and help ------------------------------------------------------------------------
uintptr_t CountingHook(WindowHandle, unsigned message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* cc = reinterpret_cast<CHOOSECOLOR*>(lParam);
        ++*reinterpret_cast<int*>(cc->lCustData);
    }
    return 0;
}

TEST_F(Layer, ColourChooserAnswersAndKeepsCustomColours) {
    COLORREF custom[16];
    for (auto& c : custom) c = RGB(255, 255, 255);
    int hooked = 0;
    CHOOSECOLOR cc;
    cc.rgbResult = RGB(1, 2, 3);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK;
    cc.lpfnHook = CountingHook;
    cc.lCustData = reinterpret_cast<LPARAM>(&hooked);
    Script("color 10 20 30");
    ASSERT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    EXPECT_EQ(hooked, 1);
    // Through the chooser's own controls: type the components, add a custom colour, OK.
    Script("type 706 \"200\"\ntype 707 \"0\"\ntype 708 \"7\"\npress 712\npress 1");
    ASSERT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 7));
    EXPECT_EQ(custom[0], RGB(200, 0, 7));
    // An answer may also come while the chooser is open, after other actions.
    const std::string shot = ::testing::TempDir() + "chooser.png";
    QueueUserActions("screenshot \"" + shot + "\"\ncolor 5 6 7");
    ASSERT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(5, 6, 7));
    EXPECT_TRUE(std::filesystem::remove(shot));
    Script("color cancel");
    EXPECT_FALSE(ChooseColor(&cc));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(cc.rgbResult, RGB(5, 6, 7));
}

// The Red, Green and Blue fields take digits only, three at most; past 255 is 255, and empty is 0,
// once the field is left or OK is pressed.
TEST_F(Layer, ColourFieldsTakeDigitsOnly) {
    const struct {
        const char* actions;  // in the chooser, which starts at 1, 2, 3
        const char* red;      // the Red field's text after them
        int taken;            // the red that OK returns
    } cases[] = {
        {"type 706 \"abc\"", "1", 1},      // letters are refused: the field keeps its text
        {"type 706 \"7x\"", "7", 7},
        {"type 706 \"-5\"", "5", 5},
        {"type 706 \"1234\"", "123", 123},  // a fourth digit is refused
        {"type 706 \"300\"", "300", 255},   // the colour takes 255 at once ...
        {"type 706 \"300\"\nkey tab", "255", 255},  // ... and the field shows it once left
        {"type 706 \"300\"\nclick 707 5 5", "255", 255},
        {"type 706 \"\"", "", 0},  // an empty field counts as 0 ...
        {"type 706 \"\"\nkey tab", "0", 0},  // ... and shows it once left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        CHOOSECOLOR cc;
        cc.rgbResult = RGB(1, 2, 3);
        cc.Flags = CC_RGBINIT | CC_FULLOPEN;
        Script(c.actions);
        QueueUserCallback([&c](WindowHandle chooser) {
            char red[8] = {};
            GetDlgItemText(chooser, 706, red, sizeof(red));
            EXPECT_STREQ(red, c.red);
        });
        Script("key enter");
        ASSERT_TRUE(ChooseColor(&cc));
        EXPECT_EQ(cc.rgbResult, RGB(c.taken, 2, 3));
    }
}

// The focus mark in a window: how many pixels it darkened on the dialog face (192 grey inverted),
// and the colour in the middle of them.
struct FocusMark {
    int dots = 0;
    COLORREF inside = CLR_INVALID;
};
FocusMark FindFocusMark(WindowHandle w) {
    PaintPendingWindows();
    HDC dc = GetDC(w);
    RECT c;
    GetClientRect(w, &c);
    RECT box{c.right, c.bottom, -1, -1};
    FocusMark m;
    for (int y = 0; y < c.bottom; ++y)
        for (int x = 0; x < c.right; ++x)
            if (GetPixel(dc, x, y) == RGB(63, 63, 63)) {
                ++m.dots;
                box = RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
    if (m.dots > 0) m.inside = GetPixel(dc, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    ReleaseDC(w, dc);
    return m;
}

TEST_F(Layer, ColourGridsAreOneTabStopEachWithArrowsAndAFocusMark) {
    CHOOSECOLOR cc;
    cc.rgbResult = RGB(255, 0, 0);  // the first cell of the second row of basic colours
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    constexpr COLORREF kNone = CLR_INVALID;
    const struct {
        const char* actions;
        int focus;        // the control with the focus after them
        COLORREF marked;  // the colour of the cell inside the focus mark (the colour chosen)
    } steps[] = {
        {"", 800, RGB(255, 0, 0)},                          // the grid has the focus on the colour
        {"key right", 800, RGB(255, 255, 0)},               // arrows move and choose
        {"key down", 800, RGB(255, 128, 64)},
        {"key up\nkey up\nkey up", 800, RGB(255, 255, 128)},  // the top row stops Up
        {"key left\nkey left", 800, RGB(255, 128, 128)},    // the left column stops Left
        {"key tab", 900, RGB(255, 255, 255)},               // Tab leaves: the custom colours
        {"key tab", 706, kNone},                            // then the Red field
        {"key tab shift\nkey tab shift", 800, RGB(255, 128, 128)},
        {"click 800 109 60", 800, RGB(0, 128, 128)},        // row 3, column 4
    };
    for (const auto& s : steps) {
        Script(s.actions);
        QueueUserCallback([&s](WindowHandle chooser) {
            SCOPED_TRACE(s.actions);
            EXPECT_EQ(GetFocus(), GetDlgItem(chooser, s.focus));
            for (int grid : {800, 900}) {
                const FocusMark m = FindFocusMark(GetDlgItem(chooser, grid));
                EXPECT_EQ(m.dots > 0, grid == s.focus) << grid;
                if (grid == s.focus) {
                    EXPECT_EQ(m.inside, s.marked);
                }
            }
            if (s.marked != kNone) {
                char red[8] = {};
                GetDlgItemText(chooser, 706, red, sizeof(red));
                EXPECT_EQ(red, std::to_string(GetRValue(s.marked)));
            }
        });
    }
    Script("press 1");
    ASSERT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(0, 128, 128));
}

// Whether the window shows a dotted line, as the focus mark draws it: along a row, eight pixels or
// more each the inverse of the one before.
bool ShowsDottedLine(WindowHandle w) {
    PaintPendingWindows();
    HDC dc = GetDC(w);
    RECT c;
    GetClientRect(w, &c);
    bool found = false;
    for (int y = 0; y < c.bottom && !found; ++y)
        for (int x = 0, run = 0; x + 1 < c.right && !found; ++x) {
            run = (GetPixel(dc, x, y) ^ GetPixel(dc, x + 1, y)) == 0xFFFFFF ? run + 1 : 0;
            found = run >= 7;
        }
    ReleaseDC(w, dc);
    return found;
}

// The control with the keyboard shows the dotted mark, and no other: a list with nothing selected
// as well as one showing an item, and a list whose item goes while it has the keyboard.
TEST_F(Layer, TheFocusedControlShowsTheDottedMark) {
    const struct {
        const char* what;
        int focus;
        bool unselect;  // the focused list's selection is taken away (as Remove does)
    } cases[] = {
        {"scroll bar", 20, false},
        {"list showing an item", 30, false},
        {"list with nothing selected", 31, false},
        {"list whose item was taken away", 30, true},
        {"check box", 50, false},
        {"push button", 60, false},
    };
    for (const auto& c : cases) {
        QueueUserCallback([&c](WindowHandle dialog) {
            SendDlgItemMessage(dialog, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Item"));
            SendDlgItemMessage(dialog, 30, CB_SETCURSEL, 0, 0);
            SendDlgItemMessage(dialog, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Other"));
            SetFocus(GetDlgItem(dialog, c.focus));
            if (c.unselect) {
                PaintPendingWindows();
                SendDlgItemMessage(dialog, c.focus, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            }
            for (int id : {20, 30, 31, 50, 60})
                EXPECT_EQ(ShowsDottedLine(GetDlgItem(dialog, id)), id == c.focus) << c.what << ": control " << id;
        });
        Script("press 1");
        EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    }
}

// Letters outside ASCII select list items too, either case for the encoding's letters.
TEST_F(Layer, ListLettersOfTheEncodingIgnoreCase) {
    const struct {
        const char* key;
        int selection;  // from Apple (0)
    } cases[] = {
        {"key \xE9", 1},  // é: Éclair
        {"key \xC9", 1},  // É
        {"key \x9A", 2},  // š: Šárka
        {"key \x8A", 2},  // Š
        {"key \x9C", 3},  // œ: Œuvre
        {"key \xFF", 4},  // ÿ: Ÿvonne
        {"key \x9F", 4},  // Ÿ
        {"key \xDF", 5},  // ß: ßtraße, and not S
        {"key s", 6},     // Sand, and not ß or Š
        {"key \xFE", 0},  // þ: no item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QueueUserCallback([](WindowHandle dialog) {
            for (const char* s : {"Apple", "\xC9" "clair", "\x8A\xE1rka", "\x8Cuvre", "\x9Fvonne", "\xDFtra\xDF" "e", "Sand"})
                SendDlgItemMessage(dialog, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendDlgItemMessage(dialog, 31, CB_SETCURSEL, 0, 0);
            SetFocus(GetDlgItem(dialog, 31));
        });
        Script(c.key);
        QueueUserCallback([&c](WindowHandle dialog) { EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0), c.selection); });
        Script("press 1");
        EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    }
}

// A sorted list orders its texts ignoring case as its letter search does, for the encoding's
// letters too (Ärger beside ärmel, not after every ASCII name and before Öl), and finds them so.
TEST_F(Layer, SortedListsFoldTheLettersOfTheEncoding) {
    QueueUserCallback([](WindowHandle dialog) {
        for (const char* s : {"Zebra", "\xC4rger", "apfel", "\xD6l", "\xE4rmel", "\x8A\xE1rka"})
            SendDlgItemMessage(dialog, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        std::vector<std::string> sorted;
        char text[32];
        for (int i = 0; i < 6; ++i) {
            SendDlgItemMessage(dialog, 30, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            sorted.emplace_back(text);
        }
        EXPECT_EQ(sorted, (std::vector<std::string>{"apfel", "Zebra", "\x8A\xE1rka", "\xC4rger", "\xE4rmel", "\xD6l"}));
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("\xE4RGER")), 3);
        EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("\x9A\xC1RKA")), 2);
    });
    Script("press 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
}

// With nothing selected, a list's keys start just before its first item (list 31 shows six rows
// when open).
TEST_F(Layer, ListKeysWithNothingSelectedStartBeforeTheFirstItem) {
    const struct {
        const char* keys;
        int selection;
    } cases[] = {
        {"key down", 0},    {"key up", 0},       {"key home", 0},
        {"key end", 11},    {"key pagedown", 0},  // a closed list's page is one item
        {"key f4\nkey pagedown\nkey enter", 5},  // the last row of the first page
        {"key f4\nkey end\nkey enter", 11},
        {"key f4\nkey pageup\nkey enter", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QueueUserCallback([](WindowHandle dialog) {
            for (int i = 0; i < 12; ++i) {
                const std::string item = "Item " + std::to_string(i);
                SendDlgItemMessage(dialog, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
            }
            SetFocus(GetDlgItem(dialog, 31));
        });
        Script(c.keys);
        QueueUserCallback([&c](WindowHandle dialog) { EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0), c.selection); });
        Script("press 1");
        EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    }
}

// The file-open dialog as the Glass surface dialog asks for it: TIFF files, into `path`.
OPENFILENAME TiffChooser(char (&path)[256]) {
    OPENFILENAME o;
    o.lpstrFilter = "tif\0*.tif\0";
    o.nFilterIndex = 1;
    o.lpstrFile = path;
    o.nMaxFile = sizeof path;
    o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return o;
}

TEST_F(Layer, FileOpenChecksTheFileAndTheBuffer) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "ovfiles";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "Surface.TIF").string();
    std::ofstream(file) << "x";
    char path[256] = "";
    OPENFILENAME o = TiffChooser(path);
    QueueUserActions("file \"" + file + "\"");
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_EQ(std::string(path), file);
    // A missing file is refused with a message and the dialog stays open until cancelled.
    QueueUserActions("file \"" + (folder / "none.tif").string() + "\"\npress 2");
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    ASSERT_FALSE(RecordedMessages().empty());
    EXPECT_NE(RecordedMessages().back().text.find("File not found"), std::string::npos);
    // A name longer than the buffer.
    char tiny[8] = "";
    o.lpstrFile = tiny;
    o.nMaxFile = sizeof(tiny);
    QueueUserActions("file \"" + file + "\"");
    EXPECT_FALSE(GetOpenFileName(&o));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<uint32_t>(FNERR_BUFFERTOOSMALL));
    std::filesystem::remove_all(folder);
}

TEST_F(Layer, HelpOpensAContextAndQuits) {
    const std::string file = ::testing::TempDir() + "Test.hlp";
    std::ofstream(file) << "# test help\n[7] Emboss\nRaises the image.\n[18] Surface Controls\nThe surface.\n";
    EXPECT_TRUE(WinHelp(nullptr, file.c_str(), HELP_CONTEXT, 18));
    uint32_t context = 0;
    std::string title;
    ASSERT_TRUE(ShownHelpTopic(file, &context, &title));
    EXPECT_EQ(context, 18u);
    EXPECT_EQ(title, "Surface Controls");
    EXPECT_TRUE(WinHelp(nullptr, file.c_str(), HELP_CONTEXT, 7));
    ASSERT_TRUE(ShownHelpTopic(file, &context, &title));
    EXPECT_EQ(title, "Emboss");
    EXPECT_TRUE(WinHelp(nullptr, file.c_str(), HELP_QUIT, 0));
    EXPECT_FALSE(ShownHelpTopic(file, nullptr, nullptr));
    EXPECT_FALSE(WinHelp(nullptr, (file + ".missing").c_str(), HELP_CONTEXT, 7));
    std::filesystem::remove(file);
}


// ---- The dialogs as a person uses them: focus after nested boxes, message boxes, mnemonics, the
// window menu and caption, the open list's scrolling, held scroll arrows -----------------------------

int Clicks(int id) {
    int n = 0;
    for (const Event& e : g_events)
        if (e.message == WM_COMMAND && e.id == id && e.code == BN_CLICKED) ++n;
    return n;
}

// The ink of a text: pixels that differ from the background.
int Ink(HDC dc, const RECT& r, COLORREF background) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF p = GetPixel(dc, x, y);
            if (p != CLR_INVALID && p != background) ++n;
        }
    return n;
}

WindowHandle ChildOfClass(WindowHandle parent, const char* cls) {
    for (int id : {-1, 65535})
        if (WindowHandle w = GetDlgItem(parent, id); w != nullptr && GetClassName(w) == cls) return w;
    return nullptr;
}

TEST_F(Layer, MessageBoxesAreSizedToTheirTextAndKeepTheCaptionAsked) {
    const std::string longName = "/home/someone/" + std::string(300, 'n') + ".tif\nFile not found.";
    const struct {
        const char* text;
        const char* caption;
        unsigned style;
        const char* title;
    } boxes[] = {
        {"An error occurred while trying to update the Stored Settings file.", nullptr, MB_OK | MB_ICONEXCLAMATION, "Error"},
        {"There is no more space to save any new settings. Remove any existing settings to free space.", nullptr,
         MB_OK | MB_ICONEXCLAMATION, "Error"},
        {"An error occurred while trying to display information about this effect.", nullptr, MB_OK | MB_ICONEXCLAMATION, "Error"},
        {"This effect uses the foreground and background colors. Since they are the same, all details in the image will "
         "be lost. Please ensure that the foreground and background colors are different.",
         nullptr, MB_OK | MB_ICONHAND, "Error"},
        {"Are you sure you want to remove 'A rather long setting name of 32 c'?", "", MB_YESNO | MB_ICONQUESTION, ""},
        {"Short.", "Open", MB_OK, "Open"},
        {longName.c_str(), "Open", MB_OK | MB_ICONEXCLAMATION, "Open"},  // a word wider than the box
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.text);
        QueueUserCallback(
            [&b](WindowHandle box) {
                char title[64] = {};
                GetWindowText(box, title, sizeof(title));
                EXPECT_STREQ(title, b.title);
                WindowHandle text = ChildOfClass(box, "STATIC");
                ASSERT_NE(text, nullptr);
                RECT client, r;
                GetClientRect(box, &client);
                GetWindowRect(text, &r);
                POINT tl{r.left, r.top}, br{r.right, r.bottom};
                ScreenToClient(box, &tl);
                ScreenToClient(box, &br);
                EXPECT_GE(tl.x, 0);
                EXPECT_LE(br.x, client.right - 8);  // a margin at the right
                EXPECT_LE(br.y, client.bottom);
                EXPECT_LE(client.right, 480);       // wrapped, not one long line
                // Every pixel of the text shows: the static holds as much ink as the text drawn
                // unclipped at the static's width.
                PaintPendingWindows();
                RECT inside;
                GetClientRect(text, &inside);
                HDC shown = GetDC(text);
                const int inkShown = Ink(shown, inside, RGB(192, 192, 192));
                ReleaseDC(text, shown);
                WNDCLASS wc;
                wc.lpfnWndProc = DefWindowProc;
                wc.lpszClassName = "InkCanvas";
                RegisterClass(wc);
                WindowHandle canvas =
                    CreateWindowEx(0, "InkCanvas", "", WS_POPUP, 0, 0, inside.right, 400, nullptr, 0, nullptr, nullptr);
                HDC dc = GetDC(canvas);
                RECT all{0, 0, inside.right, 400};
                FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
                SetBkMode(dc, TRANSPARENT);
                RECT at{0, 0, inside.right, 400};
                const int height = DrawText(dc, b.text, -1, &at, DT_LEFT | DT_WORDBREAK);
                EXPECT_LE(height, inside.bottom);
                if (GetTextWidth(b.text) > 400) {
                    EXPECT_GE(height, 2 * GetTextHeight()) << "a long text wraps";
                }
                EXPECT_EQ(inkShown, Ink(dc, all, RGB(192, 192, 192)));
                ReleaseDC(canvas, dc);
                DestroyWindow(canvas);
                UnregisterClass("InkCanvas", nullptr);
            },
            true);
        Script("box key enter");
        ShowMessageBox(nullptr, b.text, b.caption, b.style);
        ASSERT_FALSE(RecordedMessages().empty());
        EXPECT_EQ(RecordedMessages().back().defaultCaption, b.caption == nullptr);
    }
}

TEST_F(Layer, YesAndNoAnswerToTheirKeys) {
    const struct {
        const char* keys;
        int answer;
    } cases[] = {{"box key y", IDYES}, {"box key n", IDNO}, {"box key n alt", IDNO}, {"box key enter", IDYES}, {"box key escape\nbox key N", IDNO}};
    for (const auto& c : cases) {
        Script(c.keys);
        EXPECT_EQ(ShowMessageBox(nullptr, "Replace existing 'A'?", "", MB_YESNO | MB_ICONQUESTION), c.answer) << c.keys;
    }
    // Without an action for it, a box closes at once with its cautious answer and leaves the
    // script's next action to the dialog below.
    Script("press 1");
    g_extra = [](WindowHandle dialog, unsigned message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            EXPECT_EQ(ShowMessageBox(dialog, "Sure?", "", MB_YESNO), IDNO);
        }
        return 0;
    };
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
}

TEST_F(Layer, FocusReturnsToTheControlThatHadItAfterNestedBoxes) {
    // Button 60, pressed by its letter (the focus stays on the scroll bar), shows a message box the
    // first time and a nested dialog the second: each time the scroll bar has the focus again.
    int pressed = 0;
    g_extra = [&pressed](WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message != WM_COMMAND || LOWORD(wParam) != 60) return 0;
        if (++pressed == 1) {
            ShowMessageBox(dialog, "Nested.", nullptr, MB_OK | MB_ICONEXCLAMATION);
        } else {
            const auto inner = SampleTemplate();
            EXPECT_EQ(DialogBoxIndirectParam(nullptr, inner.data(), inner.size(), dialog, RecordingProc, 0), IDCANCEL);
        }
        return true;
    };
    const auto focusOnBar = [](WindowHandle dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 20)); };
    QueueUserCallback(focusOnBar);
    Script("key o alt");
    QueueUserCallback(focusOnBar);
    Script("key o alt\nkey tab\npress 2");  // the nested dialog takes the tab and its Cancel
    QueueUserCallback(focusOnBar);
    Script("key right");
    QueueUserCallback([](WindowHandle dialog) {
        // A control disabled while the box is open hands the focus to the default button.
        SetFocus(GetDlgItem(dialog, 60));
        QueueUserCallback([](WindowHandle box) { EnableWindow(GetDlgItem(GetParent(box), 60), false); }, true);
        QueueUserActions("box key enter\npress 1\n");
        ShowMessageBox(dialog, "Disabled meanwhile.", nullptr, MB_OK);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    EXPECT_EQ(pressed, 2);
    EXPECT_TRUE(Saw(WM_HSCROLL, 20, SB_LINERIGHT));  // the key after the boxes reached the scroll bar
}

TEST_F(Layer, MnemonicsPressButtonsAndFocusControls) {
    dlgtemplate::Dialog d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    d.cx = 200;
    d.cy = 100;
    d.controls.push_back(TemplateItem(10, "STATIC", "&Name", 5, 5, 40, 8, SS_LEFT));
    d.controls.push_back(TemplateItem(40, "EDIT", "", 50, 5, 80, 12, ES_LEFT | WS_TABSTOP | WS_BORDER));
    d.controls.push_back(TemplateItem(50, "BUTTON", "&Check", 5, 25, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP));
    d.controls.push_back(TemplateItem(60, "BUTTON", "&Other", 5, 45, 40, 14, BS_PUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(TemplateItem(70, "BUTTON", "&Disabled", 50, 45, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED));
    d.controls.push_back(TemplateItem(IDOK, "BUTTON", "OK", 110, 80, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    const auto t = dlgtemplate::Encode(d);
    const struct {
        const char* keys;
        int otherClicks;
        int checked;
        const char* edit;
        int focus;
    } cases[] = {
        {"key o", 0, 0, "o", 40},                 // the focus starts in the edit: letters are typed
        {"key o alt", 1, 0, "", 40},              // Alt+letter presses the button, the focus stays
        {"key c alt\nkey o", 1, 1, "", 50},       // a check box takes the focus; then a letter alone
        {"key tab\nkey O\nkey c", 1, 1, "", 50}, // outside the edit: letters alone, either case
        {"key c alt\nkey n alt\nkey x", 0, 1, "x", 40},  // a label focuses the control after it
        {"key d alt\nkey d", 0, 0, "d", 40},     // a disabled button ignores its letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        g_events.clear();
        Script(c.keys);
        QueueUserCallback([&c](WindowHandle dialog) {
            EXPECT_EQ(IsDlgButtonChecked(dialog, 50), c.checked);
            char text[16] = {};
            GetDlgItemText(dialog, 40, text, sizeof(text));
            EXPECT_STREQ(text, c.edit);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, c.focus));
        });
        Script("press 1");
        EXPECT_EQ(RunSample(t), IDOK);
        EXPECT_EQ(Clicks(60), c.otherClicks);
        EXPECT_EQ(Clicks(70), 0);
    }
}

TEST_F(Layer, AltSpaceOpensTheWindowMenuAndNeverPressesAButton) {
    const auto position = [](WindowHandle dialog) {
        RECT r;
        GetWindowRect(dialog, &r);
        return POINT{r.left, r.top};
    };
    POINT start{};
    QueueUserCallback([&](WindowHandle dialog) {
        SetFocus(GetDlgItem(dialog, 60));
        start = position(dialog);
    });
    // Menu opened and left with Escape; then Move: two steps right and one down with the arrows.
    Script("key space alt\nkey escape\nkey space alt\nkey m\nkey right\nkey right\nkey down\nkey enter\nkey space");
    QueueUserCallback([&](WindowHandle dialog) {
        const POINT p = position(dialog);
        EXPECT_EQ(p.x, start.x + 16);
        EXPECT_EQ(p.y, start.y + 8);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 60));
        // Dragging the caption moves the dialog with the pointer.
        QueueUserActions("drag 0 100 -9 60 -40\n");
        QueueUserCallback([&, p](WindowHandle d2) {
            const POINT q = position(d2);
            EXPECT_EQ(q.x, p.x - 40);
            EXPECT_EQ(q.y, p.y - 31);
        });
        // Close from the menu, opened by a click on the caption's menu box: Cancel.
        QueueUserActions("click 0 5 -9\nkey down\nkey enter\n");
    });
    EXPECT_EQ(RunSample(SampleTemplate()), IDCANCEL);
    EXPECT_EQ(Clicks(60), 1);  // only the plain space pressed it
    EXPECT_EQ(Clicks(IDOK), 0);
}

TEST_F(Layer, OpenListScrollsWithItsBarAndTheWheel) {
    // 26 names in a list of 6 rows: the wheel, the held arrow, the thumb and the keys reach them all.
    const auto topRow = [](WindowHandle dialog) {
        WindowHandle list = GetCapture();
        EXPECT_NE(list, nullptr);
        if (list == nullptr) return -1;
        // Picking the first row shows which item is at the top.
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 2));
        return static_cast<int>(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0));
    };
    QueueUserCallback([](WindowHandle dialog) {
        for (char c = 'A'; c <= 'Z'; ++c) {
            const std::string name(3, c);
            SendDlgItemMessage(dialog, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        SendDlgItemMessage(dialog, 31, CB_SETCURSEL, 0, 0);
    });
    // The list's bar is 16 pixels wide at its right; the control is 140 pixels wide.
    const struct {
        const char* actions;
        int top;
    } cases[] = {
        {"wheel 31 20 60 2", 6},           // three rows a notch
        {"wheel 31 20 60 -1", 0},
        {"wheel 31 20 60 40", 20},         // stops at the last page
        {"hold 31 131 102 4", 5},          // the down arrow (last row of the bar), pressed and 4 repeats
        {"hold 31 131 81 1", 12},          // the page area below the thumb, twice
        {"drag 31 131 43 131 120", 20},    // the thumb dragged to the bottom
    };
    for (const auto& c : cases) {
        Script("click 31 10 5");
        Script(c.actions);
        QueueUserCallback([&c, topRow](WindowHandle dialog) {
            EXPECT_EQ(topRow(dialog), c.top) << c.actions;
            SendDlgItemMessage(dialog, 31, CB_SETCURSEL, 0, 0);
        });
    }
    // Keys in the open list: End shows and highlights the last name.
    Script("click 31 10 5\nkey end\nkey enter");
    QueueUserCallback([](WindowHandle dialog) { EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0), 25); });
    Script("press 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
}

TEST_F(Layer, HeldScrollArrowsRepeatAndLookPressed) {
    Script("hold 20 3 5 4\nhold 20 70 5 3");
    QueueUserCallback([](WindowHandle dialog) {
        WindowHandle bar = GetDlgItem(dialog, 20);
        SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 5));
        PaintPendingWindows();
        HDC dc = GetDC(bar);
        EXPECT_EQ(GetPixel(dc, 1, 1), RGB(128, 128, 128));  // the held arrow's inner edge is dark
        SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(3, 5));
        PaintPendingWindows();
        EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));  // released: raised again
        ReleaseDC(bar, dc);
    });
    Script("press 1");
    EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
    int left = 0, pageRight = 0;
    for (const Event& e : g_events) {
        if (e.message != WM_HSCROLL) continue;
        left += e.code == SB_LINELEFT;
        pageRight += e.code == SB_PAGERIGHT;
    }
    EXPECT_EQ(left, 1 + 4 + 1);  // the press and four repeats, then the press in the callback
    EXPECT_EQ(pageRight, 1 + 3);
}

TEST_F(Layer, ListsTakeLettersAndAltArrowsOpenAndCloseThem) {
    // List 31 holds Circle, Oval, Cross, Dot with Circle selected; "c" and "o" are also the letters
    // of the buttons "&Cancel" and "&Other".
    const struct {
        int focus;
        const char* keys;
        int selection;
        bool open;
        int selChanges;
        int otherClicks;
    } cases[] = {
        {31, "key c", 2, false, 1, 0},                                 // Cross, and no Cancel
        {31, "key O", 1, false, 1, 0},                                 // either case: Oval, no Other
        {31, "key c\nkey c", 0, false, 2, 0},                          // round to Circle
        {31, "key x", 0, false, 0, 0},                                 // no item starts with it
        {31, "key down alt\nkey o", 0, true, 0, 0},                    // open: the letter highlights
        {31, "key down alt\nkey o\nkey up alt", 1, false, 1, 0},       // closed on the highlight
        {31, "key up alt\nkey d", 0, true, 0, 0},
        {31, "key up alt\nkey d\nkey down alt", 3, false, 1, 0},
        {31, "key f4\nkey c\nkey escape", 0, false, 0, 0},             // Escape closes the list alone
        {20, "key o", 0, false, 0, 1},                                 // a scroll bar takes no letters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        g_events.clear();
        QueueUserCallback([&c](WindowHandle dialog) {
            for (const char* s : {"Circle", "Oval", "Cross", "Dot"})
                SendDlgItemMessage(dialog, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendDlgItemMessage(dialog, 31, CB_SETCURSEL, 0, 0);
            SetFocus(GetDlgItem(dialog, c.focus));
        });
        Script(c.keys);
        QueueUserCallback([&c](WindowHandle dialog) {
            EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETCURSEL, 0, 0), c.selection);
            EXPECT_EQ(SendDlgItemMessage(dialog, 31, CB_GETDROPPEDSTATE, 0, 0), c.open ? 1 : 0);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, c.focus));
        });
        Script("press 1");
        EXPECT_EQ(RunSample(SampleTemplate()), IDOK);
        int selChanges = 0;
        for (const Event& e : g_events) selChanges += e.message == WM_COMMAND && e.id == 31 && e.code == CBN_SELCHANGE;
        EXPECT_EQ(selChanges, c.selChanges);
        EXPECT_EQ(Clicks(60), c.otherClicks);
        EXPECT_EQ(Clicks(IDCANCEL), 0);
        ClearUserActions();
    }
}

TEST_F(Layer, FileChooserArrowsMoveOverFoldersEnterEntersAndTheNextStartsWhereTheLastFileWas) {
    namespace fs = std::filesystem;
    const fs::path root = fs::weakly_canonical(fs::path(::testing::TempDir()) / "ovchooser");
    fs::remove_all(root);
    fs::create_directories(root / "sub" / "deeper");
    std::ofstream(root / "a.tif") << "a";
    std::ofstream(root / "sub" / "b.tif") << "b";
    const std::string sub = (root / "sub").string();
    char path[256] = "";
    OPENFILENAME o = TiffChooser(path);
    o.lpstrInitialDir = sub.c_str();
    constexpr int kName = 1152, kFiles = 1120, kFolder = 1088;
    const auto expect = [](const fs::path& folder, const char* name, const char* after) {
        QueueUserCallback([folder, name, after](WindowHandle dialog) {
            char text[1100] = {};
            GetDlgItemText(dialog, kFolder, text, sizeof text);
            EXPECT_EQ(std::string(text), folder.string()) << "after " << after;
            GetDlgItemText(dialog, kName, text, sizeof text);
            EXPECT_EQ(std::string(text), name) << "after " << after;
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kFiles)) << "after " << after;
            EXPECT_TRUE(ShowsDottedLine(GetDlgItem(dialog, kFiles))) << "after " << after;  // selected or not
        });
    };
    // In sub the list holds [..], [deeper], b.tif: the arrows pass the folders without entering them.
    Script("key tab\nkey down\nkey down\nkey down\nkey down");
    expect(sub, "b.tif", "Down four times");
    Script("key up\nkey enter");
    expect(root / "sub" / "deeper", "", "Up and Enter on [deeper]");
    Script("key down alt\nkey down\nkey enter");  // [..] picked in the open list
    expect(sub, "", "[..] picked in the open list");
    Script("key down\nkey enter\nkey a");          // [..] again, then a.tif by its letter
    expect(root, "a.tif", "[..] and the letter a");
    Script("key enter");
    ASSERT_TRUE(GetOpenFileName(&o));
    EXPECT_EQ(std::string(path), (root / "a.tif").string());
    // The next chooser, given no folder, opens where that file was (not in the current folder).
    o.lpstrInitialDir = nullptr;
    QueueUserCallback([&root](WindowHandle dialog) {
        char text[1100] = {};
        GetDlgItemText(dialog, kFolder, text, sizeof text);
        EXPECT_EQ(std::string(text), root.string());
    });
    Script("press 2");
    EXPECT_FALSE(GetOpenFileName(&o));
    fs::remove_all(root);
}

// File names on disk are UTF-8 (or any bytes); the chooser shows them in the dialogs' encoding, a
// character it cannot hold by its code, and every name shown opens its own file.
TEST_F(Layer, FileChooserShowsNamesInTheDialogEncodingAndOpensEachOne) {
    namespace fs = std::filesystem;
    const fs::path root = fs::weakly_canonical(fs::path(::testing::TempDir()) / "ovnames");
    fs::remove_all(root);
    fs::create_directories(root);
    const struct {
        std::string disk;   // the name on disk
        std::string shown;  // the item in the Files list
        std::string how;    // the user's way to it
    } cases[] = {
        {"caf\xC3\xA9.tif", "caf\xE9.tif", "type 1152 \"caf\xE9.tif\"\npress 1"},          // typed
        {"caf\xC3\xA9.tif", "caf\xE9.tif", "type 1152 \"" + root.string() + "/caf\xE9.tif\"\npress 1"},  // with its folder
        {"\xC3\xA9t\xC3\xA9.tif", "\xE9t\xE9.tif", "key tab\nkey \xE9\nkey enter"},  // its letter in the list
        {"\xE6\x97\xA5\xE6\x9C\xAC.tif", "<U+65E5><U+672C>.tif", "choose 1120 \"<U+65E5><U+672C>.tif\"\npress 1"},
        {"<U+65E5><U+672C>.tif", "<U+003C>U+65E5><U+003C>U+672C>.tif",
         "choose 1120 \"<U+003C>U+65E5><U+003C>U+672C>.tif\"\npress 1"},
        {"caf\xE9-latin.tif", "caf<0xE9>-latin.tif", "type 1152 \"caf<0xE9>-latin.tif\"\npress 1"},
        {"[x].tif", "[x].tif", "choose 1120 \"[x].tif\"\npress 1"},
        {"[x]", "<U+005B>x]", "choose 1120 \"<U+005B>x]\"\npress 1"},  // beside the folder [x]
    };
    fs::create_directories(root / "x");
    for (const auto& c : cases) std::ofstream(root / c.disk) << "x";
    const std::string folder = root.string();
    char path[256] = "";
    OPENFILENAME o = TiffChooser(path);
    o.lpstrFilter = nullptr;
    o.lpstrInitialDir = folder.c_str();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QueueUserCallback([&c](WindowHandle dialog) {
            std::vector<std::string> items;
            for (int i = 0; i < SendDlgItemMessage(dialog, 1120, CB_GETCOUNT, 0, 0); ++i) {
                char text[256] = {};
                SendDlgItemMessage(dialog, 1120, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                items.emplace_back(text);
            }
            EXPECT_NE(std::find(items.begin(), items.end(), c.shown), items.end());
            EXPECT_NE(std::find(items.begin(), items.end(), "[x]"), items.end());
        });
        std::string error;
        ASSERT_TRUE(QueueUserActions(c.how, &error)) << error;
        ASSERT_TRUE(GetOpenFileName(&o));
        EXPECT_EQ(std::string(path), (root / c.disk).string());
    }
    fs::remove_all(root);
}

TEST_F(Layer, HelpShownAgainKeepsItsCloseButton) {
    const std::string file = ::testing::TempDir() + "Again.hlp";
    std::ofstream(file) << "[7] Emboss\nRaises the image.\n";
    for (int shown = 1; shown <= 2; ++shown) {
        ASSERT_TRUE(WinHelp(nullptr, file.c_str(), HELP_CONTEXT, 7));
        PaintPendingWindows();
        WindowHandle help = nullptr;
        ASSERT_TRUE(ShownHelpTopic(file, nullptr, nullptr, &help));
        HDC dc = GetDC(GetDlgItem(help, IDCANCEL));
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0)) << "the Close button's frame, shown " << shown << " times";
        ReleaseDC(GetDlgItem(help, IDCANCEL), dc);
    }
    WinHelp(nullptr, file.c_str(), HELP_QUIT, 0);
    std::filesystem::remove(file);
}

// The help window stands beside the window that asked for it, on the 1024 x 768 headless screen:
// to its right when it fits, else to its left, narrowed to the room beside it when that room is
// still wide enough to read in, else where it covers the window least.
TEST_F(Layer, HelpIsPlacedBesideTheWindowThatAsked) {
    const std::string file = ::testing::TempDir() + "Beside.hlp";
    std::ofstream(file) << "[7] Emboss\nRaises the image.\n";
    struct Case {
        const char* what;
        RECT window;  // null size: no window asks
        RECT help;
    };
    const Case cases[] = {
        {"room on the right", {100, 100, 400, 400}, {400, 100, 860, 480}},
        {"room on the left only", {600, 100, 900, 400}, {140, 100, 600, 480}},
        {"a centred settings dialog: narrowed", {251, 119, 773, 528}, {773, 119, 1024, 499}},
        {"low on the screen: raised to fit", {300, 600, 700, 700}, {700, 388, 1024, 768}},
        {"too wide for either side", {150, 50, 874, 500}, {564, 388, 1024, 768}},
        {"no window", {0, 0, 0, 0}, {564, 0, 1024, 380}},
    };
    for (const Case& c : cases) {
        const RECT& r = c.window;
        WindowHandle owner = r.right > r.left ? CreateWindowEx(0, "STATIC", "Owner", WS_POPUP | WS_CAPTION, r.left, r.top,
                                                               r.right - r.left, r.bottom - r.top, nullptr, 0, nullptr, nullptr)
                                              : nullptr;
        ASSERT_TRUE(WinHelp(owner, file.c_str(), HELP_CONTEXT, 7)) << c.what;
        WindowHandle help = nullptr;
        ASSERT_TRUE(ShownHelpTopic(file, nullptr, nullptr, &help));
        RECT shown;
        GetWindowRect(help, &shown);
        EXPECT_EQ(shown, c.help) << c.what << ": " << shown.left << "," << shown.top << " - " << shown.right << ","
                                 << shown.bottom;
        WinHelp(owner, file.c_str(), HELP_QUIT, 0);
        if (owner != nullptr) DestroyWindow(owner);
    }
    std::filesystem::remove(file);
}

// Help opened from a dialog takes the keyboard from its "Other" button; what keys and clicks do then.
TEST_F(Layer, HelpTakesTheKeyboardAndGivesItBack) {
    const std::string file = ::testing::TempDir() + "Keys.hlp";
    std::ofstream(file) << "[7] Emboss\nRaises the image.\n";
    constexpr int kOther = 60, kInHelp = -1, kScrollBar = 20, kCheck = 50;
    struct Case {
        const char* actions;
        bool helpOpen;  // afterwards
        int focus;      // the control of the dialog with the focus afterwards, or kInHelp
        bool dialogEnds;
        const char* afterHelpClick = nullptr;  // then a click in help's text, then these actions
    };
    const Case cases[] = {
        {"key escape", false, kOther, false},          // Escape closes help, not the dialog
        {"key enter", false, kOther, false},           // Close is help's default button
        {"key space", false, kOther, false},           // Close has the focus
        {"key tab", true, kInHelp, false},             // Close is help's only tab stop
        {"key escape\nkey escape", false, 0, true},    // the second Escape is the dialog's
        {"click 0 5 5", true, kOther, false},          // a click gives the dialog its focus back
        {"click 0 5 5\nkey escape", true, 0, true},    // ... and its keys: Escape cancels it
        // Controls used while help stays open: help, closed from its own window, gives the keyboard
        // back to the control used last, not to the one that had it when help opened.
        {"click 50 3 3", false, kCheck, false, "key escape"},
        {"click 20 100 5", false, kScrollBar, false, "key escape"},  // the right arrow
        {"click 0 5 5\nkey tab", false, IDCANCEL, false, "key escape"},
    };
    for (const Case& c : cases) {
        bool checked = false;
        QueueUserCallback([&](WindowHandle dialog) {
            SetFocus(GetDlgItem(dialog, kOther));
            ASSERT_TRUE(WinHelp(dialog, file.c_str(), HELP_CONTEXT, 7));
            WindowHandle help = nullptr;
            ASSERT_TRUE(ShownHelpTopic(file, nullptr, nullptr, &help));
            EXPECT_EQ(GetFocus(), GetDlgItem(help, IDCANCEL)) << c.actions;
        });
        Script(c.actions);
        if (c.afterHelpClick != nullptr) {
            QueueUserCallback([&](WindowHandle) {
                WindowHandle help = nullptr;
                ASSERT_TRUE(ShownHelpTopic(file, nullptr, nullptr, &help));
                RECT r;
                GetWindowRect(help, &r);
                const int x = (r.right - r.left) / 2, y = (r.bottom - r.top) / 3;
                ovwin::DeliverMouse(help, ovwin::MouseEvent::Down, x, y, 0);
                ovwin::DeliverMouse(help, ovwin::MouseEvent::Up, x, y, 0);
                EXPECT_EQ(GetFocus(), GetDlgItem(help, IDCANCEL)) << c.actions;
            });
            Script(c.afterHelpClick);
        }
        if (!c.dialogEnds) {
            QueueUserCallback([&](WindowHandle dialog) {
                checked = true;
                WindowHandle help = nullptr;
                EXPECT_EQ(ShownHelpTopic(file, nullptr, nullptr, &help), c.helpOpen) << c.actions;
                EXPECT_EQ(GetFocus(), c.focus == kInHelp ? GetDlgItem(help, IDCANCEL) : GetDlgItem(dialog, c.focus)) << c.actions;
            });
            Script("press 2");
        }
        g_events.clear();
        EXPECT_EQ(RunSample(SampleTemplate()), IDCANCEL) << c.actions;
        EXPECT_EQ(checked, !c.dialogEnds) << c.actions;
        if (c.dialogEnds) {
            EXPECT_EQ(ShownHelpTopic(file, nullptr, nullptr), c.helpOpen) << c.actions;
        }
        WinHelp(nullptr, file.c_str(), HELP_QUIT, 0);
    }
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// Every effect of an edition has its section in the edition's help file, and Pelmar3's has the
// surface controls at context 18.
TEST(HelpFiles, HaveASectionForEveryEffectOfTheirEdition) {
    const struct {
        const char* file;
        std::vector<uint32_t> contexts;
    } editions[] = {
        {"Pelmar1.hlp", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"Pelmar3.hlp", {1, 2, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18}},
    };
    for (const auto& e : editions) {
        const std::string path = std::string(OV_SOURCE_DIR) + "/resources/editions/" + e.file;
        for (uint32_t c : e.contexts) {
            ASSERT_TRUE(WinHelp(nullptr, path.c_str(), HELP_CONTEXT, c)) << path;
            std::string title;
            ASSERT_TRUE(ShownHelpTopic(path, nullptr, &title));
            EXPECT_NE(title, "Contents") << e.file << " has no section " << c;
        }
        WinHelp(nullptr, path.c_str(), HELP_QUIT, 0);
    }
}

}  // namespace
