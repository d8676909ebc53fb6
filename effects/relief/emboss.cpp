// Emboss: a relief lit from one of eight directions. Every pixel keeps its value and gains the
// difference between the scaled sums of its three neighbours toward the light and the three away
// from it. Greyscale images are embossed directly; RGB images in the value channel of their HSV
// form, with the HSV row held back one row so that it meets its own embossed value.
// One pass, one output row per input row, one row late.
#include "shell/runtime.h"
#include "toolkit/presets.h"
#include "toolkit/relief.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 25, 11},  // 202 "Relief"
    .Slider2Range = {0, 7, 5},    // 203 "Light Position": a list, entries 500 "Bottom" .. 507 "Bot. Right"
    .Slider3Range = {0, 10, 9},   // no control
    .SliderCount = 2,
    .HasList = 1,
    .EffectId = 7,
};

// Relief factor for each Relief value.
constexpr float kReliefFactors[26] = {0.0f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f,
                                      1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.7f, 2.0f, 2.5f, 3.0f,
                                      3.5f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f};
constexpr float kOutOfTableFactor = 1.33f;

constexpr int32_t kWorkRows = 3;
// A: the grey row or the value channel, then the relief result; B: the input row as HSV;
// C: the HSV row handed out by the delay line.
enum WorkRow { kRowA = 0, kRowB = 1, kRowC = 2 };
// The relief window: 3 rows (half window 1) with a margin of 1 pixel.
constexpr int32_t kWindowRows = 3;
constexpr int32_t kWindowMargin = 1;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_window;
RowDelayLine g_delay;  // the HSV rows, as many rows late as the relief window
int16_t g_reliefTable[kScaledSumTableSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_direction = 0;
float g_factor = 0.0f;
int32_t g_delayLength = 1;

void EmbossDeriveParameters(int16_t relief, int16_t lightPosition) {
    g_direction = lightPosition;
    g_factor = relief >= 0 && relief <= 25 ? kReliefFactors[relief] : kOutOfTableFactor;
}

void EmbossPrepare() {
    ClearRows(g_work);
    g_window = RowWindow{};
    g_delay = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    EmbossDeriveParameters(Slider1, Slider2);
    g_delayLength = 1;
    // The three work rows, the delay row and the relief window, exactly.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(4 * P * W + 3 * W + 6);
}

void EmbossFinish() {
    FreeRowArray(kWorkRows, g_work);
    FreeRowWindow(g_window);
    FreeDelayLine(g_delay);
}

void EmbossStart() {
    if (StartFailed(AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                        AllocRowWindow(g_window, kWindowRows, kWindowMargin, g_width, 1) != 0 ||
                        AllocDelayLine(g_delay, g_delayLength, g_width, g_planes) != 0,
                    EmbossFinish))
        return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildScaledSumTable(g_factor, g_reliefTable);
    ResetRowWindow(g_window, pb.FilterRect.top);
    ResetDelayLine(g_delay, pb.FilterRect.top);
}

void EmbossContinue() {
    HostParamBlock& pb = *ParamBlock;
    const bool rgb = g_planes != 1;
    const size_t rowBytes = RowBytes(g_width, g_planes);

    // The row flag: a row was taken, then the results of the window and the relief stage.
    int32_t flag = 0;
    if (rgb) {
        flag = TakeInputRow(pb, g_work[kRowB], rowBytes);
        if (flag == 1) {
            RgbToHsvRow(g_work[kRowB], g_width);
            ExtractChannel(g_work[kRowB], g_work[kRowA], 2, g_width);
        }
        // C receives the HSV row of the previous call; the result is not needed, since the delay
        // line hands out a row in exactly the calls in which the relief does.
        DelayRow(g_delay, &pb.FilterRect, g_work[kRowB], g_work[kRowC], flag);
    } else {
        flag = TakeInputRow(pb, g_work[kRowA], rowBytes);
    }
    flag = AdvanceRowWindow(g_window, &pb.FilterRect, g_work[kRowA], flag == 1);
    if (flag == 1)
        flag = ReliefRow(g_direction, g_reliefTable, g_width, 1, &pb.FilterRect, &g_window.outRow, g_work[kRowA],
                         g_window.ring);
    if (flag == 1) {
        if (rgb) {
            InsertChannel(g_work[kRowA], g_work[kRowC], 2, g_width);
            HsvToRgbRow(g_work[kRowC], g_width);
            PutOutputRow(pb, g_work[kRowC], rowBytes);
        } else {
            PutOutputRow(pb, g_work[kRowA], rowBytes);
        }
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, EmbossPrepare, EmbossStart, EmbossContinue, EmbossFinish, &kDescriptor};
