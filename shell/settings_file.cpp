// The saved-settings file: open or create it, add this effect's block, edit the block in memory and
// write it back.
#include "shell/settings_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/runtime.h"

char SettingsFilePath[256] = {};
int32_t SettingsDirectory[kDirectoryWords] = {};
SettingBlock EffectBlock = {};
bool SettingsLoaded = false;
char NewSettingName[kSettingNameBytes] = {};

namespace {

constexpr int16_t kMessageResourceMissing = 4;  // message 302
constexpr int16_t kMessageUpdateFailed = 6;     // message 306
constexpr int16_t kMessageOldVersion = 21;      // message 322

int64_t BlockOffset(int64_t block) { return kDirectoryBytes + kSettingBlockBytes * block; }

bool Seek(std::FILE* file, int64_t offset) { return offset >= 0 && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0; }

bool WriteAll(std::FILE* file, const void* data, size_t bytes) {
    return std::fwrite(data, 1, bytes, file) == bytes && std::fflush(file) == 0;
}

// The file is closed before the failure is reported; a write error may only surface at close.
bool CloseFile(std::FILE* file) { return std::fclose(file) == 0; }

// Copies a string field that may lack its NUL: the field's last byte ends it.
std::string_view FieldString(const char* field, size_t bytes) { return {field, strnlen(field, bytes - 1)}; }

// Writes the current values into an entry, as the module's options ask.
void WriteCurrentValues(SettingEntry& entry) {
    entry.InUse = 1;
    const int16_t current[3] = {Slider1, Slider2, Slider3};
    for (int16_t k = 0; k < Descriptor().SliderCount && k < 3; ++k) entry.Slider[k] = current[k];
    if (UsesSurfaceControls() != 0) {
        entry.TextureKind = TextureKind;
        entry.TextureScale = TextureScale;
        entry.TextureInvert = TextureInvert;
        if (TextureKind == 4) {
            const std::string_view path = FieldString(TexturePath, sizeof(TexturePath));
            std::memcpy(entry.TexturePath, path.data(), path.size());
            entry.TexturePath[path.size()] = '\0';
        }
    }
    if (UsesColorChoice() != 0) std::memcpy(entry.Color, CurrentColor, sizeof(entry.Color));
}

// Creates a new file holding the directory and this effect's first block.
int32_t CreateSettingsFile() {
    std::FILE* file = std::fopen(SettingsFilePath, "wb");
    if (file == nullptr) return 1;
    bool ok = InitSettingBlock() == 0;
    if (ok) {
        SettingsDirectory[0] = kSettingsVersion;
        for (int32_t i = 1; i < kDirectoryWords; ++i) SettingsDirectory[i] = kNoBlock;
        SettingsDirectory[Descriptor().EffectId] = 0;
        ok = WriteAll(file, SettingsDirectory, kDirectoryBytes) && WriteAll(file, &EffectBlock, kSettingBlockBytes);
    }
    ok = CloseFile(file) && ok;
    if (ok) return 0;
    std::remove(SettingsFilePath);
    return 1;
}

// Adds this effect's block to an open file. The block goes first, into the place the directory will
// name, and the directory follows only once the block is complete; when the block cannot be written
// the file is cut back to its former size, so a failure never leaves a directory naming a missing
// block.
int32_t AppendSettingBlock(std::FILE* file) {
    if (InitSettingBlock() != 0) return 1;
    const int16_t blocks = CountSettingBlocks();
    if (std::fseek(file, 0, SEEK_END) != 0) return 1;
    const long formerSize = std::ftell(file);
    if (formerSize < 0) return 1;
    const int16_t id = Descriptor().EffectId;
    if (!Seek(file, BlockOffset(blocks)) || !WriteAll(file, &EffectBlock, kSettingBlockBytes)) {
        std::error_code ignored;
        std::fclose(file);
        std::filesystem::resize_file(SettingsFilePath, static_cast<uintmax_t>(formerSize), ignored);
        return -1;
    }
    SettingsDirectory[id] = blocks;
    if (!Seek(file, 0) || !WriteAll(file, SettingsDirectory, kDirectoryBytes)) {
        SettingsDirectory[id] = kNoBlock;
        return 1;
    }
    return 0;
}

bool ValidEffectId(int16_t id) { return id >= 1 && id < kDirectoryWords; }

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
    char fileName[254];
    if (LoadShellString(101, fileName, sizeof(fileName)) == 0) {
        ShowShellError(kMessageResourceMissing);
        return 1;
    }
    if (!BuildModulePath(SettingsFilePath, fileName)) return 1;
    const int16_t id = Descriptor().EffectId;
    if (!ValidEffectId(id)) return 1;
    std::error_code error;
    if (!std::filesystem::exists(SettingsFilePath, error)) return error ? 1 : CreateSettingsFile();

    std::FILE* file = std::fopen(SettingsFilePath, "r+b");
    if (file == nullptr) return 1;
    if (std::fread(SettingsDirectory, 1, kDirectoryBytes, file) != static_cast<size_t>(kDirectoryBytes)) {
        std::fclose(file);
        return 1;
    }
    if (SettingsDirectory[0] != kSettingsVersion) {
        ShowShellError(kMessageOldVersion);
        std::fclose(file);
        return 1;
    }
    if (SettingsDirectory[id] != kNoBlock) {
        const bool ok = Seek(file, BlockOffset(SettingsDirectory[id])) &&
                        std::fread(&EffectBlock, 1, kSettingBlockBytes, file) == static_cast<size_t>(kSettingBlockBytes);
        std::fclose(file);
        return ok ? 0 : 1;
    }
    const int32_t appended = AppendSettingBlock(file);
    if (appended < 0) return 1;  // the file is already closed
    return CloseFile(file) && appended == 0 ? 0 : 1;
}

void WriteSettingBlock() {
    std::FILE* file = std::fopen(SettingsFilePath, "r+b");
    bool ok = file != nullptr;
    const int16_t id = Descriptor().EffectId;
    if (ok) {
        ok = ValidEffectId(id) && SettingsDirectory[id] != kNoBlock && Seek(file, BlockOffset(SettingsDirectory[id])) &&
             WriteAll(file, &EffectBlock, kSettingBlockBytes);
        ok = CloseFile(file) && ok;
    }
    if (!ok) ShowShellError(kMessageUpdateFailed);
}

std::string_view SettingEntryName(const SettingEntry& entry) { return FieldString(entry.Name, sizeof(entry.Name)); }

int32_t FindSetting(std::string_view name) {
    for (int32_t j = 0; j < kSettingEntries; ++j) {
        const SettingEntry& entry = EffectBlock.Entries[j];
        if (entry.InUse != 0 && SettingEntryName(entry) == name) return j;
    }
    return -1;
}

void AddSetting(const char* name) {
    for (SettingEntry& entry : EffectBlock.Entries) {
        if (entry.InUse != 0) continue;
        WriteCurrentValues(entry);
        const size_t length = strnlen(name, kSettingNameBytes - 1);
        std::memcpy(entry.Name, name, length);
        entry.Name[length] = '\0';
        return;
    }
}

void OverwriteSetting(const char* name) {
    const int32_t j = FindSetting(name);
    if (j >= 0) WriteCurrentValues(EffectBlock.Entries[j]);
}

void RemoveSetting(const char* name) {
    const int32_t j = FindSetting(name);
    if (j >= 0) EffectBlock.Entries[j].InUse = 0;
}

bool IsBlankName(const char* name) {
    for (const char* c = name; *c != '\0'; ++c)
        if (*c != ' ') return false;
    return true;
}
