// The module's entry point and its selector protocol.
#include <cstring>
#include <exception>

#include "platform/memory.h"
#include "shell/runtime.h"

// Set anew by each non-About call; the other functions here reach the host record through it.
HostParamBlock* ParamBlock = nullptr;
// Reset to ShellOk at the start of each dispatched call and handed back to the host as its result.
int16_t ShellResult = ShellOk;
// True until the first non-About call has run the one-time setup in Dispatch.
bool FirstCall = true;
WindowHandle HostWindow = nullptr;
ModuleInstance ModuleHandle = nullptr;
// DialogPending is set by selector 1 and cleared by the continue call that runs the dialog; while
// CaptureDone is false and a preview is available, continue calls capture preview rows instead;
// PreviewAvailable holds what ChoosePreviewArea reported.
bool DialogPending = false;
bool CaptureDone = false;
bool PreviewAvailable = false;
bool PreviewRendering = false;

// The system calls this when the module is loaded (reason 1) and unloaded (reason 0).
int DllEntry(ModuleInstance instance, uint32_t reason, void* /*reserved*/) {
    // Any other reason keeps the stored handle; the result is 1 in every case.
    if (reason == 1) ModuleHandle = instance;
    return 1;
}

extern "C" {
extern const unsigned char ov_resource_blob[];
extern const uint32_t ov_resource_blob_size;
}

namespace {

// The loader's part: announce the module and its resources to the platform, then call DllEntry.
__attribute__((constructor)) void AttachModule() {
    // Hands the resource blob and an address inside this module to the platform before DllEntry
    // stores the resulting handle.
    ModuleInstance instance =
        PlatformAttachModule(ov_resource_blob, ov_resource_blob_size, reinterpret_cast<const void*>(&AttachModule));
    DllEntry(instance, 1, nullptr);
}

__attribute__((destructor)) void DetachModule() {
    // The entry point sees the unload while the handle is still attached.
    DllEntry(ModuleHandle, 0, nullptr);
    PlatformDetachModule(ModuleHandle);
}

WindowHandle WindowFromPlatformData(void* platformData) {
    if (platformData == nullptr) return nullptr;
    WindowHandle window = nullptr;
    // Copies the window handle out of the platform data without relying on the field's alignment.
    std::memcpy(&window, platformData, sizeof(window));
    return window;
}

void ResetIdleFlags() {
    CaptureDone = true;
    PreviewAvailable = true;
    DialogPending = false;
}

// Creates the parameter handle with the defaults when the host has none. False: message 300 shown.
bool EnsureParamHandle() {
    if (ParamBlock->ParamHandle != nullptr) return true;
    ParamBlock->ParamHandle = NewParamHandle();
    if (ParamBlock->ParamHandle == nullptr) {
        ShowShellError(kMessageOutOfMemory);
        return false;
    }
    // Only a handle created here gets these values; one the host passed in keeps its stored
    // values.
    StoreParams(1);
    return true;
}

// Selector 1: the dialog is asked for; it runs at the first continue call after the preview capture.
// Returns false when the call must end at once (result 1, no tail).
bool RequestParametersDialog() {
    if (!EnsureParamHandle()) return false;
    DialogPending = true;
    CaptureDone = false;
    return true;
}

bool DoPrepare() {
    if (!EnsureParamHandle()) return false;
    HostParamBlock& pb = *ParamBlock;
    // Any mode other than grey or RGB ends with ShellBadMode; returning true lets Dispatch's tail
    // reset the flags.
    if (pb.ImageMode != kModeGrey && pb.ImageMode != kModeRgb) {
        ShellResult = ShellBadMode;
        return true;
    }
    const Rect16 fr = pb.FilterRect;
    SetFilterSize(static_cast<int16_t>(fr.right - fr.left), static_cast<int16_t>(fr.bottom - fr.top));
    SaveFilterRect(fr);
    if (IsAreaTooSmall(fr, GetMinImageSize())) {
        ShowShellError(kMessageAreaTooSmall);
        ShellResult = ShellStopped;
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        // Widens each 8-bit channel to 16 bits, e.g. 0xFF gives 0xFF00.
        pb.ForeRgb16[i] = static_cast<uint16_t>(pb.ForeColor[i] << 8);
        pb.BackRgb16[i] = static_cast<uint16_t>(pb.BackColor[i] << 8);
    }
    // Only an effect that uses both colours refuses identical ones.
    if (UsesForeColor() != 0 && UsesBackColor() != 0 && pb.ForeRgb16[0] == pb.BackRgb16[0] &&
        pb.ForeRgb16[1] == pb.BackRgb16[1] && pb.ForeRgb16[2] == pb.BackRgb16[2]) {
        ShowShellError(kMessageSameColors);
        ShellResult = ShellStopped;
        return true;
    }
    TheEffect.Prepare();
    // The preview area is chosen only when the dialog will run.
    if (DialogPending) PreviewAvailable = ChoosePreviewArea();
    return true;
}

void DoStart() {
    HostParamBlock& pb = *ParamBlock;
    // Planes 0 to PlaneCount - 1 (0 to 2 for three planes) and an input rectangle of zero rows,
    // bottom equal to top, which the effect's Start or the capture may replace.
    pb.InFirstPlane = 0;
    pb.InLastPlane = static_cast<int16_t>(pb.PlaneCount - 1);
    pb.OutFirstPlane = 0;
    pb.OutLastPlane = static_cast<int16_t>(pb.PlaneCount - 1);
    pb.InRect = pb.FilterRect;
    pb.InRect.bottom = pb.InRect.top;
    pb.OutRect = pb.InRect;
    if (!DialogPending) {
        SetCursorShape(WaitCursor);
        TheEffect.Start();
    } else if (PreviewAvailable) {
        BeginPreviewCapture();
        if (ShellResult != ShellOk) EndPreviewCapture();
    } else {
        // With neither effect nor capture, just the filter rectangle's first row is asked for,
        // e.g. top 10 gives rows 10 to 11.
        pb.InRect = pb.FilterRect;
        pb.InRect.bottom = static_cast<int16_t>(pb.InRect.top + 1);
        pb.OutRect = pb.InRect;
    }
}

void DoContinue() {
    if (!DialogPending) {
        TheEffect.Continue();
        return;
    }
    // Each continue call captures one preview row; the dialog runs only once CaptureDone is set.
    if (PreviewAvailable && !CaptureDone) {
        CapturePreviewRow();
        return;
    }
    // Cleared first, so later continue calls go to the effect and DoFinish leaves the capture
    // alone.
    DialogPending = false;
    ShellResult = RunParametersDialog();
    if (PreviewAvailable) EndPreviewCapture();
    // Apply re-runs the effect's Prepare with the chosen values and starts only when Prepare left
    // ShellOk.
    if (ShellResult == kDialogApply) {
        SetCursorShape(WaitCursor);
        TheEffect.Prepare();
        if (ShellResult == ShellOk) TheEffect.Start();
    } else {
        // Any other dialog result is shown as a message, a dialog never shown as the dialog-failed
        // one, and the call ends stopped.
        if (ShellResult == kDialogNotShown) ShellResult = kMessageDialogFailed;
        ShowShellError(ShellResult);
        ShellResult = ShellStopped;
    }
}

void DoFinish() {
    // The host may stop during the capture or after its last row, before the dialog ran: the
    // preview images are freed in both cases (freeing twice does nothing).
    if (DialogPending && PreviewAvailable) EndPreviewCapture();
    TheEffect.Finish();
    ResetIdleFlags();
}

void Dispatch(int16_t selector, void* block, int16_t* result) {
    // About needs no host record: it returns before ParamBlock or ShellResult are touched, giving
    // 1 when the box closed with OK, else 0.
    if (selector == kSelectorAbout) {
        auto* about = static_cast<HostAboutBlock*>(block);
        const WindowHandle owner = about != nullptr ? WindowFromPlatformData(about->PlatformData) : nullptr;
        *result = RunAboutDialog(owner) == 0 ? 1 : 0;
        return;
    }
    ShellResult = ShellOk;
    ParamBlock = static_cast<HostParamBlock*>(block);
    // One-time setup on the first non-About call, whatever its selector.
    if (FirstCall) {
        FirstCall = false;
        HostWindow = WindowFromPlatformData(ParamBlock->PlatformData);
        TheEffect.Init();
        DialogPending = false;
        CaptureDone = true;
        PreviewAvailable = true;
        LoadShellCursors();
    }
    switch (selector) {
        case kSelectorParameters:
            // A parameter handle that could not be made ends the call with ShellStopped and skips
            // the tail below.
            if (!RequestParametersDialog()) {
                *result = ShellStopped;
                return;
            }
            break;
        case kSelectorPrepare:
            if (!DoPrepare()) {
                *result = ShellStopped;
                return;
            }
            break;
        case kSelectorStart: DoStart(); break;
        case kSelectorContinue: DoContinue(); break;
        case kSelectorFinish: DoFinish(); break;
        default: ShellResult = ShellBadSelector; break;
    }
    // A failed parameters, prepare or start call puts the flags back to their idle state; continue
    // and finish calls do not.
    if ((selector == kSelectorParameters || selector == kSelectorPrepare || selector == kSelectorStart) &&
        ShellResult != ShellOk)
        ResetIdleFlags();
    *result = ShellResult;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int32_t selector, void* block, intptr_t* /*data*/,
                                                                    int16_t* result) {
    int16_t local = 0;
    // A null result pointer is redirected to a local, so every path may store its result.
    int16_t* out = result != nullptr ? result : &local;
    if (selector != kSelectorAbout && block == nullptr) {
        *out = ShellBadSelector;
        return;
    }
    // No exception may reach the host: anything thrown is reported as a lack of memory.
    try {
        Dispatch(static_cast<int16_t>(selector), block, out);
    } catch (...) {
        *out = ShellOutOfMemory;
    }
}

// One locked block holds the master pointer and the record after it, e.g. 282 bytes on a 32-bit
// target with the record at offset 4; the record's contents are left to StoreParams.
uint8_t** NewParamHandle() {
    MemHandle block = MemAlloc(kParamHandleBlockSize);
    if (block == nullptr) return nullptr;
    auto* base = static_cast<uint8_t*>(MemLock(block));
    if (base == nullptr) {
        MemFree(block);
        return nullptr;
    }
    // The master pointer points at the record just behind it.
    auto** master = reinterpret_cast<uint8_t**>(base);
    *master = base + sizeof(uint8_t*);
    return master;
}

bool IsAreaTooSmall(const Rect16& rect, int16_t minimum) {
    // Heights and widths follow from the exclusive bottom and right; either below the minimum
    // fails, e.g. 100 wide by 20 high with a minimum of 32.
    return (rect.bottom - rect.top) < minimum || (rect.right - rect.left) < minimum;
}

void LoadShellCursors() {
    ArrowCursor = LoadSystemCursor(SystemCursor::Arrow);
    WaitCursor = LoadSystemCursor(SystemCursor::Wait);
    static constexpr const char* kGlobes[7] = {"GLOBE1", "GLOBE2", "GLOBE3", "GLOBE4", "GLOBE5", "GLOBE6", "GLOBE7"};
    // The seven globe cursors come by name from the module's own resources, the arrow and wait
    // shapes from the system.
    for (int i = 0; i < 7; ++i) GlobeCursors[i] = LoadModuleCursor(ModuleHandle, kGlobes[i]);
}
