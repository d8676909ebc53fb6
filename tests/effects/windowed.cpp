// Test effect: a k x k box mean over a row window with mirrored edges (k = control 1, 1 to 15),
// one output row per call once the window is full, then a flush without input.
#include "shell/runtime.h"
#include "toolkit/strip.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 15, 3},  // 202 "Window Size"
    .Slider2Range = {0, 1, 0},   // 203 "Unused"
    .Slider3Range = {0, 1, 0},   // 204 "Unused"
    .SliderCount = 2,
    .HasList = 0,
    .EffectId = 97,
};

RowWindow g_window;
int32_t g_width = 0;
int16_t g_planes = 1;

void WinInit() {}

void WinPrepare() {
    ClearRows(g_window.ring);
    int32_t height = 0;
    PrepareFrame(g_planes, g_width, height, 1);
    const uint64_t row = static_cast<uint64_t>(g_width + Slider1) * static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(row * static_cast<uint64_t>(Slider1));
}

void WinFinish() { FreeRowWindow(g_window); }

void WinStart() {
    if (StartFailed(AllocRowWindow(g_window, Slider1, Slider1 / 2, g_width, g_planes) != 0, WinFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    ResetRowWindow(g_window, pb.FilterRect.top);
    FirstRowRects(pb);
}

void WinContinue() {
    HostParamBlock& pb = *ParamBlock;
    // The window copies the row itself, so InData is pushed as it is.
    const bool haveInput = HaveInputRow(pb);
    if (haveInput) NextInputRow(pb);
    if (AdvanceRowWindow(g_window, &pb.FilterRect, pb.InData, haveInput) == 1) {
        const int32_t y = g_window.outRow - 1;
        const int32_t k = g_window.ringSize;
        const int32_t half = g_window.halfRows;
        for (int32_t x = 0; x < g_width; ++x) {
            for (int32_t c = 0; c < g_planes; ++c) {
                uint32_t sum = 0;
                for (int32_t r = y + half - k + 1; r <= y + half; ++r) {
                    const uint8_t* row = WindowRow(g_window, pb.FilterRect.top, r);
                    for (int32_t i = x + half - k + 1; i <= x + half; ++i)
                        sum += row[static_cast<size_t>(g_window.margin + i) * g_planes + c];
                }
                pb.OutData[static_cast<size_t>(x) * g_planes + c] = static_cast<uint8_t>(sum / static_cast<uint32_t>(k * k));
            }
        }
        OutputRowDone(pb);
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{WinInit, WinPrepare, WinStart, WinContinue, WinFinish, &kDescriptor};
