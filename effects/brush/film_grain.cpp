// Film Grain: mixes random grain into the brightness and adds a glow to the highlights. Every
// output value is min(255, T1[v] + T2[noise] + G[L[v]]): T1 and T2 the blend weights of the
// brightness v and the noise (Grain sets the noise share), L the levels table that keeps only the
// lightest part of the image (Highlight Area), G the highlight gain table (Highlight Intensity).
//
// Pass 0 reads every row and gathers the brightness histogram (RGB: the maximum channel); nothing
// is written. Pass 1 reads every row again and writes it; RGB rows get the new brightness as the
// value channel of their HSV form. The control values are loaded, clamped and derived in start.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/presets.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 20, 4},   // 202 "Grain"
    .Slider2Range = {0, 20, 0},   // 203 "Highlight Area"
    .Slider3Range = {0, 10, 10},  // 204 "Highlight Intensity"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 8,
};

constexpr double kWeightPerStep = 0.05;        // brightness weight per step of 20 - Grain (double)
constexpr double kDarkClipPerStep = -2.75;     // dark clip percent per step of Highlight Area
constexpr double kDarkClipBase = 60.0;
constexpr double kClipSum = 65.0;              // dark clip + light clip
constexpr float kGainPerStep = 0.1f;           // highlight gain per step of Highlight Intensity

constexpr int32_t kWorkRows = 3;
// Work rows: the grey row of pass 0, the noise and the mixed brightness of pass 1; the brightness,
// its highlight and the sum; RGB: the input row as HSV.
enum WorkRow { kRow0 = 0, kRow1 = 1, kRow2 = 2 };

uint8_t* g_work[kWorkRows] = {};
int32_t g_histogram[kHistogramSize] = {};
uint8_t g_levelsLut[kLutSize] = {};
uint8_t g_gainLut[kLutSize] = {};
uint8_t g_weightT1[kLutSize] = {};
uint8_t g_weightT2[kLutSize] = {};

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
float g_weight = 0.0f;
float g_darkClip = 0.0f;
float g_lightClip = 0.0f;
float g_gain = 0.0f;

void FilmGrainDeriveParameters(int16_t grain, int16_t highlightArea, int16_t highlightIntensity) {
    g_weight = static_cast<float>((20 - grain) * kWeightPerStep);
    const double darkClip = highlightArea * kDarkClipPerStep + kDarkClipBase;
    g_darkClip = static_cast<float>(darkClip);
    g_lightClip = static_cast<float>(kClipSum - darkClip);
    g_gain = static_cast<float>(highlightIntensity * static_cast<double>(kGainPerStep));
}

void FilmGrainInit() { DefaultEffectInit(); }

// Takes the area's size and the progress total only: the controls are read in start.
void FilmGrainPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    TakeAreaSize(g_planes, g_width, g_height);
    BeginRowProgress(g_height, 2);
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(3 * P * W);
}

void FilmGrainFinish() { FreeRowArray(kWorkRows, g_work); }

void FilmGrainStart() {
    LoadControls();
    FilmGrainDeriveParameters(Slider1, Slider2, Slider3);
    if (StartFailed(AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0, FilmGrainFinish)) return;
    ClearHistogram(g_histogram);
    BuildGainLut(g_gain, g_gainLut);
    FirstRowRects(*ParamBlock);
}

// Pass 0: the histogram of the brightness of every input row.
void HistogramPass(HostParamBlock& pb) {
    uint8_t* row0 = g_work[kRow0];
    std::memcpy(row0, pb.InData, RowBytes(g_width, g_planes));
    if (g_planes == 3) RgbToGreyMax(row0, g_width);
    AccumulateHistogram(g_histogram, g_width, row0);
    StepProgress();
    if (StepInputRow(pb)) {
        g_pass = 1;
        BuildAutoLevelsLut(g_darkClip, g_lightClip, &pb.FilterRect, g_histogram, g_levelsLut);
        BuildByteBlendWeightTables(g_weight, g_weightT1, g_weightT2);
        RestartInput(pb);
    }
}

// brightness = min(255, T1[v] + T2[noise] + gain[levels[v]]) for the W bytes of `value`.
void GrainRow(uint8_t* noise, uint8_t* value) {
    BlendRowsByTables(value, noise, g_width, g_weightT1, g_weightT2);
    ApplyLutRow(value, g_width, g_levelsLut);
    ApplyLutRow(value, g_width, g_gainLut);
    AddRowsSaturated(noise, value, g_width);
}

// Pass 1: one row in, the same row out.
void GrainPass(HostParamBlock& pb) {
    uint8_t** r = g_work;
    const size_t rowBytes = RowBytes(g_width, g_planes);
    FillRandomBytes(r[kRow0], g_width);
    if (g_planes == 3) {
        std::memcpy(r[kRow2], pb.InData, rowBytes);
        RgbToHsvRow(r[kRow2], g_width);
        ExtractChannel(r[kRow2], r[kRow1], 2, g_width);
        GrainRow(r[kRow0], r[kRow1]);
        InsertChannel(r[kRow1], r[kRow2], 2, g_width);
        HsvToRgbRow(r[kRow2], g_width);
        std::memcpy(pb.OutData, r[kRow2], rowBytes);
    } else {
        std::memcpy(r[kRow1], pb.InData, rowBytes);
        GrainRow(r[kRow0], r[kRow1]);
        std::memcpy(pb.OutData, r[kRow1], rowBytes);
    }
    StepProgress();
    if (StepInputRow(pb))
        ZeroRects(pb);
    else
        pb.OutRect = pb.InRect;
}

void FilmGrainContinue() { ContinuePass(g_pass, {HistogramPass, GrainPass}); }

}  // namespace

const EffectTable TheEffect{FilmGrainInit, FilmGrainPrepare, FilmGrainStart, FilmGrainContinue, FilmGrainFinish,
                            &kDescriptor};
