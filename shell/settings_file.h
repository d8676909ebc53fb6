// The edition's saved-settings file: a 400-byte directory of block numbers by effect id, then one
// 9,102-byte block per effect with 26 named entries, entry 0 being "Defaults".
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int32_t kSettingsVersion = 3;
inline constexpr int32_t kDirectoryWords = 100;
inline constexpr int32_t kDirectoryBytes = 400;
inline constexpr int32_t kSettingEntries = 26;
inline constexpr int32_t kSettingNameBytes = 66;
inline constexpr int32_t kMaxTypedNameLength = 32;
inline constexpr int32_t kNoBlock = -1;

// One named entry, byte for byte as in the file (little-endian).
struct SettingEntry {
    int16_t InUse;
    char Name[kSettingNameBytes];
    int16_t Slider[3];
    int16_t TextureKind;
    int16_t TextureScale;
    int16_t reserved78;
    int16_t TextureInvert;
    int16_t reserved82;
    uint8_t reserved84[4];
    char TexturePath[256];
    uint16_t Color[3];
};

struct SettingBlock {
    int16_t EffectId;
    SettingEntry Entries[kSettingEntries];
};

inline constexpr int32_t kSettingBlockBytes = 9102;

static_assert(std::endian::native == std::endian::little, "the settings file is read and written in place");
static_assert(sizeof(SettingEntry) == 350);
static_assert(offsetof(SettingEntry, Slider) == 68);
static_assert(offsetof(SettingEntry, TextureKind) == 74);
static_assert(offsetof(SettingEntry, TextureScale) == 76);
static_assert(offsetof(SettingEntry, TextureInvert) == 80);
static_assert(offsetof(SettingEntry, TexturePath) == 88);
static_assert(offsetof(SettingEntry, Color) == 344);
static_assert(sizeof(SettingBlock) == kSettingBlockBytes);

// The values a saved entry takes from the current values (sliders, surface, colour).
struct SettingValues {
    int16_t Slider[3];
    int16_t TextureKind;
    int16_t TextureScale;
    int16_t TextureInvert;
    char TexturePath[256];
    uint16_t Color[3];
};

// One edit this dialog run made to EffectBlock: a name saved with the values it then held, or a name
// removed. The block is written back by applying these edits to the block as it is on disk at that
// moment, so that what other runs saved in between stays.
enum class SettingChangeKind : uint8_t { Save, Remove };
struct SettingChange {
    SettingChangeKind Kind;
    char Name[kSettingNameBytes];
    SettingValues Values;
};

extern char SettingsFilePath[256];
extern int32_t SettingsDirectory[kDirectoryWords];
extern SettingBlock EffectBlock;
extern bool SettingsLoaded;
// Set by OpenSettingsFile when nothing can be saved in this dialog run: the file could not be read
// (another run held its lock for the whole wait), may not be written, is damaged where this effect
// would add its block, or takes no block. Save, Save As and Remove are then disabled and
// WriteSettingBlock writes nothing.
extern bool SettingsSaveDisabled;
extern char NewSettingName[kSettingNameBytes];
extern std::vector<SettingChange> SettingChanges;

// The module's folder with fileName appended; false when the module path is unusable or too long.
bool BuildModulePath(char* destination, const char* fileName);

// Opens (or creates) the settings file and reads this effect's block, under the file's lock, and
// starts a new list of SettingChanges. 0 success, 1 failure: a file damaged where this effect needs
// it (shorter than its directory, or this effect's word naming no whole block or one whose header
// names another effect, noted for the host with what is wrong) or of another format version.
// kSettingsOpenStopped when a stop was asked for while another run held the lock: nothing was
// shown, the host is told that nothing was saved (a NotSaved note naming no change), and the dialog
// ends as cancelled. An empty file is taken as a new one. A file that may not be written is read,
// and SettingsSaveDisabled is set after one message and one note; where no file can be made or
// read (not readable, not a regular file, a link to nothing, a lock held elsewhere for longer than
// the wait), the file is damaged only where this effect would add its block, or the block cannot be
// added (a read-only file, a full disk), the block holds the defaults alone and SettingsSaveDisabled
// is set likewise; the file is left as it is.
inline constexpr int32_t kSettingsOpenStopped = 2;
int32_t OpenSettingsFile();
// A fresh block for this effect in EffectBlock; also resets the current values. 0 or 1.
int32_t InitSettingBlock();
int16_t CountSettingBlocks();
// Applies this run's SettingChanges to the effect's block in the file, under the file's lock; nothing
// is written when they leave every name as the dialog opened with it. Message 306 on failure. Edits
// that were not saved, also where SettingsSaveDisabled kept them from the file, are noted for the
// host, each named.
void WriteSettingBlock();

// The name of an entry, never reaching past its field.
std::string_view SettingEntryName(const SettingEntry& entry);
// Lowest-numbered in-use entry with this name (case-sensitive), or -1.
int32_t FindSetting(std::string_view name);
void AddSetting(const char* name);
void OverwriteSetting(const char* name);
void RemoveSetting(const char* name);
bool IsBlankName(const char* name);
