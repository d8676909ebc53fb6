// Neon Glow: the image painted in three colours, the user's glow colour, the host's foreground and
// its background, layered by three masks made from the image's grey at three degrees of blur:
//   m1: the grey itself (inverted for a positive Glow Size), delayed to meet the other two;
//   m2: the grey after two narrow box means and the first gain, delayed to meet m3;
//   m3: that row after two wide box means and the second gain.
// The glow colour goes over the foreground by m3, the background over that by m2 and the
// foreground over that by m1. One pass, one output row per input row, D1 rows late.
#include "shell/parameters_dialog.h"
#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {-24, 24, 5},  // 202 "Glow Size"
    .Slider2Range = {0, 50, 15},   // 203 "Glow Brightness"
    .Slider3Range = {0, 50, 1},    // no control: row 3 is the "Glow Color" button (204)
    .SliderCount = 2,
    .HasList = 0,
    .EffectId = 8,
};

constexpr uint16_t kDefaultGlowColor[3] = {0, 0, 65535};

// Narrow window A for each s = |Glow Size|; the wide window is 2 s + 1.
constexpr int32_t kNarrowWindows[25] = {1,  1,  3,  5,  5,  7,  7,  9,  11, 11, 13, 13, 15,
                                        15, 17, 17, 19, 21, 21, 23, 25, 25, 27, 27, 29};

// Work rows: 0 the grey row and every stage output, then the final row; 1 mask m1; 2 mask m2;
// 3, 4, 5 the glow, foreground and background colour rows; 6 and 7 the first and second blends.
constexpr int32_t kWorkRows = 8;
enum WorkRow { kRowStage = 0, kRowM1, kRowM2, kRowGlow, kRowFore, kRowBack, kRowBlend1, kRowBlend2 };

uint8_t* g_work[kWorkRows] = {};
RowWindow g_narrow1, g_narrow2, g_wide3, g_wide4;
RowDelayLine g_maskDelay;  // the grey row, D1 rows late: m1
RowDelayLine g_haloDelay;  // the narrow blur, D2 rows late: m2
uint8_t g_invertLut[kLutSize] = {};
uint8_t g_gain1Lut[kLutSize] = {};
uint8_t g_gain2Lut[kLutSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

// Derived values.
uint16_t g_glowColor[3] = {};
bool g_invert = true;
int32_t g_narrow = 1;  // A
int32_t g_wide = 1;    // B
float g_gain1 = 0.0f;
float g_gain2 = 0.0f;
int32_t g_maskDelayRows = 0;  // D1
int32_t g_haloDelayRows = 0;  // D2

// Sets the colour the button starts with, both as the current colour and as the default.
void SetGlowColor(const uint16_t colour[3]) {
    for (int c = 0; c < 3; ++c) CurrentColor[c] = colour[c];
    SetDefaultColor(CurrentColor[0], CurrentColor[1], CurrentColor[2]);
}

// Planes 3: the high bytes of the three channels in every pixel; planes 1: the high byte of the
// first channel in every byte; any other plane count writes nothing.
void FillRowWithColorGreyOrRgb(uint8_t* row, int32_t width, int16_t planes, const uint16_t colour[3]) {
    if (planes == 3) {
        FillRowWithColor(row, width, colour);
    } else if (planes == 1) {
        FillRow(row, width, colour[0] >> 8);
    }
}

void NeonGlowDeriveParameters() {
    for (int c = 0; c < 3; ++c) g_glowColor[c] = CurrentColor[c];
    g_invert = Slider1 >= 0;
    const int32_t s = Slider1 < 0 ? -Slider1 : Slider1;
    g_narrow = kNarrowWindows[s];
    g_wide = 2 * s + 1;
    // Both factors are floats; g2 comes from the unrounded first product.
    const double product = static_cast<double>(Slider2) * static_cast<double>(0.1f);
    g_gain1 = static_cast<float>(product);
    g_gain2 = static_cast<float>(product * static_cast<double>(0.8666666f));
    g_maskDelayRows = 2 * (g_narrow / 2 + g_wide / 2);
    g_haloDelayRows = 2 * (g_wide / 2);
}

void NeonGlowInit() {
    SetMinImageSize(26);
    SetUsesColorChoice(1);
    SetGlowColor(kDefaultGlowColor);
    SetUsesForeColor(1);
    SetUsesBackColor(1);
}

void ClearState() {
    ClearRows(g_work);
    g_narrow1 = g_narrow2 = g_wide3 = g_wide4 = RowWindow{};
    g_maskDelay = g_haloDelay = RowDelayLine{};
}

void NeonGlowPrepare() {
    ClearState();
    PrepareFrame(g_planes, g_width, g_height, 1);
    NeonGlowDeriveParameters();
    // Each window row counted as W + A (or W + B) bytes, each mask-delay row as P x W bytes.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t A = static_cast<uint64_t>(g_narrow), B = static_cast<uint64_t>(g_wide);
    const uint64_t D1 = static_cast<uint64_t>(g_maskDelayRows), D2 = static_cast<uint64_t>(g_haloDelayRows);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(2 * (W + A) * A + 2 * (W + B) * B + (D1 + 8) * P * W + D2 * W);
}

void NeonGlowFinish() {
    FreeRowWindow(g_narrow1);
    FreeRowWindow(g_narrow2);
    FreeRowWindow(g_wide3);
    FreeRowWindow(g_wide4);
    FreeDelayLine(g_maskDelay);
    FreeDelayLine(g_haloDelay);
    FreeRowArray(kWorkRows, g_work);
}

// A colour row of the run: on a grey image the module's copy of the colour becomes its grey first.
void FillColourRow(uint8_t* row, const uint16_t colour[3]) {
    uint16_t copy[3] = {colour[0], colour[1], colour[2]};
    if (g_planes == 1) ColorToGray(copy);
    FillRowWithColorGreyOrRgb(row, g_width, g_planes, copy);
}

void NeonGlowStart() {
    const bool failed = AllocRowWindow(g_narrow1, g_narrow, g_narrow / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_narrow2, g_narrow, g_narrow / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_wide3, g_wide, g_wide / 2, g_width, 1) != 0 ||
                        AllocRowWindow(g_wide4, g_wide, g_wide / 2, g_width, 1) != 0 ||
                        AllocDelayLine(g_maskDelay, g_maskDelayRows, g_width, 1) != 0 ||
                        AllocDelayLine(g_haloDelay, g_haloDelayRows, g_width, 1) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, NeonGlowFinish)) return;
    BuildGainLut(g_gain1, g_gain1Lut);
    BuildGainLut(g_gain2, g_gain2Lut);
    BuildInvertLut(g_invertLut);
    HostParamBlock& pb = *ParamBlock;
    FillColourRow(g_work[kRowGlow], g_glowColor);
    FillColourRow(g_work[kRowFore], pb.ForeRgb16);
    FillColourRow(g_work[kRowBack], pb.BackRgb16);
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_narrow1, &g_narrow2, &g_wide3, &g_wide4}) ResetRowWindow(*window, top);
    ResetDelayLine(g_maskDelay, top);
    ResetDelayLine(g_haloDelay, top);
}

// Two box means of n x n over the stage row, each fed by the flag of the stage before it; the
// result is the flag of the second.
int32_t TwoBoxMeans(RowWindow& first, RowWindow& second, int32_t n, int32_t flag) {
    const Rect16* area = &ParamBlock->FilterRect;
    uint8_t* row = g_work[kRowStage];
    flag = AdvanceRowWindow(first, area, row, flag == 1);
    if (flag == 1) flag = BoxMeanRowSigned(n, n, g_width, row, first.ring);
    flag = AdvanceRowWindow(second, area, row, flag == 1);
    if (flag == 1) flag = BoxMeanRowSigned(n, n, g_width, row, second.ring);
    return flag;
}

void NeonGlowContinue() {
    HostParamBlock& pb = *ParamBlock;
    const Rect16* area = &pb.FilterRect;
    const size_t rowBytes = RowBytes(g_width, g_planes);
    uint8_t* const* w = g_work;

    int32_t flag = TakeInputRow(pb, w[kRowStage], rowBytes);
    if (flag == 1) {
        if (g_planes == 3) RgbToGreyAverage(w[kRowStage], g_width);
        if (g_invert) ApplyLutRow(w[kRowStage], g_width, g_invertLut);
    }
    const int32_t maskReady = DelayRow(g_maskDelay, area, w[kRowStage], w[kRowM1], flag);
    flag = TwoBoxMeans(g_narrow1, g_narrow2, g_narrow, flag);
    if (flag == 1) ApplyLutRow(w[kRowStage], g_width, g_gain1Lut);
    const int32_t haloReady = DelayRow(g_haloDelay, area, w[kRowStage], w[kRowM2], flag);
    flag = TwoBoxMeans(g_wide3, g_wide4, g_wide, flag);
    if (flag == 1) ApplyLutRow(w[kRowStage], g_width, g_gain2Lut);

    if (flag == 1 && maskReady == 1 && haloReady == 1) {
        MaskBlendRows(w[kRowGlow], w[kRowStage], w[kRowFore], w[kRowBlend1], g_width, g_planes);
        MaskBlendRows(w[kRowBack], w[kRowM2], w[kRowBlend1], w[kRowBlend2], g_width, g_planes);
        MaskBlendRows(w[kRowFore], w[kRowM1], w[kRowBlend2], w[kRowStage], g_width, g_planes);
        PutOutputRow(pb, w[kRowStage], rowBytes);
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{NeonGlowInit, NeonGlowPrepare, NeonGlowStart, NeonGlowContinue, NeonGlowFinish,
                            &kDescriptor};
