// Test effect: copies every input row to the output, one row per call, through a row buffer.
// It registers both colours (so equal colours are refused) and a minimum size of 10.
#include "shell/runtime.h"
#include "toolkit/strip.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 10, 5},     // 202 "First"
    .Slider2Range = {-24, 24, 0},   // 203 "Second"
    .Slider3Range = {1, 3, 2},      // 204 "Third"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 98,
};

uint8_t* g_row = nullptr;
uint8_t* g_spare[3] = {};
size_t g_rowBytes = 0;

void PassInit() {
    SetMinImageSize(10);
    SetUsesForeColor(1);
    SetUsesBackColor(1);
}

void PassPrepare() {
    int16_t planes = 1;
    int32_t width = 0, height = 0;
    PrepareFrame(planes, width, height, 1);
    g_rowBytes = RowBytes(width, planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(4ull * g_rowBytes);
}

void PassFinish() {
    FreeBuffer(g_row);
    g_row = nullptr;
    FreeRowArray(3, g_spare);
}

void PassStart() {
    g_row = static_cast<uint8_t*>(AllocBuffer(g_rowBytes));
    if (StartFailed(g_row == nullptr || AllocRowArray(g_spare, 3, 0, static_cast<int32_t>(g_rowBytes), 1) != 0,
                    PassFinish))
        return;
    FirstRowRects(*ParamBlock);
}

void PassContinue() {
    HostParamBlock& pb = *ParamBlock;
    TakeInputRow(pb, g_row, g_rowBytes);
    PutOutputRow(pb, g_row, g_rowBytes);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{PassInit, PassPrepare, PassStart, PassContinue, PassFinish, &kDescriptor};
