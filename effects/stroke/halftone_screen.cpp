// Halftone Screen: the grey of the image multiplied by a screen of two levels (concentric circles
// about the centre of the whole filter area, a checkerboard of dots, or horizontal lines), blurred
// twice so that screen and tones merge, stretched by a levels table and painted in the host's
// foreground (dark) and background (light) colours; greyscale images get the stretched grey itself.
//
// Pass 0 screens and blurs each row, collects the histogram and parks the grey result in the output.
// Pass 1 reads the parked rows back, applies the levels and the colours; it takes no input.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/image_buffer.h"
#include "toolkit/presets.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 12, 1},  // 202 "Size"
    .Slider2Range = {0, 2, 1},   // 203 "Screen Type": a list, entries 500 "Circle", 501 "Dot", 502 "Line"
    .Slider3Range = {0, 50, 5},  // 204 "Contrast"
    .SliderCount = 3,
    .HasList = 1,
    .EffectId = 1,
};

enum ScreenType { kCircle = 0, kDot = 1, kLine = 2 };
constexpr uint8_t kDarkLevel = 40;
constexpr uint8_t kLightLevel = 84;

// Blur box side for each Size.
constexpr int32_t kBlurBox[13] = {3, 3, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13};

// 0: the input row and its grey (pass 1: the levelled grey and its inverse); 1: the screen row;
// 2: zeros; 3: the screened grey and both blurs (pass 1: the coloured row); 4, 5: the foreground
// and background colour rows.
enum WorkRow { kRowGrey = 0, kRowScreen = 1, kRowZero = 2, kRowResult = 3, kRowFore = 4, kRowBack = 5 };
constexpr int32_t kWorkRows = 6;

// Working values from HalftoneScreenDeriveParameters.
int32_t g_cell = 3;
int32_t g_box = 3;
int32_t g_screenType = kDot;
float g_darkClip = 0.0f;
float g_lightClip = 0.0f;

int32_t g_pass = 0;
int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_savedWidth = 0;
int32_t g_savedHeight = 0;
int32_t g_screenRow = 0;  // n: screen rows made so far

uint8_t* g_work[kWorkRows] = {};
RowWindow g_blur1, g_blur2;
uint8_t* g_tile = nullptr;  // Dot: the 2c x 2c checkerboard
ImageBuffer g_quadrant;     // Circle: one quarter of the screen, its corner at the area's centre

uint8_t g_invertLut[kLutSize] = {};
uint8_t g_levelsLut[kLutSize] = {};
int32_t g_histogram[kHistogramSize] = {};

void HalftoneScreenDeriveParameters() {
    g_cell = 2 * Slider1 + 1;
    g_box = kBlurBox[Slider1];
    g_screenType = Slider2;
    g_darkClip = static_cast<float>(Slider3);
    g_lightClip = static_cast<float>(Slider3);
}

// ---- Screens -------------------------------------------------------------------------------------

using CirclePlotProc = void (*)(int32_t x, int32_t y, int32_t ignored, const uint16_t* value);

void BuildCheckerTile(uint8_t* tile, int32_t c, uint8_t first, uint8_t second) {
    const int32_t side = 2 * c;
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = tile + static_cast<size_t>(y) * side;
        const bool lower = y >= c;
        std::memset(row, lower ? second : first, static_cast<size_t>(c));
        std::memset(row + c, lower ? first : second, static_cast<size_t>(c));
    }
}

void DotScreenRow(uint8_t* row, const uint8_t* tile, int32_t c, int32_t n, int32_t width) {
    const int32_t side = 2 * c;
    const uint8_t* source = tile + static_cast<size_t>(n % side) * side;
    for (int32_t x = 0; x < width; x += side) std::memcpy(row + x, source, static_cast<size_t>(std::min(side, width - x)));
}

void LineScreenRow(uint8_t* row, int32_t c, uint8_t first, uint8_t second, int32_t n, int32_t width) {
    std::memset(row, n % (2 * c) < c ? first : second, static_cast<size_t>(width));
}

// Writes the high byte of the colour's first channel at (x, y) of the quadrant and at its mirror
// (y, x) about the diagonal, each where it lies inside the quadrant.
void PlotRingPoint(int32_t x, int32_t y, int32_t /*ignored*/, const uint16_t* value) {
    const auto level = static_cast<uint8_t>(value[0] >> 8);
    if (x < g_quadrant.width && y < g_quadrant.height) g_quadrant.rowPtrs[y][x] = level;
    if (y < g_quadrant.width && x < g_quadrant.height) g_quadrant.rowPtrs[x][y] = level;
}

// One octant of the circle of radius r about the origin, from (0, r) to the diagonal.
void MidpointCircle(int32_t r, int32_t passed, const uint16_t* value, CirclePlotProc plot) {
    int32_t x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
    plot(0, r, passed, value);
    if (r <= 0) return;
    do {
        if (d < 0) {
            d += dE;
            dSE += 2;
            dE += 2;
        } else {
            d += dSE;
            dE += 2;
            dSE += 4;
            --y;
        }
        ++x;
        plot(x, y, passed, value);
    } while (y > x);
}

// The circle screen: a disc of radius (c + 1) div 2 - 1 at the lighter level, then bands of c radii
// alternating between the two levels out to the rounded diagonal of the whole area.
void BuildRingQuadrant(int32_t c, uint8_t dark, uint8_t light, int32_t savedHeight, int32_t savedWidth) {
    for (int32_t y = 0; y < g_quadrant.height; ++y) std::memset(g_quadrant.rowPtrs[y], dark, static_cast<size_t>(g_quadrant.width));
    const int64_t sumOfSquares = static_cast<int64_t>(savedWidth) * savedWidth + static_cast<int64_t>(savedHeight) * savedHeight;
    const auto diagonal = static_cast<int32_t>(std::sqrt(static_cast<double>(sumOfSquares)) + 0.5);
    // The level travels as the high byte of the first channel of a 16-bit colour.
    const uint16_t value[3] = {static_cast<uint16_t>(light << 8), 0, 0};
    for (int32_t r = 0; r <= (c + 1) / 2 - 1; ++r) MidpointCircle(r, 1, value, PlotRingPoint);
    for (int32_t r = (c + 1) / 2 + c; r < diagonal; r += 2 * c)
        for (int32_t k = r; k < r + c && k < diagonal; ++k) MidpointCircle(k, 1, value, PlotRingPoint);
}

// Screen row y of the whole area for its columns x0..x1-1: the quadrant mirrored about the centre.
void CircleScreenRow(uint8_t* row, int32_t x0, int32_t x1, int32_t y, int32_t savedHeight, int32_t savedWidth) {
    const uint8_t* source = g_quadrant.rowPtrs[std::abs(y - savedHeight / 2)];
    const int32_t cx = savedWidth / 2;
    for (int32_t x = x0; x < x1; ++x) row[x - x0] = source[std::abs(x - cx)];
}

// ---- Hooks ---------------------------------------------------------------------------------------

void HalftoneScreenPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_blur1.ring);
    ClearRows(g_blur2.ring);
    g_tile = nullptr;
    PrepareFrame(g_planes, g_width, g_height, 2);
    g_savedWidth = GetFilterRectEdge(3) - GetFilterRectEdge(1);
    g_savedHeight = GetFilterRectEdge(2) - GetFilterRectEdge(0);
    InitImageBuffer(&g_quadrant, g_savedHeight / 2 + 1, g_savedWidth / 2 + 1, 1, 0);
    HalftoneScreenDeriveParameters();
    // The windows, the tile and the quadrant (both counted for every screen type) and the work rows.
    const uint64_t a = static_cast<uint64_t>(g_box), c = static_cast<uint64_t>(g_cell);
    const uint64_t W = static_cast<uint64_t>(g_width), P = static_cast<uint64_t>(g_planes);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(2 * a * (W + a) + 4 * c * c + 6 * W * P +
                                                   (static_cast<uint64_t>(g_savedWidth) / 2 + 5) *
                                                       (static_cast<uint64_t>(g_savedHeight) / 2 + 1));
}

void HalftoneScreenFinish() {
    FreeRowArray(kWorkRows, g_work);
    FreeRowWindow(g_blur1);
    FreeRowWindow(g_blur2);
    FreeBuffer(g_tile);
    g_tile = nullptr;
    FreeImageBuffer(&g_quadrant);
}

void HalftoneScreenStart() {
    const int32_t half = g_box / 2;
    bool failed = AllocRowArray(g_work, kWorkRows, 0, g_width, g_planes) != 0 ||
                  AllocRowWindow(g_blur1, g_box, half, g_width, 1) != 0 ||
                  AllocRowWindow(g_blur2, g_box, half, g_width, 1) != 0;
    if (!failed && g_screenType == kDot) {
        g_tile = static_cast<uint8_t*>(AllocBuffer(static_cast<uint64_t>(4 * g_cell * g_cell)));
        failed = g_tile == nullptr;
    }
    if (!failed && g_screenType == kCircle) failed = AllocImageBuffer(&g_quadrant) != 0;
    if (StartFailed(failed, HalftoneScreenFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildInvertLut(g_invertLut);
    ClearHistogram(g_histogram);
    FillRow(g_work[kRowZero], g_width, 0);
    if (g_screenType == kDot) BuildCheckerTile(g_tile, g_cell, kDarkLevel, kLightLevel);
    if (g_screenType == kCircle) BuildRingQuadrant(g_cell, kDarkLevel, kLightLevel, g_savedHeight, g_savedWidth);
    if (g_planes == 3) {
        FillRowWithColor(g_work[kRowFore], g_width, pb.ForeRgb16);
        FillRowWithColor(g_work[kRowBack], g_width, pb.BackRgb16);
    }
    ResetRowWindow(g_blur1, pb.FilterRect.top);
    ResetRowWindow(g_blur2, pb.FilterRect.top);
    g_screenRow = 0;
}

void ScreenRow(const HostParamBlock& pb, uint8_t* row) {
    switch (g_screenType) {
        case kCircle:
            CircleScreenRow(row, pb.FilterRect.left - GetFilterRectEdge(1), pb.FilterRect.right - GetFilterRectEdge(1),
                            pb.FilterRect.top - GetFilterRectEdge(0) + g_screenRow, g_savedHeight, g_savedWidth);
            break;
        case kDot:
            DotScreenRow(row, g_tile, g_cell, g_screenRow, g_width);
            break;
        default:
            LineScreenRow(row, g_cell, kDarkLevel, kLightLevel, g_screenRow, g_width);
            break;
    }
}

// Pass 0: screened grey through the two blurs into the histogram, parked in the output.
void ScreenAndBlur(HostParamBlock& pb) {
    int32_t flag = TakeInputRow(pb, g_work[kRowGrey], RowBytes(g_width, g_planes));
    if (flag == 1) {
        if (g_planes == 3) RgbToGreyAverage(g_work[kRowGrey], g_width);
        ScreenRow(pb, g_work[kRowScreen]);
        MaskBlendRows(g_work[kRowGrey], g_work[kRowScreen], g_work[kRowZero], g_work[kRowResult], g_width, 1);
        ++g_screenRow;
    }
    for (RowWindow* blur : {&g_blur1, &g_blur2}) {
        flag = AdvanceRowWindow(*blur, &pb.FilterRect, g_work[kRowResult], flag == 1);
        if (flag == 1) flag = BoxMeanRowSigned(g_box, g_box, g_width, g_work[kRowResult], blur->ring);
    }
    if (flag != 1) return;
    AccumulateHistogram(g_histogram, g_width, g_work[kRowResult]);
    // RGB: only the first W bytes of the output row hold the parked grey.
    std::memcpy(pb.OutData, g_work[kRowResult], static_cast<size_t>(g_width));
    if (StepOutputRow(pb)) {
        g_pass = 1;
        BuildAutoLevelsLut(g_darkClip, g_lightClip, &pb.FilterRect, g_histogram, g_levelsLut);
        pb.InRect = {0, 0, 0, 0};
        RestartOutput(pb);
    }
    StepProgress();
}

// Pass 1: the parked grey through the levels, then in the two colours.
void LevelAndColor(HostParamBlock& pb) {
    std::memcpy(g_work[kRowGrey], pb.OutData, static_cast<size_t>(g_width));
    ApplyLutRow(g_work[kRowGrey], g_width, g_levelsLut);
    if (g_planes == 3) {
        ApplyLutRow(g_work[kRowGrey], g_width, g_invertLut);
        MaskBlendRows(g_work[kRowFore], g_work[kRowGrey], g_work[kRowBack], g_work[kRowResult], g_width, 3);
        std::memcpy(pb.OutData, g_work[kRowResult], static_cast<size_t>(g_width) * 3);
    } else {
        std::memcpy(pb.OutData, g_work[kRowGrey], static_cast<size_t>(g_width));
    }
    // The host delivers the input row under OutRect, which this pass does not read.
    const bool last = StepOutputRow(pb);
    pb.InRect = pb.OutRect;
    StepProgress();
    if (last) ZeroRects(pb);
}

void HalftoneScreenContinue() { ContinuePass(g_pass, {ScreenAndBlur, LevelAndColor}); }

}  // namespace

const EffectTable TheEffect{TwoColorEffectInit8, HalftoneScreenPrepare, HalftoneScreenStart, HalftoneScreenContinue,
                            HalftoneScreenFinish, &kDescriptor};
