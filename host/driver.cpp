/*
 * Learns what a module file offers by reading its resources (menu name, category, settings file
 * name, product version), finds modules in a folder by path or name, loads one with dlopen, and
 * drives its entry point over an image. A HostSession keeps one parameter block and the module's
 * parameter handle across runs. Run fills the block, then calls Parameters (unless repeating),
 * Prepare, Start and Continue while the module asks for rows, and then Finish. Rows pass through
 * exact-size buffers that ExchangeRows fills and WriteBack copies into the image. The
 * plain-function callbacks find the running options through g_current, which Call sets only for
 * the length of each entry call.
 */
#include "host/driver.h"

#include <dlfcn.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/replace_file.h"
#include "platform/blocking_io.h"
#include "platform/memory.h"
#include "platform/module.h"

namespace ovhost {
namespace {

namespace fs = std::filesystem;

// The host callbacks are plain functions; they reach the running session's options through this.
const RunOptions* g_current = nullptr;

// Answers 1 only inside a Call whose options have an abortRequested that returns true; during
// About, or with no session calling, g_current holds no options of this run and the answer is 0.
int32_t HostTestAbortCallback() {
    return (g_current != nullptr && g_current->abortRequested && g_current->abortRequested()) ? 1 : 0;
}

void HostUpdateProgressCallback(int32_t done, int32_t total) {
    if (g_current != nullptr && g_current->progress) g_current->progress(done, total);
}

// A rectangle with zero or negative width or height is empty, e.g. left 5 and right 5.
bool IsEmpty(const Rect16& r) { return r.right - r.left <= 0 || r.bottom - r.top <= 0; }

std::string RectText(const Rect16& r) {
    return "(top " + std::to_string(r.top) + ", left " + std::to_string(r.left) + ", bottom " + std::to_string(r.bottom) +
           ", right " + std::to_string(r.right) + ")";
}

// strnlen bounds the read by the span's end, so a string with no closing zero stops there; an
// offset at or past the end gives an empty string.
std::string CString(std::span<const uint8_t> data, size_t from) {
    if (from >= data.size()) return {};
    const auto* start = reinterpret_cast<const char*>(data.data()) + from;
    return {start, strnlen(start, data.size() - from)};
}

// Reads the text value of `key` from a version block (UTF-16 keys and values, 4-byte aligned).
std::string VersionString(std::span<const uint8_t> block, const std::string& key) {
    // The key as UTF-16LE plus its two-byte terminator: "ProductVersion" (14 characters) becomes a
    // 30-byte pattern.
    std::vector<uint8_t> pattern;
    for (char c : key) {
        pattern.push_back(static_cast<uint8_t>(c));
        pattern.push_back(0);
    }
    pattern.push_back(0);
    pattern.push_back(0);
    auto it = std::search(block.begin(), block.end(), pattern.begin(), pattern.end());
    if (it == block.end()) return {};
    size_t at = static_cast<size_t>(it - block.begin()) + pattern.size();
    // Rounds up to a multiple of 4 from the block's start, e.g. 30 becomes 32, where the value
    // begins.
    at = (at + 3) & ~size_t{3};
    std::string value;
    // Reads 16-bit little-endian units until a zero unit or the block's end; anything outside
    // ASCII becomes '?'.
    for (; at + 1 < block.size(); at += 2) {
        const uint16_t ch = static_cast<uint16_t>(block[at] | (block[at + 1] << 8));
        if (ch == 0) break;
        value.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    return value;
}

// The lengths are compared first, so comparing a.size() bytes covers both whole strings.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

bool ReadModuleInfo(const std::string& path, ModuleInfo& info, std::string& error) {
    std::vector<uint8_t> blob;
    if (!ReadModuleFileResources(path, blob, error)) return false;
    const resblob::View view(blob);
    const auto menu = view.Find("_Q7FM", 1u);
    const auto pimi = view.Find("PIMI", 1u);
    // Both names are read from offset 2, so a resource needs at least one byte beyond its first
    // two.
    if (menu.size() < 3 || pimi.size() < 3) {
        error = path + ": the module has no menu resources";
        return false;
    }
    info.path = path;
    info.menuName = CString(menu, 2);
    info.category = CString(pimi, 2);
    const auto settings = view.Find(resblob::kStringType, 101u);
    const std::string settingsName(settings.begin(), settings.end());
    // Everything before the last '.'; with no dot, rfind gives npos and substr keeps the whole
    // name. A missing string resource leaves both names empty.
    info.edition = settingsName.substr(0, settingsName.rfind('.'));
    // Building from c_str() stops at the first zero byte, so a terminator stored in the resource
    // is dropped.
    info.settingsName = settingsName.c_str();  // up to the closing zero the resource may hold
    info.version = VersionString(view.Find("VERSION", 1u), "ProductVersion");
    return true;
}

std::vector<ModuleInfo> ListModules(const std::string& folder) {
    std::vector<ModuleInfo> modules;
    std::error_code ec;
    // A folder that cannot be opened, or an error while advancing, ends the loop; the modules
    // found so far are still sorted and returned.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        // An entry that cannot be examined (a link in a loop, or into a folder the user may not
        // search) is no module this user can load: it is skipped, not taken for the whole folder.
        std::error_code unexamined;
        if (entry->path().extension() != ".q7f" || !entry->is_regular_file(unexamined)) continue;
        ModuleInfo info;
        std::string error;
        // A file whose resources cannot be read is dropped without a message.
        if (ReadModuleInfo(entry->path().string(), info, error)) modules.push_back(std::move(info));
    }
    std::sort(modules.begin(), modules.end(), [](const ModuleInfo& a, const ModuleInfo& b) { return a.menuName < b.menuName; });
    return modules;
}

std::optional<std::string> FindModule(const std::string& nameOrPath, const std::string& folder, std::string& error) {
    std::error_code ec;
    // A name with a '/' or a .q7f extension is taken as a path and must be a regular file; the
    // folder is not searched.
    if (nameOrPath.find('/') != std::string::npos || fs::path(nameOrPath).extension() == ".q7f") {
        if (fs::is_regular_file(nameOrPath, ec)) return nameOrPath;
        error = "no module file " + nameOrPath;
        return std::nullopt;
    }
    for (const ModuleInfo& m : ListModules(folder)) {
        std::string menu = m.menuName;
        // The menu name loses a trailing "..." and each "&&" becomes "&", so "OV Emboss..."
        // matches "OV Emboss". Comparisons ignore case, and the first match in menu-name order
        // wins.
        if (menu.size() > 3 && menu.compare(menu.size() - 3, 3, "...") == 0) menu.resize(menu.size() - 3);
        for (size_t at; (at = menu.find("&&")) != std::string::npos;) menu.erase(at, 1);
        const std::string stem = fs::path(m.path).stem().string();
        if (EqualNoCase(nameOrPath, stem) || EqualNoCase(nameOrPath, menu) || EqualNoCase("OV " + nameOrPath, stem) ||
            EqualNoCase(nameOrPath, m.menuName))
            return m.path;
    }
    error = "no module named '" + nameOrPath + "' in " + folder + " (try 'ovhost list')";
    return std::nullopt;
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string& error) {
    // An absolute path always holds a '/', so dlopen loads that file rather than searching the
    // library paths. RTLD_NOW resolves all symbols now, so a missing one fails here rather than in
    // a later call.
    const std::string absolute = fs::absolute(path).string();
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    void* entry = dlsym(handle, "ENTRYPOINT1");
    if (entry == nullptr) {
        // The handle is closed so a rejected file stays unloaded.
        dlclose(handle);
        error = path + " is not a plug-in module (it has no ENTRYPOINT1)";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Module> module(new Module());
    module->handle_ = handle;
    module->entry_ = reinterpret_cast<EntryPointProc>(entry);
    module->path_ = absolute;
    return module;
}

Module::~Module() {
    // After dlclose the pointer from Entry() may dangle, so a HostSession must not call it once
    // its Module is gone.
    if (handle_ != nullptr) dlclose(handle_);
}

HostSession::HostSession(EntryPointProc entry) : entry_(entry) {}

HostSession::~HostSession() { FreeHandle(); }

void HostSession::FreeHandle() {
    if (block_.ParamHandle != nullptr) MemFree(MemHandleOf(block_.ParamHandle));
    block_.ParamHandle = nullptr;
}

EffectParamRecord* HostSession::Record() const {
    // Null also when a handle exists but its master pointer is null.
    if (block_.ParamHandle == nullptr || *block_.ParamHandle == nullptr) return nullptr;
    return reinterpret_cast<EffectParamRecord*>(*block_.ParamHandle);
}

void HostSession::SetRecord(const EffectParamRecord& record) {
    FreeHandle();
    // The block starts with a master pointer to the record copy placed just after it, and
    // ParamHandle points at that master pointer. The block size must hold a pointer plus a record.
    MemHandle block = MemAlloc(kParamHandleBlockSize);
    auto* base = static_cast<uint8_t*>(MemLock(block));
    // If locking fails the session is left with no handle, since FreeHandle has already run.
    if (base == nullptr) {
        MemFree(block);
        return;
    }
    auto** master = reinterpret_cast<uint8_t**>(base);
    *master = base + sizeof(uint8_t*);
    std::memcpy(*master, &record, sizeof(record));
    block_.ParamHandle = master;
}

int16_t HostSession::Call(int16_t selector) {
    int16_t result = 0;
    const RunOptions* previous = g_current;
    // The previous value is restored afterwards, so calls on other sessions inside this one keep
    // their own options. A test calling outside Run has null options_, and the callbacks then do
    // nothing.
    g_current = options_;
    entry_(selector, &block_, nullptr, &result);
    g_current = previous;
    return result;
}

int16_t HostSession::About(void* platformData) {
    HostAboutBlock about{platformData};
    int16_t result = 0;
    // About does not set g_current, so the callbacks report no abort and no progress.
    entry_(kSelectorAbout, &about, nullptr, &result);
    return result;
}

bool HostSession::ExchangeRows(std::string& error) {
    const Image& image = *image_;
    const int32_t planes = image.planes;
    // A rectangle must lie inside the image, stay within the row limit, and cover every plane,
    // from 0 to planes - 1.
    auto check = [&](const Rect16& r, int16_t first, int16_t last, int maxRows, const char* what) {
        if (r.left < 0 || r.top < 0 || r.right > image.width || r.bottom > image.height) {
            error = std::string(what) + " " + RectText(r) + " lies outside the image";
            return false;
        }
        if (r.bottom - r.top > maxRows) {
            error = std::string(what) + " " + RectText(r) + " is more than " + std::to_string(maxRows) + " rows high";
            return false;
        }
        if (first != 0 || last != planes - 1) {
            error = std::string(what) + " planes " + std::to_string(first) + " to " + std::to_string(last) +
                    " do not match the image";
            return false;
        }
        return true;
    };
    // Row bytes are width × planes, e.g. 100 RGB pixels give 300 bytes, and one row gives a
    // 300-byte buffer. The buffer is replaced only when the total changes, and each fill
    // overwrites it whole.
    auto fill = [&](const Rect16& r, auto rowOf, std::unique_ptr<uint8_t[]>& buffer, size_t& size) {
        const size_t rowBytes = static_cast<size_t>(r.right - r.left) * planes;
        const size_t total = rowBytes * static_cast<size_t>(r.bottom - r.top);
        if (total != size) {
            // A buffer of exactly the requested size, so a module that strays past it is caught.
            buffer.reset(new uint8_t[total]);
            size = total;
        }
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(buffer.get() + rowBytes * (y - r.top), rowOf(y) + static_cast<size_t>(r.left) * planes, rowBytes);
        // Handed to the module as the row stride.
        return static_cast<int32_t>(rowBytes);
    };

    const Rect16 in = block_.InRect;
    if (IsEmpty(in)) {
        block_.InData = nullptr;
        block_.InRowBytes = 0;
    } else {
        // Input may ask for one row at a time, output for up to 50.
        if (!check(in, block_.InFirstPlane, block_.InLastPlane, 1, "InRect")) return false;
        // Input rows come from SourceRow, that is, the image as it was before the run.
        block_.InRowBytes = fill(in, [this](int32_t y) { return SourceRow(y); }, in_, inSize_);
        block_.InData = in_.get();
    }
    // Kept apart because the module may change block_.OutRect during the next Continue; WriteBack
    // must use the rectangle it was given.
    outRect_ = block_.OutRect;
    if (IsEmpty(outRect_)) {
        block_.OutData = nullptr;
        block_.OutRowBytes = 0;
    } else {
        if (!check(outRect_, block_.OutFirstPlane, block_.OutLastPlane, 50, "OutRect")) return false;
        // The output buffer starts with the image's current pixels, so any the module leaves alone
        // are written back unchanged.
        block_.OutRowBytes = fill(outRect_, [&image](int32_t y) { return image.Row(y); }, out_, outSize_);
        block_.OutData = out_.get();
    }
    return true;
}

void HostSession::WriteBack() {
    if (IsEmpty(outRect_) || block_.OutData == nullptr) return;
    Image& image = *image_;
    const size_t rowBytes = static_cast<size_t>(outRect_.right - outRect_.left) * image.planes;
    for (int32_t y = outRect_.top; y < outRect_.bottom; ++y) {
        // Before a row is first overwritten, the whole row is kept in source_, so later input
        // requests still see the original.
        if (saved_[static_cast<size_t>(y)] == 0) {
            std::memcpy(source_.get() + static_cast<size_t>(y) * image.RowBytes(), image.Row(y), image.RowBytes());
            saved_[static_cast<size_t>(y)] = 1;
        }
        std::memcpy(image.Row(y) + static_cast<size_t>(outRect_.left) * image.planes, out_.get() + rowBytes * (y - outRect_.top),
                    rowBytes);
    }
}

const uint8_t* HostSession::SourceRow(int32_t y) const {
    const size_t row = static_cast<size_t>(y);
    // A row already overwritten comes from source_; any other row is still original in the image.
    return saved_[row] != 0 ? source_.get() + row * image_->RowBytes() : image_->Row(y);
}

RunResult HostSession::Run(Image& image, const RunOptions& options) {
    RunResult run;
    image_ = &image;
    options_ = &options;
    // The copy is reallocated only when the image size changes.
    if (sourceSize_ != image.pixels.size()) {
        // Left uninitialised: only the rows that are copied into it take memory.
        source_.reset(new uint8_t[image.pixels.size()]);
        sourceSize_ = image.pixels.size();
        AdviseHugePages(source_.get(), sourceSize_);
    }
    // Each run starts with no row saved.
    saved_.assign(static_cast<size_t>(image.height), 0);

    // The block is reset but the handle is kept, so the module's parameters carry over between
    // runs.
    uint8_t** handle = block_.ParamHandle;
    block_ = HostParamBlock{};
    block_.ParamHandle = handle;
    block_.TestAbort = HostTestAbortCallback;
    block_.UpdateProgress = HostUpdateProgressCallback;
    block_.PlaneCount = image.planes;
    block_.FilterRect = options.selection.value_or(
        Rect16{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)});
    // One plane defaults to grey; any other count defaults to RGB.
    block_.ImageMode = options.imageMode.value_or(image.planes == 1 ? kModeGrey : kModeRgb);
    block_.MemoryAvailable = options.memoryAvailable;
    std::memcpy(block_.ForeColor, options.foreground, 3);
    std::memcpy(block_.BackColor, options.background, 3);
    block_.PlatformData = options.platformData;
    // Cleared so that no WriteBack copies from a rectangle left by an earlier run.
    outRect_ = Rect16{};

    // Only the first failure is kept, and none is recorded once a protocol error is set.
    auto fail = [&run](int16_t selector, int16_t result) {
        if (run.result == 0 && run.protocolError.empty()) {
            run.result = result;
            run.selector = selector;
        }
    };

    const Rect16& fr = block_.FilterRect;
    // A bad selection ends the run before the module is called at all.
    if (const std::string problem = SelectionProblem(fr, image.width, image.height); !problem.empty()) {
        run.protocolError = "the selection " + RectText(fr) + " " + problem;
        return run;
    }
    if (options.showDialog) {
        const int16_t r = Call(kSelectorParameters);
        if (r != 0) {
            fail(kSelectorParameters, r);
            return run;
        }
    }
    // A failed Prepare returns without Finish.
    if (const int16_t r = Call(kSelectorPrepare); r != 0) {
        fail(kSelectorPrepare, r);
        return run;
    }
    int16_t selector = kSelectorStart;
    int16_t r = Call(selector);
    // Zero with both rectangles empty means the module wants no more rows. A protocol error breaks
    // out with r still 0, so the error is carried by protocolError alone.
    while (r == 0) {
        if (IsEmpty(block_.InRect) && IsEmpty(block_.OutRect)) break;
        if (!ExchangeRows(run.protocolError)) break;
        selector = kSelectorContinue;
        r = Call(selector);
        // Output is written back even when this Continue failed.
        WriteBack();
    }
    if (r != 0) fail(selector, r);
    // Finish runs whenever Prepare succeeded, even after a failure or a protocol error.
    if (const int16_t f = Call(kSelectorFinish); f != 0) fail(kSelectorFinish, f);
    // Clears the block's pointers to the exchange buffers.
    block_.InData = block_.OutData = nullptr;
    // The copy's memory is kept for the session's next run.
    options_ = nullptr;
    return run;
}

std::string SelectionProblem(const Rect16& r, int32_t width, int32_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // The checks run in order: height, then width, then bounds. In a 10×10 image, top 0, left 0,
    // bottom 12, right 5 fails only the bounds check.
    if (r.bottom <= r.top)
        return "selects no pixels: its bottom (" + std::to_string(r.bottom) + ") is not below its top (" +
               std::to_string(r.top) + "); the image is " + size;
    if (r.right <= r.left)
        return "selects no pixels: its right (" + std::to_string(r.right) + ") is not beyond its left (" +
               std::to_string(r.left) + "); the image is " + size;
    if (r.top < 0 || r.left < 0 || r.bottom > height || r.right > width)
        return "does not lie inside the image, which is " + size + ": bottom goes up to " + std::to_string(height) +
               ", right up to " + std::to_string(width);
    return {};
}

bool SaveRecordFile(const FileTarget& target, const EffectParamRecord& record, std::string& error) {
    const std::string& path = target.path;
    FileReplacement file;
    std::string why;
    Committed done = Committed::Nothing;
    // A failed Create or Write skips Commit, and done then reports what was changed.
    if (file.Create(target, why, done) && file.Write({reinterpret_cast<const unsigned char*>(&record), sizeof(record)}, why))
        done = file.Commit(why);
    if (done == Committed::WholeUnsure) error = "the settings record " + path + " was " + why;
    else if (done == Committed::Changed) error = "the settings record " + path + " " + why;
    else if (done != Committed::Whole) error = "cannot write the settings record " + path + ": " + why;
    // True only when the whole record was committed.
    return done == Committed::Whole;
}

bool LoadRecordFile(const std::string& path, EffectParamRecord& record, std::string& error) {
    // A FIFO waits for a writer and then for data, in poll() beside the stop's wake-up: a stop ends
    // either wait, whenever it comes.
    const int fd = OpenToRead(path);
    if (fd < 0) {
        error = "cannot read the settings record " + path + ": " + (StopRequested() ? "stopped" : std::strerror(errno));
        return false;
    }
    // One byte more than a record tells a longer file (or an endless one, /dev/zero) from a record.
    unsigned char bytes[sizeof(record) + 1];
    size_t got = 0;
    // Short reads add up until the buffer is full or the end of file is reached.
    while (got < sizeof(bytes)) {
        const ssize_t n = ReadWhenReady(fd, bytes + got, sizeof(bytes) - got);
        if (n < 0) {
            error = "cannot read the settings record " + path + ": " + (StopRequested() ? "stopped" : std::strerror(errno));
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Reading one byte past the record size tells a longer file apart; a shorter file reports its
    // byte count.
    if (got != sizeof(record)) {
        error = path + " is not a settings record (" + (got > sizeof(record) ? "more than " + std::to_string(sizeof(record))
                                                                              : std::to_string(got)) +
                " bytes, expected " + std::to_string(sizeof(record)) + ")";
        return false;
    }
    // Copied only when exactly one record was read, so `record` is untouched on every failure.
    std::memcpy(&record, bytes, sizeof(record));
    return true;
}

std::string DescribeResult(int16_t result) {
    switch (result) {
        case ShellOk: return "success";
        case ShellStopped: return "stopped";
        case ShellOutOfMemory: return "not enough memory (-108)";
        case ShellBadSelector: return "the module does not know this call (-30100)";
        case ShellBadMode: return "the module cannot filter this image mode (-30101)";
        // Any other code is reported with its number.
        default: return "the module failed with result " + std::to_string(result);
    }
}

}  // namespace ovhost
