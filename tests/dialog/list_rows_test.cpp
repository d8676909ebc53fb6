// The "Effect Settings" dialog of the effects whose second row is a drop-down list, at the keyboard:
// Tab visits the rows top to bottom, and letters typed in a list select its items (opened or
// closed) without pressing the buttons that carry those letters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/driver.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "tests/common/private_modules.h"

namespace {

constexpr int kRow1 = 417, kRow3 = 419, kList = 426, kSettingsList = 402;

ovhost::Image TestImage() {
    ovhost::Image image;
    image.width = 48;
    image.height = 32;
    image.planes = 3;
    image.pixels.resize(image.RowBytes() * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 29);
    return image;
}

void ExpectFocus(int id, const char* after) {
    QueueUserCallback([id, after](WindowHandle dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, id)) << "after " << after;
    });
}

TEST(ListRows, TabFollowsTheRowsAndLettersSelectListItemsWithoutPressingButtons) {
    // Every letter below but the list's own is a button's mnemonic in the dialog ("&Apply",
    // "&Cancel", "&Help...", "Sa&ve As...", "&Preview", "&Save", "&Remove").
    const struct {
        const char* module;
        const char* keys;  // typed in the list, one per line
        int slider2;       // the item selected at the end, as Apply stores it
    } cases[] = {
        {"Graphic Pen", "key v\nkey a\nkey h", 1},                    // Vertical, nothing, Horizontal
        {"Plaster", "key t\nkey t\nkey c\nkey p", 3},                 // Top Right, round to Top Left
        {"Halftone Screen", "key c", 0},                              // Circle
        {"Halftone Screen", "key down alt\nkey l\nkey up alt", 2},    // in the open list: Line
        {"Paint Daubs", "key w\nkey W\nkey s\nkey r", 5},             // Wide Sharp, Wide Blurry, Sparkle
        {"Paint Daubs", "key f4\nkey d\nkey escape", 0},              // an open list left with Escape
    };
    const PrivateModules modules(OV_MODULE_DIR);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + ": " + c.keys);
        std::string error;
        const auto module = ovhost::Module::Load(modules.File(std::string("OV ") + c.module + ".q7f"), error);
        ASSERT_NE(module, nullptr) << error;
        ovhost::HostSession session(module->Entry());
        ClearUserActions();
        ClearUserActionProblems();
        QueueUserCallback([](WindowHandle dialog) { SetFocus(GetDlgItem(dialog, kRow1)); });
        QueueUserActions("key tab\n");
        ExpectFocus(kList, "Tab from row 1");
        QueueUserActions("key tab\n");
        ExpectFocus(kRow3, "Tab from the list");
        QueueUserActions("key tab shift\n");
        ExpectFocus(kList, "Shift+Tab from row 3");
        // The saved-settings list takes letters too: none of these presses a button.
        QueueUserCallback([](WindowHandle dialog) { SetFocus(GetDlgItem(dialog, kSettingsList)); });
        QueueUserActions("key a\nkey c\nkey h\nkey v\nkey p\n");
        ExpectFocus(kSettingsList, "letters in the saved-settings list");
        QueueUserCallback([](WindowHandle dialog) { SetFocus(GetDlgItem(dialog, kList)); });
        QueueUserActions(std::string(c.keys) + "\n");
        QueueUserCallback([](WindowHandle dialog) {
            EXPECT_EQ(SendDlgItemMessage(dialog, kList, CB_GETDROPPEDSTATE, 0, 0), 0);
        });
        ExpectFocus(kList, "the letters");
        QueueUserActions("press 1\n");
        ovhost::Image image = TestImage();
        const ovhost::RunResult result = session.Run(image, ovhost::RunOptions{});
        EXPECT_TRUE(result.Ok()) << result.result;
        EXPECT_EQ(PendingUserActions(), 0u) << "the dialog ended before the script did";
        EXPECT_TRUE(UserActionProblems().empty()) << UserActionProblems().front();
        ASSERT_NE(session.Record(), nullptr);
        EXPECT_EQ(session.Record()->Slider2, c.slider2);
        ClearUserActions();
    }
}

}  // namespace
