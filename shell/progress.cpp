// Progress reports, the busy-cursor animation and the runtime's error messages.
#include <array>

#include "shell/runtime.h"

int32_t ProgressDone = 0, ProgressTotal = 0;
int32_t SpanSteps = 0, SpanUnits = 0, SpanStep = 0, SpanReported = 0;
int32_t BusyCursorRunning = 0;
CursorHandle GlobeCursors[7] = {};
CursorHandle ArrowCursor = nullptr, WaitCursor = nullptr;

void BeginProgress(int32_t total) {
    ProgressDone = 0;
    ProgressTotal = total;
}

void StepProgress() { ProgressDone += 1; }

// A product of two 16-bit values always fits in 32 bits (the largest, -32768 times -32768, is
// 2^30), so the high half is always 0.
void MultiplyCounts(int16_t a, int16_t b, int32_t* high, int32_t* low) {
    *high = 0;
    *low = static_cast<int32_t>(a) * static_cast<int32_t>(b);
}

// Gives 0 when there is no host record or it has no abort callback; otherwise only the low byte of
// the callback's result counts, so 256 reads as 0.
uint8_t HostTestAbort() {
    if (ParamBlock == nullptr || ParamBlock->TestAbort == nullptr) return 0;
    return static_cast<uint8_t>(ParamBlock->TestAbort() & 0xFF);
}

void HostUpdateProgress(int32_t done, int32_t total) {
    if (ParamBlock != nullptr && ParamBlock->UpdateProgress != nullptr) ParamBlock->UpdateProgress(done, total);
}

// During a preview render the host is neither asked nor updated: the done count drives the cursor
// frame and 0 is returned. Otherwise 1 is returned on abort, before any update is sent.
int32_t ReportProgress() {
    if (PreviewRendering) {
        AnimateBusyCursor(ProgressDone);
        return 0;
    }
    if (HostTestAbort() != 0) return 1;
    HostUpdateProgress(ProgressDone, ProgressTotal);
    return 0;
}

void BeginProgressSpan(int32_t steps, int32_t units) {
    SpanSteps = steps;
    SpanUnits = units;
    SpanStep = 0;
    SpanReported = 0;
}

// Steps are spread evenly over units. With 3 steps and 10 units, step 1 reaches 3 (10 × 0.333),
// step 2 reaches 6 and step 3 reaches 10, so the counter advances by 3, 3 and 4. With 0 steps
// nothing is reported.
void StepProgressSpan() {
    SpanStep += 1;
    if (SpanSteps == 0) return;
    // Division first, in double precision, then the product, truncated toward zero.
    const double fraction = static_cast<double>(SpanStep) / static_cast<double>(SpanSteps);
    const auto target = static_cast<int32_t>(static_cast<double>(SpanUnits) * fraction);
    if (target > SpanReported) {
        for (int32_t i = SpanReported; i < target; ++i) StepProgress();
        SpanReported = target;
    }
}

// The first non-negative frame only marks the animation as running. Later ones cycle through the
// seven globe cursors. A negative frame stops it and shows the arrow, or does nothing when it is
// already stopped.
void AnimateBusyCursor(int32_t frame) {
    if (BusyCursorRunning != 0) {
        if (frame >= 0) {
            SetCursorShape(GlobeCursors[frame % 7]);
        } else {
            BusyCursorRunning = 0;
            SetCursorShape(ArrowCursor);
        }
    } else if (frame >= 0) {
        BusyCursorRunning = 1;
    }
}

namespace {

struct MessageEntry {
    int16_t code;
    uint16_t stringId;
    unsigned icon;
};

// Looked up linearly by code, first match. Two codes share string 300.
constexpr std::array<MessageEntry, 16> kMessages{{
    {kMessageOutOfMemory, 300, MB_ICONHAND},
    {kMessageAreaTooSmall, 303, MB_ICONHAND},
    {kMessageResourceMissing, 302, MB_ICONHAND},
    {kMessageSettingsFileFailed, 304, MB_ICONHAND},
    {kMessageUpdateFailed, 306, MB_ICONEXCLAMATION},
    {kMessageNoRoom, 307, MB_ICONEXCLAMATION},
    {kMessageDialogFailed, 305, MB_ICONHAND},
    {kMessageDefaultsKept, 308, MB_ICONEXCLAMATION},
    {kMessageHelpFailed, 313, MB_ICONEXCLAMATION},
    {kMessageSameColors, 319, MB_ICONHAND},
    {kMessageTextureOpenFailed, 320, MB_ICONEXCLAMATION},
    {kMessageTextureReadFailed, 321, MB_ICONEXCLAMATION},
    {kMessageOldVersion, 322, MB_ICONHAND},
    {kMessageCellsOutOfMemory, 300, MB_ICONHAND},
    {kMessageIllegalName, 325, MB_ICONEXCLAMATION},
    {kMessageSettingsNotSaved, 326, MB_ICONEXCLAMATION},
}};

}  // namespace

int LoadShellString(uint32_t id, char* buffer, int size) { return LoadModuleString(ModuleHandle, id, buffer, size); }

// An unknown code shows nothing. The text is cut to 255 characters and the box has no title.
void ShowShellError(int16_t code) {
    for (const MessageEntry& m : kMessages) {
        if (m.code != code) continue;
        char text[256];
        LoadShellString(m.stringId, text, sizeof(text));
        ShowMessageBox(GetActiveWindowHandle(), text, nullptr, MB_OK | m.icon);
        return;
    }
}
