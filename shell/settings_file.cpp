// The saved-settings file: open or create it, add this effect's block, edit the block in memory and
// write this run's edits back. Other processes may use the file at the same time, so every access
// takes the file's lock for that access only (never while a dialog waits for the person), and a new
// file appears only once it is complete.
//
// A block is added in two steps: the block is written after the last block the directory names and
// put on the disk, then the effect's directory word is written. The word commits the block: a run
// killed between the two leaves bytes after the last named block, which were never committed and
// are cut off when the next block is added. A save counts as done once the block is on the disk.
// Each time the lock is had, the directory is read and checked once, by one check, and every step
// answers with one result. What a run finds wrong with the file, and a save that failed, is noted
// for the host with the file's path (platform/files.h).
#include "shell/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/files.h"
#include "shell/runtime.h"

char SettingsFilePath[256] = {};
int32_t SettingsDirectory[kDirectoryWords] = {};
SettingBlock EffectBlock = {};
bool SettingsLoaded = false;
bool SettingsSaveDisabled = false;
char NewSettingName[kSettingNameBytes] = {};
std::vector<SettingChange> SettingChanges;

namespace {

// The one result of every step below on the settings file.
enum class Outcome {
    Done,        // the step did what it was for
    OldVersion,  // the file is of another format version: refused (message 322)
    Refused,     // the file is damaged where this effect needs it: refused (message 304)
    Damaged,     // the file is damaged where this effect has no block: the dialog runs with the defaults
    Unread,      // the file cannot be opened or its lock cannot be taken: the dialog runs with the defaults
    Busy,        // another run held the lock for the whole wait: the dialog runs with the defaults
    NoSaving,    // the file was read but takes no block, or none can be made: the dialog runs with the defaults
    ReadOnly,    // the effect's block was read from a file that may not be written: it is offered, unsaved
    Stopped,     // a stop was asked for while the lock was awaited
    Failed,      // a string resource is missing
};
struct Result {
    Outcome outcome = Outcome::Done;
    std::string problem;  // what is wrong, in words, for the notes; empty for Done, Stopped and Failed
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The settings file open under its lock (closing it releases the lock), or, where `created`, the
// new file this run made, already closed.
struct LockedFile {
    std::unique_ptr<std::FILE, FileCloser> file;
    bool readOnly = false;     // a file that may not be written is read, where that is allowed
    std::string writeProblem;  // why it was opened for reading alone
    bool created = false;
};

// The directory of the locked file, read once each time its lock is had.
struct Directory {
    int64_t size = 0;                // the file's size in bytes
    int32_t words[kDirectoryWords];  // word 0 the version; word i effect i's block, or kNoBlock
    int32_t named = 0;               // the blocks up to the last one a word names: the next block's number
};

// Why nothing can be saved in this dialog run, when SettingsSaveDisabled is set.
std::string SaveDisabledReason;
// The effect's block as the dialog opened with it: a lost save names only the changes that would
// have changed it.
SettingBlock OpenedBlock = {};
// Why the folder of the settings file this run made is not on the disk; a save then retries it.
std::string UnsyncedFolder;

int64_t BlockOffset(int64_t block) { return kDirectoryBytes + kSettingBlockBytes * block; }

bool ValidEffectId(int16_t id) { return id >= 1 && id < kDirectoryWords; }

bool Seek(std::FILE* file, int64_t offset) { return offset >= 0 && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0; }

bool ReadAll(std::FILE* file, void* data, size_t bytes) { return std::fread(data, 1, bytes, file) == bytes; }

bool WriteAll(std::FILE* file, const void* data, size_t bytes) {
    return std::fwrite(data, 1, bytes, file) == bytes && std::fflush(file) == 0;
}

// Closes the file, which releases its lock; false when the close reports a failed write.
bool Close(LockedFile& locked) { return !locked.file || std::fclose(locked.file.release()) == 0; }

// The system's reason for the last failed call, or `otherwise` where it gave none (a short read).
std::string Reason(const char* otherwise = "the file ends early") {
    return errno != 0 ? std::strerror(errno) : otherwise;
}

void NoteProblem(FileNoteKind kind, const std::string& what) { NoteFileProblem(kind, SettingsFilePath, what); }

std::string BlocksHeld(int64_t size) {
    const int64_t blocks = size < kDirectoryBytes ? 0 : (size - kDirectoryBytes) / kSettingBlockBytes;
    return std::to_string(blocks) + (blocks == 1 ? " whole block" : " whole blocks");
}

// The wait for the lock in words, for the notes: "10 seconds", or "200 ms" for a wait a test chose.
std::string LockWaitText() {
    const int64_t ms = FileLockWait().count();
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// Opens the existing file and takes its lock: Done, Stopped, Busy, or Unread (the file is then
// closed again untouched). A file that may not be written (a read-only file or file system, as a
// system-wide install is for a normal user) is opened for reading where `allowReadOnly`. The stream
// is unbuffered, so every write has reached the file before the lock is released or the file is
// cut back.
Result Lock(LockedFile& locked, bool allowReadOnly) {
    std::string problem;
    locked.file.reset(OpenRegularFile(SettingsFilePath, true, problem));
    if (!locked.file && allowReadOnly) {
        std::string readProblem;
        locked.file.reset(OpenRegularFile(SettingsFilePath, false, readProblem));
        locked.readOnly = true;
        locked.writeProblem = problem;
        if (!locked.file) problem = readProblem;
    }
    if (!locked.file)
        return {Outcome::Unread, (allowReadOnly ? "it cannot be opened (" : "it cannot be opened for writing (") + problem + ")"};
    errno = 0;
    const LockResult lock = LockFileExclusive(locked.file.get(), SettingsFilePath);
    if (lock == LockResult::Locked) return {};
    Result result{Outcome::Unread, {}};
    if (lock == LockResult::Stopped) result = {Outcome::Stopped, {}};
    else if (lock == LockResult::TimedOut)
        result = {Outcome::Busy, "another run has held its lock for more than " + LockWaitText()};
    else
        result.problem = "its lock cannot be taken (" + Reason("no reason given") + ")";
    locked.file.reset();
    return result;
}
// Copies a string field that may lack its NUL: the field's last byte ends it.
std::string_view FieldString(const char* field, size_t bytes) { return {field, strnlen(field, bytes - 1)}; }

void CopyString(char* field, std::string_view text) {
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

SettingValues CurrentValues() {
    SettingValues values{};
    values.Slider[0] = Slider1;
    values.Slider[1] = Slider2;
    values.Slider[2] = Slider3;
    values.TextureKind = TextureKind;
    values.TextureScale = TextureScale;
    values.TextureInvert = TextureInvert;
    CopyString(values.TexturePath, FieldString(TexturePath, sizeof(TexturePath)));
    std::memcpy(values.Color, CurrentColor, sizeof(values.Color));
    return values;
}

// Puts back the current values that InitSettingBlock sets.
void RestoreCurrentValues(const SettingValues& values) {
    Slider1 = values.Slider[0];
    Slider2 = values.Slider[1];
    Slider3 = values.Slider[2];
    TextureKind = values.TextureKind;
    TextureScale = values.TextureScale;
    TextureInvert = values.TextureInvert;
    std::memcpy(CurrentColor, values.Color, sizeof(CurrentColor));
}

// Writes saved values into an entry, as the module's options ask.
void WriteValues(SettingEntry& entry, const SettingValues& values) {
    entry.InUse = 1;
    for (int16_t k = 0; k < Descriptor().SliderCount && k < 3; ++k) entry.Slider[k] = values.Slider[k];
    if (UsesSurfaceControls() != 0) {
        entry.TextureKind = values.TextureKind;
        entry.TextureScale = values.TextureScale;
        entry.TextureInvert = values.TextureInvert;
        if (values.TextureKind == 4)
            CopyString(entry.TexturePath, FieldString(values.TexturePath, sizeof(values.TexturePath)));
    }
    if (UsesColorChoice() != 0) std::memcpy(entry.Color, values.Color, sizeof(entry.Color));
}

int32_t FindEntry(const SettingBlock& block, std::string_view name) {
    for (int32_t j = 0; j < kSettingEntries; ++j) {
        const SettingEntry& entry = block.Entries[j];
        if (entry.InUse != 0 && SettingEntryName(entry) == name) return j;
    }
    return -1;
}

// Puts a name and its values into the lowest-numbered free entry; false when none is free.
bool AddEntry(SettingBlock& block, std::string_view name, const SettingValues& values) {
    for (SettingEntry& entry : block.Entries) {
        if (entry.InUse != 0) continue;
        WriteValues(entry, values);
        CopyString(entry.Name, name);
        return true;
    }
    return false;
}

void RecordChange(SettingChangeKind kind, std::string_view name, const SettingValues& values) {
    SettingChange change{kind, {}, values};
    CopyString(change.Name, name);
    SettingChanges.push_back(change);
}

bool ApplyChange(SettingBlock& block, const SettingChange& change);

// Whether the entry named `name` is the same in both blocks: absent from both, or present in both
// with the same bytes.
bool SameEntry(const SettingBlock& a, const SettingBlock& b, std::string_view name) {
    const int32_t i = FindEntry(a, name), j = FindEntry(b, name);
    if (i < 0 || j < 0) return i == j;
    return std::memcmp(&a.Entries[i], &b.Entries[j], sizeof(SettingEntry)) == 0;
}

// The changes in words for the note of a save that failed, in UTF-8: each name once, by the last
// change made to it (a name saved and then removed is a removal), in the order the names were first
// changed. A name whose changes leave its entry as the dialog opened with it (saved and removed
// again) changed nothing and is left out. Whether a name changed is judged by all of this run's
// changes, also where `changes` is only the part that found no entry.
std::vector<std::string> ChangesInWords(const std::vector<SettingChange>& changes) {
    SettingBlock changed = OpenedBlock;
    for (const SettingChange& change : SettingChanges) ApplyChange(changed, change);
    std::vector<std::pair<std::string_view, std::string>> named;
    for (const SettingChange& change : changes) {
        const std::string_view name = FieldString(change.Name, sizeof(change.Name));
        if (SameEntry(OpenedBlock, changed, name)) continue;
        std::string words = (change.Kind == SettingChangeKind::Remove ? "the removal of \"" : "the setting \"") +
                            cp1252::ToUtf8(name) + "\"";
        const auto same = std::find_if(named.begin(), named.end(), [name](const auto& n) { return n.first == name; });
        if (same == named.end()) named.emplace_back(name, std::move(words));
        else same->second = std::move(words);
    }
    std::vector<std::string> words;
    for (auto& n : named) words.push_back(std::move(n.second));
    return words;
}

// Applies one edit of this run to a block as another run may have left it: a saved name overwrites
// the entry of that name, or takes the lowest free entry when the block has none (false when no
// entry is free); a removed name frees its entry if it is still there.
bool ApplyChange(SettingBlock& block, const SettingChange& change) {
    const std::string_view name = FieldString(change.Name, sizeof(change.Name));
    const int32_t j = FindEntry(block, name);
    if (change.Kind == SettingChangeKind::Remove) {
        if (j >= 0) block.Entries[j].InUse = 0;
        return true;
    }
    if (j >= 0) {
        WriteValues(block.Entries[j], change.Values);
        return true;
    }
    return AddEntry(block, name, change.Values);
}

// Creates the file holding the directory and this effect's first block. The file is written
// without a name (platform/files.h), put on the disk and published complete, so another run never
// sees it half written and a power cut leaves no empty file. Done with `locked.created` set when
// this run made it; Done without it when another run published the file first (the caller then
// reads it like any existing one); NoSaving when no file can be made. Where this run made none,
// the current values that InitSettingBlock reset are put back.
Result CreateSettingsFile(LockedFile& locked) {
    NewFile created;
    if (!CreateNewFile(SettingsFilePath, created)) return {Outcome::NoSaving, "no file can be made there (" + Reason() + ")"};
    const SettingValues before = CurrentValues();
    if (InitSettingBlock() != 0) {
        DropNewFile(created);
        return {Outcome::Failed, {}};
    }
    SettingsDirectory[0] = kSettingsVersion;
    for (int32_t i = 1; i < kDirectoryWords; ++i) SettingsDirectory[i] = kNoBlock;
    SettingsDirectory[Descriptor().EffectId] = 0;
    errno = 0;
    if (WriteAll(created.file, SettingsDirectory, kDirectoryBytes) && WriteAll(created.file, &EffectBlock, kSettingBlockBytes) &&
        SyncOpenFile(created.file)) {
        switch (PublishNewFile(created, SettingsFilePath, UnsyncedFolder)) {
            case PublishResult::Published:
                locked.created = true;
                // Like an output's, the new name not on the disk is told; a save retries it.
                if (!UnsyncedFolder.empty())
                    NoteProblem(FileNoteKind::Unsynced, "its folder could not be put on the disk (" + UnsyncedFolder +
                                                            "), so it may not survive a power cut");
                return {};
            case PublishResult::NameTaken: RestoreCurrentValues(before); return {};
            case PublishResult::Failed: break;
        }
    }
    const Result result{Outcome::NoSaving, "no file can be made there (" + Reason("a short write") + ")"};
    DropNewFile(created);
    RestoreCurrentValues(before);
    return result;
}

// What is wrong with the directory word of effect `id` in a file of `dir.size` bytes: a negative
// word other than kNoBlock, or one naming a block the file does not hold whole. Empty when the word
// names no block or a whole one.
std::string WordProblem(const Directory& dir, int32_t id) {
    const int32_t block = dir.words[id];
    if (block == kNoBlock) return {};
    const std::string effect = "effect " + std::to_string(id);
    if (block < 0) return "the directory word of " + effect + " is " + std::to_string(block) + ", which names no block";
    if (dir.size < BlockOffset(int64_t{block} + 1))
        return "the directory names block " + std::to_string(block) + " for " + effect + ", but the file holds " +
               BlocksHeld(dir.size);
    return {};
}

// What is wrong with block `block`, whose effect id is `owner`, against the directory: the owner
// must be an effect, its word must name this block, and no other word may name it (two words naming
// one block contradict each other, and one of them would read and save into the other's settings).
// Empty when the block and the directory agree.
std::string OwnerProblem(const Directory& dir, int32_t block, int16_t owner) {
    const std::string name = "block " + std::to_string(block);
    if (!ValidEffectId(owner)) return name + " names no effect (its effect id is " + std::to_string(owner) + ")";
    const std::string belongs = name + " belongs to effect " + std::to_string(owner) + ", but the directory names ";
    if (dir.words[owner] == kNoBlock) return belongs + "no block for it";
    if (dir.words[owner] != block) return belongs + "block " + std::to_string(dir.words[owner]) + " for it";
    for (int32_t i = 1; i < kDirectoryWords; ++i)
        if (i != owner && dir.words[i] == block) return belongs + "it for effect " + std::to_string(i);
    return {};
}

// The effect id at the head of block `block`: the block's owner; empty, or why it cannot be read.
std::string ReadOwner(std::FILE* file, int32_t block, int16_t& owner) {
    errno = 0;
    if (Seek(file, BlockOffset(block)) && ReadAll(file, &owner, sizeof owner)) return {};
    return "block " + std::to_string(block) + " cannot be read (" + Reason() + ")";
}

// The one check of the settings file: reads the directory of the open, locked file into `dir` and
// checks it against the blocks as far as effect `id` needs them. An empty file holds nothing to
// protect and is a new file whose directory names no block yet.
//  - The whole file: at least its directory, of this format version (Refused, OldVersion).
//  - The effect's own block, read and written in place: its word names a block the file holds
//    whole, whose header names this effect (Refused). The header settles which of two words naming
//    one block is wrong: the effect the header names keeps its block, and the other is refused for
//    its word, so the block still serves one effect alone.
//  - For an effect without a block, which would add one after the last named block: every word
//    names a whole block, and every block up to the last named one belongs to the one effect whose
//    word names it (Damaged: the effect runs with the defaults, the file stays as it is). Bytes
//    after the last named block were never committed and do not count.
// An effect whose word names a whole block that names it back uses that block whatever the rest says.
Result CheckSettingsFile(std::FILE* file, int16_t id, Directory& dir) {
    errno = 0;
    if (std::fseek(file, 0, SEEK_END) != 0 || (dir.size = std::ftell(file)) < 0)
        return {Outcome::Refused, "its size cannot be found (" + Reason() + ")"};
    if (dir.size == 0) {
        dir.words[0] = kSettingsVersion;
        std::fill(std::begin(dir.words) + 1, std::end(dir.words), kNoBlock);
        dir.named = 0;
        return {};
    }
    if (dir.size < kDirectoryBytes)
        return {Outcome::Refused, "it holds " + std::to_string(dir.size) + " bytes, less than its 400-byte directory"};
    errno = 0;
    if (!Seek(file, 0) || !ReadAll(file, dir.words, kDirectoryBytes))
        return {Outcome::Refused, "its directory cannot be read (" + Reason() + ")"};
    if (dir.words[0] != kSettingsVersion)
        return {Outcome::OldVersion, "it is of format version " + std::to_string(dir.words[0]) + ", not " +
                                         std::to_string(kSettingsVersion)};
    if (std::string problem = WordProblem(dir, id); !problem.empty()) return {Outcome::Refused, problem};
    if (const int32_t own = dir.words[id]; own != kNoBlock) {
        int16_t owner = 0;
        std::string problem = ReadOwner(file, own, owner);
        if (problem.empty() && owner != id) problem = OwnerProblem(dir, own, owner);
        return {problem.empty() ? Outcome::Done : Outcome::Refused, problem};
    }
    dir.named = 0;
    for (int32_t i = 1; i < kDirectoryWords; ++i) {
        if (std::string problem = WordProblem(dir, i); !problem.empty()) return {Outcome::Damaged, problem};
        dir.named = std::max(dir.named, dir.words[i] + 1);
    }
    for (int32_t k = 0; k < dir.named; ++k) {
        int16_t owner = 0;
        std::string problem = ReadOwner(file, k, owner);
        if (problem.empty()) problem = OwnerProblem(dir, k, owner);
        if (!problem.empty()) return {Outcome::Damaged, problem};
    }
    // Every block below `named` is named by exactly one word and every word names one of them.
    return {};
}

// Cuts the file back to `size` bytes after a failed step of an append. A cut that fails is added to
// `problem`: it leaves bytes after the last named block, which the next append cuts off.
void CutBack(std::FILE* file, int64_t size, std::string& problem) {
    if (ResizeOpenFile(file, size)) return;
    problem += "; the bytes written could not be cut off again (" + Reason() +
               "): they lie after the last named block and go when a block is next added";
}

// Adds this effect's block to the open, locked file whose checked directory is `dir`, after the
// last block the directory names. The block goes first and is put on the disk; the effect's
// directory word follows and commits it, and is put on the disk before the block counts as added.
// An empty file is a new file: its directory, naming no block yet, is written first. When a step
// fails the file is put back as it was, as far as each step of the restore allows (NoSaving): the
// word is reset before the block is cut off, so a word that cannot be reset keeps naming a whole
// block.
Result AppendSettingBlock(std::FILE* file, const Directory& dir) {
    const int32_t block = dir.named;
    const int64_t end = BlockOffset(block);
    if (dir.size > end && !ResizeOpenFile(file, end))
        return {Outcome::NoSaving, "the bytes after its last named block cannot be cut off (" + Reason() + ")"};
    if (InitSettingBlock() != 0) return {Outcome::Failed, {}};
    const int64_t restored = std::min(dir.size, end);  // an empty file goes back to no bytes at all
    const int16_t id = Descriptor().EffectId;
    errno = 0;
    if ((dir.size == 0 && (!Seek(file, 0) || !WriteAll(file, dir.words, kDirectoryBytes))) || !Seek(file, end) ||
        !WriteAll(file, &EffectBlock, kSettingBlockBytes) || !SyncOpenFile(file)) {
        Result failed{Outcome::NoSaving, "a block for this effect cannot be added (" + Reason("a short write") + ")"};
        CutBack(file, restored, failed.problem);
        return failed;
    }
    const int32_t word = block;
    errno = 0;
    if (Seek(file, 4 * int64_t{id}) && WriteAll(file, &word, sizeof word) && SyncOpenFile(file)) {
        std::copy(std::begin(dir.words), std::end(dir.words), SettingsDirectory);
        SettingsDirectory[id] = block;
        return {};
    }
    Result failed{Outcome::NoSaving, "the directory cannot be written (" + Reason("a short write") + ")"};
    const int32_t none = kNoBlock;
    if (Seek(file, 4 * int64_t{id}) && WriteAll(file, &none, sizeof none)) {
        CutBack(file, restored, failed.problem);
    } else {
        failed.problem += "; the effect's directory word could not be reset (" + Reason("a short write") +
                          "), so the new block stays after the others";
    }
    return failed;
}

// Where nothing can be saved in this dialog run, Save, Save As and Remove are disabled: the person
// is told once as the dialog opens, the host is told why, and the close writes nothing. Keys typed
// while the open waited for the lock are not the message's.
void DisableSaving(FileNoteKind kind, const std::string& why) {
    SettingsSaveDisabled = true;
    SaveDisabledReason = why;
    NoteProblem(kind, why);
    DropTypedKeys();
    ShowShellError(kMessageSettingsNotSaved);
}

// Where the settings file cannot be used (no file can be made, it cannot be read now, it is damaged
// where this effect has no block) or this effect's block cannot be added, the dialog runs with the
// "Defaults" entry alone, keeping the values it opened with, and saves nothing.
int32_t UseDefaultsOnly(FileNoteKind kind, const std::string& why) {
    const SettingValues before = CurrentValues();
    if (InitSettingBlock() != 0) return 1;
    RestoreCurrentValues(before);
    DisableSaving(kind, why);
    return 0;
}

// Reads the effect's block as the locked file holds it now, applies this run's edits, writes it
// back in place and puts it on the disk. The directory is read and checked again, so the block goes
// where the file says it is. NoSaving with the reason when the block is no longer there, cannot be
// read, written or put on the disk, or a saved name found no free entry; `unplaced` then holds the
// saved names that found none, in words.
Result MergeSettingChanges(std::FILE* file, std::vector<std::string>& unplaced) {
    const int16_t id = Descriptor().EffectId;
    Directory dir;
    const Result checked = CheckSettingsFile(file, id, dir);
    if (checked.outcome == Outcome::Damaged || (checked.outcome == Outcome::Done && dir.words[id] == kNoBlock))
        return {Outcome::NoSaving, "its directory no longer names a block for effect " + std::to_string(id)};
    if (checked.outcome != Outcome::Done) return {Outcome::NoSaving, checked.problem};
    const std::string name = "block " + std::to_string(dir.words[id]);
    const int64_t offset = BlockOffset(dir.words[id]);
    SettingBlock block;
    errno = 0;
    if (!Seek(file, offset) || !ReadAll(file, &block, kSettingBlockBytes))
        return {Outcome::NoSaving, name + " cannot be read (" + Reason() + ")"};
    const SettingBlock onDisk = block;
    // A name is lost when its last change found no free entry.
    std::vector<SettingChange> full;
    for (const SettingChange& change : SettingChanges) {
        std::erase_if(full, [&change](const SettingChange& f) { return std::strcmp(f.Name, change.Name) == 0; });
        if (!ApplyChange(block, change)) full.push_back(change);
    }
    errno = 0;
    const bool written = Seek(file, offset) && WriteAll(file, &block, kSettingBlockBytes);
    if (!written || !SyncOpenFile(file)) {
        Result failed{Outcome::NoSaving, name + (written ? " cannot be put on the disk (" : " cannot be written (") +
                                             Reason("a short write") + ")"};
        // A block written in part (or perhaps not kept) is put back as it was, so that the other
        // entries stay usable. The block keeps its place and its owner, so the file is read as before
        // in any case.
        errno = 0;
        if (!Seek(file, offset) || !WriteAll(file, &onDisk, kSettingBlockBytes))
            failed.problem += "; putting it back failed too (" + Reason("a short write") + "), so its entries may be mixed";
        return failed;
    }
    EffectBlock = block;
    if (full.empty()) return {};
    unplaced = ChangesInWords(full);
    return {Outcome::NoSaving, name + " has no free entry left"};
}

// Opens the settings file and takes its lock, or creates it where there is none.
Result OpenOrCreate(LockedFile& locked) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(SettingsFilePath, error)) {
        if (error) return {Outcome::Unread, "it cannot be looked up (" + error.message() + ")"};
        std::error_code linkError;
        if (fs::is_symlink(fs::symlink_status(SettingsFilePath, linkError))) {
            const fs::path target = fs::read_symlink(SettingsFilePath, linkError);
            return {Outcome::Unread, "it is a symbolic link to \"" + target.string() + "\", which leads to no file"};
        }
        if (Result made = CreateSettingsFile(locked); made.outcome != Outcome::Done || locked.created) return made;
    }
    return Lock(locked, true);
}

// Adds this effect's block to the open, locked file and closes it. Where the block cannot be added
// the dialog goes on with the values it opened with.
Result AddOwnBlock(LockedFile& locked, const Directory& dir) {
    const SettingValues before = CurrentValues();
    Result added = AppendSettingBlock(locked.file.get(), dir);
    errno = 0;
    if (!Close(locked) && added.outcome == Outcome::Done)
        added = {Outcome::NoSaving, "the file cannot be closed (" + Reason() + ")"};  // the word may be on the disk: its block is whole before it
    if (added.outcome == Outcome::NoSaving) RestoreCurrentValues(before);
    return added;
}

// OpenSettingsFile's answer for the result of its steps, with what is shown and noted.
int32_t FinishOpen(const Result& result) {
    switch (result.outcome) {
        case Outcome::Done: return 0;
        case Outcome::OldVersion:
            ShowShellError(kMessageOldVersion);
            NoteProblem(FileNoteKind::Refused, result.problem);
            return 1;
        case Outcome::Refused: NoteProblem(FileNoteKind::Refused, result.problem); return 1;
        case Outcome::Damaged: return UseDefaultsOnly(FileNoteKind::Damaged, result.problem);
        case Outcome::Unread:
        case Outcome::Busy: return UseDefaultsOnly(FileNoteKind::Unread, result.problem);
        case Outcome::NoSaving: return UseDefaultsOnly(FileNoteKind::NoSaving, result.problem);
        case Outcome::ReadOnly: DisableSaving(FileNoteKind::NoSaving, result.problem); return 0;
        case Outcome::Stopped:
            // Nothing was changed yet; the host knows what it would have asked of the dialog.
            NoteProblem(FileNoteKind::NotSaved, "the run was stopped while it waited for the file's lock");
            return kSettingsOpenStopped;
        case Outcome::Failed: break;
    }
    return 1;
}

// Opens (or creates) the settings file and reads this effect's block: OpenSettingsFile's answer.
int32_t ReadSettingsFile() {
    char fileName[254];
    if (LoadShellString(101, fileName, sizeof(fileName)) == 0) {
        ShowShellError(kMessageResourceMissing);
        return 1;
    }
    const int16_t id = Descriptor().EffectId;
    if (!BuildModulePath(SettingsFilePath, fileName) || !ValidEffectId(id)) return 1;
    LockedFile locked;
    Result result = OpenOrCreate(locked);
    if (result.outcome != Outcome::Done || locked.created) return FinishOpen(result);
    Directory dir;
    result = CheckSettingsFile(locked.file.get(), id, dir);
    if (result.outcome == Outcome::Done) {
        if (dir.words[id] != kNoBlock) {
            errno = 0;
            if (Seek(locked.file.get(), BlockOffset(dir.words[id])) && ReadAll(locked.file.get(), &EffectBlock, kSettingBlockBytes))
                std::copy(std::begin(dir.words), std::end(dir.words), SettingsDirectory);
            else
                result = {Outcome::Refused, "block " + std::to_string(dir.words[id]) + " cannot be read (" + Reason() + ")"};
            // The saved settings of a file that may not be written are offered; nothing is saved.
            if (result.outcome == Outcome::Done && locked.readOnly)
                result = {Outcome::ReadOnly, "it cannot be written (" + locked.writeProblem + ")"};
        } else if (locked.readOnly) {
            result = {Outcome::NoSaving, "it cannot be written (" + locked.writeProblem + ")"};
        } else {
            result = AddOwnBlock(locked, dir);
        }
    }
    locked.file.reset();  // the lock is not held while a message waits for the person
    return FinishOpen(result);
}


}  // namespace

bool BuildModulePath(char* destination, const char* fileName) {
    const std::string module = ModuleFileName(ModuleHandle);
    const size_t slash = module.find_last_of('/');
    if (module.empty() || slash == std::string::npos) return false;
    const std::string path = module.substr(0, slash + 1) + fileName;
    if (path.size() >= 256) return false;
    std::memcpy(destination, path.c_str(), path.size() + 1);
    return true;
}

int32_t InitSettingBlock() {
    const EffectDescriptor& d = Descriptor();
    SettingEntry& defaults = EffectBlock.Entries[0];
    if (LoadShellString(102, defaults.Name, 63) == 0) return 1;
    EffectBlock.EffectId = d.EffectId;
    defaults.InUse = 1;
    Slider1 = defaults.Slider[0] = d.Slider1Range.Default;
    Slider2 = defaults.Slider[1] = d.Slider2Range.Default;
    Slider3 = defaults.Slider[2] = d.Slider3Range.Default;
    if (UsesSurfaceControls() != 0) {
        TextureKind = defaults.TextureKind = d.TextureKindRange.Default;
        TextureScale = defaults.TextureScale = d.TextureScaleRange.Default;
        TextureInvert = defaults.TextureInvert = d.TextureInvertRange.Default;
    }
    if (UsesColorChoice() != 0) {
        std::memcpy(defaults.Color, Options.DefaultColor, sizeof(defaults.Color));
        std::memcpy(CurrentColor, Options.DefaultColor, sizeof(CurrentColor));
    }
    for (int32_t j = 1; j < kSettingEntries; ++j) EffectBlock.Entries[j].InUse = 0;
    return 0;
}

int16_t CountSettingBlocks() {
    int16_t n = 0;
    for (int32_t i = 1; i < kDirectoryWords; ++i)
        if (SettingsDirectory[i] != kNoBlock) ++n;
    return n;
}

int32_t OpenSettingsFile() {
    SettingChanges.clear();
    SettingsSaveDisabled = false;
    SaveDisabledReason.clear();
    UnsyncedFolder.clear();
    const int32_t opened = ReadSettingsFile();
    OpenedBlock = EffectBlock;
    return opened;
}

void WriteSettingBlock() {
    if (SettingChanges.empty()) return;
    // What is named as lost where the save fails: the names whose changes leave them otherwise than
    // the dialog opened with them. The save itself is made in any case: another run may have changed
    // a name meanwhile that the person saved as it was.
    std::vector<std::string> lost = ChangesInWords(SettingChanges);
    if (SettingsSaveDisabled) {
        // Save, Save As and Remove were disabled, and the person was told when the dialog opened.
        SettingChanges.clear();
        if (!lost.empty()) NoteFileProblem(FileNoteKind::NotSaved, SettingsFilePath, SaveDisabledReason, std::move(lost));
        return;
    }
    LockedFile locked;
    Result result = Lock(locked, false);
    if (result.outcome == Outcome::Stopped) {
        // The run ends at once: nothing is written and no message keeps it waiting.
        SettingChanges.clear();
        if (!lost.empty())
            NoteFileProblem(FileNoteKind::NotSaved, SettingsFilePath,
                            "the run was stopped while it waited for the file's lock", std::move(lost));
        return;
    }
    if (result.outcome == Outcome::Done) {
        std::vector<std::string> unplaced;
        result = MergeSettingChanges(locked.file.get(), unplaced);
        if (!unplaced.empty()) lost = std::move(unplaced);
        errno = 0;
        if (!Close(locked) && result.outcome == Outcome::Done)
            result = {Outcome::NoSaving, "the file cannot be closed (" + Reason() + ")"};
    }
    // The file this run made holds the save only once its name is on the disk too.
    if (result.outcome == Outcome::Done && !UnsyncedFolder.empty() && !SyncFolderOf(SettingsFilePath, UnsyncedFolder))
        result = {Outcome::NoSaving, "its folder could not be put on the disk (" + UnsyncedFolder +
                                         "), so the file may not survive a power cut"};
    SettingChanges.clear();
    // A failed save of changes that would leave the file as the dialog opened with it lost nothing.
    if (result.outcome == Outcome::Done || lost.empty()) return;
    NoteFileProblem(FileNoteKind::NotSaved, SettingsFilePath, result.problem, std::move(lost));
    // Keys typed while the close waited for the lock were meant for the dialog, not for the message.
    DropTypedKeys();
    ShowShellError(kMessageUpdateFailed);
}

std::string_view SettingEntryName(const SettingEntry& entry) { return FieldString(entry.Name, sizeof(entry.Name)); }

int32_t FindSetting(std::string_view name) { return FindEntry(EffectBlock, name); }

void AddSetting(const char* name) {
    const std::string_view typed(name, strnlen(name, kSettingNameBytes - 1));
    const SettingValues values = CurrentValues();
    if (AddEntry(EffectBlock, typed, values)) RecordChange(SettingChangeKind::Save, typed, values);
}

void OverwriteSetting(const char* name) {
    const int32_t j = FindSetting(name);
    if (j < 0) return;
    const SettingValues values = CurrentValues();
    WriteValues(EffectBlock.Entries[j], values);
    RecordChange(SettingChangeKind::Save, SettingEntryName(EffectBlock.Entries[j]), values);
}

void RemoveSetting(const char* name) {
    const int32_t j = FindSetting(name);
    if (j < 0) return;
    EffectBlock.Entries[j].InUse = 0;
    RecordChange(SettingChangeKind::Remove, SettingEntryName(EffectBlock.Entries[j]), {});
}

bool IsBlankName(const char* name) {
    for (const char* c = name; *c != '\0'; ++c)
        if (*c != ' ') return false;
    return true;
}
