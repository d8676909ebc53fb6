// Test effect: copies every input row to the output, one row per call, through a row buffer.
// It registers both colours (so equal colours are refused) and a minimum size of 10.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"

namespace {

constexpr EffectDescriptor kDescriptor{{0, 10, 5}, {-24, 24, 0}, {1, 3, 2}, 3, 0, 98};

uint8_t* g_row = nullptr;
uint8_t* g_spare[3] = {};
int32_t g_rowBytes = 0;

void PassInit() {
    SetMinImageSize(10);
    SetUsesForeColor(1);
    SetUsesBackColor(1);
}

void PassPrepare() {
    const HostParamBlock& pb = *ParamBlock;
    LoadControls();
    const int32_t width = pb.FilterRect.right - pb.FilterRect.left;
    const int32_t height = pb.FilterRect.bottom - pb.FilterRect.top;
    g_rowBytes = width * pb.PlaneCount;
    BeginProgress(height);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(4ull * static_cast<uint64_t>(g_rowBytes));
}

void PassFinish() {
    FreeBuffer(g_row);
    g_row = nullptr;
    FreeRowArray(3, g_spare);
}

void PassStart() {
    g_row = static_cast<uint8_t*>(AllocBuffer(static_cast<uint64_t>(g_rowBytes)));
    if (g_row == nullptr || AllocRowArray(g_spare, 3, 0, g_rowBytes, 1) != 0) {
        PassFinish();
        ShellResult = ShellOutOfMemory;
        return;
    }
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
}

void PassContinue() {
    HostParamBlock& pb = *ParamBlock;
    std::memcpy(g_row, pb.InData, static_cast<size_t>(g_rowBytes));
    std::memcpy(pb.OutData, g_row, static_cast<size_t>(g_rowBytes));
    StepProgress();
    if (pb.InRect.top + 1 < pb.FilterRect.bottom) {
        pb.InRect.top += 1;
        pb.InRect.bottom += 1;
        pb.OutRect = pb.InRect;
    } else {
        pb.InRect = {0, 0, 0, 0};
        pb.OutRect = {0, 0, 0, 0};
    }
    if (ReportProgress() == 1) ShellResult = ShellStopped;
}

}  // namespace

const EffectTable TheEffect{PassInit, PassPrepare, PassStart, PassContinue, PassFinish, &kDescriptor};
