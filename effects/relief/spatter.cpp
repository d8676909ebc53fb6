// Spatter: the image sprayed like paint from an airbrush. Every pixel is given a random source
// position a few pixels away, the positions are smoothed by a median over a square window, and the
// output pixel is fetched from the stored image there, with mirrored edges. Two passes: store the
// image, render. All planes of an RGB image move together.
#include <algorithm>
#include <cstring>

#include "shell/runtime.h"
#include "toolkit/coordmap.h"
#include "toolkit/presets.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 25, 10},  // 202 "Spray Radius": offset factor
    .Slider2Range = {1, 15, 5},   // 203 "Smoothness": median window
    .Slider3Range = {0, 10, 5},   // no control
    .SliderCount = 2,
    .HasList = 0,
    .EffectId = 15,
};

constexpr float kRadiusStep = 0.02f;
constexpr float kWideFactors[5] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f};  // Spray Radius 21..25
constexpr float kOutOfTableFactor = 0.05f;
// Median rank of each S x S window, ceil(S x S / 2), for S = 1..15.
constexpr int32_t kMedianRanks[16] = {0, 1, 2, 5, 8, 13, 18, 25, 32, 41, 50, 61, 72, 85, 98, 113};
constexpr int32_t kOutOfTableWindow = 5;
constexpr int32_t kMinCoordRange = 512;

uint8_t* g_work[1] = {};    // the output row
uint8_t* g_coords[1] = {};  // random positions, then their medians
uint8_t* g_image[1] = {};   // the input image, row i at i x P x W
RowWindow g_median;
int32_t* g_columnHistogram = nullptr;
int32_t* g_rowHistogram = nullptr;
uint8_t g_offsets[kLutSize] = {};

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_range = kMinCoordRange;  // n
float g_factor = 0.0f;             // f
int32_t g_windowRows = kOutOfTableWindow, g_windowColumns = kOutOfTableWindow;
int32_t g_rank = 13;

int32_t g_pass = 0;
int32_t g_randomRow = 0;

void SpatterDeriveParameters(int16_t radius, int16_t smoothness, float* factor, int32_t* rows, int32_t* columns,
                             int32_t* rank) {
    if (radius >= 0 && radius <= 20)
        *factor = static_cast<float>(static_cast<double>(kRadiusStep) * static_cast<double>(radius));
    else if (radius >= 21 && radius <= 25)
        *factor = kWideFactors[radius - 21];
    else
        *factor = kOutOfTableFactor;
    const bool inTable = smoothness >= 1 && smoothness <= 15;
    *rows = *columns = inTable ? smoothness : kOutOfTableWindow;
    *rank = kMedianRanks[*rows];
}

// One row of random positions: per column two rand() values, x first; each gives a table offset
// from its bits 9..14, added when the value is odd and subtracted when even, clamped to 0..limit.
int32_t SpatterRandomOffsetRow(uint16_t* pairs, int32_t y, int32_t count, const uint8_t* table, int32_t limit) {
    auto offsetFrom = [&](int32_t base) {
        const int32_t r = ModuleRand();
        const int32_t d = table[r >> 9];
        int32_t v = (r & 1) != 0 ? base + d : base - d;
        if (v < 0) v = 0;
        if (v > limit) v = limit;
        return static_cast<uint16_t>(v);
    };
    for (int32_t i = 0; i < count; ++i) {
        pairs[2 * i] = offsetFrom(i);
        pairs[2 * i + 1] = offsetFrom(y);
    }
    return 1;
}

// The rank-th smallest x and y, each by itself, over a k x m window of coordinate pairs, sliding a
// histogram of `bins` counters per axis along the row with a running count below the current value.
int32_t MedianCoordinatePairRow(int32_t k, int32_t m, int32_t rank, int32_t count, int32_t bins, uint16_t* out,
                                uint8_t* const* window, int32_t* columnHistogram, int32_t* rowHistogram) {
    int32_t* hist[2] = {columnHistogram, rowHistogram};
    std::memset(columnHistogram, 0, static_cast<size_t>(bins) * sizeof(int32_t));
    std::memset(rowHistogram, 0, static_cast<size_t>(bins) * sizeof(int32_t));
    auto pairsOf = [&](int32_t r) { return reinterpret_cast<const uint16_t*>(window[r]); };
    for (int32_t r = 0; r < k; ++r) {
        const uint16_t* pairs = pairsOf(r);
        for (int32_t c = 0; c < m; ++c) {
            columnHistogram[pairs[2 * c]] += 1;
            rowHistogram[pairs[2 * c + 1]] += 1;
        }
    }
    const int32_t R = rank - 1;
    int32_t value[2] = {0, 0}, below[2] = {0, 0};
    for (int a = 0; a < 2; ++a) {
        int32_t v = 0, b = 0;
        while (b + hist[a][v] <= R) b += hist[a][v++];
        value[a] = v;
        below[a] = b;
    }
    out[0] = static_cast<uint16_t>(value[0]);
    out[1] = static_cast<uint16_t>(value[1]);
    for (int32_t x = 1; x < count; ++x) {
        for (int32_t r = 0; r < k; ++r) {
            const uint16_t* leaving = pairsOf(r) + 2 * static_cast<int64_t>(x - 1);
            const uint16_t* entering = pairsOf(r) + 2 * (static_cast<int64_t>(x) + m - 1);
            for (int a = 0; a < 2; ++a) {
                hist[a][leaving[a]] -= 1;
                if (leaving[a] < value[a]) below[a] -= 1;
                hist[a][entering[a]] += 1;
                if (entering[a] < value[a]) below[a] += 1;
            }
        }
        for (int a = 0; a < 2; ++a) {
            int32_t v = value[a], b = below[a];
            while (b > R) b -= hist[a][--v];
            while (b + hist[a][v] <= R) b += hist[a][v++];
            value[a] = v;
            below[a] = b;
            out[2 * x + a] = static_cast<uint16_t>(v);
        }
    }
    return 1;
}

void SpatterPrepare() {
    g_pass = 0;
    ClearRows(g_work);
    ClearRows(g_coords);
    ClearRows(g_image);
    g_median = RowWindow{};
    g_columnHistogram = g_rowHistogram = nullptr;
    PrepareFrame(g_planes, g_width, g_height, 2);
    g_range = std::max({g_width, g_height, kMinCoordRange});
    SpatterDeriveParameters(Slider1, Slider2, &g_factor, &g_windowRows, &g_windowColumns, &g_rank);
    const uint64_t W = static_cast<uint64_t>(g_width), H = static_cast<uint64_t>(g_height);
    const uint64_t P = static_cast<uint64_t>(g_planes), S = static_cast<uint64_t>(g_windowRows);
    const uint64_t n = static_cast<uint64_t>(g_range);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(S * (4 * W + S) + 4 * W + 8 * n + (H + 3) * P * W);
}

void SpatterFinish() {
    FreeRowWindow(g_median);
    FreeRowArray(1, g_work);
    FreeRowArray(1, g_coords);
    FreeRowArray(1, g_image);
    FreeBuffer(g_columnHistogram);
    FreeBuffer(g_rowHistogram);
    g_columnHistogram = g_rowHistogram = nullptr;
}

void SpatterStart() {
    const uint64_t histogramBytes = 4 * static_cast<uint64_t>(g_range);
    bool failed = AllocRowArray(g_work, 1, 0, g_width, g_planes) != 0 || AllocRowArray(g_coords, 1, 0, g_width, 4) != 0 ||
                  AllocRowArray(g_image, 1, 0, g_width * g_height, g_planes) != 0 ||
                  AllocRowWindow(g_median, g_windowRows, g_windowRows / 2, g_width, 4) != 0;
    if (!failed) failed = (g_columnHistogram = static_cast<int32_t*>(AllocBuffer(histogramBytes))) == nullptr;
    if (!failed) failed = (g_rowHistogram = static_cast<int32_t*>(AllocBuffer(histogramBytes))) == nullptr;
    if (StartFailed(failed, SpatterFinish)) return;
    BuildGainLut(g_factor, g_offsets);
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    g_randomRow = pb.FilterRect.top;
    ResetRowWindow(g_median, pb.FilterRect.top);
}

// Pass 1: a fresh row of random positions in every call, their medians, and the stored image there.
void SpatterRender(HostParamBlock& pb) {
    auto* coords = reinterpret_cast<uint16_t*>(g_coords[0]);
    SpatterRandomOffsetRow(coords, g_randomRow - pb.FilterRect.top, g_width, g_offsets, g_range - 1);
    g_randomRow += 1;
    int32_t flag = AdvanceRowWindow(g_median, &ParamBlock->FilterRect, g_coords[0], true);
    if (flag == 1)
        flag = MedianCoordinatePairRow(g_windowRows, g_windowColumns, g_rank, g_width, g_range, coords, g_median.ring,
                                       g_columnHistogram, g_rowHistogram);
    if (flag == 1) {
        SampleImageMirrored(coords, g_work[0], g_image[0], g_width, g_height, g_planes);
        PutOutputRow(pb, g_work[0], RowBytes(g_width, g_planes));
    }
}

void SpatterContinue() {
    HostParamBlock& pb = *ParamBlock;
    if (g_pass == 0) {
        if (StoreInputRow(pb, g_image[0], g_planes * g_width)) g_pass = 1;
    } else {
        SpatterRender(pb);
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{DefaultEffectInit, SpatterPrepare, SpatterStart, SpatterContinue, SpatterFinish,
                            &kDescriptor};
