// Test effect for the settings dialog and the preview render: two passes, the second reading the
// first back from the output rows.
//   pass 1: out = 255 - in, one row per call;
//   pass 2 (no input): out = (pass-1 value) / 2 + control 1, read from OutData; its OutRect spans two
//           rows and, in a preview render, it writes a marker into the second, which the render
//           must not take back.
// Controls: 1 a signed slider, 2 a list (strings 500...); row 3 is its chosen colour.
#include <algorithm>
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"
#include "tests/dialog/twopass.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {-24, 100, 10},  // 202 "Lift"
    .Slider2Range = {0, 3, 1},       // 203 "Pattern": a list, entries 500 "Dots" .. 503 "Rings"
    .Slider3Range = {-24, 24, -24},  // 204 "Glow Color" (the colour row)
    .SliderCount = 2,
    .HasList = 1,
    .EffectId = 42,
};

int32_t g_pass = 0;
uint8_t* g_scratch = nullptr;

void TwoInit() {
    SetUsesColorChoice(1);
    SetDefaultColor(0x1200, 0x3400, 0x5600);
}

void TwoPrepare() {
    LoadControls();
    const HostParamBlock& pb = *ParamBlock;
    TwoPassSeen.filterWidth = pb.FilterRect.right - pb.FilterRect.left;
    TwoPassSeen.savedFilterWidth = GetFilterWidth();
    BeginProgress(2 * (pb.FilterRect.bottom - pb.FilterRect.top));
    ParamBlock->MemoryWanted = kTwoPassMemory;
}

void TwoFinish() {
    FreeBuffer(g_scratch);
    g_scratch = nullptr;
    ++TwoPassSeen.finishCalls;
}

void TwoStart() {
    HostParamBlock& pb = *ParamBlock;
    g_scratch = static_cast<uint8_t*>(AllocBuffer(16));
    if (StartFailed(g_scratch == nullptr, TwoFinish)) return;
    g_pass = 1;
    FirstRowRects(pb);
}

void TwoContinue() {
    HostParamBlock& pb = *ParamBlock;
    const Rect16 fr = pb.FilterRect;
    const size_t bytes = static_cast<size_t>(fr.right - fr.left) * pb.PlaneCount;
    if (g_pass == 1) {
        for (size_t i = 0; i < bytes; ++i) pb.OutData[i] = static_cast<uint8_t>(255 - pb.InData[i]);
        pb.InRect.top += 1;
        pb.InRect.bottom += 1;
        pb.OutRect.top += 1;
        pb.OutRect.bottom += 1;
        if (pb.OutRect.top >= fr.bottom) {
            g_pass = 2;
            pb.InRect = {0, 0, 0, 0};
            pb.OutRect = {fr.top, fr.left, static_cast<int16_t>(std::min(fr.top + 2, static_cast<int>(fr.bottom))),
                          fr.right};
        }
    } else {
        for (size_t i = 0; i < bytes; ++i)
            pb.OutData[i] = static_cast<uint8_t>(std::clamp(pb.OutData[i] / 2 + Slider1, 0, 255));
        // A render takes back only row 0; a host would take the marker too, so only renders get it.
        if (PreviewRendering && pb.OutRect.bottom - pb.OutRect.top > 1) std::memset(pb.OutData + pb.OutRowBytes, 0xEE, bytes);
        pb.OutRect.top += 1;
        pb.OutRect.bottom = static_cast<int16_t>(std::min(pb.OutRect.top + 2, static_cast<int>(fr.bottom)));
        if (pb.OutRect.top >= fr.bottom) pb.OutRect = {0, 0, 0, 0};
    }
    StepProgress();
    EndContinue();
}

}  // namespace

TwoPassObservations TwoPassSeen;

const EffectTable TheEffect{TwoInit, TwoPrepare, TwoStart, TwoContinue, TwoFinish, &kDescriptor};
