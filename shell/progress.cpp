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

void MultiplyCounts(int16_t a, int16_t b, int32_t* high, int32_t* low) {
    *high = 0;
    *low = static_cast<int32_t>(a) * static_cast<int32_t>(b);
}

uint8_t HostTestAbort() {
    if (ParamBlock == nullptr || ParamBlock->TestAbort == nullptr) return 0;
    return static_cast<uint8_t>(ParamBlock->TestAbort() & 0xFF);
}

void HostUpdateProgress(int32_t done, int32_t total) {
    if (ParamBlock != nullptr && ParamBlock->UpdateProgress != nullptr) ParamBlock->UpdateProgress(done, total);
}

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

constexpr std::array<MessageEntry, 15> kMessages{{
    {-108, 300, MB_ICONHAND},
    {3, 303, MB_ICONHAND},
    {4, 302, MB_ICONHAND},
    {5, 304, MB_ICONHAND},
    {6, 306, MB_ICONEXCLAMATION},
    {7, 307, MB_ICONEXCLAMATION},
    {8, 305, MB_ICONHAND},
    {9, 308, MB_ICONEXCLAMATION},
    {12, 313, MB_ICONEXCLAMATION},
    {18, 319, MB_ICONHAND},
    {19, 320, MB_ICONEXCLAMATION},
    {20, 321, MB_ICONEXCLAMATION},
    {21, 322, MB_ICONHAND},
    {22, 300, MB_ICONHAND},
    {25, 325, MB_ICONEXCLAMATION},
}};

}  // namespace

int LoadShellString(uint32_t id, char* buffer, int size) { return LoadModuleString(ModuleHandle, id, buffer, size); }

void ShowShellError(int16_t code) {
    for (const MessageEntry& m : kMessages) {
        if (m.code != code) continue;
        char text[256];
        LoadShellString(m.stringId, text, sizeof(text));
        ShowMessageBox(GetActiveWindowHandle(), text, nullptr, MB_OK | m.icon);
        return;
    }
}
