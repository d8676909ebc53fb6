// The saved-settings file: open or create it, add this effect's block, edit the block in memory and
// write this run's edits back. Other processes may use the file at the same time, so every access
// takes the file's lock for that access only (never while a dialog waits for the person), and a new
// file appears only once it is complete.
#include "shell/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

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

int64_t BlockOffset(int64_t block) { return kDirectoryBytes + kSettingBlockBytes * block; }

bool Seek(std::FILE* file, int64_t offset) { return offset >= 0 && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0; }

bool ReadAll(std::FILE* file, void* data, size_t bytes) { return std::fread(data, 1, bytes, file) == bytes; }

bool WriteAll(std::FILE* file, const void* data, size_t bytes) {
    return std::fwrite(data, 1, bytes, file) == bytes && std::fflush(file) == 0;
}

// The file is closed before the failure is reported; a write error may only surface at close.
bool CloseFile(std::FILE* file) { return std::fclose(file) == 0; }

// Opens the existing file for reading and writing and takes its lock; null when either fails (the
// file is then closed again untouched). The stream is unbuffered, so every write has reached the
// file before the lock is released or the file is cut back. Given `readOnly`, a file that may not be
// written (a read-only file or file system, as a system-wide install is for a normal user) is
// opened for reading instead, and *readOnly says so.
std::FILE* OpenLocked(bool* readOnly = nullptr) {
    std::FILE* file = std::fopen(SettingsFilePath, "r+b");
    if (readOnly != nullptr) *readOnly = false;
    if (file == nullptr && readOnly != nullptr && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        file = std::fopen(SettingsFilePath, "rb");
        *readOnly = true;
    }
    if (file == nullptr) return nullptr;
    if (std::setvbuf(file, nullptr, _IONBF, 0) != 0 || !LockFileExclusive(file)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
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
// a private name and published complete, so another run never sees it half written. When another
// run published the file first, the current values that InitSettingBlock reset are put back and
// the caller reads that file like any existing one.
int32_t CreateSettingsFile() {
    std::string privatePath;
    std::FILE* file = CreateFileBeside(SettingsFilePath, privatePath);
    if (file == nullptr) return kCannotCreate;
    const SettingValues before = CurrentValues();
    bool ok = InitSettingBlock() == 0;
    if (ok) {
        SettingsDirectory[0] = kSettingsVersion;
        for (int32_t i = 1; i < kDirectoryWords; ++i) SettingsDirectory[i] = kNoBlock;
        SettingsDirectory[Descriptor().EffectId] = 0;
        ok = WriteAll(file, SettingsDirectory, kDirectoryBytes) && WriteAll(file, &EffectBlock, kSettingBlockBytes);
    }
    ok = CloseFile(file) && ok;
    if (!ok) {
        std::remove(privatePath.c_str());
        return 1;
    }
    switch (PublishFile(privatePath, SettingsFilePath)) {
        case PublishResult::Published: return 0;
        case PublishResult::NameTaken: RestoreCurrentValues(before); return kCreatedElsewhere;
        case PublishResult::Failed: break;
    }
    return 1;
}

// Adds this effect's block to the open, locked file, as the block that its place at the end of the
// file makes it. A file whose size is not that of the blocks its directory names is damaged: a
// directory word lost or reset would otherwise give the new block the number of a block that
// another effect owns. The block goes first, into the place the directory will name, and the
// directory follows only once the block is complete; when either cannot be written the file is cut
// back to its former size and given its former directory again, so a failure leaves the file as
// it was.
int32_t AppendSettingBlock(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 1;
    const long formerSize = std::ftell(file);
    const int16_t blocks = CountSettingBlocks();
    if (formerSize != BlockOffset(blocks)) return 1;
    if (InitSettingBlock() != 0) return 1;
    const int16_t id = Descriptor().EffectId;
    int32_t formerDirectory[kDirectoryWords];
    std::memcpy(formerDirectory, SettingsDirectory, kDirectoryBytes);
    SettingsDirectory[id] = blocks;
    const bool blockWritten = Seek(file, BlockOffset(blocks)) && WriteAll(file, &EffectBlock, kSettingBlockBytes);
    if (blockWritten && Seek(file, 0) && WriteAll(file, SettingsDirectory, kDirectoryBytes)) return 0;
    std::memcpy(SettingsDirectory, formerDirectory, kDirectoryBytes);
    std::error_code ignored;
    std::filesystem::resize_file(SettingsFilePath, static_cast<uintmax_t>(formerSize), ignored);
    if (blockWritten && Seek(file, 0)) WriteAll(file, SettingsDirectory, kDirectoryBytes);
    return 1;
}

bool ValidEffectId(int16_t id) { return id >= 1 && id < kDirectoryWords; }

// Where no settings file can be made or this effect's block cannot be added, the dialog runs with
// the "Defaults" entry alone, keeping the values it opened with; the person is told once that
// nothing can be saved, and the close writes nothing.
int32_t UseDefaultsOnly() {
    const SettingValues before = CurrentValues();
    if (InitSettingBlock() != 0) return 1;
    RestoreCurrentValues(before);
    SettingsSaveDisabled = true;
    ShowShellError(kMessageSettingsNotSaved);
    return 0;
}

// Reads the effect's block as the locked file holds it now, applies this run's edits and writes it
// back in place. The directory is read again, so the block goes where the file says it is. False
// when the block cannot be found, read or written, belongs to another effect, or a saved name found
// no free entry.
bool MergeSettingChanges(std::FILE* file) {
    const int16_t id = Descriptor().EffectId;
    int32_t directory[kDirectoryWords];
    if (!ValidEffectId(id) || !ReadAll(file, directory, kDirectoryBytes) || directory[0] != kSettingsVersion ||
        directory[id] == kNoBlock)
        return false;
    const int64_t offset = BlockOffset(directory[id]);
    SettingBlock block;
    if (!Seek(file, offset) || !ReadAll(file, &block, kSettingBlockBytes) || block.EffectId != id) return false;
    const SettingBlock onDisk = block;
    bool placed = true;
    for (const SettingChange& change : SettingChanges) placed = ApplyChange(block, change) && placed;
    if (!Seek(file, offset) || !WriteAll(file, &block, kSettingBlockBytes)) {
        // A block written in part is put back as it was, so that the other entries stay usable.
        if (Seek(file, offset)) WriteAll(file, &onDisk, kSettingBlockBytes);
        return false;
    }
    EffectBlock = block;
    return placed;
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
    char fileName[254];
    if (LoadShellString(101, fileName, sizeof(fileName)) == 0) {
        ShowShellError(kMessageResourceMissing);
        return 1;
    }
    if (!BuildModulePath(SettingsFilePath, fileName)) return 1;
    const int16_t id = Descriptor().EffectId;
    if (!ValidEffectId(id)) return 1;
    std::error_code error;
    if (!std::filesystem::exists(SettingsFilePath, error)) {
        if (error) return 1;
        const int32_t created = CreateSettingsFile();
        if (created == kCannotCreate) return UseDefaultsOnly();
        if (created != kCreatedElsewhere) return created;
    }

    bool readOnly = false;
    std::FILE* file = OpenLocked(&readOnly);
    if (file == nullptr) return 1;
    if (!ReadAll(file, SettingsDirectory, kDirectoryBytes)) {
        std::fclose(file);
        return 1;
    }
    if (SettingsDirectory[0] != kSettingsVersion) {
        std::fclose(file);  // the lock is not held while the message waits for the person
        ShowShellError(kMessageOldVersion);
        return 1;
    }
    if (SettingsDirectory[id] != kNoBlock) {
        // The block must be this effect's own: a damaged directory may name another effect's block.
        const bool ok = Seek(file, BlockOffset(SettingsDirectory[id])) &&
                        ReadAll(file, &EffectBlock, kSettingBlockBytes) && EffectBlock.EffectId == id;
        std::fclose(file);
        return ok ? 0 : 1;
    }
    if (readOnly) {
        std::fclose(file);
        return UseDefaultsOnly();
    }
    const int32_t appended = AppendSettingBlock(file);
    return CloseFile(file) && appended == 0 ? 0 : 1;
}

void WriteSettingBlock() {
    if (SettingsSaveDisabled) SettingChanges.clear();
    if (SettingChanges.empty()) return;
    std::FILE* file = OpenLocked();
    bool ok = file != nullptr;
    if (ok) {
        ok = MergeSettingChanges(file);
        ok = CloseFile(file) && ok;
    }
    SettingChanges.clear();
    if (!ok) ShowShellError(kMessageUpdateFailed);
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
