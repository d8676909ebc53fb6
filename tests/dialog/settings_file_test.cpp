// The saved-settings file: exact bytes of new files and appended blocks, refused files, a failed
// append, the block operations, runs whose open and close interleave, and a lock held elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/ui.h"
#include "platform/window.h"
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

std::string MessageTexts() {
    std::string texts;
    for (const RecordedMessage& m : RecordedMessages()) texts += "[" + m.text + "]";
    return texts;
}

// What the module noted for the host about the file, one "kind: what" line each.
std::string NoteTexts() {
    std::string texts;
    for (const FileNote& n : FileNotes()) {
        const char* const kinds[] = {"refused", "not saved", "no saving", "unread", "damaged", "unsynced"};
        texts += std::string("[") + kinds[static_cast<int>(n.kind)] + ": " + n.what + "]";
    }
    return texts;
}

// The changes each note of a lost save names, one "[...]" per note.
std::string LostTexts() {
    std::string texts;
    for (const FileNote& n : FileNotes()) {
        if (n.kind != FileNoteKind::NotSaved) continue;
        std::string lost;
        for (const std::string& change : n.lost) lost += (lost.empty() ? "" : ", ") + change;
        texts += "[" + lost + "]";
    }
    return texts;
}

const char* const kNotSaved =
    "[Settings cannot be saved: the Stored Settings file in the plug-in folder cannot be written.]";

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
        ClearFileNotes();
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
    // An empty file holds nothing to protect and becomes the same new file.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty file" : "no file");
        fs::remove(file_);
        if (empty) WriteBytes(file_, {});
        ClearRecordedMessages();
        ClearFileNotes();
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
        EXPECT_EQ(MessageTexts() + NoteTexts(), "");
    }
}

// A new file is made without a name, so a first run killed before publishing it leaves nothing, and
// a file of a private file's form beside it is the user's, which stays. Where the file system makes
// no unnamed files it is made under a private name whose lock its maker holds; the next run that
// makes the file removes the private files whose lock is free, and keeps those a live maker holds,
// whatever its process id says (it may run in another PID namespace).
TEST_F(SettingsFileTest, ANewFileLeavesNothingAndRemovesOnlyAbandonedPrivateFiles) {
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "nothing beside the new file";

    struct Restore {
        ~Restore() { SetUnnamedFilesForTesting(true); }
    } restore;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const struct {
        std::string name;
        bool held;  // its maker still holds its lock
        bool kept;  // where no unnamed files are made
    } cases[] = {
        {"Pelmar1.set.k3x9q0.new", false, false},  // its maker was killed
        {"Pelmar1.set.a1b2c3.new", true, true},    // its maker is still writing it
        {"Pelmar1.set." + std::to_string(gone) + "-0.new", false, true},  // an older kind of name: not judged
        {"Pelmar1.set.a1b2c.new", false, true},    // not a name it makes
        {"Pelmar1.set.MyCopy.new", false, true},   // nor this: the user's copy
        {"Pelmar3.set.k3x9q0.new", false, true},   // another file's
        {"Pelmar1.set.k3x9q0.new.keep", false, true},
    };
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
        SetUnnamedFilesForTesting(unnamed);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::vector<int> locks;
        for (const auto& c : cases) {
            WriteBytes(dir_ / c.name, {1, 2, 3});
            if (!c.held) continue;
            locks.push_back(open((dir_ / c.name).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
        }
        ASSERT_EQ(OpenSettingsFile(), 0);
        for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), c.kept || unnamed) << c.name;
        EXPECT_EQ(ReadBytes(file_), Concat(Directory({{kId, 0}}), FreshBlock()));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), unnamed ? 8 : 7)
            << "its own private name is gone";
        for (const int descriptor : locks) close(descriptor);
    }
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

// A damaged file stays as it is and the host is told what is wrong. Where the damage is in what
// this effect needs (the directory, its own word, or a block its word names whose header names
// another effect) the file is refused (another word naming this effect's block is the other
// effect's damage, and this effect keeps its block: settings_file_check_test); where only a block
// this effect would add cannot be placed safely, the dialog runs with the defaults alone (message
// 326) and saves nothing.
TEST_F(SettingsFileTest, DamagedFilesStayUnchangedAndSayWhatIsWrong) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;  // empty: none
        std::string note;     // what the host is told
        bool refused = true;  // else the dialog runs with the defaults
    };
    std::vector<uint8_t> version2 = Concat(Directory({{kId, 0}}), FreshBlock());
    Put32(version2, 0, 2);
    std::vector<uint8_t> missingBlock = Directory({{kId, 3}});  // names a block the file lacks
    // Another effect's block holding its setting "Alpha", which a damaged directory must not cost.
    std::vector<uint8_t> other = OwnedBlock(5);
    Put16(other, 2 + 350, 1);
    std::memcpy(&other[2 + 350 + 2], "Alpha", 5);
    // Four blocks, the test effect's word set back to -1: a new block numbered by the directory's
    // count would take block 3, and its settings in block 2 would be lost.
    const std::vector<uint8_t> lostWord = Concat(
        Concat(Concat(Concat(Directory({{1, 0}, {2, 1}, {5, 3}}), OwnedBlock(1)), OwnedBlock(2)), FreshBlock()), other);
    // Two words naming one block: the test effect would read and save into effect 5's settings.
    const std::vector<uint8_t> sharedBlock = Concat(Directory({{5, 0}, {kId, 0}}), other);
    const std::vector<uint8_t> twoBlocks = Concat(OwnedBlock(6), other);
    const char* const kDefaultsOnly = kNotSaved;
    const Case cases[] = {
        {"version 2", version2, "[The settings file (.set extension) is an old version. Please delete this file and then "
                                "run the effect once again.]",
         "it is of format version 2, not 3"},
        {"short file", std::vector<uint8_t>(399, 0), "", "it holds 399 bytes, less than its 400-byte directory"},
        {"missing block", missingBlock, "",
         "the directory names block 3 for effect 42, but the file holds 0 whole blocks"},
        {"the effect's block cut short", Concat(Directory({{kId, 0}}), std::vector<uint8_t>(kBlock - 1)), "",
         "the directory names block 0 for effect 42, but the file holds 0 whole blocks"},
        {"the block of another effect", sharedBlock, "", "block 0 belongs to effect 5, but the directory names it for effect 42"},
        {"the effect's own word negative", Concat(Directory({{kId, -3}}), FreshBlock()), "",
         "the directory word of effect 42 is -3, which names no block"},
        // Adding the effect's block: the rest of the directory must agree with the blocks. Where it
        // does not, the effect (which has no block to lose) runs with its defaults.
        {"more blocks than the directory names", lostWord, kDefaultsOnly,
         "block 2 belongs to effect 42, but the directory names no block for it", false},
        {"another word naming a block the file lacks", Concat(Directory({{6, 0}, {5, 2}}), twoBlocks), kDefaultsOnly,
         "the directory names block 2 for effect 5, but the file holds 2 whole blocks", false},
        {"blocks named the wrong way round", Concat(Directory({{6, 1}, {5, 0}}), twoBlocks), kDefaultsOnly,
         "block 0 belongs to effect 6, but the directory names block 1 for it", false},
        {"a negative word", Concat(Directory({{6, 0}, {5, -2}}), twoBlocks), kDefaultsOnly,
         "the directory word of effect 5 is -2, which names no block", false},
        // Effect 5's word damaged to name effect 6's block: adding a block after block 0 would cut off
        // block 1 with effect 5's "Alpha".
        {"two words naming one block", Concat(Directory({{6, 0}, {5, 0}}), twoBlocks), kDefaultsOnly,
         "block 0 belongs to effect 6, but the directory names it for effect 5", false},
        // A file cut short by 100 bytes: the last block is gone in part.
        {"a file cut short", Concat(Directory({{6, 0}, {5, 1}}), std::vector<uint8_t>(twoBlocks.begin(), twoBlocks.end() - 100)),
         kDefaultsOnly, "the directory names block 1 for effect 5, but the file holds 1 whole block", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file_, c.bytes);
        ClearRecordedMessages();
        ClearFileNotes();
        Slider1 = 77;
        EXPECT_EQ(OpenSettingsFile(), c.refused ? 1 : 0);
        EXPECT_EQ(ReadBytes(file_), c.bytes);
        EXPECT_EQ(MessageTexts(), c.message);
        EXPECT_EQ(NoteTexts(), (c.refused ? "[refused: " : "[damaged: ") + c.note + "]");
        ASSERT_EQ(FileNotes().size(), 1u);
        EXPECT_EQ(FileNotes()[0].path, file_.string());
        if (c.refused) continue;
        // The dialog offers the defaults, keeps the values it opened with, and saves nothing.
        EXPECT_EQ(FindSetting("Defaults"), 0);
        EXPECT_EQ(Slider1, 77);
        AddSetting("Lost");
        WriteSettingBlock();
        EXPECT_EQ(NoteTexts(), "[damaged: " + c.note + "][not saved: " + c.note + "]");
        EXPECT_EQ(ReadBytes(file_), c.bytes);
    }
}

// The states a run adding its block leaves when it is killed at any step, and bytes after the last
// named block from any other cause: none of them was committed, so the next run that adds a block
// cuts them off and puts its block there, and nothing is refused.
TEST_F(SettingsFileTest, BytesAfterTheLastNamedBlockAreCutOffByTheNextAppend) {
    std::vector<uint8_t> other(kBlock, 0x5A);
    Put16(other, 0, 5);
    const std::vector<uint8_t> committed = Concat(Directory({{5, 0}}), other);
    const std::vector<uint8_t> added = Concat(Concat(Directory({{5, 0}, {kId, 1}}), other), FreshBlock());
    const auto cut = [](const std::vector<uint8_t>& bytes, size_t size) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    };
    std::vector<uint8_t> blockOfEffect6 = FreshBlock();
    Put16(blockOfEffect6, 0, 6);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"killed after the cut", committed},
        {"one stray byte", Concat(committed, {0x00})},
        {"killed during the block write", Concat(committed, cut(FreshBlock(), 4000))},
        {"killed before the directory word", Concat(committed, FreshBlock())},
        {"another effect killed before its word", Concat(committed, blockOfEffect6)},
        {"another effect's block and a half", Concat(Concat(committed, blockOfEffect6), cut(blockOfEffect6, 4551))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file_, c.bytes);
        ClearRecordedMessages();
        ClearFileNotes();
        std::memset(&EffectBlock, 0, sizeof(EffectBlock));  // a new block from fresh memory
        ASSERT_EQ(OpenSettingsFile(), 0);
        EXPECT_EQ(ReadBytes(file_), added);
        EXPECT_EQ(MessageTexts() + NoteTexts(), "");
        // The block is used like any other.
        AddSetting("After");
        WriteSettingBlock();
        ASSERT_EQ(OpenSettingsFile(), 0);
        EXPECT_EQ(FindSetting("After"), 1);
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


TEST_F(SettingsFileTest, AFullDiskRunsTheDialogWithTheDefaults) {
    std::vector<uint8_t> other(kBlock, 0x5A);
    Put16(other, 0, 5);
    const std::vector<uint8_t> committed = Concat(Directory({{5, 0}}), other);
    const struct {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;  // none: no file yet
        rlim_t room;                                 // the largest file that can be written
        std::string note;
    } cases[] = {
        {"no file", std::nullopt, 5000, "no file can be made there (File too large)"},
        {"an empty file", std::vector<uint8_t>{}, 1000, "a block for this effect cannot be added (File too large)"},
        {"a file without the effect's block", committed, committed.size() + 1000,
         "a block for this effect cannot be added (File too large)"},
        {"the same after a killed append", Concat(committed, {1, 2, 3}), committed.size() + 1000,
         "a block for this effect cannot be added (File too large)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        if (c.bytes) WriteBytes(file_, *c.bytes);
        ClearRecordedMessages();
        ClearFileNotes();
        Slider1 = 77;  // the value the record holds
        {
            FileSizeLimit limit(c.room);
            ASSERT_EQ(OpenSettingsFile(), 0);
        }
        EXPECT_EQ(MessageTexts(), kNotSaved);
        EXPECT_EQ(NoteTexts(), "[no saving: " + c.note + "]");
        EXPECT_EQ(FindSetting("Defaults"), 0);
        EXPECT_EQ(Slider1, 77);
        // What the dialog saves goes nowhere, and the host learns it.
        AddSetting("Lost");
        ClearRecordedMessages();
        WriteSettingBlock();
        EXPECT_EQ(MessageTexts(), "");
        EXPECT_EQ(NoteTexts(), "[no saving: " + c.note + "][not saved: " + c.note + "]");
        if (c.bytes) {
            EXPECT_EQ(ReadBytes(file_), c.bytes->empty() ? *c.bytes : committed)
                << "the file as it was, less what was never committed";
        } else {
            EXPECT_TRUE(fs::is_empty(dir_)) << "no file, not even under its private name";
        }
    }
    // Once there is room again, the block is added as if nothing had happened.
    std::memset(&EffectBlock, 0, sizeof(EffectBlock));
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(ReadBytes(file_), Concat(Concat(Directory({{5, 0}, {kId, 1}}), other), FreshBlock()));
}

TEST_F(SettingsFileTest, WriteBackFailureShowsMessage306) {
    ASSERT_EQ(OpenSettingsFile(), 0);
    AddSetting("Lost");
    fs::remove(file_);
    WriteSettingBlock();
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text, "An error occurred while trying to update the Stored Settings file.");
    EXPECT_EQ(NoteTexts(), "[not saved: it cannot be opened for writing (No such file or directory)]");
    EXPECT_FALSE(fs::exists(file_));

    // The directory damaged while the dialog was open, naming another effect's block: that block
    // stays as it was.
    ClearRecordedMessages();
    ClearFileNotes();
    ASSERT_EQ(OpenSettingsFile(), 0);
    AddSetting("Lost");
    const std::vector<uint8_t> damaged = Concat(Concat(Directory({{5, 0}, {kId, 0}}), OwnedBlock(5)), FreshBlock());
    WriteBytes(file_, damaged);
    WriteSettingBlock();
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text, "An error occurred while trying to update the Stored Settings file.");
    EXPECT_EQ(NoteTexts(), "[not saved: block 0 belongs to effect 5, but the directory names it for effect 42]");
    EXPECT_EQ(ReadBytes(file_), damaged);
}

// Runs `body` in a child process that may not write into `folder` (made read-only here) and returns
// what the body returned; nothing when the child kept the right to write there. Root writes
// anywhere whatever the permission bits say, so a child of root first becomes "nobody". A body
// that does not end within two minutes (a read that waits for ever) is stopped and says so.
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
        alarm(120);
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
    if (WIFSIGNALED(status)) return "the run ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

TEST_F(SettingsFileTest, ReadOnlyAndUnusableFilesStillLetTheDialogRun) {
    // What a dialog run does: open with control 1 at 77 (the record's value), list the names, save
    // one and close; with what the host was told at each step.
    const auto run = [] {
        ClearRecordedMessages();
        ClearFileNotes();
        Slider1 = 77;
        const int32_t opened = OpenSettingsFile();
        std::string said = "open " + std::to_string(opened) + " " + MessageTexts() + NoteTexts() + " names";
        for (const SettingEntry& e : EffectBlock.Entries)
            if (e.InUse != 0) said.append(" ").append(SettingEntryName(e));
        said += "; control 1 at " + std::to_string(Slider1);
        ClearRecordedMessages();
        ClearFileNotes();
        AddSetting("New");
        WriteSettingBlock();
        return said + "; close " + MessageTexts() + NoteTexts();
    };
    std::vector<uint8_t> own = FreshBlock();
    Put16(own, 2 + 350, 1);
    std::memcpy(&own[2 + 350 + 2], "Alpha", 5);
    const std::string notSaved = kNotSaved;
    const auto defaultsOnly = [&](const std::string& why, const char* kind = "no saving") {
        return "open 0 " + notSaved + "[" + kind + ": " + why + "] names Defaults; control 1 at 77; close [not saved: " +
               why + "]";
    };
    enum Kind { kNone, kFile, kPipe, kFolder };
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const struct {
        const char* what;
        Kind kind;
        std::vector<uint8_t> bytes;
        fs::perms mode;
        std::string said;
    } cases[] = {
        // Its saved settings are offered; the person is told at once that none can be saved.
        {"the effect's own block", kFile, Concat(Directory({{kId, 0}}), own), readable,
         "open 0 " + notSaved + "[no saving: it cannot be written (Permission denied)] names Defaults Alpha; "
         "control 1 at 77; close [not saved: it cannot be written (Permission denied)]"},
        {"no file", kNone, {}, readable, defaultsOnly("no file can be made there (Permission denied)")},
        {"a file without the effect's block", kFile, Concat(Directory({{5, 0}}), OwnedBlock(5)), readable,
         defaultsOnly("it cannot be written (Permission denied)")},
        // As an administrator's first run under umask 077 leaves it for everyone else.
        {"a file the user may not read", kFile, Concat(Directory({{kId, 0}}), own), fs::perms::none,
         defaultsOnly("it cannot be opened (Permission denied)", "unread")},
        {"a pipe", kPipe, {}, readable, defaultsOnly("it cannot be opened (not a regular file)", "unread")},
        {"a folder", kFolder, {}, readable | fs::perms::owner_exec,
         defaultsOnly("it cannot be opened (not a regular file)", "unread")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        if (c.kind == kFile) WriteBytes(file_, c.bytes);
        if (c.kind == kPipe) {
            ASSERT_EQ(mkfifo(file_.c_str(), 0644), 0);
        }
        if (c.kind == kFolder) fs::create_directory(file_);
        if (c.kind != kNone) fs::permissions(file_, c.mode);
        const std::optional<std::string> said = RunWithoutWriteAccess(dir_, run);
        if (!said) GTEST_SKIP() << "no process without the right to write could be made";
        EXPECT_EQ(*said, c.said);
        std::error_code ignored;
        fs::permissions(file_, fs::perms::owner_all, ignored);
        if (c.kind == kFile) {
            EXPECT_EQ(ReadBytes(file_), c.bytes);
        } else if (c.kind == kNone) {
            EXPECT_FALSE(fs::exists(file_));
        }
    }
}

TEST_F(SettingsFileTest, ALinkToNoFileSaysSoAndRunsTheDialogWithTheDefaults) {
    fs::create_symlink("gone/Pelmar1.set", file_);
    Slider1 = 77;
    ASSERT_EQ(OpenSettingsFile(), 0);
    EXPECT_EQ(MessageTexts(), kNotSaved);
    EXPECT_EQ(NoteTexts(), "[unread: it is a symbolic link to \"gone/Pelmar1.set\", which leads to no file]");
    EXPECT_EQ(FindSetting("Defaults"), 0);
    EXPECT_EQ(Slider1, 77);
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "nothing beside the link";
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

// Holds the lock of `path` through an open file of its own, as another process would.
class LockHolder {
public:
    explicit LockHolder(const fs::path& path) : file_(std::fopen(path.c_str(), "r+b")) {
        locked_ = file_ != nullptr && LockFileExclusive(file_) == LockResult::Locked;
    }
    ~LockHolder() {
        if (file_ != nullptr) std::fclose(file_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool Locked() const { return locked_; }

private:
    std::FILE* file_;
    bool locked_ = false;
};

// A lock that another run holds for longer than the wait: the dialog opens with the defaults alone
// and says once that nothing can be saved, and the effect is applied; a close that cannot have the
// lock shows message 306. The file is not touched in any case.
TEST_F(SettingsFileTest, ALockHeldElsewhereForTheWholeWaitLeavesTheDefaults) {
    std::vector<uint8_t> other(kBlock, 0x5A);
    Put16(other, 0, 5);
    std::vector<uint8_t> own = FreshBlock();
    Put16(own, 2 + 350, 1);
    std::memcpy(&own[2 + 350 + 2], "Alpha", 5);
    const std::vector<uint8_t> ownBlock = Concat(Directory({{kId, 0}}), own);
    const std::string held = "another run has held its lock for more than 200 ms";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool writeBack;  // opened before the lock is taken; the close fails
        std::string said;
    };
    const Case cases[] = {
        {"reading the block", ownBlock, false, std::string(kNotSaved) + "[unread: " + held + "]"},
        {"appending the block", Concat(Directory({{5, 0}}), other), false,
         std::string(kNotSaved) + "[unread: " + held + "]"},
        {"an empty file", {}, false, std::string(kNotSaved) + "[unread: " + held + "]"},
        {"writing the block back", ownBlock, true,
         "[An error occurred while trying to update the Stored Settings file.][not saved: " + held + "]"},
    };
    const auto wait = std::chrono::milliseconds(200);
    SetFileLockWaitForTesting(wait);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file_, c.bytes);
        ClearRecordedMessages();
        ClearFileNotes();
        if (c.writeBack) {
            ASSERT_EQ(OpenSettingsFile(), 0);
            AddSetting("Blocked");
        }
        {
            const LockHolder holder(file_);
            ASSERT_TRUE(holder.Locked());
            Slider1 = 77;
            const auto start = std::chrono::steady_clock::now();
            if (c.writeBack) {
                WriteSettingBlock();
            } else {
                EXPECT_EQ(OpenSettingsFile(), 0);
                EXPECT_EQ(FindSetting("Alpha"), -1);
                EXPECT_EQ(FindSetting("Defaults"), 0);
                EXPECT_EQ(Slider1, 77);
            }
            EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
        }
        EXPECT_EQ(ReadBytes(file_), c.bytes);
        EXPECT_EQ(MessageTexts() + NoteTexts(), c.said);
        // With the lock released the same file opens.
        ClearRecordedMessages();
        EXPECT_EQ(OpenSettingsFile(), 0);
        EXPECT_EQ(MessageTexts(), "");
    }
    SetFileLockWaitForTesting(std::chrono::milliseconds(-1));
}

// A stop asked for while another run holds the lock ends the wait at once: the dialog ends as
// cancelled without a message, and the close writes nothing; the host learns that nothing was saved
// (at the open, no change was made yet).
TEST_F(SettingsFileTest, AStopDuringTheLockWaitEndsItAtOnce) {
    const std::vector<uint8_t> ownBlock = Concat(Directory({{kId, 0}}), FreshBlock());
    struct Restore {
        ~Restore() {
            ClearStopRequest();
            SetFileLockWaitForTesting(std::chrono::milliseconds(-1));
        }
    } restore;
    // The stop comes as a signal would, while the wait is on.
    const auto stopSoon = [] {
        return std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            RequestStop();
        });
    };
    WriteBytes(file_, ownBlock);
    const auto wait = std::chrono::seconds(30);
    SetFileLockWaitForTesting(wait);
    for (const bool writeBack : {false, true}) {
        SCOPED_TRACE(writeBack ? "writing the block back" : "opening");
        if (writeBack) {
            ASSERT_EQ(OpenSettingsFile(), 0);
            AddSetting("Stopped");
        }
        ClearRecordedMessages();
        ClearFileNotes();
        const LockHolder holder(file_);
        ASSERT_TRUE(holder.Locked());
        const auto start = std::chrono::steady_clock::now();
        std::thread stopper = stopSoon();
        if (writeBack) {
            WriteSettingBlock();
        } else {
            EXPECT_EQ(OpenSettingsFile(), kSettingsOpenStopped);
        }
        EXPECT_EQ(NoteTexts(), "[not saved: the run was stopped while it waited for the file's lock]");
        EXPECT_EQ(LostTexts(), writeBack ? "[the setting \"Stopped\"]" : "[]");
        stopper.join();
        ClearStopRequest();
        // Ended by the stop, well before the wait would have.
        EXPECT_LT(std::chrono::steady_clock::now() - start, wait / 3);
        EXPECT_EQ(MessageTexts(), "");
        EXPECT_EQ(ReadBytes(file_), ownBlock);
    }
}

// A dialog that could not read the file, as another run held its lock for the whole wait, saves
// nothing, however the file is by its close: a name saved there before ("First") is not replaced
// unasked, and no new name or removal goes in. The save is said lost, with the lock as the reason.
TEST_F(SettingsFileTest, ALockHeldAsTheDialogOpensSavesNothing) {
    const std::string held = "another run has held its lock for more than 200 ms";
    const struct {
        const char* what;
        std::vector<Edit> edits;
        std::string lost;
    } cases[] = {
        {"a saved name chosen again", {{"First", 9}}, "[the setting \"First\"]"},
        {"a new name", {{"New", 9}}, "[the setting \"New\"]"},
        {"a removal", {{"First", 9}, {"First", -1}}, ""},
    };
    SetFileLockWaitForTesting(std::chrono::milliseconds(200));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        ASSERT_EQ(OpenSettingsFile(), 0);
        MakeEdits({{"First", 5}});
        WriteSettingBlock();
        const std::vector<uint8_t> saved = ReadBytes(file_);
        ClearRecordedMessages();
        ClearFileNotes();
        {
            const LockHolder holder(file_);
            ASSERT_TRUE(holder.Locked());
            ASSERT_EQ(OpenSettingsFile(), 0);
        }
        EXPECT_EQ(FindSetting("First"), -1);
        EXPECT_TRUE(SettingsSaveDisabled);
        MakeEdits(c.edits);
        WriteSettingBlock();  // the lock is free by now
        EXPECT_EQ(ReadBytes(file_), saved);
        EXPECT_EQ(MessageTexts(), kNotSaved);
        EXPECT_EQ(LostTexts(), c.lost);
    }
    SetFileLockWaitForTesting(std::chrono::milliseconds(-1));
}

// A wait for the lock that passes a second is said once, with the file's path, at the open and at
// the close alike; a lock that is free is taken without a word.
TEST_F(SettingsFileTest, ALongWaitForTheLockIsSaidOnce) {
    // The other run lets go a while after the wait is said (a notice said again would show in that
    // while), so the wait lasts as long as that takes, however loaded the machine; the bound only
    // ends a wait that is never said.
    std::vector<std::string> said;
    std::optional<LockHolder> holder;
    std::thread releaser;
    SetLockWaitNotice([&said, &holder, &releaser](const std::string& path) {
        said.push_back(path);
        if (!releaser.joinable())
            releaser = std::thread([&holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                holder.reset();
            });
    });
    SetFileLockWaitForTesting(std::chrono::milliseconds(120000));
    for (const bool writeBack : {false, true}) {
        SCOPED_TRACE(writeBack ? "at the close" : "at the open");
        fs::remove(file_);
        ASSERT_EQ(OpenSettingsFile(), 0);
        AddSetting("Waited");
        said.clear();
        holder.emplace(file_);
        ASSERT_TRUE(holder->Locked());
        if (writeBack) {
            WriteSettingBlock();
        } else {
            EXPECT_EQ(OpenSettingsFile(), 0);
        }
        if (releaser.joinable()) releaser.join();
        EXPECT_EQ(said, std::vector<std::string>{file_.string()});
    }
    said.clear();
    ASSERT_EQ(OpenSettingsFile(), 0);
    AddSetting("Free");
    WriteSettingBlock();
    EXPECT_TRUE(said.empty());
    SetFileLockWaitForTesting(std::chrono::milliseconds(-1));
    SetLockWaitNotice(nullptr);
}

// A save the file did not take names each change that was lost, by the last change made to its
// name; where another run filled the block meanwhile, only the names that found no free entry.
// A name saved as the dialog opened with it is still the person's choice: a change another run made
// to it meanwhile is replaced, as any save replaces it, and the run that saved it last wins.
TEST_F(SettingsFileTest, ASaveAsTheDialogOpenedReplacesAChangeMadeMeanwhile) {
    fs::remove(file_);
    ASSERT_EQ(OpenSettingsFile(), 0);
    MakeEdits({{"First", 5}});
    WriteSettingBlock();
    ASSERT_EQ(OpenSettingsFile(), 0);
    MakeEdits({{"First", 5}});
    const OpenRun first = OpenRun::Suspend();
    ASSERT_EQ(OpenSettingsFile(), 0);
    MakeEdits({{"First", 9}});
    WriteSettingBlock();
    first.Resume();
    ClearRecordedMessages();
    ClearFileNotes();
    WriteSettingBlock();
    EXPECT_EQ(MessageTexts(), "");
    EXPECT_EQ(NoteTexts(), "");
    ASSERT_EQ(OpenSettingsFile(), 0);
    const int32_t i = FindSetting("First");
    ASSERT_GE(i, 0);
    EXPECT_EQ(EffectBlock.Entries[i].Slider[0], 5);
}

TEST_F(SettingsFileTest, ALostSaveNamesEachChangeItLost) {
    struct Case {
        const char* what;
        std::vector<Edit> edits;  // after "Old" was saved
        bool lockHeld;            // at the close; else another run fills the block first
        std::string lost;
    };
    const Case cases[] = {
        // "A" was not in the file and is not in it after: that change is no loss.
        {"saved, removed, saved again", {{"Old", -1}, {"A", 30}, {"B", 40}, {"A", -1}, {"B", 50}}, true,
         "[the removal of \"Old\", the setting \"B\"]"},
        {"saved and removed again", {{"Tmp", 30}, {"Tmp", -1}}, true, ""},
        {"saved as it was", {{"Old", 5}}, true, ""},
        {"a full block", {{"Old", 70}, {"Late", 20}, {"Gone", 30}, {"Gone", -1}}, false, "[the setting \"Late\"]"},
    };
    SetFileLockWaitForTesting(std::chrono::milliseconds(200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        ASSERT_EQ(OpenSettingsFile(), 0);
        MakeEdits({{"Old", 5}});
        WriteSettingBlock();
        ASSERT_EQ(OpenSettingsFile(), 0);
        MakeEdits(c.edits);
        const OpenRun first = OpenRun::Suspend();
        if (!c.lockHeld) {
            ASSERT_EQ(OpenSettingsFile(), 0);
            for (int i = 1; i <= 24; ++i) AddSetting(("Name " + std::to_string(i)).c_str());
            WriteSettingBlock();
        }
        first.Resume();
        ClearFileNotes();
        {
            std::optional<LockHolder> holder;
            if (c.lockHeld) holder.emplace(file_);
            ClearRecordedMessages();
            WriteSettingBlock();
        }
        EXPECT_EQ(LostTexts(), c.lost);
        // A change that alters nothing is no failed save either.
        EXPECT_EQ(MessageTexts().empty(), c.lost.empty());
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
