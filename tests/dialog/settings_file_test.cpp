// The saved-settings file: exact bytes of new files and appended blocks, refused files, a failed
// append, the block operations, runs whose open and close interleave, and a lock held elsewhere.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ui.h"
#include "shell/runtime.h"
#include "shell/settings_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int16_t kId = 42;  // the test effect's id
constexpr size_t kBlock = 9102;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void Put16(std::vector<uint8_t>& v, size_t at, int32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, int32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i));
}

// A directory with the given (effect id, block) pairs.
std::vector<uint8_t> Directory(std::initializer_list<std::pair<int, int>> blocks) {
    std::vector<uint8_t> d(400);
    Put32(d, 0, 3);
    for (int i = 1; i < 100; ++i) Put32(d, 4 * i, -1);
    for (auto [id, block] : blocks) Put32(d, 4 * id, block);
    return d;
}

// The block a fresh module builds for the test effect: defaults of (10, 1, -24), colour 12/34/56.
std::vector<uint8_t> FreshBlock() {
    std::vector<uint8_t> b(kBlock, 0);
    Put16(b, 0, kId);
    Put16(b, 2, 1);
    std::memcpy(&b[4], "Defaults", 8);
    Put16(b, 2 + 68, 10);
    Put16(b, 2 + 70, 1);
    Put16(b, 2 + 72, -24);
    Put16(b, 2 + 344, 0x1200);
    Put16(b, 2 + 346, 0x3400);
    Put16(b, 2 + 348, 0x5600);
    return b;
}

// A block of another effect: its id, the rest left zero.
std::vector<uint8_t> OwnedBlock(int16_t id) {
    std::vector<uint8_t> b(kBlock, 0);
    Put16(b, 0, id);
    return b;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ov-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetModuleFileNameForTesting(ModuleHandle, (dir_ / "OV Test Two Pass.q7f").string());
        std::memset(&EffectBlock, 0, sizeof(EffectBlock));
        TheEffect.Init();
        ClearRecordedMessages();
        file_ = dir_ / "Pelmar1.set";
    }
    void TearDown() override {
        SetModuleFileNameForTesting(ModuleHandle, "");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path file_;
};

TEST_F(SettingsFileTest, NewFileHoldsDirectoryAndDefaultsBlock) {
    Slider1 = 77;
    CurrentColor[0] = 1;
    ASSERT_EQ(OpenSettingsFile(), 0);
    const std::vector<uint8_t> bytes = ReadBytes(file_);
    ASSERT_EQ(bytes.size(), 9502u);
    EXPECT_EQ(bytes, Concat(Directory({{kId, 0}}), FreshBlock()));
    // Making the block resets the current values to the defaults.
    EXPECT_EQ(Slider1, 10);
    EXPECT_EQ(Slider3, -24);
    EXPECT_EQ(CurrentColor[0], 0x1200);
    EXPECT_EQ(std::string(SettingsFilePath), file_.string());
    EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(SettingsFileTest, SecondEffectAppendsBlockOne) {
    std::vector<uint8_t> other(kBlock, 0x5A);
    Put16(other, 0, 5);
    const std::vector<uint8_t> before = Concat(Directory({{5, 0}}), other);
    WriteBytes(file_, before);
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(ReadBytes(file_), Concat(Concat(Directory({{5, 0}, {kId, 1}}), other), FreshBlock()));
}

TEST_F(SettingsFileTest, ExistingBlockIsReadAndWrittenBackInPlace) {
    ASSERT_EQ(OpenSettingsFile(), 0);
    Slider1 = 55;
    AddSetting("Bright");
    WriteSettingBlock();
    std::memset(&EffectBlock, 0, sizeof(EffectBlock));
    Slider1 = 0;
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(FindSetting("Bright"), 1);
    EXPECT_EQ(EffectBlock.Entries[1].Slider[0], 55);
    EXPECT_EQ(Slider1, 0);  // reading an existing block leaves the current values alone
    EXPECT_EQ(ReadBytes(file_).size(), 9502u);
    EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(SettingsFileTest, RefusedFilesStayUnchanged) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;  // empty: none
    };
    std::vector<uint8_t> version2 = Concat(Directory({{kId, 0}}), FreshBlock());
    Put32(version2, 0, 2);
    std::vector<uint8_t> missingBlock = Directory({{kId, 3}});  // names a block the file lacks
    // Another effect's block holding its setting "Alpha", which a damaged directory must not cost.
    std::vector<uint8_t> other = OwnedBlock(5);
    Put16(other, 2 + 350, 1);
    std::memcpy(&other[2 + 350 + 2], "Alpha", 5);
    // Four blocks, the test effect's word set back to -1: a new block numbered by the directory's
    // count would take block 3.
    const std::vector<uint8_t> lostWord = Concat(
        Concat(Concat(Concat(Directory({{1, 0}, {2, 1}, {5, 3}}), OwnedBlock(1)), OwnedBlock(2)), FreshBlock()), other);
    // Two words naming one block: the test effect would read and save into effect 5's settings.
    const std::vector<uint8_t> sharedBlock = Concat(Directory({{5, 0}, {kId, 0}}), other);
    const Case cases[] = {
        {"version 2", version2, "The settings file (.set extension) is an old version."},
        {"short file", std::vector<uint8_t>(399, 0), ""},
        {"missing block", missingBlock, ""},
        {"more blocks than the directory names", lostWord, ""},
        {"the block of another effect", sharedBlock, ""},
    };
    for (const Case& c : cases) {
        WriteBytes(file_, c.bytes);
        ClearRecordedMessages();
        EXPECT_EQ(OpenSettingsFile(), 1) << c.what;
        EXPECT_EQ(ReadBytes(file_), c.bytes) << c.what;
        if (c.message[0] == '\0') {
            EXPECT_TRUE(RecordedMessages().empty()) << c.what;
        } else {
            ASSERT_EQ(RecordedMessages().size(), 1u) << c.what;
            EXPECT_EQ(RecordedMessages()[0].text.rfind(c.message, 0), 0u) << c.what;
        }
    }
}

// Writes beyond `bytes` fail while it is alive, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(SettingsFileTest, FailedAppendKeepsFileConsistent) {
    std::vector<uint8_t> other(kBlock, 0x5A);
    Put16(other, 0, 5);
    const std::vector<uint8_t> before = Concat(Directory({{5, 0}}), other);
    WriteBytes(file_, before);
    {
        FileSizeLimit limit(before.size() + 1000);
        EXPECT_EQ(OpenSettingsFile(), 1);
    }
    EXPECT_EQ(ReadBytes(file_), before);  // no directory word for a block that is not there
    // Once there is room again, the block is added as if nothing had happened.
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(ReadBytes(file_), Concat(Concat(Directory({{5, 0}, {kId, 1}}), other), FreshBlock()));
}

TEST_F(SettingsFileTest, FailedCreationLeavesNoFile) {
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(OpenSettingsFile(), 1);
    }
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(fs::is_empty(dir_)) << "the half-written file is removed under its private name too";
}

TEST_F(SettingsFileTest, WriteBackFailureShowsMessage306) {
    ASSERT_EQ(OpenSettingsFile(), 0);
    AddSetting("Lost");
    fs::remove(file_);
    WriteSettingBlock();
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text, "An error occurred while trying to update the Stored Settings file.");
    EXPECT_FALSE(fs::exists(file_));

    // The directory damaged while the dialog was open, naming another effect's block: that block
    // stays as it was.
    ClearRecordedMessages();
    ASSERT_EQ(OpenSettingsFile(), 0);
    AddSetting("Lost");
    const std::vector<uint8_t> damaged = Concat(Concat(Directory({{5, 0}, {kId, 0}}), OwnedBlock(5)), FreshBlock());
    WriteBytes(file_, damaged);
    WriteSettingBlock();
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text, "An error occurred while trying to update the Stored Settings file.");
    EXPECT_EQ(ReadBytes(file_), damaged);
}

// Runs `body` in a child process that may not write into `folder` (made read-only here) and returns
// what the body returned; nothing when the child kept the right to write there. Root writes
// anywhere whatever the permission bits say, so a child of root first becomes "nobody".
std::optional<std::string> RunWithoutWriteAccess(const fs::path& folder, const std::function<std::string()>& body) {
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        if (access(folder.c_str(), W_OK) == 0) _exit(2);
        const std::string result = body();
        const bool written = write(pipeEnds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        _exit(written ? 0 : 3);
    }
    close(pipeEnds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

std::string MessageTexts() {
    std::string texts;
    for (const RecordedMessage& m : RecordedMessages()) texts += "[" + m.text + "]";
    return texts;
}

TEST_F(SettingsFileTest, ReadOnlyFolderStillOffersItsSettings) {
    // What a dialog run does: open with control 1 at 77 (the record's value), list the names, save
    // one and close.
    const auto run = [] {
        ClearRecordedMessages();
        Slider1 = 77;
        const int32_t opened = OpenSettingsFile();
        std::string said = "open " + std::to_string(opened) + " " + MessageTexts() + " names";
        for (const SettingEntry& e : EffectBlock.Entries)
            if (e.InUse != 0) said += " " + std::string(SettingEntryName(e));
        said += "; control 1 at " + std::to_string(Slider1);
        ClearRecordedMessages();
        AddSetting("New");
        WriteSettingBlock();
        return said + "; close " + MessageTexts();
    };
    std::vector<uint8_t> own = FreshBlock();
    Put16(own, 2 + 350, 1);
    std::memcpy(&own[2 + 350 + 2], "Alpha", 5);
    const std::string notSaved =
        "[Settings cannot be saved: the Stored Settings file in the plug-in folder cannot be written.]";
    const struct {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;
        std::string said;
    } cases[] = {
        {"the effect's own block", Concat(Directory({{kId, 0}}), own),
         "open 0  names Defaults Alpha; control 1 at 77; close "
         "[An error occurred while trying to update the Stored Settings file.]"},
        {"no file", std::nullopt, "open 0 " + notSaved + " names Defaults; control 1 at 77; close "},
        {"a file without the effect's block", Concat(Directory({{5, 0}}), OwnedBlock(5)),
         "open 0 " + notSaved + " names Defaults; control 1 at 77; close "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        if (c.bytes) {
            WriteBytes(file_, *c.bytes);
            fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        const std::optional<std::string> said = RunWithoutWriteAccess(dir_, run);
        if (!said) GTEST_SKIP() << "no process without the right to write could be made";
        EXPECT_EQ(*said, c.said);
        if (c.bytes) {
            EXPECT_EQ(ReadBytes(file_), *c.bytes);
        } else {
            EXPECT_FALSE(fs::exists(file_));
        }
    }
}

TEST_F(SettingsFileTest, UnusableModulePathFails) {
    SetModuleFileNameForTesting(ModuleHandle, "/" + std::string(260, 'x') + "/OV Test.q7f");
    EXPECT_EQ(OpenSettingsFile(), 1);
    char path[256];
    EXPECT_FALSE(BuildModulePath(path, "Pelmar1.set"));
}

// The module state of a dialog run between its open and its close, so that a second run can open,
// edit and close in between, as another process would.
struct OpenRun {
    SettingBlock block;
    std::vector<SettingChange> changes;
    static OpenRun Suspend() { return {EffectBlock, SettingChanges}; }
    void Resume() const {
        EffectBlock = block;
        SettingChanges = changes;
    }
};

// An edit as the dialog makes it: a name saved with control 1 at `value` (overwritten when the block
// holds it), or removed when `value` is -1.
struct Edit {
    const char* name;
    int16_t value;
};
void MakeEdits(const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        if (e.value < 0) {
            RemoveSetting(e.name);
            continue;
        }
        Slider1 = e.value;
        if (FindSetting(e.name) >= 0) {
            OverwriteSetting(e.name);
        } else {
            AddSetting(e.name);
        }
    }
}

// The in-use entries of the file's only block as (name, control 1), sorted.
std::vector<std::pair<std::string, int>> NamesInFile(const fs::path& file) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    EXPECT_EQ(bytes.size(), 400 + kBlock);
    std::vector<std::pair<std::string, int>> names;
    if (bytes.size() != 400 + kBlock) return names;
    SettingBlock block;
    std::memcpy(&block, &bytes[400], kBlock);
    for (const SettingEntry& e : block.Entries)
        if (e.InUse != 0) names.emplace_back(SettingEntryName(e), e.Slider[0]);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsFileTest, InterleavedRunsKeepEachOthersEdits) {
    // The first run opens, the second opens, edits and closes, then the first closes. Both start
    // from a block holding "Old" (control 1 at 5); "Defaults" has 10.
    struct Case {
        const char* what;
        std::vector<Edit> first, second;
        std::vector<std::pair<std::string, int>> names;
    };
    const Case cases[] = {
        {"a run without edits writes nothing", {}, {{"New", 20}}, {{"Defaults", 10}, {"New", 20}, {"Old", 5}}},
        {"names removed and saved by both", {{"Old", -1}, {"A", 30}}, {{"B", 40}},
         {{"A", 30}, {"B", 40}, {"Defaults", 10}}},
        {"one new name saved by both: one entry, the later close wins", {{"Same", 50}}, {{"Same", 60}},
         {{"Defaults", 10}, {"Old", 5}, {"Same", 50}}},
        {"a name overwritten after another run removed it stays", {{"Old", 70}}, {{"Old", -1}},
         {{"Defaults", 10}, {"Old", 70}}},
        {"a name removed after another run overwrote it goes", {{"Old", -1}}, {{"Old", 80}}, {{"Defaults", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        ClearRecordedMessages();
        ASSERT_EQ(OpenSettingsFile(), 0);
        MakeEdits({{"Old", 5}});
        WriteSettingBlock();

        ASSERT_EQ(OpenSettingsFile(), 0);
        MakeEdits(c.first);
        const OpenRun first = OpenRun::Suspend();
        ASSERT_EQ(OpenSettingsFile(), 0);
        MakeEdits(c.second);
        WriteSettingBlock();
        first.Resume();
        WriteSettingBlock();

        EXPECT_EQ(NamesInFile(file_), c.names);
        EXPECT_TRUE(RecordedMessages().empty());
    }
}

TEST_F(SettingsFileTest, SavedNameFindingNoFreeEntryShowsMessage306) {
    ASSERT_EQ(OpenSettingsFile(), 0);
    AddSetting("Late");
    const OpenRun first = OpenRun::Suspend();
    // Meanwhile another run takes the 25 free entries.
    ASSERT_EQ(OpenSettingsFile(), 0);
    for (int i = 1; i <= 25; ++i) AddSetting(("Name " + std::to_string(i)).c_str());
    WriteSettingBlock();
    const std::vector<uint8_t> full = ReadBytes(file_);
    first.Resume();
    WriteSettingBlock();
    EXPECT_EQ(ReadBytes(file_), full);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text, "An error occurred while trying to update the Stored Settings file.");
}

TEST_F(SettingsFileTest, LockHeldElsewhereFailsAfterTheWaitAndChangesNothing) {
    std::vector<uint8_t> other(kBlock, 0x5A);
    Put16(other, 0, 5);
    const std::vector<uint8_t> ownBlock = Concat(Directory({{kId, 0}}), FreshBlock());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool writeBack;  // opened before the lock is taken; the close fails
        const char* message;
    };
    const Case cases[] = {
        {"reading the block", ownBlock, false, nullptr},
        {"appending the block", Concat(Directory({{5, 0}}), other), false, nullptr},
        {"writing the block back", ownBlock, true, "An error occurred while trying to update the Stored Settings file."},
    };
    const auto wait = std::chrono::milliseconds(200);
    SetFileLockWaitForTesting(wait);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file_, c.bytes);
        ClearRecordedMessages();
        if (c.writeBack) {
            ASSERT_EQ(OpenSettingsFile(), 0);
            AddSetting("Blocked");
        }
        std::FILE* holder = std::fopen(file_.c_str(), "r+b");
        ASSERT_NE(holder, nullptr);
        ASSERT_TRUE(LockFileExclusive(holder));
        const auto start = std::chrono::steady_clock::now();
        if (c.writeBack) {
            WriteSettingBlock();
        } else {
            EXPECT_EQ(OpenSettingsFile(), 1);
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
        std::fclose(holder);
        EXPECT_EQ(ReadBytes(file_), c.bytes);
        if (c.message == nullptr) {
            EXPECT_TRUE(RecordedMessages().empty());
        } else {
            ASSERT_EQ(RecordedMessages().size(), 1u);
            EXPECT_EQ(RecordedMessages()[0].text, c.message);
        }
        // With the lock released the same file opens.
        EXPECT_EQ(OpenSettingsFile(), 0);
    }
    SetFileLockWaitForTesting(std::chrono::milliseconds(-1));
}

class SettingBlockTest : public SettingsFileTest {
protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        ASSERT_EQ(InitSettingBlock(), 0);
    }
};

TEST_F(SettingBlockTest, TwentySixEntriesAtMost) {
    for (int i = 1; i <= 25; ++i) {
        Slider1 = static_cast<int16_t>(i);
        AddSetting(("Name " + std::to_string(i)).c_str());
    }
    const SettingBlock full = EffectBlock;
    AddSetting("One too many");
    EXPECT_EQ(std::memcmp(&full, &EffectBlock, sizeof(SettingBlock)), 0);
    EXPECT_EQ(FindSetting("Name 25"), 25);
    EXPECT_EQ(EffectBlock.Entries[25].Slider[0], 25);
}

TEST_F(SettingBlockTest, RemovedEntriesKeepTheirBytesAndFreeTheirSlot) {
    Slider1 = 20;
    AddSetting("First");
    Slider1 = 30;
    AddSetting("Second");
    RemoveSetting("first");  // case-sensitive: nothing removed
    EXPECT_EQ(FindSetting("First"), 1);
    RemoveSetting("First");
    EXPECT_EQ(FindSetting("First"), -1);
    EXPECT_EQ(SettingEntryName(EffectBlock.Entries[1]), "First");
    EXPECT_EQ(EffectBlock.Entries[1].Slider[0], 20);
    Slider1 = 40;
    AddSetting("Third");
    EXPECT_EQ(FindSetting("Third"), 1);
    EXPECT_EQ(FindSetting("Second"), 2);
}

TEST_F(SettingBlockTest, OverwriteUpdatesValuesAndKeepsTheName) {
    AddSetting("Keep");
    EffectBlock.Entries[1].Slider[2] = 77;
    Slider1 = 99;
    Slider2 = 3;
    Slider3 = -7;
    CurrentColor[1] = 0xAB00;
    OverwriteSetting("Keep");
    const SettingEntry& e = EffectBlock.Entries[1];
    EXPECT_EQ(SettingEntryName(e), "Keep");
    EXPECT_EQ(e.Slider[0], 99);
    EXPECT_EQ(e.Slider[1], 3);
    EXPECT_EQ(e.Slider[2], 77);  // beyond the effect's two sliders: kept
    EXPECT_EQ(e.Color[1], 0xAB00);
    OverwriteSetting("Missing");
    EXPECT_EQ(FindSetting("Missing"), -1);
}

TEST_F(SettingBlockTest, NamesFromTheFileStayWithinTheirField) {
    SettingEntry& e = EffectBlock.Entries[3];
    e.InUse = 1;
    std::memset(e.Name, 'A', sizeof(e.Name));  // no NUL at all
    e.Slider[0] = 0x4141;
    EXPECT_EQ(SettingEntryName(e), std::string(65, 'A'));
    EXPECT_EQ(FindSetting(std::string(65, 'A')), 3);
    AddSetting(std::string(80, 'B').c_str());  // longer than a field: cut to 65 characters
    EXPECT_EQ(SettingEntryName(EffectBlock.Entries[1]), std::string(65, 'B'));
}

TEST(SettingNames, BlankNames) {
    EXPECT_TRUE(IsBlankName(""));
    EXPECT_TRUE(IsBlankName("    "));
    EXPECT_FALSE(IsBlankName(" a "));
    EXPECT_FALSE(IsBlankName("\t"));
}

}  // namespace
