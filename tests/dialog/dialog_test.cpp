// The "Effect Settings" dialog driven headless through the host protocol: Apply and Cancel, the
// preview, the saved settings and their refusals, the list and the colour button.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/driver.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "shell/parameters_dialog.h"
#include "shell/runtime.h"
#include "shell/settings_file.h"

namespace fs = std::filesystem;
using ovhost::HostSession;
using ovhost::Image;
using ovhost::RunOptions;

namespace {

// Builds a 90 by 70 test image with the given number of planes, sized from RowBytes so any row
// padding is included.
Image TestImage(int16_t planes) {
    Image image;
    image.width = 90;
    image.height = 70;
    image.planes = planes;
    image.pixels.resize(image.RowBytes() * image.height);
    // The pattern (i*13) XOR (i/97), cut to a byte, varies from byte to byte and row to row, so a
    // wrong effect or a shifted crop shows as a mismatch.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>((i * 13) ^ (i / 97));
    return image;
}

// What the two-pass effect makes of a byte with control 1 at `lift`.
uint8_t TwoPass(uint8_t v, int lift) { return static_cast<uint8_t>(std::clamp((255 - v) / 2 + lift, 0, 255)); }

// Reads a dialog item's text into a zeroed 256-byte buffer, so an empty or failed read gives "".
std::string DlgText(WindowHandle dialog, int id) {
    char text[256] = {};
    GetDlgItemText(dialog, id, text, sizeof(text));
    return text;
}

// Returns the text of the saved-settings combo box's current selection, or "" when CB_GETCURSEL
// reports no selection.
std::string SelectedSetting(WindowHandle dialog) {
    const LRESULT i = SendDlgItemMessage(dialog, kIdSettingsList, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR) return "";
    char text[256] = {};
    SendDlgItemMessage(dialog, kIdSettingsList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    return text;
}

class DialogTest : public ::testing::Test {
protected:
    // Each test gets its own folder named by process id and test name, so parallel runs and
    // earlier leftovers never share a settings file; remove_all clears any stale copy first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ov-dialog-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The module's path is set inside that folder, and the tests then find Pelmar1.set and
        // Pelmar1.hlp beside it.
        SetModuleFileNameForTesting(ModuleHandle, (dir_ / "OV Test Two Pass.q7f").string());
        ClearUserActions();
        ClearUserActionProblems();
        ClearRecordedMessages();
    }
    void TearDown() override {
        // Each queued action must have been used and none must have failed; front() is only
        // reached when the list is non-empty, because gtest evaluates the streamed message only on
        // failure.
        EXPECT_EQ(PendingUserActions(), 0u);
        EXPECT_TRUE(UserActionProblems().empty()) << UserActionProblems().front();
        ClearUserActions();
        SetModuleFileNameForTesting(ModuleHandle, "");
        fs::remove_all(dir_);
    }
    // The script is queued after any callbacks or actions the test queued beforehand, so those run
    // first, in order, while the dialog is open.
    ovhost::RunResult Run(Image& image, const std::string& script) {
        std::string error;
        EXPECT_TRUE(QueueUserActions(script, &error)) << error;
        return session_.Run(image, options_);
    }
    // The texts of the recorded message boxes, in the order they were shown.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const RecordedMessage& m : RecordedMessages()) texts.push_back(m.text);
        return texts;
    }
    fs::path SettingsPath() const { return dir_ / "Pelmar1.set"; }

    fs::path dir_;
    HostSession session_{ENTRYPOINT1};
    RunOptions options_;
};

// Control 417's thumb moves to 30 and button 1 applies it. Every 101st byte is then checked
// against TwoPass: a 0 byte becomes 127+30 = 157 and a 255 byte becomes 30.
TEST_F(DialogTest, ApplyStoresTheRecordAndCancelLeavesIt) {
    Image image = TestImage(3);
    const Image original = image;
    ASSERT_TRUE(Run(image, "scroll 417 thumb 30\npress 1\n").Ok());
    ASSERT_NE(session_.Record(), nullptr);
    EXPECT_EQ(session_.Record()->Slider1, 30);
    for (size_t i = 0; i < image.pixels.size(); i += 101) ASSERT_EQ(image.pixels[i], TwoPass(original.pixels[i], 30));

    Image second = TestImage(3);
    // Cancelling with button 2 after two scroll changes must stop the shell, leave the record at
    // 30, leave the image untouched and show no message box.
    const ovhost::RunResult cancelled = Run(second, "scroll 417 lineright\nscroll 417 thumb 50\npress 2\n");
    EXPECT_EQ(cancelled.result, ShellStopped);
    EXPECT_EQ(session_.Record()->Slider1, 30);
    EXPECT_EQ(second.pixels, original.pixels);
    EXPECT_TRUE(Messages().empty());
}

// The first callback runs when the dialog opens: the default value 10 shows, and Save is disabled
// while "Defaults" is selected.
TEST_F(DialogTest, ScrollBarClampsAndSignedValuesShow) {
    Image image = TestImage(1);
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(DlgText(dialog, kIdFirstValue), "10");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdSave)));  // "Defaults" is selected
    });
    // A thumb position of -100 lands at -24 in both the text and Slider1, the lowest value this
    // control takes.
    QueueUserActions("scroll 417 thumb -100\n");
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(DlgText(dialog, kIdFirstValue), "-24");
        EXPECT_EQ(Slider1, -24);
    });
    ASSERT_TRUE(Run(image, "press 1\n").Ok());
    EXPECT_EQ(session_.Record()->Slider1, -24);
    // Opening with -24 in the record shows it as a signed number.
    Image again = TestImage(1);
    QueueUserCallback([](WindowHandle dialog) { EXPECT_EQ(DlgText(dialog, kIdFirstValue), "-24"); });
    // Cancelling the second dialog proves it opened showing the stored -24, without changing the
    // record.
    ASSERT_EQ(Run(again, "press 2\n").result, ShellStopped);
}

// Slider1 is set directly to 20 before the preview button (412) is pressed, so the After pane must
// hold the two-pass result at 20.
TEST_F(DialogTest, PreviewRendersTheCropIntoTheAfterPane) {
    Image image = TestImage(3);
    const fs::path shot = dir_ / "preview.png";
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_FALSE(AfterValid);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdPreview)));
        Slider1 = 20;
    });
    QueueUserActions("press 412\nscreenshot \"" + shot.string() + "\"\n");
    // Pressing preview leaves the After rows valid, disables the preview button until something
    // changes and moves the focus to Apply.
    QueueUserCallback([&image](WindowHandle dialog) {
        ASSERT_TRUE(AfterValid);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdPreview)));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kIdApply));
        const int planes = image.planes;
        // Compares every byte of the crop, with each row width times planes long, against TwoPass
        // of the matching source byte taken at BeforeCrop's offset.
        for (int32_t y = 0; y < BeforeCrop.bottom - BeforeCrop.top; ++y)
            for (int32_t x = 0; x < (BeforeCrop.right - BeforeCrop.left) * planes; ++x) {
                const uint8_t before = image.Row(BeforeCrop.top + y)[BeforeCrop.left * planes + x];
                ASSERT_EQ(AfterRows[y][x], TwoPass(before, 20)) << y << "," << x;
            }
    });
    ASSERT_TRUE(Run(image, "press 2\n").result == ShellStopped);
    EXPECT_TRUE(fs::exists(shot));
    // The before-rows buffer is released once the dialog ends, even though the run was cancelled.
    EXPECT_EQ(BeforeRows, nullptr);  // freed after the dialog
}

// Save As stores 33 under "Soft" before the main dialog is cancelled, so the file keeps the name
// while the record keeps its defaults.
TEST_F(DialogTest, SaveAsThenCancelKeepsTheNameInTheFile) {
    Image image = TestImage(3);
    ASSERT_EQ(Run(image, "scroll 417 thumb 33\npress 404\ntype 101 \"Soft\"\npress 1\npress 2\n").result, ShellStopped);
    EXPECT_EQ(session_.Record()->Slider1, 10);  // the record keeps the defaults
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 9502 bytes is 400 plus 9102, the same size the damaged-file test writes by hand.
    ASSERT_EQ(bytes.size(), 9502u);
    // Offset 752; the test expects the byte there to be 1, the name "Soft" two bytes later and the
    // value 33 sixty-eight bytes later.
    const size_t entry1 = 400 + 2 + 350;
    EXPECT_EQ(bytes[entry1], 1);
    EXPECT_STREQ(&bytes[entry1 + 2], "Soft");
    EXPECT_EQ(static_cast<uint8_t>(bytes[entry1 + 68]), 33);

    // The next opening selects the saved setting whose values match, and choosing one loads it.
    Image next = TestImage(3);
    // The record still holds 10, which matches Defaults, so that entry is selected when the dialog
    // opens.
    QueueUserCallback([](WindowHandle dialog) { EXPECT_EQ(SelectedSetting(dialog), "Defaults"); });
    QueueUserActions("choose 402 \"Soft\"\n");
    // Choosing "Soft" loads 33 into the control and its text. Save stays disabled because the
    // values match the selection, and Remove becomes enabled.
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(Slider1, 33);
        EXPECT_EQ(DlgText(dialog, kIdFirstValue), "33");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdSave)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdRemove)));
    });
    ASSERT_TRUE(Run(next, "press 1\n").Ok());
    EXPECT_EQ(session_.Record()->Slider1, 33);
}

// "DEFAULTS" is refused regardless of case with the overwrite message, and a name of spaces with
// the illegal-name message. The two presses of button 2 close Save Settings and then the main
// dialog.
TEST_F(DialogTest, NamesRefusedBySaveSettings) {
    Image image = TestImage(1);
    const std::string script =
        "press 404\n"
        "type 101 \"DEFAULTS\"\npress 1\n"
        "type 101 \"   \"\npress 1\n"
        "press 2\npress 2\n";
    ASSERT_EQ(Run(image, script).result, ShellStopped);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The 'Defaults' settings cannot be overwritten.",
                                                    "An illegal setting name has been entered. Please try again."}));
}

// Twenty-five saved names plus Defaults fill all 26 entries, so the next Save As shows only the
// no-space message.
TEST_F(DialogTest, NoRoomForATwentySeventhName) {
    Image image = TestImage(1);
    std::string script;
    for (int i = 1; i <= 25; ++i) script += "press 404\ntype 101 \"N" + std::to_string(i) + "\"\npress 1\n";
    script += "press 404\npress 2\n";
    ASSERT_EQ(Run(image, script).result, ShellStopped);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "There is no more space to save any new settings. Remove any existing settings to free "
                              "space."}));
    EXPECT_EQ(SettingCount, 26);
}

// The first run saves "Keep" with the default values. The second run replaces it at 44 and then
// removes it, each after a yes answer.
TEST_F(DialogTest, ReplaceAndRemoveAskFirst) {
    Image image = TestImage(1);
    ASSERT_EQ(Run(image, "press 404\ntype 101 \"Keep\"\npress 1\npress 2\n").result, ShellStopped);
    const std::string script =
        "scroll 417 thumb 44\n"
        "press 404\ntype 101 \"Keep\"\npress 1\nanswer yes\n"
        "choose 402 \"Keep\"\npress 405\nanswer yes\n"
        "press 2\n";
    ASSERT_EQ(Run(image, script).result, ShellStopped);
    ASSERT_EQ(RecordedMessages().size(), 2u);
    EXPECT_EQ(RecordedMessages()[0].text, "Replace existing 'Keep'?");
    EXPECT_EQ(RecordedMessages()[1].text, "Are you sure you want to remove 'Keep'?");
    // Removed, but its name and values stay in the file.
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(FindSetting("Keep"), -1);
    EXPECT_EQ(SettingEntryName(EffectBlock.Entries[1]), "Keep");
    EXPECT_EQ(EffectBlock.Entries[1].Slider[0], 44);
}

// A 9502-byte file whose first byte is 2 draws the old-version message and then the access error.
// The run ends before any dialog action, leaving the pixels and every byte of the file unchanged.
TEST_F(DialogTest, OldSettingsFileEndsTheCall) {
    std::vector<char> bytes(9502, 0);
    bytes[0] = 2;
    std::ofstream(SettingsPath(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Image image = TestImage(1);
    const Image original = image;
    EXPECT_EQ(Run(image, "").result, ShellStopped);
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    // rfind with position 0 tests only that the message starts with this text.
    EXPECT_EQ(messages[0].rfind("The settings file (.set extension) is an old version.", 0), 0u);
    EXPECT_EQ(messages[1], "An error occurred while trying to access and initialize the Stored Settings file.");
    EXPECT_EQ(image.pixels, original.pixels);
    std::ifstream in(SettingsPath(), std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
}

// Where nothing can be saved (another run held the file's lock as the dialog opened, or the file is
// damaged where the effect would add its block), Save, Save As and Remove are disabled from the start
// and stay so when a control changes; the dialog says so once, and the file stays as it was.
TEST_F(DialogTest, WhereNothingCanBeSavedTheButtonsThatSaveAreDisabled) {
    // Reads the whole settings file, or nothing if it is absent, so the test can compare the bytes
    // before and after.
    const auto savedBytes = [this] {
        std::ifstream in(SettingsPath(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Another effect's block, whose directory names a second block the file does not hold.
    std::vector<char> damaged(400 + 9102, 0);
    // All 100 four-byte slots ahead of offset 400 start as 0xFF bytes. Slot 0 is then set to 3,
    // slot 5 cleared and slot 6 set to 1, low byte first, and byte 400 set to 5.
    for (int i = 0; i < 100; ++i) std::memset(&damaged[4 * i], 0xFF, 4);
    damaged[0] = 3, damaged[1] = damaged[2] = damaged[3] = 0;
    std::memset(&damaged[4 * 5], 0, 4);
    damaged[4 * 6] = 1, damaged[4 * 6 + 1] = damaged[4 * 6 + 2] = damaged[4 * 6 + 3] = 0;
    damaged[400] = 5;
    // A 200 ms lock wait lets the busy case give up quickly instead of blocking the test.
    SetFileLockWaitForTesting(std::chrono::milliseconds(200));
    // The same checks run twice, once with another holder of the lock and once with the damaged
    // file.
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "a busy lock" : "a damaged file");
        fs::remove(SettingsPath());
        if (busy) {
            Image first = TestImage(1);
            // In the busy case a first run saves "First", so there is a real file to lock.
            ASSERT_TRUE(Run(first, "scroll 417 thumb 5\npress 404\ntype 101 \"First\"\npress 1\npress 1\n").Ok());
        } else {
            std::ofstream(SettingsPath(), std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        const std::vector<char> before = savedBytes();
        // An exclusive flock is taken on a separate descriptor and held until after Run, so the
        // dialog cannot lock the file at any point.
        const int holder = busy ? open(SettingsPath().c_str(), O_RDWR) : -1;
        if (busy) {
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        ClearRecordedMessages();
        const auto disabled = [](WindowHandle dialog) {
            for (const int id : {kIdSave, kIdSaveAs, kIdRemove})
                EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
        };
        // Save, Save As and Remove must be disabled when the dialog opens and must stay disabled
        // after the control changes.
        QueueUserCallback(disabled);
        QueueUserActions("scroll 417 thumb 30\n");
        QueueUserCallback(disabled);
        Image image = TestImage(1);
        ASSERT_TRUE(Run(image, "press 1\n").Ok());
        if (busy) close(holder);
        // Exactly one message is shown, and applying still succeeds even though nothing can be
        // saved.
        EXPECT_EQ(Messages(), std::vector<std::string>{
                                  "Settings cannot be saved: the Stored Settings file in the plug-in folder cannot be written."});
        EXPECT_EQ(savedBytes(), before);
    }
    // The lock wait is set back to -1 so later tests keep the setting they had before this test
    // changed it.
    SetFileLockWaitForTesting(std::chrono::milliseconds(-1));
}

// The image has a single plane, so the chosen colour is stored as grey.
TEST_F(DialogTest, ListAndColourButton) {
    Image image = TestImage(1);  // grey: the chosen colour becomes grey
    QueueUserCallback([](WindowHandle dialog) {
        // No scroll bar exists for row 2, because a four-item list stands in its place, opening on
        // index 1. The third row's label reads "Glow Color".
        EXPECT_EQ(GetDlgItem(dialog, kIdFirstScroll + 1), nullptr);  // the list replaces row 2
        EXPECT_EQ(SendDlgItemMessage(dialog, kIdList, CB_GETCOUNT, 0, 0), 4);
        EXPECT_EQ(SendDlgItemMessage(dialog, kIdList, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(DlgText(dialog, kIdFirstLabel + 2), "Glow Color");
    });
    // Choosing "Waves" stores index 2. The colour button takes 200, 100, 0, which scale to 16-bit
    // channels as 0xC800, 0x6400 and 0.
    ASSERT_TRUE(Run(image, "choose 426 \"Waves\"\npress 432\ncolor 200 100 0\npress 1\n").Ok());
    EXPECT_EQ(session_.Record()->Slider2, 2);
    // The average of the three channels; adding 2 before dividing by 3 rounds any remainder up,
    // and here 76802/3 gives 25600.
    const uint16_t grey = (0xC800 + 0x6400 + 0 + 2) / 3;
    EXPECT_EQ(session_.Record()->ChosenColor[0], grey);
    EXPECT_EQ(session_.Record()->ChosenColor[2], grey);
}

TEST_F(DialogTest, ColourButtonShowsTheFocus) {
    Image image = TestImage(3);
    // The colours along the swatch's row 2, inside the focus mark's corners.
    const auto row = [](WindowHandle button) {
        // Pending windows are painted first so GetPixel reads the current drawing. Row 2 is
        // sampled between x=4 and right-4, inside the focus mark's corners.
        PaintPendingWindows();
        HDC dc = GetDC(button);
        RECT c;
        GetClientRect(button, &c);
        std::set<COLORREF> seen;
        for (int x = 4; x < c.right - 4; ++x) seen.insert(GetPixel(dc, x, 2));
        ReleaseDC(button, dc);
        return seen;
    };
    QueueUserCallback([&row](WindowHandle dialog) {
        WindowHandle button = GetDlgItem(dialog, kIdColorButton);
        SetFocus(button);
        // With the focus on the button, only black and white appear along row 2, whatever the
        // swatch's colour is.
        EXPECT_EQ(row(button), (std::set<COLORREF>{RGB(0, 0, 0), RGB(255, 255, 255)}));  // dotted, on any colour
        SetFocus(GetDlgItem(dialog, kIdApply));
        EXPECT_EQ(row(button).size(), 1u);  // the swatch's colour alone
    });
    ASSERT_EQ(Run(image, "press 2\n").result, ShellStopped);
}

// Without Pelmar1.hlp, help (425) shows an error. Once a file with a "[42]" topic exists beside
// the module, no message is shown.
TEST_F(DialogTest, HelpOpensTheEditionsFileAtTheEffectId) {
    Image image = TestImage(1);
    ASSERT_EQ(Run(image, "press 425\npress 2\n").result, ShellStopped);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"An error occurred while trying to display information about this effect."}));
    std::ofstream(dir_ / "Pelmar1.hlp") << "[42] Two Pass\nA test effect.\n";
    ClearRecordedMessages();
    Image again = TestImage(1);
    ASSERT_EQ(Run(again, "press 425\npress 2\n").result, ShellStopped);
    EXPECT_TRUE(Messages().empty());
}

// A flat 400 by 300 image is large enough for panning. The first callback records the crop and
// disables preview so that re-enabling it can be observed.
TEST_F(DialogTest, DraggingTheFrameMovesTheCrop) {
    Image image = TestImage(3);
    image.width = 400;
    image.height = 300;
    image.pixels.assign(image.RowBytes() * image.height, 99);
    PreviewRect before{};
    QueueUserCallback([&before](WindowHandle dialog) {
        ASSERT_TRUE(PanEnabled);
        before = BeforeCrop;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdPreview)));
        EnableWindow(GetDlgItem(dialog, kIdPreview), false);
    });
    // The drag is queued from inside the run because it needs PanFrame's centre. It pulls 300
    // pixels up and left, past the top-left limit.
    QueueUserCallback([](WindowHandle) {
        const int cx = (PanFrame.left + PanFrame.right) / 2, cy = (PanFrame.top + PanFrame.bottom) / 2;
        QueueUserActions("drag 407 " + std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(cx - 300) +
                         " " + std::to_string(cy - 300) + "\n");
        QueueUserCallback([](WindowHandle dialog) {
            EXPECT_FALSE(Dragging);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdPreview)));
            // Stopped at the drag limit: the crop is at the area's top-left corner, within rounding.
            EXPECT_LE(BeforeCrop.left, 3);
            EXPECT_LE(BeforeCrop.top, 3);
            EXPECT_GE(BeforeCrop.left, 0);
            EXPECT_GE(BeforeCrop.top, 0);
            // This final callback cancels the dialog itself, which is why Run is given an empty
            // script.
            SendMessage(dialog, WM_COMMAND, kIdCancel, 0);
        });
    });
    Run(image, "");
    // BeforeCrop keeps its value after the run, so the moved crop can be compared with where it
    // started.
    EXPECT_NE(before, BeforeCrop);
}


// After each nested box the keyboard is where a person expects it: Remove and Yes leave the focus
// on Apply (the default), Save As on Save As, message 307 on Save As, Help closed with Escape on
// the slider, and message 308 on the name, selected, in "Save Settings".
TEST_F(DialogTest, FocusAfterNestedBoxes) {
    Image image = TestImage(3);
    std::ofstream(dir_ / "Pelmar1.hlp") << "[42] Two Pass\nA test effect.\n";
    // Queues a check that the keyboard focus is on the given control at that point in the script.
    const auto focusIs = [](int id) {
        QueueUserCallback([id](WindowHandle dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, id)) << "focus expected on " << id; });
    };
    // Save Settings: "defaults" is refused with message 308; typing then replaces the selected name.
    QueueUserActions("press 404\ntype 101 \"defaults\"\npress 1\n");
    // Runs inside Save Settings after the refusal: the focus is back on the name, and the refusal
    // is the latest message.
    QueueUserCallback([](WindowHandle saveSettings) {
        EXPECT_EQ(GetFocus(), GetDlgItem(saveSettings, kIdNameEdit));
        EXPECT_EQ(RecordedMessages().back().text, "The 'Defaults' settings cannot be overwritten.");
    });
    // The typed letters replace the selected name with "Mine", and Enter saves it.
    QueueUserActions("key M\nkey i\nkey n\nkey e\nkey enter\n");
    focusIs(kIdSaveAs);
    QueueUserActions("key tab\n");
    focusIs(kIdRemove);
    // Remove, answered with the Y key: Remove is disabled, the focus and the default go to Apply.
    QueueUserActions("key space\nbox key y\n");
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kIdApply));
        EXPECT_EQ(LOWORD(SendMessage(dialog, DM_GETDEFID, 0, 0)), kIdApply);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdRemove)));
        // The focus is put on the slider so the help box can show where it returns.
        SetFocus(GetDlgItem(dialog, kIdFirstScroll));
    });
    // Help by its letter: help takes the keyboard, beside the dialog and clear of the preview
    // panes; Escape closes it, not the dialog, and the slider has the focus again.
    QueueUserActions("key h alt\n");
    QueueUserCallback([this](WindowHandle dialog) {
        WindowHandle help = nullptr;
        ASSERT_TRUE(ShownHelpTopic((dir_ / "Pelmar1.hlp").string(), nullptr, nullptr, &help));
        EXPECT_EQ(GetFocus(), GetDlgItem(help, IDCANCEL));
        RECT shown, dialogRect;
        GetWindowRect(help, &shown);
        GetWindowRect(dialog, &dialogRect);
        // The help window's left edge sits on the dialog's right edge.
        EXPECT_EQ(shown.left, dialogRect.right);
        for (int id : {kIdProxyPane, kIdBeforePane, kIdAfterPane}) {
            RECT pane;
            GetWindowRect(GetDlgItem(dialog, id), &pane);
            // Two rectangles are apart when one lies fully left, right, above or below the other.
            EXPECT_TRUE(pane.right <= shown.left || pane.left >= shown.right || pane.bottom <= shown.top ||
                        pane.top >= shown.bottom)
                << "help covers pane " << id;
        }
    });
    // Escape closes only the help. The right arrow then moves the slider from 10 to 11, showing
    // that the slider has the focus.
    QueueUserActions("key escape\nkey right\n");
    QueueUserCallback([this](WindowHandle dialog) {
        EXPECT_FALSE(ShownHelpTopic((dir_ / "Pelmar1.hlp").string(), nullptr, nullptr));
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kIdFirstScroll));
        EXPECT_EQ(Slider1, 11);
    });
    QueueUserActions("press 2\n");
    ASSERT_EQ(Run(image, "").result, ShellStopped);
    // Only the refusal, with the default caption, and the removal question, with an empty caption
    // answered Yes, are recorded.
    ASSERT_EQ(RecordedMessages().size(), 2u);
    EXPECT_EQ(RecordedMessages()[1].text, "Are you sure you want to remove 'Mine'?");
    EXPECT_FALSE(RecordedMessages()[1].defaultCaption);  // asked with an empty caption
    EXPECT_TRUE(RecordedMessages()[0].defaultCaption);
    EXPECT_EQ(RecordedMessages()[1].answer, IDYES);
}

// After 25 saves, Alt+V reaches Save As and shows the no-space message; the focus must stay on
// Save As.
TEST_F(DialogTest, FocusStaysOnSaveAsAfterMessage307) {
    Image image = TestImage(1);
    std::string script;
    for (int i = 1; i <= 25; ++i) script += "press 404\ntype 101 \"N" + std::to_string(i) + "\"\npress 1\n";
    script += "key v alt\n";
    QueueUserActions(script);
    QueueUserCallback([](WindowHandle dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kIdSaveAs)); });
    ASSERT_EQ(Run(image, "press 2\n").result, ShellStopped);
    EXPECT_EQ(RecordedMessages().back().text.rfind("There is no more space", 0), 0u);
}

// The signal handler only asks the window layer to stop.
void StopOnInterrupt(int) { RequestStop(); }

TEST_F(DialogTest, AnInterruptEndsEveryOpenDialogAsCancel) {
    // A host's Ctrl-C handler asks the window layer to stop, as ovhost's does.
    struct sigaction stop {}, previous {};
    stop.sa_handler = StopOnInterrupt;
    sigemptyset(&stop.sa_mask);
    // The previous SIGINT action is saved so that it can be restored at the end.
    ASSERT_EQ(sigaction(SIGINT, &stop, &previous), 0);
    Image image = TestImage(3);
    const Image original = image;
    // Three dialogs deep: Effect Settings, Save Settings, and the message box refusing "defaults",
    // where the signal comes. The actions after it are never taken.
    QueueUserActions("scroll 417 thumb 33\npress 404\ntype 101 \"defaults\"\npress 1\n");
    // The signal is raised while the refusal box is open, three dialogs deep.
    QueueUserCallback([](WindowHandle) { raise(SIGINT); }, true);
    QueueUserActions("type 101 \"Mine\"\npress 1\npress 1\n");
    const ovhost::RunResult run = Run(image, "");
    EXPECT_EQ(run.result, ShellStopped);
    // The three actions after the signal stay unused, the single message box counts as answered
    // IDOK, and neither the image, the record nor the file changes.
    EXPECT_EQ(PendingUserActions(), 3u);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].answer, IDOK);
    EXPECT_EQ(image.pixels, original.pixels);
    EXPECT_EQ(session_.Record()->Slider1, 10);  // Cancel keeps the record's values
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(FindSetting("Mine"), -1);
    // A dialog opened while the stop is pending ends at once; once it is cleared, dialogs stay open.
    ClearUserActions();
    // The stop request is still pending, so this run ends at once and leaves "press 1" unused.
    EXPECT_EQ(Run(image, "press 1\n").result, ShellStopped);
    EXPECT_EQ(PendingUserActions(), 1u);
    ClearUserActions();
    // Once the request is cleared, the next dialog stays open and Apply succeeds.
    ClearStopRequest();
    EXPECT_TRUE(Run(image, "press 1\n").Ok());
    EXPECT_EQ(sigaction(SIGINT, &previous, nullptr), 0);
}

TEST_F(DialogTest, PanesAreBorderedAndTheArrowReturnsOffTheFrame) {
    Image image = TestImage(3);
    image.width = 400;
    image.height = 300;
    image.pixels.assign(image.RowBytes() * image.height, 220);
    QueueUserCallback([](WindowHandle dialog) {
        // A black line just outside each pane's client area, on the dialog.
        for (int id : {kIdProxyPane, kIdBeforePane, kIdAfterPane}) {
            RECT r;
            GetWindowRect(GetDlgItem(dialog, id), &r);
            // Each pane's window rectangle is mapped to dialog coordinates. Three corners and the
            // middle of the top edge must be black.
            POINT tl{r.left, r.top}, br{r.right - 1, r.bottom - 1};
            ScreenToClient(dialog, &tl);
            ScreenToClient(dialog, &br);
            HDC dc = GetDC(dialog);
            for (const POINT& p : {tl, br, POINT{tl.x, br.y}, POINT{(tl.x + br.x) / 2, tl.y}})
                EXPECT_EQ(GetPixel(dc, p.x, p.y), RGB(0, 0, 0)) << "pane " << id << " at " << p.x << "," << p.y;
            ReleaseDC(dialog, dc);
        }
        const int cx = (PanFrame.left + PanFrame.right) / 2, cy = (PanFrame.top + PanFrame.bottom) / 2;
        ClearRecordedCursorChanges();
        // Moving over the pan frame's centre shows the size-all cursor, and moving away from it
        // brings back the arrow.
        QueueUserActions("move 407 " + std::to_string(cx) + " " + std::to_string(cy) + "\nmove 0 300 350\n");
        QueueUserCallback([](WindowHandle) {
            EXPECT_EQ(RecordedCursorChanges(), (std::vector<std::string>{"sizeall", "arrow"}));
        });
        QueueUserActions("press 2\n");
    });
    Run(image, "");
}

// Without room for a preview the proxy pane says so, in text drawn straight onto its grey.
TEST_F(DialogTest, NoPreviewTextStandsOnThePanesGrey) {
    Image image = TestImage(3);
    // 100000 bytes of memory is too little for a preview, so the proxy pane shows two lines of
    // text instead.
    options_.memoryAvailable = 100000;
    QueueUserCallback([](WindowHandle dialog) {
        EXPECT_FALSE(PreviewAvailable);
        WindowHandle pane = GetDlgItem(dialog, kIdProxyPane);
        HDC dc = GetDC(pane);
        int inked = 0;
        for (const auto& [top, text] : {std::pair{10, "Not enough memory"}, std::pair{30, "for effect Preview."}}) {
            for (int y = top; y < top + GetTextHeight(); ++y)
                for (int x = 10; x < 10 + GetTextWidth(text); ++x) {
                    // Grey of the pane, or the black text blended into it.
                    const COLORREF c = GetPixel(dc, x, y);
                    // Each pixel in the text boxes must be neutral grey at 128 or darker, either
                    // the pane's grey or the text blended into it.
                    ASSERT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c) && GetRValue(c) <= 128)
                        << text << " at " << x << "," << y << ": " << std::hex << c;
                    inked += GetRValue(c) < 64 ? 1 : 0;
                }
        }
        ReleaseDC(pane, dc);
        // More than 50 pixels darker than 64 show that the text was actually drawn.
        EXPECT_GT(inked, 50);  // the text is there
    });
    EXPECT_EQ(Run(image, "press 2\n").result, ShellStopped);
}

}  // namespace
