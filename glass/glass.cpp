// Glass: the image seen through a sheet of rippled glass. A grey surface texture, tiled from the
// filter area's corner, is smoothed twice and read as a height field; each pixel's slope toward its
// left neighbour and toward the row above refracts the line of sight by Snell's law, and the
// displaced coordinates, smoothed twice more, pick the output pixels from the stored selection.
// Pass 0 stores the selection; pass 1 produces the rows.
#include <cmath>
#include <cstring>

#include "glass/surface.h"
#include "shell/runtime.h"
#include "toolkit/boxmean.h"
#include "toolkit/coordmap.h"
#include "toolkit/strip.h"

namespace {

// Slider 1 (Distortion) indexes the 21 refraction factors, so its range must stay within 0 to 20.
// Slider 2 (Smoothness) becomes the box width of all four smoothing passes. Its defaults of 5 and
// 3 match the initial g_factor and g_smooth.
constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {0, 20, 5},   // 202 "Distortion"
    .Slider2Range = {1, 15, 3},   // 203 "Smoothness"
    .Slider3Range = {0, 10, 0},   // no control
    .SliderCount = 2,
    .HasList = 0,
    .EffectId = 7,
};

// The ratio a of the refractive indices in sin r = a sin t, by Distortion.
constexpr float kRefractionFactors[21] = {0.9999f, 0.9975f, 0.995f, 0.9925f, 0.99f, 0.985f, 0.98f,
                                          0.975f,  0.97f,   0.96f,  0.95f,   0.94f, 0.93f,  0.92f,
                                          0.91f,   0.90f,   0.875f, 0.85f,   0.825f, 0.80f, 0.75f};
// One entry per height difference from -255 to 255, stored at index difference + 255; for example,
// h = 200 and left = 100 read entry 355.
constexpr int32_t kTableSize = 511;

// Whole stored selection: g_height rows of RowBytes each, filled in pass 0 and read by DisplaceRow
// in pass 1.
uint8_t* g_image = nullptr;
uint8_t* g_work[1] = {};
// One row of 16-bit (X, Y) source coordinates, four bytes per pixel.
uint8_t* g_pair[1] = {};
// Windows of g_smooth rows: B and C smooth the heights, E and F smooth the coordinate pairs.
uint8_t* g_ringB[kMaxWindowRows] = {};
uint8_t* g_ringC[kMaxWindowRows] = {};
uint8_t* g_ringE[kMaxWindowRows] = {};
uint8_t* g_ringF[kMaxWindowRows] = {};
// The current height row and the one before it, for the two slopes.
uint8_t* g_ringD[2] = {};
float* g_table = nullptr;

int16_t g_planes = 1;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_smooth = 3;
// Rows on each side of a smoothing window; 3 gives 1.
int32_t g_half = 1;
int32_t g_pass = 0;
// Next surface row to generate, counted from the filter area's top like the window counters below.
int32_t g_surfaceRow = 0;
int32_t g_bIn = 0, g_bOut = 0, g_cIn = 0, g_cOut = 0, g_dIn = 0, g_dOut = 0;
int32_t g_eIn = 0, g_eOut = 0, g_fIn = 0, g_fOut = 0;
float g_factor = kRefractionFactors[5];
int32_t g_invert = 0;

// A Slider1 outside 0 to 20 leaves g_factor at its previous value.
void GlassDeriveParameters() {
    SelectTextureSource(TextureKind, TextureScale);
    g_invert = TextureInvert;
    if (Slider1 >= 0 && Slider1 <= 20) g_factor = kRefractionFactors[Slider1];
    g_smooth = Slider2;
    g_half = g_smooth / 2;
}

}  // namespace

// For slope d = k - 255, t = atan(d) and r = asin(a sin t), and the entry is tan(t - r). Because a
// is at most 0.9999, asin stays in its domain and each entry keeps the sign of d. For example,
// with a = 0.985 and k = 256, t is about 0.785, r is about 0.770, and the entry is about 0.015; k
// = 255 gives 0.
void BuildRefractionTable(float a, float* table) {
    for (int32_t k = 0; k < kTableSize; ++k) {
        const double t = std::atan2(static_cast<double>(k - 255), 1.0);
        table[k] = static_cast<float>(std::tan(t - std::asin(static_cast<double>(a) * std::sin(t))));
    }
}

int32_t ComputeDisplacementRow(uint8_t* const* ringD, uint16_t* pairs, int32_t top, int32_t W, int32_t r,
                               const float* table) {
    const uint8_t* c = ringD[(r - top) % 2] + 1;
    const uint8_t* o = ringD[(r + 1 - top) % 2] + 1;
    const int32_t y = r - top - 1;
    for (int32_t x = 0; x < W; ++x) {
        const int32_t h = c[x];
        const int32_t left = c[x - 1];
        const int32_t above = o[x];
        int32_t X = x, Y = y;
        if (h != left) {
            X = x + static_cast<int32_t>(h * static_cast<double>(table[h - left + 255]));
            if (X < 0) X = 0;
        }
        if (h != above) {
            Y = y + static_cast<int32_t>(h * static_cast<double>(table[h - above + 255]));
            if (Y < 0) Y = 0;
        }
        pairs[2 * x] = static_cast<uint16_t>(X);
        pairs[2 * x + 1] = static_cast<uint16_t>(Y);
    }
    return 1;
}

namespace {

// Defaults to surface kind 2 at 100 percent, not inverted.
void GlassInit() {
    SetMinImageSize(8);
    SetUsesSurfaceControls(1);
    SetSurfaceSettings(2, 100, 0, nullptr);
    SetSurfaceDefaults(2, 100, 0);
}

// Every pointer is cleared before anything can fail, so GlassFinish frees only what GlassStart
// allocated. The memory estimate grows with the stored image, (H + 2) * P * W, and with the
// smoothing windows, in s. Progress covers two passes of g_height rows.
void GlassPrepare() {
    g_pass = 0;
    g_image = nullptr;
    g_table = nullptr;
    ClearRows(g_work);
    ClearRows(g_pair);
    ClearRows(g_ringB);
    ClearRows(g_ringC);
    ClearRows(g_ringE);
    ClearRows(g_ringF);
    ClearRows(g_ringD);
    ResetTextureState();
    TakeAreaSize(g_planes, g_width, g_height);
    LoadControls();
    ClampSurfaceSettings();
    GlassDeriveParameters();
    const uint64_t W = static_cast<uint64_t>(g_width), H = static_cast<uint64_t>(g_height);
    const uint64_t P = static_cast<uint64_t>(g_planes), s = static_cast<uint64_t>(g_smooth);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(277048 + 10 * (W + s) * s + (H + 2) * P * W + 10 * W);
    BeginRowProgress(g_height, 2);
}

// Pointers are reset after freeing, so a second call frees nothing twice.
void GlassFinish() {
    ReleaseTexture();
    FreeRowArray(2, g_ringD);
    FreeRowArray(g_smooth, g_ringE);
    FreeRowArray(g_smooth, g_ringF);
    FreeRowArray(g_smooth, g_ringB);
    FreeRowArray(g_smooth, g_ringC);
    FreeRowArray(1, g_work);
    FreeRowArray(1, g_pair);
    FreeBuffer(g_image);
    g_image = nullptr;
    FreeBuffer(g_table);
    g_table = nullptr;
}

// The allocations are chained, so the first failure skips the rest and StartFailed runs
// GlassFinish. If LoadTexture fails, it has already shown its message and released the texture,
// and GlassFinish frees the remaining buffers.
void GlassStart() {
    const uint64_t imageBytes = RowBytes(g_width, g_planes) * static_cast<uint64_t>(g_height);
    bool failed = (g_image = static_cast<uint8_t*>(AllocBuffer(imageBytes))) == nullptr;
    failed = failed || AllocRowArray(g_work, 1, 0, g_width, g_planes) != 0;
    failed = failed || AllocRowArray(g_pair, 1, 0, g_width, 4) != 0;
    failed = failed || AllocRowArray(g_ringB, g_smooth, g_half, g_width, 1) != 0;
    failed = failed || AllocRowArray(g_ringC, g_smooth, g_half, g_width, 1) != 0;
    failed = failed || AllocRowArray(g_ringE, g_smooth, g_half, g_width, 4) != 0;
    failed = failed || AllocRowArray(g_ringF, g_smooth, g_half, g_width, 4) != 0;
    failed = failed || AllocRowArray(g_ringD, 2, 1, g_width, 1) != 0;
    failed = failed || (g_table = static_cast<float*>(AllocBuffer(kTableSize * sizeof(float)))) == nullptr;
    if (StartFailed(failed, GlassFinish)) return;
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    BuildRefractionTable(g_factor, g_table);
    if (LoadTexture() != 0) {
        GlassFinish();
        ShellResult = ShellStopped;
        return;
    }
    const int32_t top = pb.FilterRect.top;
    g_surfaceRow = g_bIn = g_bOut = g_cIn = g_cOut = g_dIn = g_dOut = g_eIn = g_eOut = g_fIn = g_fOut = top;
}

// Pass 0 copies each input row to its offset in g_image. Emptying InRect after the last row asks
// the host for no more input. In pass 1, each call adds at most one surface row. ready passes from
// stage to stage, and a stage that returns other than 1 stops the rest of the chain for that call.
// work holds the surface row, then the smoothed heights, then the output row.
void GlassContinue() {
    HostParamBlock& pb = *ParamBlock;
    const size_t rowBytes = RowBytes(g_width, g_planes);
    if (g_pass == 0) {
        const int32_t row = pb.InRect.top - pb.FilterRect.top;
        std::memcpy(g_image + static_cast<uint64_t>(row) * rowBytes, pb.InData, rowBytes);
        StepProgress();
        if (StepInputRow(pb)) {
            g_pass = 1;
            pb.InRect = Rect16{0, 0, 0, 0};
        }
        EndContinue();
        return;
    }
    const Rect16& area = pb.FilterRect;
    uint8_t* work = g_work[0];
    auto* pairs = reinterpret_cast<uint16_t*>(g_pair[0]);
    int32_t ready = 0;
    if (g_surfaceRow < area.bottom) {
        FillSurfaceRow(work, g_width, g_surfaceRow - area.top, g_invert);
        ready = 1;
        ++g_surfaceRow;
    }
    ready = AdvanceRowWindow(g_half, g_half, g_smooth, g_width, &area, &g_bIn, &g_bOut, 1, work, g_ringB, ready);
    if (ready == 1) ready = BoxMeanRow(g_smooth, g_smooth, g_width, work, g_ringB);
    ready = AdvanceRowWindow(g_half, g_half, g_smooth, g_width, &area, &g_cIn, &g_cOut, 1, work, g_ringC, ready);
    if (ready == 1) ready = BoxMeanRow(g_smooth, g_smooth, g_width, work, g_ringC);
    ready = AdvanceRowWindow(1, 1, 2, g_width, &area, &g_dIn, &g_dOut, 1, work, g_ringD, ready);
    // Turns the heights into coordinates in pairs, which the E and F windows then smooth in place.
    if (ready == 1) ready = ComputeDisplacementRow(g_ringD, pairs, area.top, g_width, g_dOut, g_table);
    ready = AdvanceRowWindow(g_half, g_half, g_smooth, g_width, &area, &g_eIn, &g_eOut, 4, g_pair[0], g_ringE,
                             ready);
    if (ready == 1) ready = BoxMeanPairRow(g_smooth, g_smooth, g_width, pairs, g_ringE);
    ready = AdvanceRowWindow(g_half, g_half, g_smooth, g_width, &area, &g_fIn, &g_fOut, 4, g_pair[0], g_ringF,
                             ready);
    if (ready == 1) ready = BoxMeanPairRow(g_smooth, g_smooth, g_width, pairs, g_ringF);
    // Picks each output pixel from g_image at its smoothed (X, Y).
    if (ready == 1) ready = DisplaceRow(pairs, work, g_image, g_width, g_width, g_height, g_planes);
    if (ready == 1) PutOutputRow(pb, work, rowBytes);
    EndContinue();
}

}  // namespace

// Entry points in the order Init, Prepare, Start, Continue, Finish.
const EffectTable TheEffect{GlassInit, GlassPrepare, GlassStart, GlassContinue, GlassFinish, &kDescriptor};
