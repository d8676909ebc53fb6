// The edition's saved-settings file, checked byte for byte against files written out by hand: made
// by ovhost through the settings dialog of real modules, and block edits made directly with the
// surface and colour options switched on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/runtime.h"
#include "shell/settings_file.h"
#include "tests/common/installed_tool.h"
#include "tests/common/lock_wait.h"
#include "tests/common/ovhost_child.h"
#include "tests/common/private_modules.h"

namespace {

constexpr size_t kDir = 400;
constexpr size_t kBlock = 9102;
constexpr size_t kEntry = 350;

void Put16(std::vector<uint8_t>& b, size_t at, int32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(uint32_t(v) >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, int32_t(uint32_t(v) >> 16));
}

struct EntryText {
    int32_t inUse;
    std::string name;
    int32_t s1, s2, s3;
};

// A block as a module without surface or colour options writes it from fresh memory: the owner,
// then 26 entries of which only the listed ones hold anything.
std::vector<uint8_t> ExpectedBlock(int32_t effectId, const std::map<int, EntryText>& entries) {
    std::vector<uint8_t> b(kBlock, 0);
    Put16(b, 0, effectId);
    for (const auto& [j, e] : entries) {
        const size_t at = 2 + kEntry * j;
        Put16(b, at, e.inUse);
        std::memcpy(&b[at + 2], e.name.data(), e.name.size());
        Put16(b, at + 68, e.s1);
        Put16(b, at + 70, e.s2);
        Put16(b, at + 72, e.s3);
    }
    return b;
}

std::vector<uint8_t> ExpectedFile(const std::map<int, int32_t>& directory, const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> f(kDir, 0);
    Put32(f, 0, 3);
    for (int i = 1; i < 100; ++i) Put32(f, 4 * i, -1);
    for (const auto& [id, block] : directory) Put32(f, 4 * id, block);
    for (const auto& b : blocks) f.insert(f.end(), b.begin(), b.end());
    return f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// First differing byte, for readable failures.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "";
}

struct Ran {
    int status = -1;  // exit status; 128 + the signal for a process ended by one
    std::string text;  // stdout and stderr
    std::string LastLine() const {
        const size_t end = text.find_last_not_of('\n');
        if (end == std::string::npos) return "";
        const size_t start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    }
};

// Runs ovhost with `args` and collects what it prints; as "nobody" when `asNobody` and this test
// runs as root (status 126 when that cannot be done), or under the command `wrapper` (strace).
// `alongside`, when given, runs with the process's id on a thread of its own while it runs.
Ran RunOvhost(const std::vector<std::string>& args, bool asNobody = false, const std::vector<std::string>& wrapper = {},
              const std::function<void(pid_t)>& alongside = {}) {
    ChildOptions options;
    options.asNobody = asNobody;
    options.wrapper = wrapper;
    OvhostChild child(args, options);
    std::thread beside;
    if (alongside) beside = std::thread(alongside, child.Pid());
    const ChildResult result = child.Wait();
    if (beside.joinable()) beside.join();
    Ran ran;
    ran.status = result.status;
    ran.text = result.text;
    return ran;
}

class SettingsFileThroughDialog : public ::testing::Test {
protected:
    PrivateModules modules{OV_MODULE_DIR, {"OV Emboss.q7f", "OV Dry Brush.q7f", "OV Dark Strokes.q7f", "OV Charcoal.q7f"}};
    std::string SetFile() const { return modules.File("Pelmar1.set"); }
    // ovhost applies the effect to a small corner of the sample with the dialog acting as told; what
    // it says goes to `log`.
    int Apply(const std::string& effect, const std::string& dialog = "", const std::string& log = "/dev/null") const {
        const std::string command = std::string("'") + OV_BIN_DIR + "/ovhost' apply '" + effect + "' '" + OV_SAMPLES_DIR +
                                    "/coffee.png' '" + modules.File("out.png") + "' --modules '" + modules.Folder() +
                                    "' --rect 0,0,24,24 --quiet " + dialog + " >'" + log + "' 2>&1";
        return std::system(command.c_str());
    }
    // The same, writing `output`, with what ovhost printed.
    Ran ApplyAndSay(const std::string& effect, const std::vector<std::string>& dialog, const std::string& output,
                    bool asNobody = false, const std::vector<std::string>& wrapper = {},
                    const std::function<void(pid_t)>& alongside = {}) const {
        std::vector<std::string> args{"apply", effect, std::string(OV_SAMPLES_DIR) + "/coffee.png", output, "--modules",
                                      modules.Folder(), "--rect", "0,0,24,24", "--quiet"};
        args.insert(args.end(), dialog.begin(), dialog.end());
        return RunOvhost(args, asNobody, wrapper, alongside);
    }
};

TEST_F(SettingsFileThroughDialog, NewFileAppendedBlocksAndEntryEdits) {
    // Emboss (id 7, two controls) creates the file: directory, then its block with the defaults.
    ASSERT_EQ(Apply("Emboss"), 0);
    const auto embossDefaults = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}});
    auto want = ExpectedFile({{7, 0}}, {embossDefaults});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    // A saved entry takes entry 1. Emboss has two controls, so the third word keeps its bytes.
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    auto emboss = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "Mine", 3, 5, 0}}});
    want = ExpectedFile({{7, 0}}, {emboss});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    // Dry Brush (id 6) appends block 1; Emboss's block stays as it was.
    ASSERT_EQ(Apply("Dry Brush"), 0);
    const auto dryBrush = ExpectedBlock(6, {{0, {1, "Defaults", 2, 8, 1}}});
    want = ExpectedFile({{7, 0}, {6, 1}}, {emboss, dryBrush});
    EXPECT_EQ(want.size(), 400u + 2 * 9102u);
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    // Dark Strokes (id 5, three controls) appends block 2 and saves all three values at once.
    ASSERT_EQ(Apply("Dark Strokes", "--set 3=7 --save-as 'Deep Shadow'"), 0);
    const auto darkStrokes =
        ExpectedBlock(5, {{0, {1, "Defaults", 5, 6, 2}}, {1, {1, "Deep Shadow", 5, 6, 7}}});
    want = ExpectedFile({{7, 0}, {6, 1}, {5, 2}}, {emboss, dryBrush, darkStrokes});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    // A removed entry keeps its name and values, only marked free.
    ASSERT_EQ(Apply("Emboss", "--remove Mine"), 0);
    emboss = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {0, "Mine", 3, 5, 0}}});
    want = ExpectedFile({{7, 0}, {6, 1}, {5, 2}}, {emboss, dryBrush, darkStrokes});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    // Two new names: the first reuses the freed entry 1 (its name written over "Mine"), the next
    // takes entry 2.
    ASSERT_EQ(Apply("Emboss", "--set 1=25 --save-as Zed"), 0);
    ASSERT_EQ(Apply("Emboss", "--set 1=0 --save-as Flat"), 0);
    emboss = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "Zed", 25, 5, 0}}, {2, {1, "Flat", 0, 5, 0}}});
    want = ExpectedFile({{7, 0}, {6, 1}, {5, 2}}, {emboss, dryBrush, darkStrokes});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    // Saving under an existing name overwrites its values in place.
    ASSERT_EQ(Apply("Emboss", "--set 1=19 --save-as Zed"), 0);
    emboss = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "Zed", 19, 5, 0}}, {2, {1, "Flat", 0, 5, 0}}});
    want = ExpectedFile({{7, 0}, {6, 1}, {5, 2}}, {emboss, dryBrush, darkStrokes});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");
}

// Names given on the command line in UTF-8 are stored as the dialog stores typed names, one
// Windows-1252 byte a character; a name the encoding cannot hold is refused and nothing is written.
TEST_F(SettingsFileThroughDialog, CommandLineNamesAreTheFilesSingleByteNames) {
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as 'café'"), 0);
    ASSERT_EQ(Apply("Emboss", "--setting 'café' --set 1=4 --save-as '€ 4'"), 0);
    ASSERT_EQ(Apply("Emboss", "--set 1=19 --save-as 'café'"), 0);  // the same name: entry 1 again
    const auto emboss =
        ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "caf\xE9", 19, 5, 0}}, {2, {1, "\x80 4", 4, 5, 0}}});
    const auto want = ExpectedFile({{7, 0}}, {emboss});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");

    std::filesystem::remove(modules.File("out.png"));
    const std::string log = modules.File("log");
    const struct {
        const char* options;
        const char* says;
    } refused[] = {
        {"--save-as '日本'", "ovhost: --save-as: the setting name \"日本\" holds a character that setting names cannot hold (\"日\";"},
        {"--remove 'Ā'", "ovhost: --remove: the setting name \"Ā\" holds a character"},
        {"--setting 'caf\xE9'", "ovhost: --setting: the setting name is not valid UTF-8; nothing was written"},
        {"--setting 'crème'", "no saved setting \"crème\""},  // names are said in UTF-8
        // A control character is refused as a character outside the encoding is, the name shown on
        // one line with each character that shows nothing named by its code.
        {"--save-as 'tab\there'",
         "ovhost: --save-as: the setting name \"tab<U+0009>here\" holds a character that setting names cannot hold "
         "(U+0009, a control character); nothing was written\n"},
        {"--save-as '\t'", "the setting name \"<U+0009>\" holds a character that setting names cannot hold (U+0009, a"},
        {"--setting 'two\nlines'", "ovhost: --setting: the setting name \"two<U+000A>lines\" holds a character"},
        {"--remove '\x7F'", "ovhost: --remove: the setting name \"<U+007F>\" holds a character that setting names cannot "
                            "hold (U+007F, a control character); nothing was written\n"},
        {"--save-as '\xC2\x80'", "ovhost: --save-as: the setting name \"<U+0080>\" holds a character that setting names "
                                 "cannot hold (U+0080; they are Windows-1252, one byte a character); nothing was written\n"},
        // A name that matches none is told with the names there are, in the list's order.
        {"--setting Caf\xC3\xA9", "ovhost: no saved setting \"Caf\xC3\xA9\"; the saved settings are \"caf\xC3\xA9\", "
                                 "\"Defaults\", \"\xE2\x82\xAC 4\"; nothing was written\n"},
        {"--remove '4'", "ovhost: no saved setting \"4\" to remove; the saved settings are \"caf\xC3\xA9\", "
                         "\"Defaults\", \"\xE2\x82\xAC 4\"; nothing was written\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.options);
        const int status = Apply("Emboss", r.options, log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::ifstream in(log);
        const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(said.find(r.says), std::string::npos) << said;
        EXPECT_EQ(FirstDifference(ReadFile(SetFile()), want), "");
        EXPECT_FALSE(std::filesystem::exists(modules.File("out.png")));
    }
}

// Every byte of a name given on the command line reaches the dialog: names that differ only by a
// backslash stay apart, and quotes, a trailing backslash or a "#" that a script could read as an
// index are names like any other. A box about a name is echoed in UTF-8.
TEST_F(SettingsFileThroughDialog, NamesKeepTheirBackslashesAndQuotes) {
    const std::string out = modules.File("out.png");
    const struct {
        std::vector<std::string> options;
        const char* says;  // a line ovhost must print
    } runs[] = {
        {{"--set", "1=1", "--save-as", "ab"}, "wrote"},
        {{"--set", "1=2", "--save-as", "a\\b"}, "wrote"},
        {{"--set", "1=3", "--save-as", "caf\xC3\xA9\\"}, "wrote"},
        {{"--set", "1=4", "--save-as", "say \"hi\""}, "wrote"},
        {{"--set", "1=5", "--save-as", "#1"}, "wrote"},
        {{"--setting", "a\\b", "--save-as", "copy"}, "wrote"},                // copies a\b's 2
        {{"--setting", "#1", "--save-as", "copy#"}, "wrote"},                 // copies #1's 5
        {{"--set", "1=6", "--save-as", "caf\xC3\xA9\\"}, "ovhost: message: Replace existing 'caf\xC3\xA9\\'?\n"},
        {{"--remove", "a\\b"}, "wrote"},
    };
    for (const auto& run : runs) {
        const Ran r = ApplyAndSay("Emboss", run.options, out);
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find(run.says), std::string::npos) << r.text;
    }
    const auto emboss = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}},
                                          {1, {1, "ab", 1, 5, 0}},
                                          {2, {0, "a\\b", 2, 5, 0}},
                                          {3, {1, "caf\xE9\\", 6, 5, 0}},
                                          {4, {1, "say \"hi\"", 4, 5, 0}},
                                          {5, {1, "#1", 5, 5, 0}},
                                          {6, {1, "copy", 2, 5, 0}},
                                          {7, {1, "copy#", 5, 5, 0}}});
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), ExpectedFile({{7, 0}}, {emboss})), "");
}

// A damaged file stays as it is. Damage in what the effect needs refuses the file for it, with the
// module's message; an effect that has no block, and could add one only where the damage is, is
// applied with its defaults after one note naming the damage.
TEST_F(SettingsFileThroughDialog, FilesThatCannotBeUsedStayUnchanged) {
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string says;
        const char* effect = "Emboss";
        bool refused = true;
        bool embossUsesItsBlock = false;
    };
    auto version2 = ExpectedFile({{6, 0}}, {ExpectedBlock(6, {{0, {1, "Defaults", 2, 8, 1}}})});
    Put32(version2, 0, 2);
    const auto embossBlock = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}});
    auto full = ExpectedFile({{7, 0}}, {embossBlock});
    // Chrome (id 3) keeps a setting "Alpha" that a damaged directory must not cost it.
    const auto chrome = ExpectedBlock(3, {{0, {1, "Defaults", 4, 7, 5}}, {1, {1, "Alpha", 3, 2, 5}}});
    const auto cutShort =
        ExpectedFile({{7, 0}, {2, 1}}, {embossBlock, ExpectedBlock(2, {{0, {1, "Defaults", 1, 2, 3}}, {1, {1, "Kept", 4, 5, 6}}})});
    const Bad cases[] = {
        {"version 2", version2, "it is of format version 2, not 3"},
        {"shorter than the directory", std::vector<uint8_t>(full.begin(), full.begin() + 399),
         "it holds 399 bytes, less than its 400-byte directory"},
        {"block missing its end", std::vector<uint8_t>(full.begin(), full.end() - 1),
         "the directory names block 0 for effect 7, but the file holds 0 whole blocks"},
        {"Emboss's directory word set back to -1",
         ExpectedFile({{6, 0}, {5, 1}, {3, 3}}, {ExpectedBlock(6, {}), ExpectedBlock(5, {}), embossBlock, chrome}),
         "block 2 belongs to effect 7, but the directory names no block for it", "Emboss", false},
        {"Emboss's word naming Chrome's block", ExpectedFile({{3, 0}, {7, 0}}, {chrome}),
         "block 0 belongs to effect 3, but the directory names it for effect 7"},
        // Charcoal's word (id 2) damaged from 1 to 0: adding Dry Brush's block after block 0 would cut
        // off Charcoal's block with its setting.
        {"Charcoal's word naming Emboss's block",
         ExpectedFile({{7, 0}, {2, 0}}, {embossBlock, ExpectedBlock(2, {{0, {1, "Defaults", 1, 2, 3}}, {1, {1, "Kept", 4, 5, 6}}})}),
         "block 0 belongs to effect 7, but the directory names it for effect 2", "Dry Brush", false},
        // Emboss's and Charcoal's blocks, the file cut by 100 bytes: Emboss still reads its block,
        // Dry Brush runs with its defaults.
        {"a file cut short", std::vector<uint8_t>(cutShort.begin(), cutShort.end() - 100),
         "the directory names block 1 for effect 2, but the file holds 1 whole block", "Dry Brush", false, true},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(SetFile(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        const std::string output = modules.File("out.png");
        std::filesystem::remove(output);
        const Ran r = ApplyAndSay(c.effect, {}, output);
        // ovhost names the file and the fault; the module's message names neither.
        const std::string says = c.refused ? "ovhost: the settings file " + SetFile() + " is refused: " + c.says + "\n"
                                           : "ovhost: note: the settings file " + SetFile() + " is damaged (" + c.says +
                                                 "): the effect has only its defaults, and settings cannot be saved\n";
        const std::string message = c.refused ? "ovhost: message: An error occurred while trying to access and initialize "
                                                "the Stored Settings file.\n"
                                              : "ovhost: message: Settings cannot be saved: ";
        EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.text;
        EXPECT_EQ(std::filesystem::exists(output), !c.refused) << r.text;
        const size_t said = r.text.find(says);
        EXPECT_NE(said, std::string::npos) << r.text;
        EXPECT_EQ(r.text.find(says, said + 1), std::string::npos) << "one note\n" << r.text;
        EXPECT_NE(r.text.find(message), std::string::npos) << r.text;
        EXPECT_EQ(FirstDifference(ReadFile(SetFile()), c.bytes), "");
        if (!c.embossUsesItsBlock) continue;
        // The effect whose block is whole still reads and changes it, and only it.
        const Ran emboss = ApplyAndSay("Emboss", {"--set", "1=3", "--save-as", "Mine"}, output);
        EXPECT_EQ(emboss.status, 0) << emboss.text;
        std::vector<uint8_t> saved = c.bytes;
        const auto mine = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "Mine", 3, 5, 0}}});
        std::copy(mine.begin(), mine.end(), saved.begin() + kDir);
        EXPECT_EQ(FirstDifference(ReadFile(SetFile()), saved), "");
    }
}

// One damaged directory word that names the other effect's block: Charcoal's (effect 2) changed
// from 1 to 0, or Emboss's (7) from 0 to 1. The block's header settles which word is wrong: the
// effect it names keeps reading and saving into its block, the other is refused, and neither
// block takes the other's settings.
TEST_F(SettingsFileThroughDialog, AnotherEffectsDamagedWordLocksNoEffectOut) {
    const auto emboss = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "E1", 4, 2, 0}}});
    const auto charcoal = ExpectedBlock(2, {{0, {1, "Defaults", 1, 2, 3}}, {1, {1, "C1", 4, 5, 6}}});
    const auto charcoalWordBad = ExpectedFile({{7, 0}, {2, 0}}, {emboss, charcoal});
    const auto embossWordBad = ExpectedFile({{7, 1}, {2, 1}}, {emboss, charcoal});
    auto embossSaved = charcoalWordBad;
    const auto mine = ExpectedBlock(7, {{0, {1, "Defaults", 11, 5, 9}}, {1, {1, "E1", 4, 2, 0}}, {2, {1, "Mine", 3, 5, 0}}});
    std::copy(mine.begin(), mine.end(), embossSaved.begin() + kDir);
    const std::string refused = "ovhost: the settings file " + SetFile() + " is refused: ";
    const struct {
        const char* what;
        const std::vector<uint8_t>& file;
        const char* effect;
        std::vector<std::string> dialog;
        std::string says;  // a line of the run's; a refused run's last but one
        const std::vector<uint8_t>& after;
    } cases[] = {
        {"Emboss chooses its setting", charcoalWordBad, "Emboss", {"--setting", "E1"}, "", charcoalWordBad},
        {"Emboss saves a setting", charcoalWordBad, "Emboss", {"--set", "1=3", "--save-as", "Mine"}, "", embossSaved},
        {"Charcoal, whose word names Emboss's block", charcoalWordBad, "Charcoal", {"--save-as", "Mine"},
         refused + "block 0 belongs to effect 7, but the directory names it for effect 2", charcoalWordBad},
        {"Charcoal chooses its setting", embossWordBad, "Charcoal", {"--setting", "C1"}, "", embossWordBad},
        {"Emboss, whose word names Charcoal's block", embossWordBad, "Emboss", {"--setting", "E1"},
         refused + "block 1 belongs to effect 2, but the directory names it for effect 7", embossWordBad},
    };
    const std::string output = modules.File("out.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(SetFile(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        }
        std::filesystem::remove(output);
        const Ran r = ApplyAndSay(c.effect, c.dialog, output);
        EXPECT_EQ(r.status, c.says.empty() ? 0 : 1) << r.text;
        EXPECT_EQ(std::filesystem::exists(output), c.says.empty()) << r.text;
        if (c.says.empty()) {
            EXPECT_EQ(r.LastLine(), "wrote " + output) << r.text;
        } else {
            EXPECT_NE(r.text.find(c.says + "\n"), std::string::npos) << r.text;
        }
        EXPECT_EQ(FirstDifference(ReadFile(SetFile()), c.after), "");
    }
}

TEST_F(SettingsFileThroughDialog, AnInterruptedAppendLocksNoEffectOut) {
    // A saved setting in Emboss, Dry Brush's block, then Dark Strokes adding its block: the states a
    // kill leaves while Dark Strokes writes its block (one byte, half the block, all of it without
    // its directory word) are the file before with the start of the file after.
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    ASSERT_EQ(Apply("Dry Brush"), 0);
    const std::vector<uint8_t> before = ReadFile(SetFile());
    ASSERT_EQ(Apply("Dark Strokes"), 0);
    const std::vector<uint8_t> after = ReadFile(SetFile());
    ASSERT_EQ(after.size(), before.size() + kBlock);
    for (const size_t written : {size_t{1}, kBlock / 2, kBlock}) {
        SCOPED_TRACE(written);
        std::vector<uint8_t> killed = before;
        killed.insert(killed.end(), after.begin() + std::ptrdiff_t(before.size()),
                      after.begin() + std::ptrdiff_t(before.size() + written));
        {
            std::ofstream out(SetFile(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(killed.data()), std::streamsize(killed.size()));
        }
        const Ran r = ApplyAndSay("Dark Strokes", {}, modules.File("out.png"));
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(FirstDifference(ReadFile(SetFile()), after), "");
        EXPECT_EQ(Apply("Emboss", "--setting Mine"), 0);
    }
}

TEST_F(SettingsFileThroughDialog, ARestoreThatFailsIsReportedAndLeavesAReadableFile) {
    // strace makes the writes, syncs and cuts of the settings file fail where a full or failing disk
    // would: the block (write 1), Dark Strokes's directory word (write 2) or its sync, the word's
    // reset (write 3), and the cut that takes the block off again.
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    ASSERT_EQ(Apply("Emboss"), 0);
    const std::vector<uint8_t> before = ReadFile(SetFile());
    const std::string noSaving = "ovhost: note: settings cannot be saved in " + SetFile() + ": ";
    const struct {
        const char* what;
        std::vector<std::string> inject;
        size_t extra;  // bytes left after the last named block
        std::string note;
    } cases[] = {
        {"the word", {"-e", "inject=write:error=EIO:when=2"}, 0, "the directory cannot be written (Input/output error)"},
        // The word is put on the disk before the block counts as added (sync 1 is the block's).
        {"the word's sync", {"-e", "inject=fsync:error=EIO:when=2"}, 0, "the directory cannot be written (Input/output error)"},
        {"the word and its reset", {"-e", "inject=write:error=EIO:when=2+"}, kBlock,
         "the directory cannot be written (Input/output error); the effect's directory word could not be reset "
         "(Input/output error), so the new block stays after the others"},
        {"the block and the cut", {"-e", "inject=write:error=ENOSPC:when=1", "-e", "inject=ftruncate:error=EIO"}, 0,
         "a block for this effect cannot be added (No space left on device); the bytes written could not be cut off again "
         "(Input/output error): they lie after the last named block and go when a block is next added"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The leak checker of the sanitizer build cannot work under strace.
        std::vector<std::string> strace{"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                        "-P", SetFile(), "-e", "trace=write,ftruncate,fsync"};
        strace.insert(strace.end(), c.inject.begin(), c.inject.end());
        const Ran failed = ApplyAndSay("Dark Strokes", {}, modules.File("out.png"), false, strace);
        // The effect is applied with the defaults alone, and the reason is told.
        EXPECT_EQ(failed.status, 0) << failed.text;
        EXPECT_NE(failed.text.find(noSaving + c.note + "\n"), std::string::npos) << failed.text;
        const std::vector<uint8_t> left = ReadFile(SetFile());
        ASSERT_EQ(left.size(), before.size() + c.extra);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), left.begin()));
        // The next run adds the block as if nothing had happened.
        const Ran next = ApplyAndSay("Dark Strokes", {}, modules.File("out.png"));
        EXPECT_EQ(next.status, 0) << next.text;
        EXPECT_EQ(ReadFile(SetFile()).size(), before.size() + kBlock);
        {
            std::ofstream out(SetFile(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
        }
    }
}

TEST_F(SettingsFileThroughDialog, ANewFileIsOnTheDiskUnderItsNameBeforeItIsUsed) {
    // The folder that takes the new name is synced after the name is given; the output goes to
    // another folder, so that its own syncs do not count.
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    const std::filesystem::path outputs = modules.File("outputs");
    std::filesystem::create_directory(outputs);
    const std::string log = modules.File("trace");
    const Ran r = ApplyAndSay("Emboss", {}, (outputs / "out.png").string(), false,
                              {"/usr/bin/strace", "-f", "-qq", "-y", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                               "trace=link,linkat,fsync"});
    ASSERT_EQ(r.status, 0) << r.text;
    // linkat(FILE, FOLDER, "Pelmar1.set", ...) = 0: the name given in the folder, which -y shows.
    const std::string linked = std::string(1, '<').append(modules.Folder()).append(">, \"Pelmar1.set\"");
    const std::string folderSynced = std::string(1, '<').append(modules.Folder()).append(">) = 0");  // fsync(N<FOLDER>) = 0
    std::ifstream in(log);
    bool published = false;
    bool synced = false;
    for (std::string line; std::getline(in, line) && !synced;) {
        if (line.find("link") != std::string::npos && line.find(linked) != std::string::npos && line.ends_with(") = 0"))
            published = true;
        else if (published && line.find("fsync(") != std::string::npos && line.find(folderSynced) != std::string::npos)
            synced = true;
    }
    EXPECT_TRUE(published && synced) << "published " << published << ", folder synced after " << synced;
}

// Holds the lock of the settings file through an open file of this process, as another run would.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : descriptor_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        locked_ = descriptor_ >= 0 && flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Locked() const { return locked_; }

private:
    int descriptor_;
    bool locked_ = false;
};

// Held for the whole wait, the lock does not stop the effect: it is applied with the defaults, after
// one message, and ovhost names the file and the lock.
TEST_F(SettingsFileThroughDialog, ALockHeldElsewhereForTheWholeWaitLeavesTheDefaults) {
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    const std::vector<uint8_t> kept = ReadFile(SetFile());
    const std::string output = modules.File("out.png");
    const HeldLock held(SetFile());
    ASSERT_TRUE(held.Locked());
    const Ran r = ApplyAndSay("Emboss", {}, output);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.LastLine(), "wrote " + output) << r.text;
    const std::string message = "ovhost: message: Settings cannot be saved: ";
    const size_t first = r.text.find(message);
    EXPECT_NE(first, std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(message, first + 1), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("ovhost: note: the saved settings in " + SetFile() +
                          " could not be read: another run has held its lock for more than 10 seconds\n"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(FirstDifference(ReadFile(SetFile()), kept), "");
}

// A stop during the wait for the lock as the dialog opens ends the run at once, without a message
// about the file; a setting that --save-as or --remove asked for is said to be lost, as on every
// other way out. The stop comes once the run has the file open to lock it.
TEST_F(SettingsFileThroughDialog, AStopDuringTheLockWaitEndsTheRunAtOnce) {
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    const std::string set = SetFile();
    const std::vector<uint8_t> kept = ReadFile(set);
    const std::string output = modules.File("stopped.png");
    const std::string stopped = "ovhost: stopped; " + output + " was not written";
    const std::string why = " not saved in " + set + ": the run was stopped while it waited for the file's lock\n";
    const struct {
        const char* what;
        std::vector<std::string> dialog;
        std::string said;  // before the last line
    } cases[] = {
        {"no setting asked for", {"--set", "1=4"}, ""},
        {"a setting saved", {"--save-as", "X2"}, "ovhost: the setting \"X2\" was" + why},
        {"a setting removed and one saved", {"--remove", "Mine", "--save-as", "X2"},
         "ovhost: the removal of \"Mine\" and the setting \"X2\" were" + why},
    };
    const HeldLock held(set);
    ASSERT_TRUE(held.Locked());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::chrono::steady_clock::time_point signalled;
        bool waiting = false;
        const Ran r = ApplyAndSay("Emboss", c.dialog, output, false, {}, [&](pid_t child) {
            waiting = SeenWaitingForLock(child, set);
            signalled = std::chrono::steady_clock::now();
            kill(child, SIGTERM);
        });
        const auto took = std::chrono::steady_clock::now() - signalled;
        EXPECT_TRUE(waiting) << r.text;
        // Ended by the stop, not by the 10-second wait, which had just begun when the stop came (that
        // wait ends with message 326); how long a sanitizer build takes to exit on a loaded machine is
        // no part of it.
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_EQ(r.status, 130) << r.text;
        EXPECT_EQ(r.LastLine(), stopped) << r.text;
        EXPECT_NE(r.text.find(c.said + stopped), std::string::npos) << r.text;
        if (c.said.empty()) {
            EXPECT_EQ(r.text.find("not saved"), std::string::npos) << r.text;
        }
        EXPECT_EQ(r.text.find("ovhost: message"), std::string::npos) << r.text;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(FirstDifference(ReadFile(set), kept), "");
    }
}

// A setting saved in the dialog that the settings file did not take is said however the run ends,
// not only after "wrote OUT". The dialog's picture goes into a FIFO, so the run waits there between
// the open of the settings file and the save at the dialog's close. Meanwhile this test takes the
// file's lock, reads the picture and stops the run, which is then waiting for the lock; or it sets
// Emboss's directory word to -1, so that the save finds no block, and leaves the picture unread
// (the FIFO holds a page, less than the picture), so that the dialog's action fails.
TEST_F(SettingsFileThroughDialog, ASaveTheFileDidNotTakeIsSaidOnEveryWayOut) {
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    const std::string set = SetFile();
    const std::vector<uint8_t> kept = ReadFile(set);
    const std::string picture = modules.File("picture.png");
    ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
    const std::string output = modules.File("out.png");
    const std::string notSaved = "ovhost: the setting \"Third\" was not saved in " + set + ": ";
    const struct {
        const char* what;
        bool stop;
        int status;
        std::string notSaved;
        std::string last;  // the start of the last line
    } cases[] = {
        {"a stop while another run holds the lock", true, 130,
         notSaved + "the run was stopped while it waited for the file's lock", "ovhost: stopped; " + output + " was not written"},
        {"a dialog action that failed", false, 1, notSaved + "its directory no longer names a block for effect 7",
         "ovhost: in the dialog: screenshot " + picture + ": cannot write the picture "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> after = kept;
        if (!c.stop) Put32(after, 4 * 7, -1);
        std::filesystem::remove(output);
        std::unique_ptr<HeldLock> held;
        const Ran r = ApplyAndSay("Emboss", {"--save-as", "Third", "--preview", picture}, output, false, {}, [&](pid_t child) {
            const int reader = open(picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            fcntl(reader, F_SETPIPE_SZ, 4096);
            pollfd first{reader, POLLIN, 0};
            poll(&first, 1, 300000);  // the settings file was read, and the dialog writes the picture
            if (c.stop) {
                held = std::make_unique<HeldLock>(set);
                fcntl(reader, F_SETFL, 0);
                char buffer[4096];
                while (read(reader, buffer, sizeof buffer) > 0) {
                }
                EXPECT_TRUE(SeenWaitingForLock(child, set));
                kill(child, SIGTERM);
            } else {
                std::fstream(set, std::ios::binary | std::ios::in | std::ios::out).write(reinterpret_cast<const char*>(after.data()), kDir);
            }
            close(reader);
        });
        EXPECT_TRUE(held == nullptr || held->Locked());
        held.reset();
        EXPECT_EQ(r.status, c.status) << r.text;
        EXPECT_TRUE(r.LastLine().starts_with(c.last)) << r.text;
        // The line that the setting was not saved comes right before the last.
        EXPECT_NE(r.text.find(c.notSaved + "\n" + r.LastLine()), std::string::npos) << r.text;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(FirstDifference(ReadFile(set), after), "");
        std::ofstream(set, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(kept.data()),
                                                                      std::streamsize(kept.size()));
    }
}

// Another run held the lock as the dialog opened and let it go while the dialog was open: the
// dialog, which could not show the saved settings, saves nothing, so "Mine" saved before is not
// replaced unasked; the run says so after the output. The dialog's picture goes into a FIFO, so the
// run waits there between the open and the close while this test lets the lock go.
TEST_F(SettingsFileThroughDialog, ALockLetGoWhileTheDialogIsOpenTakesNoSave) {
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    const std::string set = SetFile();
    const std::vector<uint8_t> kept = ReadFile(set);
    const std::string picture = modules.File("picture.png");
    ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
    const std::string output = modules.File("out.png");
    auto held = std::make_unique<HeldLock>(set);
    ASSERT_TRUE(held->Locked());
    const Ran r = ApplyAndSay("Emboss", {"--set", "1=4", "--save-as", "Mine", "--preview", picture}, output, false, {},
                              [&](pid_t) {
                                  const int reader = open(picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                                  fcntl(reader, F_SETPIPE_SZ, 4096);
                                  pollfd first{reader, POLLIN, 0};
                                  poll(&first, 1, 60000);  // the open gave up the lock; the dialog is open
                                  held.reset();
                                  fcntl(reader, F_SETFL, 0);
                                  char buffer[4096];
                                  while (read(reader, buffer, sizeof buffer) > 0) {
                                  }
                                  close(reader);
                              });
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_EQ(r.LastLine(), "ovhost: the setting \"Mine\" was not saved in " + set +
                                ": another run has held its lock for more than 10 seconds")
        << r.text;
    EXPECT_NE(r.text.find("wrote " + output + "\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("ovhost: message: Settings cannot be saved: "), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("ovhost: note: the saved settings in " + set +
                          " could not be read: another run has held its lock for more than 10 seconds\n"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(FirstDifference(ReadFile(set), kept), "");
}

TEST_F(SettingsFileThroughDialog, ASaveThatFailsFailsTheRunAfterTheOutputIsWritten) {
    // A system-wide install: the modules folder and the file are the administrator's, the user
    // ("nobody" when the test runs as root) writes into a folder of their own.
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Alpha"), 0);
    const std::vector<uint8_t> kept = ReadFile(SetFile());
    const std::filesystem::path outputs = modules.File("outputs");
    std::filesystem::create_directory(outputs);
    std::filesystem::permissions(outputs, std::filesystem::perms::all);
    std::filesystem::permissions(modules.Folder(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const std::string set = SetFile();
    const std::string noSaving = "ovhost: note: settings cannot be saved in " + set;
    const struct {
        const char* what;
        std::filesystem::perms mode;  // of the settings file
        std::string effect;
        std::vector<std::string> dialog;
        int status;
        std::string last;  // the last line printed
        std::string also;  // a line before it
    } cases[] = {
        // The file's saved settings are offered, and the dialog says at once that it saves nothing.
        {"a new name", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "Emboss",
         {"--save-as", "Mine"}, 1,
         "ovhost: the setting \"Mine\" was not saved in " + set + ": it cannot be written (Permission denied)",
         "ovhost: message: Settings cannot be saved: the Stored Settings file in the plug-in folder cannot be written."},
        {"a saved name chosen again", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "Emboss",
         {"--set", "1=7", "--save-as", "Alpha"}, 1,
         "ovhost: the setting \"Alpha\" was not saved in " + set + ": it cannot be written (Permission denied)",
         noSaving + ": it cannot be written (Permission denied)"},
        {"a name removed", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "Emboss",
         {"--remove", "Alpha"}, 1,
         "ovhost: the removal of \"Alpha\" was not saved in " + set + ": it cannot be written (Permission denied)",
         ""},
        {"a name removed and one saved", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "Emboss",
         {"--remove", "Alpha", "--save-as", "Mine"}, 1,
         "ovhost: the removal of \"Alpha\" and the setting \"Mine\" were not saved in " + set +
             ": it cannot be written (Permission denied)",
         ""},
        {"a name saved where the effect has no block", std::filesystem::perms::owner_read | std::filesystem::perms::others_read,
         "Dry Brush", {"--save-as", "Mine"}, 1,
         "ovhost: the setting \"Mine\" was not saved in " + set + ": it cannot be written (Permission denied)",
         noSaving + ": it cannot be written (Permission denied)"},
        {"a saved setting chosen", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "Emboss",
         {"--setting", "Alpha"}, 0, "", ""},
        {"an effect without a block", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "Dry Brush",
         {}, 0, "", noSaving + ": it cannot be written (Permission denied)"},
        // As an administrator's first run under umask 077 leaves it for everyone else (0600).
        {"a file the user may not read", std::filesystem::perms::none, "Emboss",
         {}, 0, "", "ovhost: note: the saved settings in " + set + " could not be read: it cannot be opened (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::permissions(set, c.mode);
        const std::string output = (outputs / "out.png").string();
        std::filesystem::remove(output);
        const Ran r = ApplyAndSay(c.effect, c.dialog, output, true);
        if (r.status == 126 || (geteuid() != 0 && access(modules.Folder().c_str(), W_OK) == 0))
            GTEST_SKIP() << "no process without the right to write could be made";
        EXPECT_EQ(r.status, c.status) << r.text;
        EXPECT_TRUE(std::filesystem::exists(output)) << "the output is written as asked\n" << r.text;
        if (c.status == 0) {
            EXPECT_EQ(r.LastLine(), "wrote " + output) << r.text;
        } else {
            EXPECT_EQ(r.LastLine(), c.last) << r.text;
            EXPECT_NE(r.text.find("wrote " + output + "\n"), std::string::npos) << r.text;
        }
        if (!c.also.empty()) {
            EXPECT_NE(r.text.find(c.also + "\n"), std::string::npos) << r.text;
        }
        std::filesystem::permissions(set, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(FirstDifference(ReadFile(set), kept), "");
    }
    std::filesystem::permissions(modules.Folder(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// Two first runs at once, the second in another PID namespace (as two containers sharing the
// folder are): the first run's new file, whose publishing is held up, is not taken for abandoned by
// the second. The run that publishes second reads the other's file and adds its block, and both
// saves stay.
TEST_F(SettingsFileThroughDialog, FirstRunsInTwoPidNamespacesKeepBothSaves) {
    if (geteuid() != 0) GTEST_SKIP() << "a second PID namespace needs root";
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/unshare";
    if (system("/usr/bin/unshare --pid --fork --mount-proc true") != 0) GTEST_SKIP() << "no second PID namespace here";
    // Both runs make the file under a private name, as where the file system gives no unnamed files
    // (the shim tests/common/no_unnamed_files.c notes each refusal in `refused`).
    const std::string trace = modules.File("trace");
    const std::string refused = modules.File("refused");
    const std::string shim = std::string("LD_PRELOAD=") + OV_NO_UNNAMED_FILES;
    const std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0";
    Ran first;
    std::thread slow([&] {
        first = ApplyAndSay("Emboss", {"--set", "1=3", "--save-as", "FromA"}, modules.File("a.png"), false,
                            {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-E", sanitizer, "-E", shim, "-E",
                             "OV_NO_UNNAMED_LOG=" + refused, "-e", "trace=renameat2", "-e",
                             "inject=renameat2:delay_enter=3000000"});
    });
    // The second run starts once the first is held up publishing its private file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::string traced;
    for (bool held = false; !held && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(trace);
        traced = std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        held = traced.find("renameat2") != std::string::npos;
    }
    EXPECT_NE(traced.find("Pelmar1.set."), std::string::npos) << traced;
    EXPECT_NE(traced.find(".new\""), std::string::npos) << traced;
    const Ran second = ApplyAndSay("Dry Brush", {"--set", "1=3", "--save-as", "FromB"}, modules.File("b.png"), false,
                                   {"/usr/bin/env", sanitizer, shim, "OV_NO_UNNAMED_LOG=" + refused, "/usr/bin/unshare",
                                    "--pid", "--fork", "--mount-proc"});
    slow.join();
    EXPECT_EQ(first.status, 0) << first.text;
    EXPECT_EQ(second.status, 0) << second.text;
    EXPECT_GE(ReadFile(refused).size(), 2 * std::string("refused\n").size());
    EXPECT_EQ(Apply("Emboss", "--setting FromA"), 0);
    EXPECT_EQ(Apply("Dry Brush", "--setting FromB"), 0);
    EXPECT_EQ(ReadFile(SetFile()).size(), kDir + 2 * kBlock);
    // Neither private file is left.
    for (const auto& entry : std::filesystem::directory_iterator(modules.Folder()))
        EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
}

// A save counts as done only once it is on the disk: the written block, and the name of a settings
// file this run made, which is said in a note where nothing was saved into it. strace makes the
// syncs fail as a failing disk would.
TEST_F(SettingsFileThroughDialog, ASaveIsOnTheDiskBeforeItCountsAsDone) {
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    const std::filesystem::path outputs = modules.File("outputs");
    std::filesystem::create_directory(outputs);
    const std::string output = (outputs / "out.png").string();
    ASSERT_EQ(Apply("Emboss"), 0);
    const std::vector<uint8_t> made = ReadFile(SetFile());
    const std::string set = SetFile();
    const std::string unsynced = "its folder could not be put on the disk (Input/output error), so ";
    const struct {
        const char* what;
        bool fileThere;
        std::string synced;  // the file or folder whose syncs fail
        std::vector<std::string> dialog;
        int status;
        std::string last;  // the last line
        std::string also;  // a line before it
    } cases[] = {
        {"the saved block", true, set, {"--set", "1=3", "--save-as", "Mine"}, 1,
         "ovhost: the setting \"Mine\" was not saved in " + set + ": block 0 cannot be put on the disk (Input/output error)",
         "ovhost: message: An error occurred while trying to update the Stored Settings file."},
        {"a removal", true, set, {"--remove", "Kept"}, 1,
         "ovhost: the removal of \"Kept\" was not saved in " + set + ": block 0 cannot be put on the disk (Input/output error)",
         ""},
        {"a new file's folder", false, modules.Folder(), {}, 0, "wrote " + output,
         "ovhost: note: the settings file " + set + " was made, but " + unsynced + "it may not survive a power cut"},
        {"a new file's folder and a save", false, modules.Folder(), {"--set", "1=3", "--save-as", "Mine"}, 1,
         "ovhost: the setting \"Mine\" was not saved in " + set + ": " + unsynced + "the file may not survive a power cut",
         "ovhost: note: the settings file " + set + " was made, but " + unsynced + "it may not survive a power cut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(SetFile());
        if (c.fileThere) {
            ASSERT_EQ(Apply("Emboss", "--set 1=4 --save-as Kept"), 0);
        }
        const std::vector<uint8_t> before = ReadFile(SetFile());
        const Ran r = ApplyAndSay("Emboss", c.dialog, output, false,
                                  {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
                                   c.synced, "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"});
        EXPECT_EQ(r.status, c.status) << r.text;
        EXPECT_EQ(r.LastLine(), c.last) << r.text;
        EXPECT_NE(r.text.find("wrote " + output + "\n"), std::string::npos) << r.text;
        if (!c.also.empty()) {
            EXPECT_NE(r.text.find(c.also + "\n"), std::string::npos) << r.text;
        }
        // A block not on the disk is put back as it was; a new file holds the block it was made with.
        if (c.fileThere) {
            EXPECT_EQ(FirstDifference(ReadFile(SetFile()), before), "");
        } else {
            EXPECT_EQ(ReadFile(SetFile()).size(), made.size());
        }
    }
}

// Where the saved settings could not be read, a setting named on the command line is not said to
// be missing: the line says that the settings could not be read, and why.
TEST_F(SettingsFileThroughDialog, ASettingThatCannotBeReadIsSaidSo) {
    ASSERT_EQ(Apply("Emboss", "--set 1=3 --save-as Mine"), 0);
    const std::vector<uint8_t> kept = ReadFile(SetFile());
    const std::string output = modules.File("out.png");
    const std::string set = SetFile();
    const std::string folder = modules.File("Pelmar1.set.saved");
    const struct {
        const char* what;
        std::vector<std::string> dialog;
        bool locked;  // else a folder stands where the file was
        std::string last;
    } cases[] = {
        {"not a regular file", {"--setting", "Mine"}, false,
         "ovhost: the saved setting \"Mine\" cannot be chosen: the saved settings in " + set +
             " could not be read (it cannot be opened (not a regular file)); nothing was written"},
        {"not a regular file, a removal", {"--remove", "Mine"}, false,
         "ovhost: the saved setting \"Mine\" cannot be removed: the saved settings in " + set +
             " could not be read (it cannot be opened (not a regular file)); nothing was written"},
        {"a lock held past the wait", {"--setting", "Mine"}, true,
         "ovhost: the saved setting \"Mine\" cannot be chosen: the saved settings in " + set +
             " could not be read (another run has held its lock for more than 10 seconds); nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(output);
        if (!c.locked) {
            std::filesystem::rename(set, folder);
            std::filesystem::create_directory(set);
        }
        Ran r;
        {
            const HeldLock held(c.locked ? set : folder);
            r = ApplyAndSay("Emboss", c.dialog, output);
        }
        if (!c.locked) {
            std::filesystem::remove(set);
            std::filesystem::rename(folder, set);
        }
        EXPECT_EQ(r.status, 1) << r.text;
        EXPECT_EQ(r.LastLine(), c.last) << r.text;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(FirstDifference(ReadFile(set), kept), "");
    }
}

// Block edits of a module with the surface controls and a chosen colour: these options only exist
// in other effects, so they are switched on here around the Emboss descriptor (id 7, two controls,
// defaults 11, 5, 9).
class SettingBlockEdits : public ::testing::Test {
protected:
    void SetUp() override {
        SetUsesSurfaceControls(1);
        SetUsesColorChoice(1);
        SetDefaultColor(0x1200, 0x3400, 0x5600);
        std::memset(&EffectBlock, 0x5A, sizeof EffectBlock);
        Slider1 = Slider2 = Slider3 = -1;
        TextureKind = TextureScale = TextureInvert = -1;
        ASSERT_EQ(InitSettingBlock(), 0);
    }
    void TearDown() override {
        SetUsesSurfaceControls(0);
        SetUsesColorChoice(0);
    }
    static const uint8_t* Entry(int j) { return reinterpret_cast<const uint8_t*>(&EffectBlock) + 2 + kEntry * j; }
    static int32_t I16(const uint8_t* p, size_t at) { return int16_t(p[at] | p[at + 1] << 8); }
    static std::string Name(const uint8_t* e) { return reinterpret_cast<const char*>(e + 2); }
    static std::string Path(const uint8_t* e) { return reinterpret_cast<const char*>(e + 88); }
};

TEST_F(SettingBlockEdits, NewBlockHoldsEveryDefaultAndSetsTheCurrentValues) {
    const auto* block = reinterpret_cast<const uint8_t*>(&EffectBlock);
    EXPECT_EQ(I16(block, 0), 7);
    const uint8_t* e = Entry(0);
    EXPECT_EQ(I16(e, 0), 1);
    EXPECT_EQ(Name(e), "Defaults");
    const int32_t want[][2] = {{68, 11}, {70, 5}, {72, 9}, {74, 2}, {76, 100}, {80, 0},
                               {344, 0x1200}, {346, 0x3400}, {348, 0x5600}};
    for (const auto& [at, v] : want) EXPECT_EQ(I16(e, at), int16_t(v)) << "offset " << at;
    for (int j = 1; j < 26; ++j) EXPECT_EQ(I16(Entry(j), 0), 0) << "entry " << j;
    EXPECT_EQ((std::vector<int32_t>{Slider1, Slider2, Slider3, TextureKind, TextureScale, TextureInvert}),
              (std::vector<int32_t>{11, 5, 9, 2, 100, 0}));
    EXPECT_EQ((std::vector<int32_t>{CurrentColor[0], CurrentColor[1], CurrentColor[2]}),
              (std::vector<int32_t>{0x1200, 0x3400, 0x5600}));
}

TEST_F(SettingBlockEdits, AddOverwriteAndRemoveWriteOnlyTheirFields) {
    // Entry 1 starts with recognisable bytes so that the untouched ones show.
    auto* e1 = reinterpret_cast<uint8_t*>(&EffectBlock) + 2 + kEntry;
    std::memset(e1 + 2, 0x5A, kEntry - 2);
    Slider1 = 20, Slider2 = 3, Slider3 = 1;
    TextureKind = 4, TextureScale = 150, TextureInvert = 1;
    std::strcpy(TexturePath, "/textures/canvas.tif");
    CurrentColor[0] = 0xFF00, CurrentColor[1] = 0x0100, CurrentColor[2] = 0x8000;
    AddSetting("First");
    const uint8_t* e = Entry(1);
    EXPECT_EQ(I16(e, 0), 1);
    EXPECT_EQ(Name(e), "First");
    EXPECT_EQ(e[2 + 6], 0x5A) << "the name is copied, not the whole field";
    const int32_t added[][2] = {{68, 20}, {70, 3}, {72, 0x5A5A}, {74, 4}, {76, 150}, {78, 0x5A5A},
                                {80, 1}, {82, 0x5A5A}, {344, 0xFF00}, {346, 0x0100}, {348, 0x8000}};
    for (const auto& [at, v] : added) EXPECT_EQ(I16(e, at), int16_t(v)) << "offset " << at;
    EXPECT_EQ(Path(e), "/textures/canvas.tif");

    // Overwrite by the exact name only; a texture kind other than 4 leaves the path alone.
    Slider1 = 1, Slider2 = 2, TextureKind = 1, TextureScale = 60, TextureInvert = 0;
    std::strcpy(TexturePath, "/elsewhere.tif");
    CurrentColor[0] = 1, CurrentColor[1] = 2, CurrentColor[2] = 3;
    OverwriteSetting("first");
    EXPECT_EQ(I16(e, 68), 20);
    OverwriteSetting("First");
    EXPECT_EQ(Name(e), "First");
    const int32_t overwritten[][2] = {{68, 1}, {70, 2}, {72, 0x5A5A}, {74, 1}, {76, 60}, {80, 0},
                                      {344, 1}, {346, 2}, {348, 3}};
    for (const auto& [at, v] : overwritten) EXPECT_EQ(I16(e, at), int16_t(v)) << "offset " << at;
    EXPECT_EQ(Path(e), "/textures/canvas.tif");

    // Remove frees the entry and nothing else; the next name reuses it.
    std::vector<uint8_t> before(e, e + kEntry);
    RemoveSetting("First");
    EXPECT_EQ(I16(e, 0), 0);
    EXPECT_TRUE(std::equal(before.begin() + 2, before.end(), e + 2));
    AddSetting("Second");
    EXPECT_EQ(I16(e, 0), 1);
    EXPECT_EQ(Name(e), "Second");
    EXPECT_EQ(I16(Entry(2), 0), 0);
}

TEST_F(SettingBlockEdits, AFullBlockTakesNoMoreNames) {
    for (int j = 1; j < 26; ++j) AddSetting(std::string("n").append(std::to_string(j)).c_str());
    for (int j = 1; j < 26; ++j) ASSERT_EQ(Name(Entry(j)), std::string("n").append(std::to_string(j)));
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&EffectBlock),
                                      reinterpret_cast<const uint8_t*>(&EffectBlock) + kBlock);
    AddSetting("extra");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<const uint8_t*>(&EffectBlock)));
    // Removing a middle entry frees the lowest slot for the next name.
    RemoveSetting("n7");
    AddSetting("extra");
    EXPECT_EQ(Name(Entry(7)), "extra");
}

TEST_F(SettingBlockEdits, NamesReadFromTheFileEndWithinTheirField) {
    // A name field without a NUL ends at its last byte, which counts as the end: the 65 characters
    // that an entry can hold, never the values after the field.
    auto* e1 = reinterpret_cast<uint8_t*>(&EffectBlock) + 2 + kEntry;
    e1[0] = 1;
    std::memset(e1 + 2, 'x', 66);
    EXPECT_EQ(SettingEntryName(*reinterpret_cast<const SettingEntry*>(e1)), std::string(65, 'x'));
    EXPECT_EQ(FindSetting(std::string(65, 'x')), 1);
    EXPECT_EQ(FindSetting(std::string(66, 'x')), -1);
    EXPECT_EQ(FindSetting("Defaults"), 0);
    e1[0] = 0;
    EXPECT_EQ(FindSetting(std::string(65, 'x')), -1) << "only entries in use are found";
}

TEST(SettingNames, BlankMeansSpacesOnly) {
    EXPECT_TRUE(IsBlankName(""));
    EXPECT_TRUE(IsBlankName("    "));
    EXPECT_FALSE(IsBlankName("  a "));
    EXPECT_FALSE(IsBlankName("\t"));
}

}  // namespace
