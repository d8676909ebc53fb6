// End to end: the Emboss module loaded by the host driver, run through selectors 1 to 5 with its
// settings dialog (Relief set, Preview, Save As, Apply), then the output, the parameter record and
// the settings file checked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/dialog_options.h"
#include "host/driver.h"
#include "tests/common/private_modules.h"
#include "platform/headless.h"

namespace fs = std::filesystem;
using namespace ovhost;

namespace {

int32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
int16_t Half(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }

TEST(EmbossDialog, ReliefPreviewSaveAsApply) {
    // A private copy of the module, so that its settings file is made beside it.
    const PrivateModules modules(OV_MODULE_DIR, {"OV Emboss.q7f"});
    const fs::path dir = modules.Folder();
    std::string error;
    auto module = Module::Load(modules.File("OV Emboss.q7f"), error);
    ASSERT_NE(module, nullptr) << error;

    Image photo;
    ASSERT_TRUE(ReadImageFile(std::string(OV_SAMPLES_DIR) + "/coffee.png", photo, error)) << error;
    Image image = photo;
    DialogChoices choices;
    choices.set = {{"Relief", "17"}, {"Light Position", "left"}};
    choices.saveAs = "Deep";
    choices.previewPng = (dir / "preview.png").string();
    DialogReport report;
    ClearUserActions();
    QueueDialogChoices(choices, &report);
    HostSession session(module->Entry());
    const RunResult result = session.Run(image, RunOptions{});
    ASSERT_TRUE(result.Ok()) << result.result << " " << result.protocolError << " " << report.error;
    EXPECT_TRUE(report.error.empty());
    EXPECT_TRUE(UserActionProblems().empty());
    EXPECT_TRUE(fs::exists(dir / "preview.png"));

    // The record holds what was set in the dialog.
    ASSERT_NE(session.Record(), nullptr);
    const EffectParamRecord record = *session.Record();
    EXPECT_EQ(record.Slider1, 17);
    EXPECT_EQ(record.Slider2, 2);  // "Left", the third light position

    // The output is what a run without the dialog makes with the same record, and not the photo.
    EXPECT_NE(image.pixels, photo.pixels);
    Image repeat = photo;
    HostSession again(module->Entry());
    again.SetRecord(record);
    RunOptions noDialog;
    noDialog.showDialog = false;
    ASSERT_TRUE(again.Run(repeat, noDialog).Ok());
    EXPECT_EQ(image.pixels, repeat.pixels);

    // The settings file: directory, Emboss's block with "Defaults" and "Deep".
    std::ifstream in(dir / "Pelmar1.set", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 9502u);
    EXPECT_EQ(Word(bytes, 0), 3);
    for (int i = 1; i < 100; ++i) EXPECT_EQ(Word(bytes, 4 * i), i == 7 ? 0 : -1) << "directory word " << i;
    const size_t block = 400;
    EXPECT_EQ(Half(bytes, block), 7);
    const size_t defaults = block + 2, deep = block + 2 + 350;
    EXPECT_EQ(Half(bytes, defaults), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[defaults + 2]), "Defaults");
    EXPECT_EQ(Half(bytes, defaults + 68), 11);
    EXPECT_EQ(Half(bytes, defaults + 70), 5);
    EXPECT_EQ(Half(bytes, defaults + 72), 9);
    EXPECT_EQ(Half(bytes, deep), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[deep + 2]), "Deep");
    EXPECT_EQ(Half(bytes, deep + 68), 17);
    EXPECT_EQ(Half(bytes, deep + 70), 2);
    for (int j = 2; j < 26; ++j) EXPECT_EQ(Half(bytes, block + 2 + 350 * j), 0) << "entry " << j;

    module.reset();
}

TEST(EmbossDialog, UnknownChoicesCancelBeforeAnythingIsWritten) {
    // A private copy of the module, so that its settings file is made beside it.
    const PrivateModules modules(OV_MODULE_DIR, {"OV Emboss.q7f"});
    const fs::path dir = modules.Folder();
    std::string error;
    auto module = Module::Load(modules.File("OV Emboss.q7f"), error);
    ASSERT_NE(module, nullptr) << error;
    struct Case {
        DialogChoices choices;
        const char* error;
    };
    std::vector<Case> cases(4);
    cases[0].choices.set = {{"Depth", "3"}};
    cases[0].error = "no control \"Depth\"; the controls are \"Relief\", \"Light Position\"";
    cases[1].choices.set = {{"2", "Sideways"}};
    cases[1].error = "\"Light Position\" has no item \"Sideways\"; the items are \"Bottom\", \"Bot. Left\", \"Left\", "
                     "\"Top Left\", \"Top\", \"Top Right\", \"Right\", \"Bot. Right\"";
    cases[2].choices.setting = "Missing";
    cases[2].error = "no saved setting \"Missing\"; the saved settings are \"Defaults\"";
    cases[3].choices.saveAs = "defaults";
    cases[3].error = "the \"Defaults\" setting cannot be overwritten";
    for (const Case& c : cases) {
        Image image;
        image.width = image.height = 40;
        image.planes = 1;
        image.pixels.assign(1600, 128);
        DialogReport report;
        ClearUserActions();
        QueueDialogChoices(c.choices, &report);
        HostSession session(module->Entry());
        EXPECT_EQ(session.Run(image, RunOptions{}).result, 1);
        EXPECT_EQ(report.error, c.error);
        EXPECT_EQ(image.pixels, std::vector<uint8_t>(1600, 128));
        EXPECT_EQ(session.Record()->Slider1, 11);  // defaults kept
    }
    module.reset();
}

// "Defaults" in any case names the effect's defaults: --setting chooses them, --remove and
// --save-as refuse them before anything is done.
TEST(EmbossDialog, DefaultsInAnyCase) {
    const PrivateModules modules(OV_MODULE_DIR, {"OV Emboss.q7f"});
    std::string error;
    auto module = Module::Load(modules.File("OV Emboss.q7f"), error);
    ASSERT_NE(module, nullptr) << error;
    for (const char* name : {"DEFAULTS", "defaults", "Defaults"}) {
        const struct {
            std::optional<std::string> DialogChoices::*option;
            const char* error;  // empty: applied with the defaults
        } cases[] = {
            {&DialogChoices::setting, ""},
            {&DialogChoices::remove, "the \"Defaults\" setting cannot be removed"},
            {&DialogChoices::saveAs, "the \"Defaults\" setting cannot be overwritten"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.error);
            DialogChoices choices;
            choices.*c.option = name;
            DialogReport report;
            ClearUserActions();
            QueueDialogChoices(choices, &report);
            HostSession session(module->Entry());
            EffectParamRecord record{};
            record.Slider1 = 3;  // Relief; the defaults' is 11
            record.Slider2 = 5;
            session.SetRecord(record);
            Image image;
            image.width = image.height = 40;
            image.planes = 1;
            image.pixels.assign(1600, 128);
            const bool applied = *c.error == '\0';
            EXPECT_EQ(session.Run(image, RunOptions{}).result, applied ? 0 : 1);
            EXPECT_EQ(report.error, c.error);
            EXPECT_EQ(session.Record()->Slider1, applied ? 11 : 3);
        }
    }
    module.reset();
}

}  // namespace
