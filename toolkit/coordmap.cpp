// Coordinate maps and resampling.
#include "toolkit/coordmap.h"

#include <cmath>
#include <cstring>

#include "shell/row_ring.h"

namespace {

// The reciprocal of pi the slope tables are scaled by (1 / 3.141592654).
constexpr double kInversePi = 0.31830988614222805;

// Builds one slope-angle table, scaled by (size - 1) / pi; entry i is the angle of a byte
// difference of i - 255 and is rounded by adding 0.5 and truncating toward zero. Example at size
// 101 (scale about 31.83): i = 254 gives atan(1) x 31.83 + 0.5 = 25.5, so 25; i = 256 gives -24.5,
// truncated to -24, then wrapped to 76.
void BuildSlopeAngleTable(int32_t size, int16_t* table) {
    const double scale = static_cast<double>(size - 1) * kInversePi;
    for (int32_t i = 0; i < kSlopeAngleTableSize; ++i) {
        // A difference of 0 would divide 1.0 by zero, so its entry is fixed at 0; the gradient
        // never reads it because a zero difference takes the fallback coordinate.
        if (i == 255) {
            table[i] = 0;
            continue;
        }
        auto value = static_cast<int32_t>(std::atan(1.0 / static_cast<double>(255 - i)) * scale + 0.5);
        if (value < 0) value += size - 1;
        table[i] = static_cast<int16_t>(value);
    }
}

// Fold of DisplaceRow: past the far edge a triangle wave of period 2 (size - 1), below 0 the edge.
inline int32_t FoldIntoImage(int32_t c, int32_t size) {
    // The modulo and division by last need size >= 2. Example at size 10 (last 9): 12 gives 9 - 3
    // = 6, 20 gives 2, 18 gives 0, and -4 gives 0.
    const int32_t last = size - 1;
    if (c > last) {
        const int32_t r = c % last;
        return (c / last) % 2 == 0 ? r : last - r;
    }
    return c < 0 ? 0 : c;
}

// Single reflection of SampleImageMirrored about the edge pixel, sticking to the edge beyond it.
inline int32_t ReflectOnce(int32_t c, int32_t size) {
    // Example at size 10: 12 reflects to 6, 20 (more than last beyond the edge) sticks at 9, -4
    // gives 4 and -12 gives 0.
    const int32_t last = size - 1;
    if (c > last) {
        const int32_t e = c - last;
        return e > last ? last : last - e;
    }
    if (c < 0) return -c > last ? 0 : -c;
    return c;
}

// Reads the stored 16 bits as two's complement, so 0xFFFF becomes -1 and can be folded or
// reflected.
inline int32_t Signed16(uint16_t v) { return static_cast<int16_t>(v); }

}  // namespace

void BuildSlopeAngleTables(int32_t rows, int32_t cols, int16_t* Tx, int16_t* Ty) {
    BuildSlopeAngleTable(cols, Tx);
    BuildSlopeAngleTable(rows, Ty);
}

int32_t GradientAngleRowAt(uint8_t* const* ring, uint16_t* out, int32_t x0, int32_t n, int32_t counter, int32_t top,
                           int32_t origin, const int16_t* Tx, const int16_t* Ty) {
    // The ring row holding the newest row is chosen by the window's slot rule on counter - top;
    // the other slot holds the row above it.
    const int32_t newest = RingSlot(static_cast<int64_t>(counter) - top, 2);
    const uint8_t* N = ring[newest];
    const uint8_t* P = ring[1 - newest];
    const auto fallbackY = static_cast<uint16_t>(counter - origin - 1);
    // Ring rows carry a one-element left margin, so N[x + 1] is pixel x, N[x] is its left
    // neighbour and P[x + 1] is the pixel above; each difference lies in -255..255, and + 255
    // indexes the 511-entry table.
    for (int32_t x = 0; x < n; ++x) {
        const int32_t here = N[x + 1];
        const int32_t dx = here - N[x];
        const int32_t dy = here - P[x + 1];
        // Where a difference is 0, the pair keeps its own column or row instead, so a flat stretch
        // maps to identity coordinates. For example, counter 5 with origin 0 gives the fallback y
        // 4.
        out[2 * x] = dx != 0 ? static_cast<uint16_t>(Tx[dx + 255]) : static_cast<uint16_t>(x0 + x);
        out[2 * x + 1] = dy != 0 ? static_cast<uint16_t>(Ty[dy + 255]) : fallbackY;
    }
    return 1;
}

int32_t GradientAngleRow(uint8_t* const* ring, uint16_t* out, int32_t n, int32_t counter, int32_t top, int32_t origin,
                         const int16_t* Tx, const int16_t* Ty) {
    return GradientAngleRowAt(ring, out, 0, n, counter, top, origin, Tx, Ty);
}

int32_t IdentityCoordRow(uint16_t* out, int32_t y, int32_t n) {
    const auto row = static_cast<uint16_t>(y);
    for (int32_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<uint16_t>(i);
        out[2 * i + 1] = row;
    }
    return 1;
}

int32_t BlendCoordinateMaps(const uint16_t* a, uint16_t* b, int32_t n, const int16_t* T1, const int16_t* T2) {
    const int64_t values = 2 * static_cast<int64_t>(n);
    // x and y values are handled alike and in place, each value indexing the tables directly; the
    // int16 sum is truncated to 16 bits.
    for (int64_t i = 0; i < values; ++i) b[i] = static_cast<uint16_t>(T2[b[i]] + T1[a[i]]);
    return 1;
}

int32_t GridMaskFromCoords(const uint16_t* coords, uint8_t* out, int32_t sy, int32_t sx, int32_t line, int32_t cell,
                           int32_t n) {
    const auto lineByte = static_cast<uint8_t>(line);
    const auto cellByte = static_cast<uint8_t>(cell);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = coords[2 * i];
        const int32_t y = coords[2 * i + 1];
        // Coordinates are read as unsigned. With sx = 8, x = 0, 1, 8 and 9 give line and x = 2..7
        // give cell.
        out[i] = (y % sy >= 2 && x % sx >= 2) ? cellByte : lineByte;
    }
    return 1;
}

uint16_t FoldCoordinate(uint16_t c, uint16_t d) {
    // Example with d = 10: 13 gives 7, 25 gives 5, 20 gives 0 and 10 gives 10, a period of 2d.
    if (c < d) return c;
    const int32_t q = c / d;
    const int32_t r = c % d;
    return static_cast<uint16_t>(q % 2 == 1 ? d - r : r);
}

void CopyPixel(uint8_t* dst, int32_t y, int32_t x, int32_t rowBytes, int32_t bpp, const uint8_t* src) {
    const uint8_t* pixel = src + static_cast<int64_t>(y) * rowBytes + static_cast<int64_t>(x) * bpp;
    if (bpp == 1)
        *dst = *pixel;
    else
        std::memcpy(dst, pixel, static_cast<size_t>(bpp));
}

int32_t PointInRect(int32_t point, const Rect16* rect) {
    // The low half is the row and the high half the column, each read as signed; the rectangle is
    // half-open on its bottom and right.
    const int32_t row = static_cast<int16_t>(static_cast<uint32_t>(point) & 0xFFFFu);
    const int32_t column = static_cast<int16_t>(static_cast<uint32_t>(point) >> 16);
    return rect->top <= row && row < rect->bottom && rect->left <= column && column < rect->right ? 1 : 0;
}

int32_t DisplaceRow(const uint16_t* coords, uint8_t* out, const uint8_t* image, int32_t n, int32_t W, int32_t H,
                    int32_t bpp) {
    const int32_t rowBytes = W * bpp;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t y = FoldIntoImage(Signed16(coords[2 * i + 1]), H);
        const int32_t x = FoldIntoImage(Signed16(coords[2 * i]), W);
        CopyPixel(out + static_cast<int64_t>(i) * bpp, y, x, rowBytes, bpp, image);
    }
    return 1;
}

int32_t SampleImageMirrored(const uint16_t* coords, uint8_t* out, const uint8_t* image, int32_t W, int32_t H,
                            int32_t bpp) {
    const Rect16 bounds{0, 0, static_cast<int16_t>(H), static_cast<int16_t>(W)};
    const int32_t rowBytes = W * bpp;
    for (int32_t i = 0; i < W; ++i) {
        int32_t x = Signed16(coords[2 * i]);
        int32_t y = Signed16(coords[2 * i + 1]);
        // Packs x high and y low to match the layout PointInRect reads; only pairs outside the
        // image are reflected, while in-range coordinates pass through ReflectOnce unchanged.
        const auto point = static_cast<int32_t>((static_cast<uint32_t>(coords[2 * i]) << 16) | coords[2 * i + 1]);
        if (PointInRect(point, &bounds) == 0) {
            y = ReflectOnce(y, H);
            x = ReflectOnce(x, W);
        }
        CopyPixel(out + static_cast<int64_t>(i) * bpp, y, x, rowBytes, bpp, image);
    }
    return 1;
}

int32_t GetBufferRow(uint8_t* dst, int32_t r, int32_t len, const uint8_t* base) {
    // The row offset is formed in 64 bits, so r x len cannot overflow 32 bits.
    std::memcpy(dst, base + static_cast<int64_t>(r) * len, static_cast<size_t>(len));
    return 1;
}

void PutBufferRow(const uint8_t* src, int32_t r, int32_t len, uint8_t* base) {
    std::memcpy(base + static_cast<int64_t>(r) * len, src, static_cast<size_t>(len));
}
