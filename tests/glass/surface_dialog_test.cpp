// The "Glass Surface Controls" dialog, driven headless from Glass's settings dialog as a user would:
// kind, scaling and invert reaching the record only through OK and Apply, the scaling bar's steps,
// the texture-file chooser, help, and the values kept in saved settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glass/surface_dialog.h"
#include "host/dialog_options.h"
#include "host/driver.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "shell/parameters_dialog.h"
#include "shell/runtime.h"
#include "tests/common/effect_run.h"
#include "tests/common/private_modules.h"
#include "tests/shell/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKindList = 613;
constexpr int kScaleBar = 602;
constexpr int kScaleValue = 614;
constexpr int kInvertBox = 104;

std::string ItemText(WindowHandle dialog, int id) {
    char text[256] = {};
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

int32_t Selection(WindowHandle dialog) {
    return static_cast<int32_t>(SendDlgItemMessage(dialog, kKindList, CB_GETCURSEL, 0, 0));
}

std::string Message(uint32_t id) {
    char text[256] = {};
    LoadShellString(id, text, sizeof text);
    return text;
}

ovhost::Image TestImage() {
    ovhost::Image image;
    image.width = 40;
    image.height = 30;
    image.planes = 1;
    image.pixels.resize(image.RowBytes() * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
    return image;
}

class SurfaceDialogTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A folder named after the test, capitals and all: chosen paths are kept as written.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path() / ("ov-surface-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetModuleFileNameForTesting(ModuleHandle, (dir_ / "OV Glass.q7f").string());
        ClearUserActions();
        ClearUserActionProblems();
        // A texture file the chooser can pick: the "Frosted" texture.
        texture_ = (dir_ / "frost.tif").string();
        fs::copy_file(fs::path(OV_SOURCE_DIR) / "resources/textures/frosted.tif", texture_);
        // The first opening makes the effect's block in the settings file and starts from its
        // defaults; later openings show the record's values.
        ASSERT_EQ(Run("press 2\n").result, ShellStopped);
    }
    void TearDown() override {
        EXPECT_EQ(PendingUserActions(), 0u);
        EXPECT_TRUE(UserActionProblems().empty()) << UserActionProblems().front();
        ClearUserActions();
        SetModuleFileNameForTesting(ModuleHandle, "");
        fs::remove_all(dir_);
        session_.reset();  // its parameter handle is the module's block
        ShellTest::TearDown();
    }
    // One run of the module with its settings dialog; the session keeps the record between runs.
    ovhost::RunResult Run(const std::string& script) {
        std::string error;
        EXPECT_TRUE(QueueUserActions(script, &error)) << error;
        image_ = TestImage();
        return session_->Run(image_, ovhost::RunOptions{});
    }
    void SetSurfaceRecord(int16_t kind, int16_t scale, int16_t invert, const std::string& path = {}) {
        EffectParamRecord record = SliderRecord(6, 3, 0);  // not the defaults: Save can be enabled
        record.TextureKind = kind;
        record.TextureScale = scale;
        record.TextureInvert = invert;
        std::snprintf(record.TexturePath, sizeof record.TexturePath, "%s", path.c_str());
        session_->SetRecord(record);
    }
    const EffectParamRecord& Record() { return *session_->Record(); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const RecordedMessage& m : RecordedMessages()) texts.push_back(m.text);
        return texts;
    }

    fs::path dir_;
    std::string texture_;
    ovhost::Image image_;
    std::unique_ptr<ovhost::HostSession> session_ = std::make_unique<ovhost::HostSession>(ENTRYPOINT1);
};

TEST_F(SurfaceDialogTest, ValuesReachTheRecordThroughOkAndApplyOnly) {
    SetSurfaceRecord(0, 80, 1);
    // A preview first, which disables Preview until a value changes.
    QueueUserActions("press 412\n");
    bool saveBefore = false, previewBefore = true;
    QueueUserCallback([&](WindowHandle dialog) {
        saveBefore = IsWindowEnabled(GetDlgItem(dialog, kIdSave));
        previewBefore = IsWindowEnabled(GetDlgItem(dialog, kIdPreview));
    });
    QueueUserActions("press 431\n");
    // The dialog opens showing the record's values.
    QueueUserCallback([](WindowHandle surface) {
        EXPECT_EQ(Selection(surface), 0);
        EXPECT_EQ(GetScrollPos(GetDlgItem(surface, kScaleBar), SB_CTL), 80);
        EXPECT_EQ(ItemText(surface, kScaleValue), "80");
        EXPECT_EQ(IsDlgButtonChecked(surface, kInvertBox), BST_CHECKED);
    });
    QueueUserActions("choose 613 \"Tiny Lens\"\nscroll 602 lineright\npress 104\npress 2\n");
    // Cancel: nothing changed, in the current values or in the settings dialog's buttons.
    QueueUserCallback([&](WindowHandle dialog) {
        EXPECT_EQ(TextureKind, 0);
        EXPECT_EQ(TextureScale, 80);
        EXPECT_EQ(TextureInvert, 1);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, kIdSave)), saveBefore);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, kIdPreview)), previewBefore);
    });
    ASSERT_EQ(Run("press 2\n").result, ShellStopped);
    EXPECT_EQ(Record().TextureKind, 0);
    EXPECT_EQ(Record().TextureScale, 80);
    EXPECT_EQ(Record().TextureInvert, 1);

    EXPECT_FALSE(previewBefore);

    // OK then Apply: the new values reach the record, and OK enabled Preview again.
    QueueUserActions("press 412\npress 431\nchoose 613 \"Canvas\"\nscroll 602 thumb 150\npress 104\npress 1\n");
    QueueUserCallback([](WindowHandle dialog) { EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdPreview))); });
    ASSERT_TRUE(Run("press 1\n").Ok());
    EXPECT_EQ(Record().TextureKind, 1);
    EXPECT_EQ(Record().TextureScale, 150);
    EXPECT_EQ(Record().TextureInvert, 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SurfaceDialogTest, ScalingBarMovesByOneWithinItsRangeAndTheNumberFollows) {
    SetSurfaceRecord(2, 199, 0);
    struct Step {
        const char* action;
        int expected;
    };
    const Step steps[] = {
        {"lineright", 200}, {"lineright", 200}, {"pageright", 200}, {"pageleft", 199}, {"lineleft", 198},
        {"thumb 50", 50},   {"lineleft", 50},   {"track 120", 120}, {"thumb 300", 200}, {"thumb -5", 50},
        {"end", 50},        {"left", 50},       {"pageright", 51},
    };
    QueueUserActions("press 431\n");
    for (const Step& step : steps) {
        QueueUserActions(std::string("scroll 602 ") + step.action + "\n");
        QueueUserCallback([step](WindowHandle surface) {
            EXPECT_EQ(GetScrollPos(GetDlgItem(surface, kScaleBar), SB_CTL), step.expected) << step.action;
            EXPECT_EQ(ItemText(surface, kScaleValue), std::to_string(step.expected)) << step.action;
        });
    }
    ASSERT_TRUE(Run("press 1\npress 1\n").Ok());
    EXPECT_EQ(Record().TextureScale, 51);
}

TEST_F(SurfaceDialogTest, TypeListTakesLettersClosedAndOpenWithoutPressingButtons) {
    SetSurfaceRecord(0, 100, 0);
    QueueUserActions("press 431\n");
    QueueUserCallback([](WindowHandle surface) { SetFocus(GetDlgItem(surface, kKindList)); });
    // "c" (also "&Cancel"'s letter) selects Canvas; Alt+Down opens the list, "t" highlights Tiny
    // Lens (not yet chosen: "TIFF File..." would open the chooser), Alt+Up closes on it, Enter is OK.
    QueueUserActions("key c\n");
    QueueUserCallback([](WindowHandle surface) { EXPECT_EQ(Selection(surface), 1); });
    QueueUserActions("key down alt\nkey t\n");
    QueueUserCallback([](WindowHandle surface) {
        EXPECT_EQ(Selection(surface), 1);
        EXPECT_EQ(SendDlgItemMessage(surface, kKindList, CB_GETDROPPEDSTATE, 0, 0), 1);
    });
    QueueUserActions("key up alt\n");
    QueueUserCallback([](WindowHandle surface) {
        EXPECT_EQ(Selection(surface), 3);
        EXPECT_EQ(SendDlgItemMessage(surface, kKindList, CB_GETDROPPEDSTATE, 0, 0), 0);
    });
    QueueUserActions("key enter\n");
    ASSERT_TRUE(Run("press 1\n").Ok());
    EXPECT_EQ(Record().TextureKind, 3);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SurfaceDialogTest, TextureFileIsChosenAsWrittenAndKeptWhenAnotherKindIsChosen) {
    // The chooser's filter is the pair of string 600.
    char filter[256];
    LoadFileFilter(filter);
    EXPECT_STREQ(filter, "tif");
    EXPECT_STREQ(filter + 4, "*.tif");
    EXPECT_EQ(filter[10], '\0');

    // A chosen name is kept exactly as chosen, capitals and all, and Preview and Apply read it.
    const std::string mixed = (dir_ / "Frost Copy.TIF").string();
    fs::copy_file(texture_, mixed);
    QueueUserActions("press 431\nchoose 613 \"TIFF File...\"\nfile \"" + mixed + "\"\n");
    QueueUserCallback([](WindowHandle surface) { EXPECT_EQ(Selection(surface), 4); });
    QueueUserActions("press 1\n");
    QueueUserCallback([&](WindowHandle) {
        EXPECT_EQ(TextureKind, 4);
        EXPECT_EQ(std::string(TexturePath), mixed);
    });
    ASSERT_TRUE(Run("press 412\npress 1\n").Ok());
    EXPECT_EQ(std::string(Record().TexturePath), mixed);
    EXPECT_TRUE(Messages().empty());

    // Opened with a texture file already chosen: "TIFF File..." is selected without the chooser,
    // and OK keeps the path; the run filters through that file.
    SetSurfaceRecord(4, 100, 0, texture_);
    QueueUserActions("press 431\n");
    QueueUserCallback([](WindowHandle surface) { EXPECT_EQ(Selection(surface), 4); });
    ASSERT_TRUE(Run("press 1\npress 1\n").Ok());
    EXPECT_EQ(Record().TextureKind, 4);
    EXPECT_EQ(std::string(Record().TexturePath), texture_);

    // Another kind chosen keeps the path of the settings: only kind 4 writes it.
    QueueUserActions("press 431\nchoose 613 \"Canvas\"\npress 1\n");
    QueueUserCallback([&](WindowHandle) {
        EXPECT_EQ(TextureKind, 1);
        EXPECT_EQ(std::string(TexturePath), texture_);
    });
    ASSERT_TRUE(Run("press 1\n").Ok());
    EXPECT_EQ(Record().TextureKind, 1);
}

// "TIFF File..." opens the chooser however it is chosen, already selected or not; leaving the
// chooser without a file keeps the kind and the file in use before it opened, and a path too long
// for the record says the limit.
TEST_F(SurfaceDialogTest, ChoosingTiffFileOpensTheChooserAndLeavingItKeepsTheKindAndTheFileInUse) {
    const std::string longName = (dir_ / (std::string(250, 'x') + ".tif")).string();
    { std::ofstream(longName) << "x"; }
    const std::string other = (dir_ / "other.tif").string();
    fs::copy_file(texture_, other);
    // The list, opened by a click on the box, holds the five kinds: "TIFF File..." is the fifth row.
    const std::string clickTiff = "click 613 5 5\nclick 613 5 " + std::to_string(20 + 1 + 4 * 14 + 7);
    const std::string tooLong = "The surface dialog takes paths of at most 254 characters, not " +
                                std::to_string(longName.size()) + ".";
    const struct {
        std::string actions;  // in the dialog opened with texture_ in use
        int32_t kind;         // the kind shown after them, and kept by OK
        std::string path;
        std::vector<std::string> messages;
    } cases[] = {
        {"key up\nkey down\nkey escape", 3, texture_, {}},        // Tiny Lens, then the chooser: Tiny Lens again
        {"key down alt\nkey enter\nkey escape", 4, texture_, {}},  // Enter on the selected "TIFF File..."
        {"key down alt\nkey enter\nfile \"" + other + "\"", 4, other, {}},
        {clickTiff + "\nfile cancel", 4, texture_, {}},
        {clickTiff + "\nfile \"" + other + "\"", 4, other, {}},
        {"key up\nkey down alt\nkey down\nkey enter\nfile \"" + other + "\"", 4, other, {}},  // the chooser opens once
        {"key up\nkey down\nfile \"" + other + "\"\nkey down alt\nkey enter\nkey escape", 4, other, {}},  // and again
        {"key down alt\nkey enter\nfile \"" + longName + "\"", 4, texture_, {tooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        ClearRecordedMessages();
        SetSurfaceRecord(4, 100, 0, texture_);
        QueueUserActions("press 431\n");
        QueueUserCallback([](WindowHandle surface) { SetFocus(GetDlgItem(surface, kKindList)); });
        QueueUserActions(c.actions + "\n");
        QueueUserCallback([&c](WindowHandle surface) { EXPECT_EQ(Selection(surface), c.kind); });
        ASSERT_TRUE(Run("press 1\npress 1\n").Ok());
        EXPECT_EQ(Record().TextureKind, c.kind);
        EXPECT_EQ(std::string(Record().TexturePath), c.path);
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(SurfaceDialogTest, HelpShowsItsTopicAndClosesWithTheDialog) {
    // Without the edition's help file: message 313, and the dialog stays.
    ASSERT_EQ(Run("press 431\npress 601\npress 2\npress 2\n").result, ShellStopped);
    EXPECT_EQ(Messages(), std::vector<std::string>{Message(313)});

    ClearRecordedMessages();
    const std::string help = (dir_ / "Pelmar3.hlp").string();
    std::ofstream(help) << "[7] Glass\nThe effect.\n[18] Glass Surface Controls\nThe surface.\n";
    QueueUserActions("press 431\npress 601\n");
    QueueUserCallback([&](WindowHandle) {
        uint32_t context = 0;
        std::string title;
        ASSERT_TRUE(ShownHelpTopic(help, &context, &title));
        EXPECT_EQ(context, 18u);
        EXPECT_EQ(title, "Glass Surface Controls");
    });
    QueueUserActions("press 1\n");
    QueueUserCallback([&](WindowHandle) {
        uint32_t context = 0;
        std::string title;
        EXPECT_FALSE(ShownHelpTopic(help, &context, &title));
    });
    ASSERT_TRUE(Run("press 1\n").Ok());
    EXPECT_TRUE(Messages().empty());
}

// However a preview ends, even before its first progress step, the arrow is back at once: the
// pointer does not have to move for it.
TEST_F(SurfaceDialogTest, ArrowIsBackAfterEveryPreview) {
    const std::string unreadable = (dir_ / "broken.tif").string();
    std::ofstream(unreadable) << "not a TIFF file";
    struct Case {
        std::string texture;
        const char* action;  // Preview by the mouse, the button's letter or a press
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {(dir_ / "gone.tif").string(), "press 412", {Message(320)}},
        {unreadable, "key p alt", {Message(321)}},
        {texture_, "click 412 5 5", {}},
    };
    for (const Case& c : cases) {
        SetSurfaceRecord(4, 100, 0, c.texture);
        ClearRecordedMessages();
        QueueUserActions(std::string(c.action) + "\n");
        QueueUserCallback([&c](WindowHandle) {
            EXPECT_EQ(GetCursorShape(), LoadSystemCursor(SystemCursor::Arrow)) << c.action << ": " << GetCursorShape()->name;
            ASSERT_FALSE(RecordedCursorChanges().empty());
            EXPECT_EQ(RecordedCursorChanges().back(), "arrow") << c.action;
        });
        ASSERT_EQ(Run("press 2\n").result, ShellStopped) << c.action;
        EXPECT_EQ(Messages(), c.messages) << c.action;
    }
}

TEST_F(SurfaceDialogTest, SurfaceValuesSurviveSaveAsAndChoosingTheSettingAgain) {
    QueueUserActions("press 431\nchoose 613 \"TIFF File...\"\nfile \"" + texture_ +
                     "\"\nscroll 602 thumb 75\npress 104\npress 1\npress 404\ntype 101 \"Lens\"\npress 1\n");
    ASSERT_TRUE(Run("press 1\n").Ok());
    EXPECT_EQ(Record().TextureKind, 4);

    // A fresh record with the defaults; choosing "Lens" brings every surface value back.
    session_->SetRecord(SliderRecord(5, 3, 0));
    QueueUserActions("choose 402 \"Defaults\"\n");
    QueueUserCallback([](WindowHandle) {
        EXPECT_EQ(TextureKind, 2);
        EXPECT_EQ(TextureScale, 100);
        EXPECT_EQ(TextureInvert, 0);
    });
    QueueUserActions("choose 402 \"Lens\"\n");
    QueueUserCallback([](WindowHandle dialog) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdSave))); });
    QueueUserActions("press 431\n");
    QueueUserCallback([](WindowHandle surface) {
        EXPECT_EQ(Selection(surface), 4);
        EXPECT_EQ(ItemText(surface, kScaleValue), "75");
        EXPECT_EQ(IsDlgButtonChecked(surface, kInvertBox), BST_CHECKED);
    });
    // OK, even without a change, enables Save for the selected setting.
    QueueUserActions("press 1\n");
    QueueUserCallback([](WindowHandle dialog) { EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdSave))); });
    ASSERT_TRUE(Run("press 1\n").Ok());
    EXPECT_EQ(Record().TextureKind, 4);
    EXPECT_EQ(Record().TextureScale, 75);
    EXPECT_EQ(Record().TextureInvert, 1);
    EXPECT_EQ(std::string(Record().TexturePath), texture_);
}

// ---- ovhost's surface options --------------------------------------------------------------------

TEST_F(SurfaceDialogTest, HostOptionsAnswerTheSurfaceDialogAsAUserWould) {
    SetSurfaceRecord(2, 100, 0);
    struct Case {
        std::optional<std::string> kind, scale;
        bool invert;
        bool file;
        int16_t expectedKind, expectedScale, expectedInvert;
    };
    const Case cases[] = {
        {"canvas", "150", true, false, 1, 150, 1},
        {"3", std::nullopt, true, false, 3, 150, 1},  // already inverted: the box is left checked
        {std::nullopt, "50", false, true, 4, 50, 1},
        {"TIFF File...", "200", false, true, 4, 200, 1},
        {"Blocks", std::nullopt, false, false, 0, 200, 1},
    };
    for (const Case& c : cases) {
        ovhost::DialogChoices choices;
        choices.surfaceKind = c.kind;
        choices.surfaceScale = c.scale;
        choices.surfaceInvert = c.invert;
        if (c.file) choices.surfaceFile = texture_;
        ovhost::DialogReport report;
        ovhost::QueueDialogChoices(choices, &report);
        ASSERT_TRUE(Run("").Ok()) << report.error;
        EXPECT_TRUE(report.error.empty()) << report.error;
        EXPECT_EQ(Record().TextureKind, c.expectedKind) << c.kind.value_or("-");
        EXPECT_EQ(Record().TextureScale, c.expectedScale) << c.kind.value_or("-");
        EXPECT_EQ(Record().TextureInvert, c.expectedInvert) << c.kind.value_or("-");
        if (c.file) {
            EXPECT_EQ(std::string(Record().TexturePath), texture_);
        }
    }
}

// A texture path reaches the record with every byte: a backslash (beside the file its loss would
// name), quotes, a trailing backslash, a line break, a byte above 0x7F.
TEST_F(SurfaceDialogTest, HostOptionsCarryEveryByteOfTheTexturePath) {
    SetSurfaceRecord(2, 100, 0);
    fs::copy_file(texture_, dir_ / "te1.tif");
    for (const char* name : {"te\\1.tif", "say \"hi\".tif", "end\\", "line\nbreak.tif", "caf\xE9.tif"}) {
        const std::string path = (dir_ / name).string();
        fs::copy_file(texture_, path);
        ovhost::DialogChoices choices;
        choices.surfaceFile = path;
        ovhost::DialogReport report;
        ovhost::QueueDialogChoices(choices, &report);
        ASSERT_TRUE(Run("").Ok()) << report.error;
        EXPECT_EQ(Record().TextureKind, 4) << name;
        EXPECT_EQ(std::string(Record().TexturePath), path);
    }
}

TEST_F(SurfaceDialogTest, BadHostOptionsCancelBeforeAnythingIsApplied) {
    const std::string longName = (dir_ / (std::string(250, 'x') + ".tif")).string();
    { std::ofstream(longName) << "x"; }
    const std::string fifo = (dir_ / "fifo.tif").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::optional<std::string> kind, scale, file;
        const char* error;
    };
    const Case cases[] = {
        {"Marble", std::nullopt, std::nullopt, "--surface: no kind \"Marble\""},
        {"5", std::nullopt, std::nullopt, "--surface: no kind \"5\""},
        {"4", std::nullopt, std::nullopt, "name the file with --surface-file"},
        {"Blocks", std::nullopt, texture_, "--surface-file chooses \"TIFF File...\", but --surface names \"Blocks\""},
        {std::nullopt, "49", std::nullopt, "--surface-scale takes a whole number from 50 to 200, not \"49\""},
        {std::nullopt, "201", std::nullopt, "from 50 to 200, not \"201\""},
        {std::nullopt, "1e2", std::nullopt, "from 50 to 200, not \"1e2\""},
        {std::nullopt, std::nullopt, (dir_ / "none.tif").string(), "--surface-file: no file"},
        {std::nullopt, std::nullopt, fifo, "is a FIFO; a texture must be a regular file"},
        {std::nullopt, std::nullopt, dir_.string(), "is a folder; a texture must be a regular file"},
        {std::nullopt, std::nullopt, "/dev/null", "\"/dev/null\" is a device; a texture must be a regular file"},
        {std::nullopt, std::nullopt, longName, "at most 254 characters"},
    };
    SetSurfaceRecord(1, 120, 0);
    for (const Case& c : cases) {
        ovhost::DialogChoices choices;
        choices.surfaceKind = c.kind;
        choices.surfaceScale = c.scale;
        choices.surfaceFile = c.file;
        choices.surfaceInvert = true;
        ovhost::DialogReport report;
        ovhost::QueueDialogChoices(choices, &report);
        EXPECT_EQ(Run("").result, ShellStopped) << c.error;
        EXPECT_NE(report.error.find(c.error), std::string::npos) << report.error;
        EXPECT_EQ(image_.pixels, TestImage().pixels) << c.error;
        EXPECT_EQ(Record().TextureKind, 1) << c.error;
        EXPECT_EQ(Record().TextureScale, 120) << c.error;
        EXPECT_EQ(Record().TextureInvert, 0) << c.error;
        EXPECT_TRUE(Messages().empty()) << c.error;
    }
}

// The program itself: the options reach the parameter record, and a bad one writes nothing.
TEST_F(SurfaceDialogTest, OvhostAppliesTheSurfaceOptionsOrWritesNothing) {
    const PrivateModules modules(OV_MODULE_DIR, {"OV Glass.q7f", "OV Emboss.q7f"});
    const std::string camera = std::string(OV_SAMPLES_DIR) + "/camera.png";
    auto ovhost = [&](const std::string& args, std::string* text) {
        const std::string command = "'" + std::string(OV_BIN_DIR) + "/ovhost' apply --quiet --modules '" +
                                    modules.Folder() + "' " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t n = 0;
        while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text->append(buffer, n);
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string out = (dir_ / "out.png").string(), record = (dir_ / "record").string();
    std::string text;
    ASSERT_EQ(ovhost("Glass '" + camera + "' '" + out + "' --params '" + record + "' --surface-file '" + texture_ +
                         "' --surface-scale 150 --surface-invert",
                     &text),
              0)
        << text;
    EXPECT_TRUE(fs::exists(out));
    std::ifstream in(record, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 16u + texture_.size() + 1);
    auto half = [&](size_t at) { return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | bytes[at + 1] << 8); };
    EXPECT_EQ(half(6), 4);
    EXPECT_EQ(half(8), 150);
    EXPECT_EQ(half(12), 1);
    EXPECT_EQ(std::string(&bytes[16]), texture_);

    const struct {
        std::string args;
        std::string error;
    } refused[] = {
        {"Glass --surface-scale 300", "--surface-scale takes a whole number from 50 to 200, not \"300\"; nothing was written"},
        {"Glass --surface Marble", "--surface: no kind \"Marble\"; the kinds are \"Blocks\", \"Canvas\", \"Frosted\", "
                                   "\"Tiny Lens\", or \"TIFF File...\" with --surface-file PATH (or their index, 0 to 4); "
                                   "nothing was written"},
        {"Emboss --surface Blocks", "the module has no \"Surface Controls\" button for the --surface options"},
        {"Glass --surface-scale", "--surface-scale needs a value"},
    };
    for (const auto& r : refused) {
        const std::string refusedOut = (dir_ / "refused.png").string();
        std::string said;
        EXPECT_NE(ovhost(r.args.substr(0, r.args.find(' ')) + " '" + camera + "' '" + refusedOut + "'" +
                             r.args.substr(r.args.find(' ')),
                         &said),
                  0);
        EXPECT_NE(said.find(r.error), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(refusedOut)) << r.args;
    }
}

}  // namespace
