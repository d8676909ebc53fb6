// Water Paper: the image laid on soaked, fibrous paper. Two stripe textures, one of vertical and one
// of horizontal lines, are roughened with noise and modulated by the image's grey, smeared along
// their direction by long rank filters of length Fiber Length, averaged, and passed through a
// brightness/contrast table; on RGB images the result replaces the value channel of the colours
// blurred twice by a b x b mean.
//
// One pass; the vertical, horizontal and colour paths all lag the input by 2b rows (b = a div 2).
#include <algorithm>
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/presets.h"
#include "toolkit/rank.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {3, 50, 15},   // 202 "Fiber Length"
    .Slider2Range = {0, 100, 60},  // 203 "Brightness"
    .Slider3Range = {0, 100, 80},  // 204 "Contrast"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 2,
};

// The stripe textures: lines of value 0, two pixels wide, between cells of 255. The vertical
// texture repeats every 4 columns, the horizontal one every 4 rows; the period 32000 in the other
// direction puts line rows (columns) only at the area's start and along its far edges.
constexpr int32_t kStripePeriod = 4;
constexpr int32_t kStripeLongPeriod = 32000;
constexpr int32_t kStripeLine = 2;
constexpr int32_t kLineValue = 0;
constexpr int32_t kCellValue = 255;
constexpr float kTextureBlend = 1.0f;  // mode 1: the weight is the texture value itself
constexpr int16_t kScaleMin = 0, kScaleMax = 100;

// G grey; K colour copy (RGB); R delayed and boxed colour (RGB); V vertical texture, later the
// result; N noise; Hz horizontal texture; Hd delayed horizontal texture.
enum WorkRow { kRowG = 0, kRowK = 1, kRowR = 2, kRowV = 3, kRowN = 4, kRowHz = 5, kRowHd = 6 };
constexpr int32_t kWorkRows = 7;

// Working values from WaterPaperDeriveParameters.
int32_t g_length = 15;  // a: the fibre length
int32_t g_half = 7;     // b = a div 2
int32_t g_thinRank = 3;   // c: rank of the one-pixel-wide fibre filters
int32_t g_wideRank = 10;  // d: rank of the three-pixel-wide fibre filters
int32_t g_horizontalDelay = 13;
int32_t g_colourDelay = 8;
int16_t g_brightness = 60;
int16_t g_contrast = 80;

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;

uint8_t* g_work[kWorkRows] = {};
RowWindow g_vertical1, g_vertical2, g_horizontal1, g_horizontal2, g_colourBox1, g_colourBox2;
RowDelayLine g_horizontalLine, g_colourLine;
uint8_t g_contrastLut[kLutSize] = {};

void WaterPaperDeriveParameters(int16_t fiberLength, int16_t brightness, int16_t contrast) {
    g_length = fiberLength;
    g_half = g_length / 2;
    g_thinRank = std::max(g_length / 5, 1);
    g_wideRank = std::max(6 * g_length / 9, 1);
    g_horizontalDelay = 2 * g_half - 1;
    g_colourDelay = 2 * (g_half - g_half / 2);
    g_brightness = brightness;
    g_contrast = contrast;
}

// One row of a stripe pattern: a line row (all lineValue) where y mod rowPeriod < rowLine or
// y >= height - rowLine; elsewhere lineValue where x mod colPeriod < colLine or x >= width - colLine,
// cellValue between.
int32_t MakeStripeRow(int32_t rowPeriod, int32_t colPeriod, int32_t rowLine, int32_t colLine, int32_t lineValue,
                      int32_t cellValue, int32_t y, int32_t height, int32_t width, uint8_t* out) {
    const auto line = static_cast<uint8_t>(lineValue), cell = static_cast<uint8_t>(cellValue);
    if (y % rowPeriod < rowLine || y >= height - rowLine) {
        if (width > 0) std::memset(out, line, static_cast<size_t>(width));
        return 1;
    }
    for (int32_t x = 0; x < width; ++x) out[x] = x % colPeriod < colLine || x >= width - colLine ? line : cell;
    return 1;
}

void WaterPaperPrepare() {
    ClearRows(g_work);
    for (RowWindow* window : {&g_vertical1, &g_vertical2, &g_horizontal1, &g_horizontal2, &g_colourBox1, &g_colourBox2})
        *window = RowWindow{};
    for (RowDelayLine* line : {&g_horizontalLine, &g_colourLine}) *line = RowDelayLine{};
    PrepareFrame(g_planes, g_width, g_height, 1);
    WaterPaperDeriveParameters(Slider1, Slider2, Slider3);
    // The two colour box rings, vertical ring 2, horizontal ring 2, vertical ring 1, horizontal
    // ring 1, the colour delay with the seven work rows, and the horizontal delay.
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    const uint64_t a = static_cast<uint64_t>(g_length), b = static_cast<uint64_t>(g_half);
    ParamBlock->MemoryWanted =
        ClampMemoryEstimate(b * (W + b) * P + b * (W + b) * P + a * (W + a) + 3 * (W + 3) + a * (W + a) + (W + 1) +
                            (2 * (b - b / 2) + 7) * W * P + (2 * b - 1) * W);
}

void WaterPaperFinish() {
    for (RowWindow* window : {&g_vertical1, &g_vertical2, &g_horizontal1, &g_horizontal2, &g_colourBox1, &g_colourBox2})
        FreeRowWindow(*window);
    FreeDelayLine(g_horizontalLine);
    FreeDelayLine(g_colourLine);
    FreeRowArray(kWorkRows, g_work);
}

void WaterPaperStart() {
    const int32_t w = g_width, a = g_length, b = g_half;
    const bool failed = AllocRowWindow(g_vertical1, a, 0, w, 1) != 0 || AllocRowWindow(g_vertical2, a, 1, w, 1) != 0 ||
                        AllocRowWindow(g_horizontal1, 1, b, w, 1) != 0 ||
                        AllocRowWindow(g_horizontal2, 3, b, w, 1) != 0 ||
                        AllocRowWindow(g_colourBox1, b, b / 2, w, g_planes) != 0 ||
                        AllocRowWindow(g_colourBox2, b, b / 2, w, g_planes) != 0 ||
                        AllocDelayLine(g_horizontalLine, g_horizontalDelay, w, 1) != 0 ||
                        AllocDelayLine(g_colourLine, g_colourDelay, w, g_planes) != 0 ||
                        AllocRowArray(g_work, kWorkRows, 0, w, g_planes) != 0;
    if (StartFailed(failed, WaterPaperFinish)) return;
    // The texture rows carry one byte per pixel also on RGB images; the rows start cleared so that
    // no output byte depends on what the memory held.
    for (uint8_t* row : g_work) std::memset(row, 0, RowBytes(w, g_planes));
    BuildContrastLut(g_brightness, g_contrast, kScaleMin, kScaleMax, kScaleMin, kScaleMax, g_contrastLut);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    const int32_t top = pb.FilterRect.top;
    for (RowWindow* window : {&g_vertical1, &g_vertical2, &g_horizontal1, &g_horizontal2, &g_colourBox1, &g_colourBox2})
        ResetRowWindow(*window, top);
    for (RowDelayLine* line : {&g_horizontalLine, &g_colourLine}) ResetDelayLine(*line, top);
}

// The input side: the grey (RGB: the maximum channel, with the colours kept in K), the two stripe
// rows of area row y roughened by noise and modulated by the grey. Returns the input flag.
int32_t TakeTextureRows(HostParamBlock& pb, uint8_t* const* r) {
    if (!HaveInputRow(pb)) return 0;
    const int32_t w = g_width;
    const int32_t y = pb.InRect.top - pb.FilterRect.top;
    const size_t rowBytes = RowBytes(w, g_planes);
    if (g_planes == 3) {
        TakeInputRow(pb, r[kRowK], rowBytes);
        std::memcpy(r[kRowG], r[kRowK], rowBytes);
        RgbToGreyMax(r[kRowG], w);
    } else {
        TakeInputRow(pb, r[kRowG], rowBytes);
    }
    uint8_t* v = r[kRowV];
    uint8_t* hz = r[kRowHz];
    MakeStripeRow(kStripeLongPeriod, kStripePeriod, kStripeLine, kStripeLine, kLineValue, kCellValue, y, g_height, w, v);
    FillRandomBytes(r[kRowN], static_cast<int32_t>(rowBytes));
    MakeStripeRow(kStripePeriod, kStripeLongPeriod, kStripeLine, kStripeLine, kLineValue, kCellValue, y, g_height, w, hz);
    // The texture rows are one byte per pixel: the blends cover W bytes.
    BlendByValue(1, kTextureBlend, v, r[kRowN], v, w);
    BlendByValue(1, kTextureBlend, hz, r[kRowN], hz, w);
    BlendByValue(1, kTextureBlend, v, r[kRowG], v, w);
    BlendByValue(1, kTextureBlend, hz, r[kRowG], hz, w);
    return 1;
}

// A rank window stage over `row` gated by `flag`: k x n, rank.
int32_t RankStage(const HostParamBlock& pb, RowWindow& window, int32_t k, int32_t n, int32_t rank, uint8_t* row,
                  int32_t flag) {
    flag = AdvanceRowWindow(window, &pb.FilterRect, row, flag == 1);
    if (flag == 1) flag = RankFilterRow(k, n, rank, g_width, row, window.ring);
    return flag;
}

int32_t ColourBoxStage(const HostParamBlock& pb, RowWindow& window, uint8_t* row, int32_t flag) {
    flag = AdvanceRowWindow(window, &pb.FilterRect, row, flag == 1);
    if (flag == 1) flag = BoxMeanRgbRowSigned(g_half, g_half, g_width, row, window.ring);
    return flag;
}

void WaterPaperContinue() {
    HostParamBlock& pb = *ParamBlock;
    const Rect16* rect = &pb.FilterRect;
    uint8_t* const* r = g_work;
    const int32_t w = g_width, a = g_length;
    const bool rgb = g_planes == 3;

    const int32_t input = TakeTextureRows(pb, r);

    // RGB: the colour row delayed and blurred twice, as late as the textures.
    if (rgb) {
        int32_t colour = DelayRow(g_colourLine, rect, r[kRowK], r[kRowR], input);
        colour = ColourBoxStage(pb, g_colourBox1, r[kRowR], colour);
        ColourBoxStage(pb, g_colourBox2, r[kRowR], colour);
    }

    const int32_t horizontal = DelayRow(g_horizontalLine, rect, r[kRowHz], r[kRowHd], input);

    int32_t vertical = RankStage(pb, g_vertical1, a, 1, g_thinRank, r[kRowV], input);
    vertical = RankStage(pb, g_vertical2, a, 3, g_wideRank, r[kRowV], vertical);

    int32_t across = RankStage(pb, g_horizontal1, 1, a, g_thinRank, r[kRowHd], horizontal);
    across = RankStage(pb, g_horizontal2, 3, a, g_wideRank, r[kRowHd], across);

    if (vertical == 1 && across == 1) {
        uint8_t* v = r[kRowV];
        // Only the first W bytes of the texture rows are ever written or read on.
        AverageRows(r[kRowHd], v, w);
        if (rgb) {
            uint8_t* colour = r[kRowR];
            RgbToHsvRow(colour, w);
            InsertChannel(v, colour, 2, w);
            HsvToRgbRow(colour, w);
            ApplyContrastLutRow(colour, w, g_contrastLut, 3);
            PutOutputRow(pb, colour, RowBytes(w, 3));
        } else {
            ApplyContrastLutRow(v, w, g_contrastLut, 1);
            PutOutputRow(pb, v, RowBytes(w, 1));
        }
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{MinSize26EffectInit, WaterPaperPrepare, WaterPaperStart, WaterPaperContinue,
                            WaterPaperFinish, &kDescriptor};
