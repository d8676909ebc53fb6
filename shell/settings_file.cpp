// The saved-settings file: open or create it, add this effect's block, edit the block in memory and
// write this run's edits back. Other processes may use the file at the same time, so every access
// takes the file's lock for that access only (never while a dialog waits for the person), and a new
// file appears only once it is complete.
//
// A block is added in two steps: the block is written after the last block the directory names and
// put on the disk, then the effect's directory word is written. The word commits the block: a run
// killed between the two leaves bytes after the last named block, which were never committed and
// are cut off when the next block is added. What a run finds wrong with the file, and a save that
// failed, is noted for the host with the file's path (platform/files.h).
#include "shell/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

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

// CreateSettingsFile's results beside 0 and 1: another run created the file first, or the folder
// takes no new file.
constexpr int32_t kCreatedElsewhere = 2;
constexpr int32_t kCannotCreate = 3;

// AppendSettingBlock's results: the block is added; the file is damaged and refused; or the block
// cannot be added (a full disk, a failed write) and the file is as it was.
enum class Append { Added, Damaged, CannotAdd };

// Why nothing can be saved in this dialog run, when SettingsSaveDisabled is set.
std::string SaveDisabledReason;

int64_t BlockOffset(int64_t block) { return kDirectoryBytes + kSettingBlockBytes * block; }

bool ValidEffectId(int16_t id) { return id >= 1 && id < kDirectoryWords; }

bool Seek(std::FILE* file, int64_t offset) { return offset >= 0 && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0; }

bool ReadAll(std::FILE* file, void* data, size_t bytes) { return std::fread(data, 1, bytes, file) == bytes; }

bool WriteAll(std::FILE* file, const void* data, size_t bytes) {
    return std::fwrite(data, 1, bytes, file) == bytes && std::fflush(file) == 0;
}

// The file is closed before the failure is reported; a write error may only surface at close.
bool CloseFile(std::FILE* file) { return std::fclose(file) == 0; }

// The system's reason for the last failed call, or `otherwise` where it gave none (a short read).
std::string Reason(const char* otherwise = "the file ends early") {
    return errno != 0 ? std::strerror(errno) : otherwise;
}

void NoteProblem(FileNoteKind kind, const std::string& what) { NoteFileProblem(kind, SettingsFilePath, what); }

// Notes that the file is damaged and returns the failure of the open.
int32_t Damaged(const std::string& what) {
    NoteProblem(FileNoteKind::Refused, what);
    return 1;
}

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

// The open file and how it was opened. A file that may not be written (a read-only file or file
// system, as a system-wide install is for a normal user) is opened for reading where `readOnly` is
// allowed; `problem` says why writing (or any opening) failed, or why the lock was not had.
struct LockedFile {
    std::FILE* file = nullptr;
    bool readOnly = false;
    LockResult lock = LockResult::Locked;  // anything else: the file opened, but its lock was not had
    std::string problem;
};

// Opens the existing file and takes its lock; no file when either fails (the file is then closed
// again untouched). The stream is unbuffered, so every write has reached the file before the lock
// is released or the file is cut back.
LockedFile OpenLocked(bool allowReadOnly) {
    LockedFile result;
    result.file = OpenRegularFile(SettingsFilePath, true, result.problem);
    if (result.file == nullptr && allowReadOnly) {
        std::string readProblem;
        result.file = OpenRegularFile(SettingsFilePath, false, readProblem);
        result.readOnly = true;
        if (result.file == nullptr) result.problem = readProblem;
    }
    if (result.file == nullptr) return result;
    errno = 0;
    result.lock = LockFileExclusive(result.file);
    if (result.lock == LockResult::Locked) return result;
    if (result.lock == LockResult::TimedOut)
        result.problem = "another run has held its lock for more than " + LockWaitText();
    else if (result.lock == LockResult::Failed)
        result.problem = "its lock cannot be taken (" + Reason("no reason given") + ")";
    std::fclose(result.file);
    result.file = nullptr;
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

// Creates the file holding the directory and this effect's first block. The file is written under
// a private name, put on the disk and published complete, so another run never sees it half written
// and a power cut leaves no empty file. When another run published the file first, or no file can be
// made, the current values that InitSettingBlock reset are put back; the caller then reads the file
// like any existing one, or goes on without saving (`problem` says why).
int32_t CreateSettingsFile(std::string& problem) {
    std::string privatePath;
    std::FILE* file = CreateFileBeside(SettingsFilePath, privatePath);
    if (file == nullptr) {
        problem = "no file can be made there (" + Reason() + ")";
        return kCannotCreate;
    }
    const SettingValues before = CurrentValues();
    if (InitSettingBlock() != 0) {
        std::fclose(file);
        std::remove(privatePath.c_str());
        return 1;
    }
    SettingsDirectory[0] = kSettingsVersion;
    for (int32_t i = 1; i < kDirectoryWords; ++i) SettingsDirectory[i] = kNoBlock;
    SettingsDirectory[Descriptor().EffectId] = 0;
    errno = 0;
    bool ok = WriteAll(file, SettingsDirectory, kDirectoryBytes) && WriteAll(file, &EffectBlock, kSettingBlockBytes) &&
              SyncOpenFile(file);
    ok = CloseFile(file) && ok;
    if (ok) {
        switch (PublishFile(privatePath, SettingsFilePath)) {
            case PublishResult::Published: return 0;
            case PublishResult::NameTaken: RestoreCurrentValues(before); return kCreatedElsewhere;
            case PublishResult::Failed: break;
        }
    } else {
        std::remove(privatePath.c_str());
    }
    problem = "no file can be made there (" + Reason("a short write") + ")";
    RestoreCurrentValues(before);
    return kCannotCreate;
}

// What is wrong with the directory word of effect `id` in a file of `size` bytes: a negative word
// other than kNoBlock, or one naming a block the file does not hold whole. Empty when the word names
// no block or a whole one.
std::string WordProblem(int32_t id, int64_t size) {
    const int32_t block = SettingsDirectory[id];
    if (block == kNoBlock) return {};
    const std::string effect = "effect " + std::to_string(id);
    if (block < 0) return "the directory word of " + effect + " is " + std::to_string(block) + ", which names no block";
    if (size < BlockOffset(int64_t{block} + 1))
        return "the directory names block " + std::to_string(block) + " for " + effect + ", but the file holds " +
               BlocksHeld(size);
    return {};
}

// What is wrong with block `block`, whose effect id is `owner`, against the directory: the owner
// must be an effect, its word must name this block, and no other word may name it (two words naming
// one block contradict each other, and one of them would read and save into the other's settings).
// Empty when the block and the directory agree.
std::string OwnerProblem(int32_t block, int16_t owner) {
    const std::string name = "block " + std::to_string(block);
    if (!ValidEffectId(owner)) return name + " names no effect (its effect id is " + std::to_string(owner) + ")";
    const std::string belongs = name + " belongs to effect " + std::to_string(owner) + ", but the directory names ";
    if (SettingsDirectory[owner] == kNoBlock) return belongs + "no block for it";
    if (SettingsDirectory[owner] != block) return belongs + "block " + std::to_string(SettingsDirectory[owner]) + " for it";
    for (int32_t i = 1; i < kDirectoryWords; ++i)
        if (i != owner && SettingsDirectory[i] == block) return belongs + "it for effect " + std::to_string(i);
    return {};
}

// Checks the directory of the open file against its blocks before a block is added: every word
// names a block the file holds whole, and every block up to the last named one belongs to the one
// effect whose word names it. Bytes after the last named block were never committed and do not
// count. Returns the blocks named (the next block's number), or -1 after noting what is wrong.
int32_t CheckDirectoryAgainstBlocks(std::FILE* file, int64_t size) {
    const auto refuse = [](const std::string& what) {
        Damaged(what);
        return -1;
    };
    int64_t named = 0;
    for (int32_t i = 1; i < kDirectoryWords; ++i) {
        if (const std::string problem = WordProblem(i, size); !problem.empty()) return refuse(problem);
        named = std::max<int64_t>(named, int64_t{SettingsDirectory[i]} + 1);
    }
    for (int32_t k = 0; k < named; ++k) {
        int16_t owner = 0;
        errno = 0;
        if (!Seek(file, BlockOffset(k)) || !ReadAll(file, &owner, sizeof owner))
            return refuse("block " + std::to_string(k) + " cannot be read (" + Reason() + ")");
        if (const std::string problem = OwnerProblem(k, owner); !problem.empty()) return refuse(problem);
    }
    // Every block below `named` is named by exactly one word and every word names one of them.
    return static_cast<int32_t>(named);
}

// Cuts the file back to `size` bytes after a failed step of an append. A cut that fails is added to
// `problem`: it leaves bytes after the last named block, which the next append cuts off.
void CutBack(std::FILE* file, int64_t size, std::string& problem) {
    if (ResizeOpenFile(file, size)) return;
    problem += "; the bytes written could not be cut off again (" + Reason() +
               "): they lie after the last named block and go when a block is next added";
}

// Adds this effect's block to the open, locked file, after the last block that the directory
// names. The block goes first and is put on the disk; the effect's directory word follows and
// commits it, and is put on the disk before the block counts as added. An empty file is a new file:
// its directory, naming no block yet, is written first. When a step fails the file is put back as
// it was, as far as each step of the restore allows: the word is reset before the block is cut
// off, so a word that cannot be reset keeps naming a whole block.
Append AppendSettingBlock(std::FILE* file, int64_t size, std::string& problem) {
    const int32_t block = CheckDirectoryAgainstBlocks(file, size);
    if (block < 0) return Append::Damaged;
    const int64_t end = BlockOffset(block);
    if (size > end && !ResizeOpenFile(file, end)) {
        problem = "the bytes after its last named block cannot be cut off (" + Reason() + ")";
        return Append::CannotAdd;
    }
    if (InitSettingBlock() != 0) return Append::Damaged;
    const int64_t restored = std::min(size, end);  // an empty file goes back to no bytes at all
    const int16_t id = Descriptor().EffectId;
    errno = 0;
    if ((size == 0 && (!Seek(file, 0) || !WriteAll(file, SettingsDirectory, kDirectoryBytes))) || !Seek(file, end) ||
        !WriteAll(file, &EffectBlock, kSettingBlockBytes) || !SyncOpenFile(file)) {
        problem = "a block for this effect cannot be added (" + Reason("a short write") + ")";
        CutBack(file, restored, problem);
        return Append::CannotAdd;
    }
    const int32_t word = block;
    errno = 0;
    if (Seek(file, 4 * int64_t{id}) && WriteAll(file, &word, sizeof word) && SyncOpenFile(file)) {
        SettingsDirectory[id] = block;
        return Append::Added;
    }
    problem = "the directory cannot be written (" + Reason("a short write") + ")";
    const int32_t none = kNoBlock;
    if (Seek(file, 4 * int64_t{id}) && WriteAll(file, &none, sizeof none)) {
        CutBack(file, restored, problem);
    } else {
        problem += "; the effect's directory word could not be reset (" + Reason("a short write") +
                   "), so the new block stays after the others";
    }
    return Append::CannotAdd;
}

// Where no settings file can be made or used, or this effect's block cannot be added, the dialog
// runs with the "Defaults" entry alone, keeping the values it opened with; the person is told once
// that nothing can be saved, and the close writes nothing.
int32_t UseDefaultsOnly(const std::string& why) {
    const SettingValues before = CurrentValues();
    if (InitSettingBlock() != 0) return 1;
    RestoreCurrentValues(before);
    SettingsSaveDisabled = true;
    SaveDisabledReason = why;
    NoteProblem(FileNoteKind::NoSaving, why);
    ShowShellError(kMessageSettingsNotSaved);
    return 0;
}

// Reads the effect's block as the locked file holds it now, applies this run's edits and writes it
// back in place. The directory is read again, so the block goes where the file says it is. False,
// with `problem` set, when the block cannot be found, read or written, belongs to another effect,
// or a saved name found no free entry.
bool MergeSettingChanges(std::FILE* file, std::string& problem) {
    const int16_t id = Descriptor().EffectId;
    int32_t directory[kDirectoryWords];
    errno = 0;
    if (!ValidEffectId(id) || !ReadAll(file, directory, kDirectoryBytes)) {
        problem = "its directory cannot be read (" + Reason() + ")";
        return false;
    }
    if (directory[0] != kSettingsVersion || directory[id] == kNoBlock) {
        problem = "its directory no longer names a block for effect " + std::to_string(id);
        return false;
    }
    const std::string name = "block " + std::to_string(directory[id]);
    const int64_t offset = BlockOffset(directory[id]);
    SettingBlock block;
    if (!Seek(file, offset) || !ReadAll(file, &block, kSettingBlockBytes)) {
        problem = name + " cannot be read (" + Reason() + ")";
        return false;
    }
    if (block.EffectId != id) {
        problem = name + " belongs to effect " + std::to_string(block.EffectId) + ", not " + std::to_string(id);
        return false;
    }
    const SettingBlock onDisk = block;
    std::string unplaced;
    for (const SettingChange& change : SettingChanges)
        if (!ApplyChange(block, change)) unplaced = std::string(FieldString(change.Name, sizeof(change.Name)));
    errno = 0;
    if (!Seek(file, offset) || !WriteAll(file, &block, kSettingBlockBytes)) {
        problem = name + " cannot be written (" + Reason("a short write") + ")";
        // A block written in part is put back as it was, so that the other entries stay usable. The
        // block keeps its place and its owner, so the file is read as before in any case.
        errno = 0;
        if (!Seek(file, offset) || !WriteAll(file, &onDisk, kSettingBlockBytes))
            problem += "; putting it back failed too (" + Reason("a short write") + "), so its entries may be mixed";
        return false;
    }
    EffectBlock = block;
    if (unplaced.empty()) return true;
    problem = name + " has no free entry left for \"" + cp1252::ToUtf8(unplaced) + "\"";  // the note is in UTF-8
    return false;
}

// How OpenAndLock left the settings file.
enum class Opened {
    Locked,        // open (for reading alone where `readOnly`) under its lock
    Created,       // a new file was made holding this effect's block, which EffectBlock holds
    Stopped,       // a stop was asked for while the lock was awaited
    DefaultsOnly,  // the file cannot be used: `problem` says why
    Failed,
};
struct OpenedFile {
    Opened how = Opened::Failed;
    std::FILE* file = nullptr;
    bool readOnly = false;
    std::string problem;
};

OpenedFile CannotUse(const std::string& problem) { return {Opened::DefaultsOnly, nullptr, false, problem}; }

// Opens the settings file and takes its lock, or creates it where there is none.
OpenedFile OpenAndLock() {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(SettingsFilePath, error)) {
        if (error) return CannotUse("it cannot be looked up (" + error.message() + ")");
        std::error_code linkError;
        if (fs::is_symlink(fs::symlink_status(SettingsFilePath, linkError))) {
            const fs::path target = fs::read_symlink(SettingsFilePath, linkError);
            return CannotUse("it is a symbolic link to \"" + target.string() + "\", which leads to no file");
        }
        std::string problem;
        switch (CreateSettingsFile(problem)) {
            case 0: return {Opened::Created, nullptr, false, {}};
            case kCreatedElsewhere: break;  // read like any existing file
            case kCannotCreate: return CannotUse(problem);
            default: return {};
        }
    }
    LockedFile locked = OpenLocked(true);
    if (locked.file != nullptr) return {Opened::Locked, locked.file, locked.readOnly, locked.problem};
    switch (locked.lock) {
        case LockResult::Locked: return CannotUse("it cannot be opened (" + locked.problem + ")");
        case LockResult::Stopped: return {Opened::Stopped, nullptr, false, {}};
        case LockResult::TimedOut:
        case LockResult::Failed: break;
    }
    return CannotUse(locked.problem);
}

// Reads the directory of the open, locked file and finds its size; empty, or what is wrong with the
// file as a whole (`oldVersion` is set for a directory of another format version). An empty file
// holds nothing to protect and is a new file: its directory names no block yet.
std::string ValidateSettingsFile(std::FILE* file, int64_t& size, bool& oldVersion) {
    errno = 0;
    if (std::fseek(file, 0, SEEK_END) != 0) return "its size cannot be found (" + Reason() + ")";
    size = std::ftell(file);
    if (size == 0) {
        SettingsDirectory[0] = kSettingsVersion;
        std::fill(std::begin(SettingsDirectory) + 1, std::end(SettingsDirectory), kNoBlock);
        return {};
    }
    if (size < kDirectoryBytes)
        return "it holds " + std::to_string(size) + " bytes, less than its 400-byte directory";
    errno = 0;
    if (!Seek(file, 0) || !ReadAll(file, SettingsDirectory, kDirectoryBytes))
        return "its directory cannot be read (" + Reason() + ")";
    if (SettingsDirectory[0] != kSettingsVersion) {
        oldVersion = true;
        return "it is of format version " + std::to_string(SettingsDirectory[0]) + ", not " +
               std::to_string(kSettingsVersion);
    }
    return {};
}

// Reads this effect's block, which its directory word names, from the open, locked file into
// EffectBlock; empty, or what is wrong. The block must be whole and this effect's alone; the other
// words matter only when a block is added.
std::string ReadOwnBlock(std::FILE* file, int64_t size) {
    const int16_t id = Descriptor().EffectId;
    if (std::string problem = WordProblem(id, size); !problem.empty()) return problem;
    const int32_t own = SettingsDirectory[id];
    errno = 0;
    if (!Seek(file, BlockOffset(own)) || !ReadAll(file, &EffectBlock, kSettingBlockBytes))
        return "block " + std::to_string(own) + " cannot be read (" + Reason() + ")";
    return OwnerProblem(own, EffectBlock.EffectId);
}

// Adds this effect's block to the open, locked file and closes it: 0, or 1 for a damaged file.
// Where the block cannot be added the dialog runs with the defaults alone, keeping the values it
// opened with.
int32_t AddOwnBlock(std::FILE* file, int64_t size) {
    const SettingValues before = CurrentValues();
    std::string problem;
    Append appended = AppendSettingBlock(file, size, problem);
    errno = 0;
    if (!CloseFile(file) && appended == Append::Added) {
        appended = Append::CannotAdd;  // the word may be on the disk: its block is whole before it
        problem = "the file cannot be closed (" + Reason() + ")";
    }
    switch (appended) {
        case Append::Added: return 0;
        case Append::Damaged: return 1;
        case Append::CannotAdd: break;
    }
    RestoreCurrentValues(before);
    return UseDefaultsOnly(problem);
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
    char fileName[254];
    if (LoadShellString(101, fileName, sizeof(fileName)) == 0) {
        ShowShellError(kMessageResourceMissing);
        return 1;
    }
    if (!BuildModulePath(SettingsFilePath, fileName) || !ValidEffectId(Descriptor().EffectId)) return 1;
    const OpenedFile opened = OpenAndLock();
    switch (opened.how) {
        case Opened::Locked: break;
        case Opened::Created: return 0;
        case Opened::Stopped: return kSettingsOpenStopped;
        case Opened::DefaultsOnly: return UseDefaultsOnly(opened.problem);
        case Opened::Failed: return 1;
    }
    std::FILE* file = opened.file;
    int64_t size = 0;
    bool oldVersion = false;
    if (const std::string problem = ValidateSettingsFile(file, size, oldVersion); !problem.empty()) {
        std::fclose(file);  // the lock is not held while the message waits for the person
        if (oldVersion) ShowShellError(kMessageOldVersion);
        return Damaged(problem);
    }
    if (SettingsDirectory[Descriptor().EffectId] != kNoBlock) {
        const std::string problem = ReadOwnBlock(file, size);
        std::fclose(file);
        return problem.empty() ? 0 : Damaged(problem);
    }
    if (opened.readOnly) {
        std::fclose(file);
        return UseDefaultsOnly("it cannot be written (" + opened.problem + ")");
    }
    return AddOwnBlock(file, size);
}

void WriteSettingBlock() {
    if (SettingChanges.empty()) return;
    if (SettingsSaveDisabled) {
        // The person was told when the dialog opened; the host still learns that the edits are lost.
        SettingChanges.clear();
        NoteProblem(FileNoteKind::NotSaved, SaveDisabledReason);
        return;
    }
    LockedFile opened = OpenLocked(false);
    if (opened.lock == LockResult::Stopped) {
        // The run ends at once: nothing is written and no message keeps it waiting.
        SettingChanges.clear();
        NoteProblem(FileNoteKind::NotSaved, "the run was stopped while it waited for the file's lock");
        return;
    }
    std::string problem;
    bool ok = opened.file != nullptr;
    if (!ok) {
        problem = opened.lock != LockResult::Locked ? opened.problem
                                                    : "it cannot be opened for writing (" + opened.problem + ")";
    } else {
        ok = MergeSettingChanges(opened.file, problem);
        errno = 0;
        if (!CloseFile(opened.file) && ok) {
            ok = false;
            problem = "the file cannot be closed (" + Reason() + ")";
        }
    }
    SettingChanges.clear();
    if (ok) return;
    NoteProblem(FileNoteKind::NotSaved, problem);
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
