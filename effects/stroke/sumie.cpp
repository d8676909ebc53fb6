// Sumi-e: brush-and-ink work. The grey is smeared along a "/" band, stretched by a levels table,
// darkened wherever it is darker than its surroundings, softened and given a short "\" texture.
//
// Pass 0 smears the grey (rank 15 of a 15 x 2 "/" band; RGB takes the maximum channel as its grey)
// and collects the histogram of the smeared grey D for the levels table. Pass 1 smears again and
// splits D three ways: its B x B mean, D delayed h rows, and D delayed h - 1 rows, levelled and
// averaged 3 x 3; the mean's excess over D, scaled by the gain table, is taken off the levelled
// branch, and a 3 x 3 mean and the rank 2 of a 3 x 2 "\" band finish the stroke value. Greyscale
// images receive the value itself; RGB images take the hue and saturation of the 15 x 15 mean of
// the input, delayed to the same row, with the stroke value as their value.
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/strip.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {3, 15, 10},  // 202 "Stroke Width"
    .Slider2Range = {0, 15, 2},   // 203 "Stroke Pressure"
    .Slider3Range = {0, 40, 16},  // 204 "Contrast"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 15,
};

constexpr int32_t kSmearRows = 15, kSmearColumns = 2, kSmearSlant = 0, kSmearRank = 15;
constexpr int32_t kTextureRows = 3, kTextureColumns = 2, kTextureSlant = 1, kTextureRank = 2;
constexpr int32_t kSoftRows = 3;    // the levels box and the soft box: 3 x 3 means
constexpr int32_t kColourRows = 15;  // the colour box: a 15 x 15 mean over RGB
constexpr int16_t kColourPlanes = 3;
constexpr float kLightClipFactor = 1.5f;
constexpr int32_t kWorkRows = 5;

// Stroke gain by Stroke Pressure: steps of 5 up to 25, of 10 up to 45, of 20 up to 205.
constexpr float kStrokeGain[16] = {0.0f,  5.0f,  10.0f,  15.0f,  20.0f,  25.0f,  35.0f,  45.0f,
                                   65.0f, 85.0f, 105.0f, 125.0f, 145.0f, 165.0f, 185.0f, 205.0f};
constexpr float kOtherPressureGain = 65.0f;

// Work rows: 0 the input grey, then the smeared grey D, then its B x B mean; 1 the RGB input row,
// then its 15 x 15 mean; 2 the delayed blurred colour row; 3 D delayed h, then the stroke value and
// the result; 4 D delayed h - 1, levelled and averaged.
enum WorkRow { kSmeared = 0, kColour = 1, kDelayedColour = 2, kStroke = 3, kLevelled = 4 };

// Working values from SumieDeriveParameters.
int32_t g_boxSize = 0;    // B
int32_t g_halfBox = 0;    // h = B div 2
float g_darkClip = 0.0f;
float g_lightClip = 0.0f;
float g_gain = 0.0f;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

RowWindow g_smearWindow, g_textureWindow, g_darknessWindow, g_levelsWindow, g_softWindow, g_colourWindow;
RowDelayLine g_darknessDelay, g_levelsDelay, g_colourDelay;
uint8_t* g_work[kWorkRows] = {};

int32_t g_histogram[kHistogramSize] = {};
uint8_t g_levelsLut[kLutSize] = {};
uint8_t g_gainLut[kLutSize] = {};

void SumieDeriveParameters() {
    g_boxSize = Slider1;
    g_halfBox = Slider1 / 2;
    g_darkClip = static_cast<float>(Slider3);
    g_lightClip = static_cast<float>(Slider3 * static_cast<double>(kLightClipFactor));
    g_gain = Slider2 >= 0 && Slider2 <= 15 ? kStrokeGain[Slider2] : kOtherPressureGain;
}

void SumieInit() { MinSize8EffectInit(); }

void SumiePrepare() {
    g_pass = 0;
    ClearRows(g_work);
    for (RowWindow* window :
         {&g_smearWindow, &g_textureWindow, &g_darknessWindow, &g_levelsWindow, &g_softWindow, &g_colourWindow})
        ClearRows(window->ring);
    for (RowDelayLine* line : {&g_darknessDelay, &g_levelsDelay, &g_colourDelay}) *line = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 2);
    SumieDeriveParameters();

    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t B = static_cast<uint64_t>(g_boxSize), h = static_cast<uint64_t>(g_halfBox);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(3 * (W + 4) + 15 * (W + 16) + 6 * (W + 3) + B * (W + B) +
                                                   15 * (W * P + 45) + (2 * h - 1) * W + (h + 7) * W * P);
}

void SumieFinish() {
    FreeRowWindow(g_smearWindow);
    FreeRowWindow(g_textureWindow);
    FreeRowWindow(g_darknessWindow);
    FreeRowWindow(g_levelsWindow);
    FreeRowWindow(g_softWindow);
    FreeRowWindow(g_colourWindow);
    FreeDelayLine(g_darknessDelay);
    FreeDelayLine(g_levelsDelay);
    FreeDelayLine(g_colourDelay);
    FreeRowArray(kWorkRows, g_work);
}

void SumieStart() {
    const bool failed =
        AllocRowWindow(g_smearWindow, kSmearRows, kSmearRows / 2 + kSmearColumns / 2, g_width, 1) != 0 ||
        AllocRowWindow(g_textureWindow, kTextureRows, kTextureRows / 2 + kTextureColumns / 2, g_width, 1) != 0 ||
        AllocRowWindow(g_darknessWindow, g_boxSize, g_halfBox, g_width, 1) != 0 ||
        AllocRowWindow(g_levelsWindow, kSoftRows, kSoftRows / 2, g_width, 1) != 0 ||
        AllocRowWindow(g_softWindow, kSoftRows, kSoftRows / 2, g_width, 1) != 0 ||
        AllocRowWindow(g_colourWindow, kColourRows, kColourRows / 2, g_width, kColourPlanes) != 0 ||
        AllocDelayLine(g_darknessDelay, g_halfBox, g_width, 1) != 0 ||
        AllocDelayLine(g_levelsDelay, g_halfBox - 1, g_width, 1) != 0 ||
        AllocDelayLine(g_colourDelay, g_halfBox + 2, g_width, g_planes) != 0 ||
        AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0;
    if (StartFailed(failed, SumieFinish)) return;
    ClearHistogram(g_histogram);
    BuildGainLut(g_gain, g_gainLut);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window :
         {&g_smearWindow, &g_textureWindow, &g_darknessWindow, &g_levelsWindow, &g_softWindow, &g_colourWindow})
        ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_darknessDelay, &g_levelsDelay, &g_colourDelay}) ResetDelayLine(*line, top);
}

// The smear stage: rank 15 of the 15 x 2 "/" band of the grey in `row`, seven rows late, into `row`.
int32_t SmearStage(uint8_t* row, int32_t flag) {
    const Rect16* rect = &ParamBlock->FilterRect;
    flag = AdvanceRowWindow(g_smearWindow, rect, row, flag == 1);
    if (flag == 1)
        flag = DiagonalRankFilterRow(kSmearRows, kSmearColumns, kSmearSlant, kSmearRank, g_width, rect,
                                     &g_smearWindow.outRow, row, g_smearWindow.ring);
    return flag;
}

// A box-mean stage of k x k over grey rows: the window advanced with `flag`, the mean into `row`.
int32_t BoxStage(RowWindow& window, int32_t k, uint8_t* row, int32_t flag) {
    flag = AdvanceRowWindow(window, &ParamBlock->FilterRect, row, flag == 1);
    if (flag == 1) flag = BoxMeanRow(k, k, g_width, row, window.ring);
    return flag;
}

// The grey of the input row in `grey` (RGB: the maximum channel); returns the input flag.
int32_t TakeGreyRow(HostParamBlock& pb, uint8_t* grey) {
    const int32_t input = TakeInputRow(pb, grey, RowBytes(g_width, g_planes));
    if (input == 1 && g_planes == 3) RgbToGreyMax(grey, g_width);
    return input;
}

// Pass 0: the histogram of the smeared grey; nothing is written.
void HistogramPass(HostParamBlock& pb) {
    uint8_t* row = g_work[kSmeared];
    if (SmearStage(row, TakeGreyRow(pb, row)) != 1) return;
    AccumulateHistogram(g_histogram, g_width, row);
    if (StepOutputRow(pb)) {
        g_pass = 1;
        const int32_t top = pb.FilterRect.top;
        ResetRowWindow(g_smearWindow, top);
        BuildAutoLevelsLut(g_darkClip, g_lightClip, &pb.FilterRect, g_histogram, g_levelsLut);
        RestartOutput(pb);
        pb.InRect = pb.OutRect;
    }
    StepProgress();
}

// Pass 1: the strokes, written as the value of the output.
void StrokePass(HostParamBlock& pb) {
    const Rect16* rect = &pb.FilterRect;
    const bool rgb = g_planes == 3;
    uint8_t** row = g_work;

    int32_t smeared = 0;
    if (rgb) {
        smeared = TakeInputRow(pb, row[kColour], RowBytes(g_width, g_planes));
        if (smeared == 1) {
            std::memcpy(row[kSmeared], row[kColour], RowBytes(g_width, g_planes));
            RgbToGreyMax(row[kSmeared], g_width);
        }
        // The colour branch: the 15 x 15 mean of the input, delayed h + 2 rows to meet the strokes.
        int32_t colour = AdvanceRowWindow(g_colourWindow, rect, row[kColour], smeared == 1);
        if (colour == 1) colour = BoxMeanRgbRow(kColourRows, kColourRows, g_width, row[kColour], g_colourWindow.ring);
        DelayRow(g_colourDelay, rect, row[kColour], row[kDelayedColour], colour);
    } else {
        smeared = TakeInputRow(pb, row[kSmeared], RowBytes(g_width, g_planes));
    }

    smeared = SmearStage(row[kSmeared], smeared);
    const int32_t darknessDelayed = DelayRow(g_darknessDelay, rect, row[kSmeared], row[kStroke], smeared);
    int32_t levelled = DelayRow(g_levelsDelay, rect, row[kSmeared], row[kLevelled], smeared);
    if (levelled == 1) ApplyLutRow(row[kLevelled], g_width, g_levelsLut);
    levelled = BoxStage(g_levelsWindow, kSoftRows, row[kLevelled], levelled);
    smeared = BoxStage(g_darknessWindow, g_boxSize, row[kSmeared], smeared);

    int32_t stroke = 0;
    if (smeared != 0 && darknessDelayed != 0 && levelled != 0) {
        // How much darker D is than its B x B neighbourhood, scaled by the gain, taken off the
        // levelled and averaged D.
        SubtractRowsClamped(row[kSmeared], row[kStroke], g_width);
        ApplyLutRow(row[kStroke], g_width, g_gainLut);
        SubtractRowsClamped(row[kLevelled], row[kStroke], g_width);
        stroke = 1;
    }
    stroke = BoxStage(g_softWindow, kSoftRows, row[kStroke], stroke);
    stroke = AdvanceRowWindow(g_textureWindow, rect, row[kStroke], stroke == 1);
    if (stroke == 1)
        stroke = DiagonalRankFilterRow(kTextureRows, kTextureColumns, kTextureSlant, kTextureRank, g_width, rect,
                                       &g_textureWindow.outRow, row[kStroke], g_textureWindow.ring);
    if (stroke == 0) return;

    // The stroke value with the hue and saturation of the blurred colour row of the same image row.
    if (rgb) RgbToHsvRow(row[kDelayedColour], g_width);
    PutValueRow(pb, row[kStroke], row[kDelayedColour], g_width, g_planes);
}

void SumieContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0)
        HistogramPass(pb);
    else
        StrokePass(pb);
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{SumieInit, SumiePrepare, SumieStart, SumieContinue, SumieFinish, &kDescriptor};
