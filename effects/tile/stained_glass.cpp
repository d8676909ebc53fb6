// Stained Glass: the filter area repainted as Voronoi cells of flat colour, each taking the colour of
// the image under its seed, lit by a soft light at the centre of the whole area, separated by
// anti-aliased lead lines in the host's foreground colour, and raised in contrast.
//
// The whole area is kept in an image buffer. Phase 0 (the first continue call) builds the cells;
// phase 1 takes one call per cell, reads the input row under the cell's seed and fills the cell, and
// after the last cell adds the light and the borders; phase 2 hands one row per call to the host.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "shell/runtime.h"
#include "toolkit/image_buffer.h"
#include "toolkit/rowops.h"
#include "toolkit/strip.h"
#include "toolkit/tables.h"
#include "toolkit/voronoi.h"

namespace {

constexpr EffectDescriptor kDescriptor{
    .Slider1Range = {1, 50, 10},  // 202 "Cell Size"
    .Slider2Range = {1, 20, 4},   // 203 "Border Thickness"
    .Slider3Range = {0, 10, 3},   // 204 "Light Intensity"
    .SliderCount = 3,
    .HasList = 0,
    .EffectId = 13,
};

// Cell size c for Cell Size 41..50 (below: Cell Size + 1).
constexpr int32_t kLargeCells[10] = {45, 50, 60, 75, 90, 110, 150, 200, 300, 500};
// Line half-width in pixels for Border Thickness 1..20.
constexpr float kHalfWidths[20] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f,
                                   4.0f,  4.5f, 5.0f,  5.5f, 6.0f,  6.5f, 7.0f, 8.0f, 9.0f, 10.0f};
constexpr float kFilterRadius = 1.0f;
constexpr float kLightStep = 0.1f;
constexpr int16_t kBrightness = 50;
constexpr int16_t kContrast = 60;
constexpr int32_t kSlopeTableSize = 1024;
constexpr int32_t kCoverageResolution = 128;
constexpr int32_t kMaxScanVertices = 20;

// ---- Lines ---------------------------------------------------------------------------------------

struct LineProfile {
    float halfWidth = 0.0f;
    float radius = 0.0f;
};

LineProfile g_lineProfile;
int32_t* LineCoverageTable = nullptr;
int32_t* SlopeCorrectionTable = nullptr;
int32_t CoverageShift = 0;
int32_t CoverageLimit = 0;
int32_t SlopeShift = 0;

void SetLineProfile(float halfWidth, float radius) {
    g_lineProfile.halfWidth = halfWidth;
    g_lineProfile.radius = radius;
}

// The part of a disc of radius R, centred h beyond the edge of a half-plane, that lies in it.
double DiscOutside(double h, double radius) {
    if (h >= radius) return 0.0;
    if (h <= -radius) return 1.0;
    const double u = h / radius;
    return 0.5 - (std::asin(u) + u * std::sqrt(1.0 - u * u)) / std::numbers::pi;
}

int32_t BuildLineCoverageTable() {
    const double w = g_lineProfile.halfWidth;
    const double r = g_lineProfile.radius;
    const double d = r + w;
    CoverageShift = static_cast<int32_t>(std::log2(d)) - static_cast<int32_t>(std::log2(kCoverageResolution) + 0.99) + 17;
    const auto dfix = static_cast<int32_t>(65536.0 * d + 0.5);
    const int32_t count = dfix >> CoverageShift;
    CoverageLimit = count << CoverageShift;
    LineCoverageTable = static_cast<int32_t*>(AllocBuffer(static_cast<uint64_t>(count + 2) * sizeof(int32_t)));
    if (LineCoverageTable == nullptr) return 1;
    const double step = d / count;
    int32_t i = 0;
    for (; i * step < d; ++i) {
        const double at = i * step;
        LineCoverageTable[i] = static_cast<int32_t>(255.0 * (DiscOutside(at - w, r) - DiscOutside(at + w, r)) + 0.5);
    }
    for (; i < count + 2; ++i) LineCoverageTable[i] = 0;
    return 0;
}

int32_t BuildSlopeCorrectionTable() {
    const auto k = static_cast<int32_t>(std::log2(kSlopeTableSize) + 0.999);
    SlopeShift = 16 - k;
    const int32_t size = 1 << k;
    SlopeCorrectionTable = static_cast<int32_t*>(AllocBuffer(static_cast<uint64_t>(size + 1) * sizeof(int32_t)));
    if (SlopeCorrectionTable == nullptr) return 1;
    for (int32_t i = 0; i < size; ++i) {
        const double t = static_cast<double>(i) / size;
        SlopeCorrectionTable[i] = static_cast<int32_t>(65536.0 / std::sqrt(1.0 + t * t) + 0.5);
    }
    SlopeCorrectionTable[size] = static_cast<int32_t>(65536.0 * std::sqrt(0.5) + 0.5);
    return 0;
}

void FreeLineCoverageTable() {
    FreeBuffer(LineCoverageTable);
    LineCoverageTable = nullptr;
}
void FreeSlopeCorrectionTable() {
    FreeBuffer(SlopeCorrectionTable);
    SlopeCorrectionTable = nullptr;
}
void ResetLineCoverageTable() { LineCoverageTable = nullptr; }
void ResetSlopeCorrectionTable() { SlopeCorrectionTable = nullptr; }

inline uint8_t BlendToward(int32_t t, uint8_t b, uint8_t c) {
    const int32_t low = t & 0xFF;
    return static_cast<uint8_t>((b * (255 - low) + c * low) / 255);
}

using PixelAddressProc = uint8_t* (*)(int32_t x, int32_t y, int32_t bpp, int32_t height, int32_t width);

// A line of the current profile from (x0, y0) to (x1, y1), walked pixel by pixel along its major axis
// with the signed perpendicular distance e (16.16 pixels) of each pixel from the line's centre.
void DrawAntialiasedLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t height, int32_t width, int32_t bpp,
                         const uint16_t* colour, PixelAddressProc address) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(colour[0] >> 8), static_cast<uint8_t>(colour[1] >> 8),
                              static_cast<uint8_t>(colour[2] >> 8)};
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int32_t dx = x1 - x0;
    int32_t dy = y1 - y0;
    int32_t kind = 0;
    if (dy < 0) {
        kind = 2;
        dy = -dy;
    }
    if (dy > dx) kind += 1;
    const int32_t major = std::max(dx, dy);
    const int32_t minor = std::min(dx, dy);
    if (major == 0) return;
    struct Step {
        int32_t x, y;
    };
    constexpr Step kAxial[4] = {{1, 0}, {0, 1}, {1, 0}, {0, -1}};
    constexpr Step kDiagonal[4] = {{1, 1}, {1, 1}, {1, -1}, {1, -1}};
    constexpr Step kPerpendicular[4] = {{0, 1}, {1, 0}, {0, -1}, {1, 0}};
    const Step axial = kAxial[kind], diagonal = kDiagonal[kind], perp = kPerpendicular[kind];

    const int32_t s = static_cast<int32_t>((static_cast<int64_t>(minor) * 65536) / major);
    const int32_t a = SlopeCorrectionTable[s >> SlopeShift];
    const auto w = static_cast<int32_t>(static_cast<double>(s) * a / 65536.0 + 0.5);
    const int32_t* table = LineCoverageTable;
    const auto blend = [&](int32_t x, int32_t y, int32_t coverage) {
        uint8_t* pixel = address(x, y, bpp, height, width);
        if (pixel == nullptr) return;
        for (int32_t c = 0; c < bpp; ++c) pixel[c] = BlendToward(coverage, pixel[c], bytes[c]);
    };

    int32_t decision = 2 * minor - major;
    int32_t e = 0;
    int32_t x = x0, y = y0;
    for (int32_t i = 0; i <= major; ++i) {
        blend(x, y, table[std::abs(e) >> CoverageShift]);
        int32_t k = 1;
        for (int32_t d = a - e; d < CoverageLimit; d += a, ++k) blend(x + k * perp.x, y + k * perp.y, table[d >> CoverageShift]);
        k = 1;
        for (int32_t d = a + e; d < CoverageLimit; d += a, ++k) blend(x - k * perp.x, y - k * perp.y, table[d >> CoverageShift]);
        if (decision < 0) {
            decision += 2 * minor;
            x += axial.x;
            y += axial.y;
            e += w;
        } else {
            decision += 2 * (minor - major);
            x += diagonal.x;
            y += diagonal.y;
            e += w - a;
        }
    }
}

// ---- Polygons ------------------------------------------------------------------------------------

struct ScanVertex {
    int16_t x, y;
};
struct ScanPolygonRecord {
    int32_t count = 0;
    ScanVertex vertices[kMaxScanVertices] = {};
};
struct ClipRect {
    int32_t x0, y0, x1, y1;
};

using PolygonSpanProc = void (*)(int32_t y, int32_t x0, int32_t x1, int32_t planes, const uint16_t* colour);

void FillPolygonSpan(int32_t y, float left, float right, const ClipRect& clip, PolygonSpanProc span, int32_t planes,
                     const uint16_t* colour) {
    const int32_t from = std::max(static_cast<int32_t>(std::ceil(static_cast<double>(left) - 0.5)), clip.x0);
    const int32_t to = std::min(static_cast<int32_t>(right), clip.x1);
    span(y, from, to, planes, colour);
}

// Starts the edge from -> to at row y: x is where the edge crosses the middle of the row.
void SetupPolygonEdge(const ScanVertex& from, const ScanVertex& to, float* x, float* slope, int32_t y) {
    const int32_t height = to.y - from.y;
    *slope = static_cast<float>(to.x - from.x) / static_cast<float>(height == 0 ? 1 : height);
    *x = static_cast<float>(from.x + (y - from.y + 0.5) * static_cast<double>(*slope));
}

// Scan-line fill of a convex polygon: rows from the top vertex down to the row above the bottom
// vertex, each span from the left edge's x (rounded up from half a pixel) to the right edge's.
void FillConvexPolygon(const ScanPolygonRecord& polygon, const ClipRect& clip, PolygonSpanProc span, int32_t planes,
                       const uint16_t* colour) {
    const int32_t n = polygon.count;
    if (n > kMaxScanVertices || n <= 0) return;
    const ScanVertex* v = polygon.vertices;
    int32_t top = 0;
    for (int32_t i = 1; i < n; ++i)
        if (v[i].y < v[top].y) top = i;

    struct Chain {
        int32_t vertex;  // the start of the next edge
        int32_t step;    // -1 walks the list backwards, +1 forwards
        float x = 0.0f, slope = 0.0f;
        int32_t end;     // the row where the current edge ends
    };
    int32_t y = v[top].y;
    Chain chains[2] = {{top, -1, 0.0f, 0.0f, y}, {top, 1, 0.0f, 0.0f, y}};
    int32_t remaining = n;
    while (remaining > 0) {
        for (Chain& chain : chains) {
            while (chain.end <= y && remaining > 0) {
                const int32_t next = (chain.vertex + chain.step + n) % n;
                SetupPolygonEdge(v[chain.vertex], v[next], &chain.x, &chain.slope, y);
                chain.end = v[next].y;
                chain.vertex = next;
                --remaining;
            }
        }
        while (y < chains[0].end && y < chains[1].end) {
            if (clip.y0 <= y && y <= clip.y1)
                FillPolygonSpan(y, std::min(chains[0].x, chains[1].x), std::max(chains[0].x, chains[1].x), clip, span,
                                planes, colour);
            chains[0].x += chains[0].slope;
            chains[1].x += chains[1].slope;
            ++y;
        }
    }
}

// ---- Effect state --------------------------------------------------------------------------------

ImageBuffer g_area;  // the whole filter area, rows as in the host's strips
uint8_t g_contrastLut[kLutSize] = {};
ScanPolygonRecord g_scanPolygon;
uint16_t g_cellColor[3] = {};
ClipRect g_fillClip{};

int32_t g_phase = 0;
VoronoiNode* g_currentSeed = nullptr;
int32_t g_outputRow = 0;
int16_t g_bpp = 1;
int32_t g_width = 0, g_height = 0, g_rowBytes = 0;

int32_t g_cellSize = 11;
float g_lightStrength = 0.0f;

void StainedGlassMapParameters() {
    g_cellSize = Slider1 <= 40 ? Slider1 + 1 : kLargeCells[Slider1 - 41];
    SetLineProfile(kHalfWidths[Slider2 - 1], kFilterRadius);
    g_lightStrength = static_cast<float>(Slider3 * static_cast<double>(kLightStep));
}

void StainedGlassFillSpan(int32_t y, int32_t x0, int32_t x1, int32_t planes, const uint16_t* colour) {
    uint8_t* row = g_area.rowPtrs[y];
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t c = 0; c < planes; ++c) row[x * planes + c] = static_cast<uint8_t>(colour[c] >> 8);
}

uint8_t* StainedGlassPixelAddress(int32_t x, int32_t y, int32_t bpp, int32_t height, int32_t width) {
    if (x < 0 || x >= width || y < 0 || y >= height) return nullptr;
    return g_area.rowPtrs[y] + static_cast<size_t>(x) * bpp;
}

// The light about the centre of the whole area (full width x full height), falling to nothing at the
// octagonal distance min(cx, cy) from it; row holds `width` pixels from column x0 of the whole area.
void AddCentralLight(float strength, uint8_t* row, int32_t y, int32_t x0, int32_t width, int32_t bpp, int32_t fullWidth,
                     int32_t fullHeight) {
    const auto h = static_cast<int32_t>(255.0 * static_cast<double>(strength));
    const int32_t cx = fullWidth / 2, cy = fullHeight / 2;
    const int32_t rl = std::min(cx, cy);
    const int32_t dy = std::abs(y - cy);
    for (int32_t x = x0; x < x0 + width; ++x) {
        const int32_t dx = std::abs(x - cx);
        const int32_t v = std::max(0, 255 + 255 * (std::min(dx, dy) / 2 - dx - dy) / rl);
        const int32_t add = h * v / 255;
        uint8_t* pixel = row + static_cast<size_t>(x - x0) * bpp;
        for (int32_t c = 0; c < bpp; ++c) pixel[c] = static_cast<uint8_t>(std::min(255, pixel[c] + add));
    }
}

// The ring of a cell as rounded integer vertices, the head repeated at the end.
void LoadScanPolygon(const VoronoiNode* seed) {
    int32_t n = 0;
    const VoronoiNode* v = seed->link;
    do {
        g_scanPolygon.vertices[n++] = {static_cast<int16_t>(v->x + 0.5), static_cast<int16_t>(v->y + 0.5)};
        v = v->next;
    } while (v != seed->link && n < kMaxScanVertices - 1);
    g_scanPolygon.vertices[n++] = g_scanPolygon.vertices[0];
    g_scanPolygon.count = n;
}

// Every edge of every cell, in list order: 0, or 1 when the user stopped.
int32_t DrawCellBorders(VoronoiNode* list, const Rect16& rect, int32_t bpp, const uint16_t* colour, int32_t seedCount) {
    const int32_t height = rect.bottom - rect.top;
    const int32_t width = rect.right - rect.left;
    BeginProgressSpan(seedCount, height);
    for (VoronoiNode* seed = list; seed != nullptr; seed = seed->next) {
        if (seed->id < 0) continue;  // the corner sentinels have no cell
        const VoronoiNode* v = seed->link;
        do {
            const VoronoiNode* w = v->next;
            DrawAntialiasedLine(static_cast<int32_t>(v->x + 0.5), static_cast<int32_t>(v->y + 0.5),
                                static_cast<int32_t>(w->x + 0.5), static_cast<int32_t>(w->y + 0.5), height, width, bpp,
                                colour, StainedGlassPixelAddress);
            v = w;
        } while (v != seed->link);
        StepProgressSpan();
        if (ReportProgress() == 1) return 1;
    }
    return 0;
}

void StainedGlassInit() {
    SetMinImageSize(10);
    SetUsesForeColor(1);
}

void StainedGlassPrepare() {
    g_phase = 0;
    ResetVoronoiState();
    ResetLineCoverageTable();
    ResetSlopeCorrectionTable();
    // Six steps of H progress units: placement, cells, fills, light, borders, output rows.
    PrepareFrame(g_bpp, g_width, g_height, 6);
    g_rowBytes = g_width * g_bpp;
    InitImageBuffer(&g_area, g_height, g_width, g_bpp, 0);
    StainedGlassMapParameters();
    // The area image, the fixed part of the cells, about 140 bytes per seed and one row.
    const uint64_t n = 2 * static_cast<uint64_t>(g_cellSize);
    const uint64_t W = static_cast<uint64_t>(g_width), H = static_cast<uint64_t>(g_height);
    ParamBlock->MemoryWanted = ClampMemoryEstimate(static_cast<uint64_t>(g_area.byteSize) + VoronoiFixedMemory() +
                                                   140 * (W / n + 1) * (H / n + 1) + static_cast<uint64_t>(g_rowBytes));
}

void StainedGlassFinish() {
    FreeVoronoiCells();
    FreeLineCoverageTable();
    FreeSlopeCorrectionTable();
    FreeImageBuffer(&g_area);
}

void StainedGlassStart() {
    if (StartFailed(AllocImageBuffer(&g_area) != 0 || BuildLineCoverageTable() != 0 || BuildSlopeCorrectionTable() != 0,
                    StainedGlassFinish))
        return;
    // A few pixels between neighbouring cells belong to no polygon: they start black, not as
    // whatever the memory held.
    for (int32_t y = 0; y < g_height; ++y) std::memset(g_area.rowPtrs[y], 0, static_cast<size_t>(g_rowBytes));
    BuildContrastLut(kBrightness, kContrast, 0, 100, 0, 100, g_contrastLut);
    g_fillClip = {0, 0, g_width - 1, g_height - 1};
    // The first row is asked for but not used; nothing is written before the cells are built.
    HostParamBlock& pb = *ParamBlock;
    FirstRowRects(pb);
    pb.OutRect = {0, 0, 0, 0};
    g_outputRow = 0;
}

void SeedRowRect(HostParamBlock& pb, const VoronoiNode* seed) {
    pb.InRect = pb.FilterRect;
    pb.InRect.top = static_cast<int16_t>(pb.FilterRect.top + static_cast<int32_t>(seed->y));
    pb.InRect.bottom = static_cast<int16_t>(pb.InRect.top + 1);
}

// Phase 0: the cells. Returns false when the call ends here.
bool BuildCells(HostParamBlock& pb) {
    const int32_t r = BuildVoronoiCells(g_cellSize, &pb.FilterRect, &SeedCount);
    if (r == kVoronoiNoMemory) {
        StainedGlassFinish();
        ShowShellError(kVoronoiNoMemory);
        ShellResult = ShellStopped;
        return false;
    }
    if (r == kVoronoiStopped) {
        ShellResult = ShellStopped;
        return false;
    }
    g_currentSeed = SeedList->next->next;
    SeedRowRect(pb, g_currentSeed);
    BeginProgressSpan(SeedCount, g_height);
    g_phase = 1;
    return true;
}

// Phase 1: fills the current cell; after the last one, the light and the borders. Returns false when
// the user stopped.
bool FillCell(HostParamBlock& pb) {
    const uint8_t* pixel = pb.InData + static_cast<size_t>(g_currentSeed->x) * g_bpp;
    for (int32_t c = 0; c < g_bpp; ++c) g_cellColor[c] = static_cast<uint16_t>(pixel[c] << 8);
    LoadScanPolygon(g_currentSeed);
    FillConvexPolygon(g_scanPolygon, g_fillClip, StainedGlassFillSpan, g_bpp, g_cellColor);
    StepProgressSpan();
    if (g_currentSeed->next != nullptr) {
        g_currentSeed = g_currentSeed->next;
        SeedRowRect(pb, g_currentSeed);
        return true;
    }
    // The fill leaves every polygon's bottom row unpainted: the last row takes the one above it.
    if (g_height >= 2)
        std::memcpy(g_area.rowPtrs[g_height - 1], g_area.rowPtrs[g_height - 2], static_cast<size_t>(g_rowBytes));
    const int32_t dy = pb.FilterRect.top - GetFilterRectEdge(0);
    const int32_t dx = pb.FilterRect.left - GetFilterRectEdge(1);
    for (int32_t i = 0; i < g_height; ++i) {
        AddCentralLight(g_lightStrength, g_area.rowPtrs[i], i + dy, dx, g_width, g_bpp, GetFilterWidth(),
                        GetFilterHeight());
        StepProgress();
        if (ReportProgress() == 1) return false;
    }
    if (DrawCellBorders(SeedList, pb.FilterRect, g_bpp, pb.ForeRgb16, SeedCount) == 1) return false;
    pb.InRect = {0, 0, 0, 0};
    RestartOutput(pb);
    g_outputRow = 0;
    g_phase = 2;
    return true;
}

// Phase 2: one row to the host.
void HandOutRow(HostParamBlock& pb) {
    uint8_t* row = g_area.rowPtrs[g_outputRow];
    ApplyContrastLutRow(row, g_width, g_contrastLut, g_bpp);
    ++g_outputRow;
    PutOutputRow(pb, row, static_cast<size_t>(g_rowBytes));
}

void StainedGlassContinue() {
    HostParamBlock& pb = *ParamBlock;
    bool goOn = true;
    switch (g_phase) {
        case 0:
            goOn = BuildCells(pb);
            break;
        case 1:
            goOn = FillCell(pb);
            break;
        default:
            HandOutRow(pb);
            break;
    }
    if (!goOn) {
        ShellResult = ShellStopped;
        return;
    }
    EndContinue();
}

}  // namespace

const EffectTable TheEffect{StainedGlassInit, StainedGlassPrepare, StainedGlassStart, StainedGlassContinue,
                            StainedGlassFinish, &kDescriptor};
