// The host side of the plug-in interface: loading modules, reading their host-read resources, and
// driving the selectors over an image exactly as the row-exchange protocol fixes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/image.h"
#include "shell/host_records.h"

namespace ovhost {

// What a module file tells the host without being loaded.
struct ModuleInfo {
    std::string path;
    std::string menuName;   // "OV Emboss..."
    std::string category;   // "Orvanta: Brisolde"
    std::string edition;    // "Pelmar1", from the settings file name the module carries
    std::string settingsName;  // "Pelmar1.set", the settings file beside the module
    std::string version;    // product version string, "1.5.1"
};
bool ReadModuleInfo(const std::string& path, ModuleInfo& info, std::string& error);
// Every module (*.q7f) of a folder, sorted by menu name; unreadable files are skipped.
std::vector<ModuleInfo> ListModules(const std::string& folder);
// Finds a module by path, file name, effect name ("Emboss", "OV Emboss") or menu name in `folder`.
std::optional<std::string> FindModule(const std::string& nameOrPath, const std::string& folder, std::string& error);

// A loaded module.
class Module {
public:
    static std::unique_ptr<Module> Load(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    EntryPointProc Entry() const { return entry_; }
    const std::string& Path() const { return path_; }

private:
    Module() = default;
    void* handle_ = nullptr;
    EntryPointProc entry_ = nullptr;
    std::string path_;
};

struct RunOptions {
    std::optional<Rect16> selection;     // default: the whole image
    uint8_t foreground[3] = {0, 0, 0};
    uint8_t background[3] = {255, 255, 255};
    int32_t memoryAvailable = 256 * 1024 * 1024;
    bool showDialog = true;              // selectors 1 to 5; false repeats with the last settings (2 to 5)
    std::optional<int16_t> imageMode;    // default: 1 for grey, 3 for RGB
    void* platformData = nullptr;        // record whose first field is the host's main window
    std::function<bool()> abortRequested;
    std::function<void(int32_t done, int32_t total)> progress;
};

struct RunResult {
    int16_t result = 0;           // the first non-zero result word, or 0
    int16_t selector = 0;         // the selector that returned it
    std::string protocolError;    // set when the module broke the row-exchange rules
    bool Ok() const { return result == 0 && protocolError.empty(); }
};

// One host over one module: keeps the parameter handle between runs, as a host does.
class HostSession {
public:
    explicit HostSession(EntryPointProc entry);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Filters `image` in place. Rows are exchanged through buffers of exactly the requested size:
    // InData comes from the image as it was before the run, OutData from the output written so far.
    RunResult Run(Image& image, const RunOptions& options);
    // Selector 0. Returns the result word (1: the About box was shown and closed).
    int16_t About(void* platformData);

    // The parameter record the module keeps in the host's handle (null before the first run).
    EffectParamRecord* Record() const;
    // Gives the session a handle holding `record` (as a host that kept it from an earlier run).
    void SetRecord(const EffectParamRecord& record);

    // Low-level access for tests: the block and a single call.
    HostParamBlock& Block() { return block_; }
    int16_t Call(int16_t selector);

private:
    bool ExchangeRows(std::string& error);
    void WriteBack();
    void FreeHandle();

    EntryPointProc entry_;
    HostParamBlock block_{};
    Image* image_ = nullptr;
    const uint8_t* SourceRow(int32_t y) const;
    // The image before the run: a row is copied here just before the module's output first
    // overwrites it, so rows not yet written are read from the image itself and the host never
    // holds a whole second copy while the settings dialog keeps its preview images.
    std::unique_ptr<uint8_t[]> source_;
    size_t sourceSize_ = 0;
    std::vector<uint8_t> saved_;              // per row: 1 when source_ holds the row
    std::unique_ptr<uint8_t[]> in_, out_;     // exact-size row buffers
    size_t inSize_ = 0, outSize_ = 0;
    Rect16 outRect_{};                        // OutRect as handed to the module
    const RunOptions* options_ = nullptr;
};

// What keeps `selection` from being filtered in an image of `width` x `height` pixels (it selects no
// pixels, or reaches outside), said after the selection's name; empty when it can be filtered.
std::string SelectionProblem(const Rect16& selection, int32_t width, int32_t height);

// The record bytes as a host keeps them in a file between runs (--repeat). Saving (to a target that
// CheckWritable found, platform/replace_file.h) replaces the file
// only once the new record is wholly on the disk (a FIFO or a device is written into, as
// platform/replace_file.h has it); loading reads at most one record and refuses a
// file that is not exactly one. The record may come from a FIFO: loading ends with "stopped" in
// `error` when a stop comes (platform/stop.h), also while it waits for a writer or for data.
bool SaveRecordFile(const FileTarget& target, const EffectParamRecord& record, std::string& error);
bool LoadRecordFile(const std::string& path, EffectParamRecord& record, std::string& error);

// Describes a result word for a user ("not enough memory", ...).
std::string DescribeResult(int16_t result);

}  // namespace ovhost
