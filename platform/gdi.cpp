// Drawing: device contexts over 32-bit surfaces, pens, brushes, bitmaps, raster operations, text
// through FreeType, BitBlt, ScrollWindowEx and the DrawDib subset.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "platform/charset.h"
#include "platform/window_internal.h"

// One record for pens, brushes and bitmaps, told apart by `kind`; each kind reads only its own
// fields. Stock objects come from Stock() and are never freed. For a bitmap, `selectedIn` is the
// memory context it is selected into. SelectObject uses it to refuse a bitmap held by another
// context, and DeleteObject uses it to refuse to free one still held.
struct GdiObject {
    enum class Kind { Pen, Brush, Bitmap } kind = Kind::Brush;
    bool stock = false;
    COLORREF color = 0;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    bool hollow = false;
    ovwin::Surface bitmap;
    DeviceContext* selectedIn = nullptr;
};

// The part of a context that SaveDC copies and RestoreDC puts back. The bitmap selection and
// origin are not part of it, so they survive a restore. `pos` is the current point shared by
// MoveToEx and LineTo.
struct DcState {
    RECT clip;  // surface coordinates
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    int rop2 = R2_COPYPEN;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT pos;
};

// Window contexts draw into the frame surface of the window's top-level window. Memory contexts
// draw into their selected bitmap. Logical coordinates plus `origin` give surface coordinates; for
// a window context that is the client origin within the frame. `saved` is the SaveDC stack, with
// level 1 at index 0.
struct DeviceContext {
    Window* window = nullptr;  // null for memory contexts
    HBITMAP bitmap = nullptr;  // memory contexts: the selected bitmap
    GdiObject defaultBitmap;   // a memory context starts with a 1 x 1 bitmap
    POINT origin;
    DcState s;
    std::vector<DcState> saved;

    // Null when the window is gone or no bitmap is selected; every drawing call then draws
    // nothing.
    ovwin::Surface* Target() {
        if (window != nullptr) return ovwin::IsLive(window) ? &ovwin::TopLevelOf(window)->frame : nullptr;
        return bitmap != nullptr ? &bitmap->bitmap : nullptr;
    }
};

// Carries no state: DrawDibOpen hands one out so the handle is non-null, DrawDibDraw only checks
// for null, and DrawDibClose deletes it.
struct DrawDibState {
    int unused = 0;
};

namespace ovwin {

// Negative sizes become zero, and every pixel is reset to `fill`, so old content is lost even when
// the size stays the same. For example, Resize(-3, 4) gives a 0 x 4 surface with no pixels.
void Surface::Resize(int w, int h, uint32_t fill) {
    width = std::max(0, w);
    height = std::max(0, h);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

namespace {

// Nine shared objects, built on the first call and indexed by the stock constants. Indices 0 to 4
// are brushes going from white to black. The rest are adjusted below; BLACK_PEN keeps the
// defaults, color 0, solid and width 1. Any index outside 0 to 8 gives null.
GdiObject* Stock(int which) {
    static GdiObject objects[9];
    static bool made = false;
    if (!made) {
        made = true;
        const COLORREF brushes[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0)};
        for (int i = 0; i < 5; ++i) objects[i].color = brushes[i];
        objects[NULL_BRUSH].hollow = true;
        objects[WHITE_PEN].kind = GdiObject::Kind::Pen;
        objects[WHITE_PEN].color = RGB(255, 255, 255);
        objects[BLACK_PEN].kind = GdiObject::Kind::Pen;
        objects[NULL_PEN].kind = GdiObject::Kind::Pen;
        objects[NULL_PEN].penStyle = PS_NULL;
        for (auto& o : objects) o.stock = true;
    }
    if (which < 0 || which > 8) return nullptr;
    return &objects[which];
}

// Combines the pen color with the destination pixel under a binary raster mode. R2_COPYPEN and any
// mode not listed give the pen itself. For example, R2_XORPEN with dst 0xFFFFFF and pen 0x0000FF
// gives 0xFFFF00. R2_NOT ignores the pen.
uint32_t Mix(int rop2, uint32_t dst, uint32_t pen) {
    switch (rop2) {
        case R2_BLACK: return 0;
        case R2_WHITE: return 0xFFFFFF;
        case R2_NOT: return ~dst & 0xFFFFFF;
        case R2_XORPEN: return (dst ^ pen) & 0xFFFFFF;
        default: return pen;
    }
}

// Applies `op` to every pixel of rect (logical coordinates) within the context's clip.
template <typename Op>
void ForEachPixel(HDC dc, RECT r, Op op) {
    Surface* s = dc->Target();
    if (s == nullptr) return;
    // Logical to surface coordinates first, since the clip is kept in surface coordinates.
    r = RECT{r.left + dc->origin.x, r.top + dc->origin.y, r.right + dc->origin.x, r.bottom + dc->origin.y};
    r = Intersect(r, dc->s.clip);
    // The clip can reach past the surface (a window clip against a smaller frame), so the surface
    // bounds are applied too; Row() is then only called in range.
    r = Intersect(r, RECT{0, 0, s->width, s->height});
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = s->Row(y);
        // The mask keeps inverting ops such as ~d from setting the top byte of a pixel.
        for (int x = r.left; x < r.right; ++x) row[x] = op(row[x]) & 0xFFFFFF;
    }
}

// Paints a square of the pen's width around (x, y) with the context's raster mode, so XOR lines
// invert. For w = 4, off is 1, and the square covers x-1 to x+2.
void PenPixel(HDC dc, int x, int y) {
    const uint32_t pen = ToPixel(dc->s.pen->color);
    const int rop = dc->s.rop2;
    const int w = std::max(1, dc->s.pen->penWidth);
    const int off = (w - 1) / 2;
    ForEachPixel(dc, RECT{x - off, y - off, x - off + w, y - off + w}, [&](uint32_t d) { return Mix(rop, d, pen); });
}

// ---- Text -------------------------------------------------------------------------------------
constexpr int kFontPixels = 11;

struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

// The single UI face, loaded once from OV_UI_FONT or the fallback path. If loading fails, `ok`
// stays false and ascent and height keep 11 and 13, so text lays out with zero-width glyphs and
// draws nothing.
struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascent = 11;
    int height = 13;
    std::map<uint32_t, Glyph> glyphs;
    bool ok = false;

    Font() {
        const char* env = std::getenv("OV_UI_FONT");
        const char* path = env != nullptr && env[0] != 0 ? env : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (FT_Init_FreeType(&library) != 0) return;
        if (FT_New_Face(library, path, 0, &face) != 0) {
            std::fprintf(stderr, "window layer: cannot load the font %s; text is not drawn\n", path);
            return;
        }
        FT_Set_Pixel_Sizes(face, 0, kFontPixels);
        // FreeType metrics are 26.6 fixed point, so >> 6 gives whole pixels. The descender is
        // negative, so ascender minus descender is the full line height.
        ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
        ok = true;
    }
    ~Font() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    // Caches every code point on first use, including ones that fail to load (kept as empty,
    // zero-advance glyphs), so each is rendered only once. The returned reference stays valid
    // because std::map never moves its entries.
    const Glyph& Get(uint32_t code) {
        auto it = glyphs.find(code);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        if (ok && FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(slot->bitmap.width);
            g.rows = static_cast<int>(slot->bitmap.rows);
            // Adding 32 rounds to the nearest pixel: an advance of 416 (6.5 px) becomes 448 >> 6 =
            // 7.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
            // The copy goes row by row because the FreeType bitmap's pitch need not equal its
            // width; the cache stores tightly packed rows.
            for (int y = 0; y < g.rows; ++y)
                std::memcpy(g.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width),
                            slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch, static_cast<size_t>(g.width));
        }
        return glyphs.emplace(code, std::move(g)).first->second;
    }
};

// Function-local static: the font is loaded on the first text call and freed at exit.
Font& TheFont() {
    static Font font;
    return font;
}

// Texts are Windows-1252, the code page of the module's string tables and of setting names.
uint32_t CodeOf(char c) { return cp1252::ToUnicode(static_cast<unsigned char>(c)); }

// Removes '&' mnemonic marks; `underline` receives the index of the marked character or -1.
std::string StripMnemonic(std::string_view text, int* underline) {
    std::string out;
    *underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '&' at the very end is kept as is. "&&" yields a single '&' and marks nothing, and
        // only the first mark sets `underline`. For example, "&File && E&xit" gives "File & Exit"
        // with underline 0.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && *underline < 0) *underline = static_cast<int>(out.size());
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

// Draws single-byte text with its top at y, in surface coordinates, with no background. Each glyph
// is blended into the surface by its coverage and advanced by its rounded advance, with no
// kerning.
void DrawTextAt(Surface& s, const RECT& clip, int x, int y, std::string_view text, uint32_t color) {
    Font& font = TheFont();
    // Clipping to the surface as well keeps Row() and the pixel index in range.
    const RECT c = Intersect(clip, RECT{0, 0, s.width, s.height});
    // bitmap_top counts upward from the baseline, so a glyph row sits at baseline - top + gy.
    const int baseline = y + font.ascent;
    const int cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
    for (char ch : text) {
        const Glyph& g = font.Get(CodeOf(ch));
        for (int gy = 0; gy < g.rows; ++gy) {
            const int py = baseline - g.top + gy;
            if (py < c.top || py >= c.bottom) continue;
            uint32_t* row = s.Row(py);
            for (int gx = 0; gx < g.width; ++gx) {
                const int px = x + g.left + gx;
                if (px < c.left || px >= c.right) continue;
                const int a = g.coverage[static_cast<size_t>(gy) * static_cast<size_t>(g.width) + static_cast<size_t>(gx)];
                if (a == 0) continue;
                const uint32_t d = row[px];
                const int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                // Linear blend by coverage/255. For example, a white channel 255 under black text
                // at a = 128 gives 255 + (0 - 255) * 128 / 255 = 127.
                const int r = dr + (cr - dr) * a / 255, gg = dg + (cg - dg) * a / 255, b = db + (cb - db) * a / 255;
                row[px] = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(gg) << 8) | static_cast<uint32_t>(b);
            }
        }
        x += g.advance;
    }
}

// Overwrites pixels whatever the context's raster mode; clipping and origin still apply.
void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    const uint32_t p = ToPixel(color);
    ForEachPixel(dc, r, [p](uint32_t) { return p; });
}

// Light top and left edges and dark bottom and right; `sunken` swaps them. The top and left edges
// stop one pixel short, so the dark edges own the bottom-left and top-right corners.
void Draw3dBox(HDC dc, const RECT& r, bool sunken) {
    const COLORREF light = sunken ? kShadow : kHighlight;
    const COLORREF dark = sunken ? kHighlight : kShadow;
    FillSolid(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, light);
    FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, light);
    FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

// Inverting makes a second call with the same rectangle restore the pixels. The side loops skip
// the top and bottom rows that the first loop covers, so in a frame at least two pixels tall no
// dot is inverted twice.
void DrawFocusFrame(HDC dc, const RECT& r) {
    // A dotted frame: every other pixel inverted.
    auto dot = [&](int x, int y) { ForEachPixel(dc, RECT{x, y, x + 1, y + 1}, [](uint32_t d) { return ~d; }); };
    for (int x = r.left; x < r.right; x += 2) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
}

// Decodes a device-independent bitmap file (8-bit with palette or 24-bit, uncompressed).
bool DecodeDib(std::span<const uint8_t> data, Surface* out) {
    size_t at = 0;
    // A file header of 14 bytes is skipped only when "BM" is present; resource data can start
    // directly at the info header.
    if (data.size() >= 14 && data[0] == 'B' && data[1] == 'M') at = 14;
    // Little-endian reads that give 0 past the end, so a short header fails the checks below
    // instead of reading out of range.
    auto u32 = [&](size_t o) -> uint32_t {
        if (o + 4 > data.size()) return 0;
        return data[o] | (data[o + 1] << 8) | (data[o + 2] << 16) | (static_cast<uint32_t>(data[o + 3]) << 24);
    };
    auto u16 = [&](size_t o) -> uint32_t { return o + 2 > data.size() ? 0 : (data[o] | (data[o + 1] << 8)); };
    if (at + 40 > data.size()) return false;
    const uint32_t headerSize = u32(at);
    const auto width = static_cast<int32_t>(u32(at + 4));
    const auto height = static_cast<int32_t>(u32(at + 8));
    const uint32_t bits = u16(at + 14);
    const uint32_t compression = u32(at + 16);
    uint32_t colors = u32(at + 32);
    // A negative height means rows stored top-down; width must be positive, and both sizes are
    // capped at 16384.
    if (headerSize < 40 || width <= 0 || height == 0 || width > 16384 || std::abs(height) > 16384) return false;
    if (compression != 0 || (bits != 8 && bits != 24)) return false;
    // For 8-bit images, a color count of 0 means a full palette of 256.
    if (bits == 8 && colors == 0) colors = 256;
    if (bits == 24) colors = 0;
    // The palette follows the header at its declared size, with four bytes per entry (blue, green,
    // red, unused).
    const size_t paletteAt = at + headerSize;
    const size_t pixelsAt = paletteAt + 4 * static_cast<size_t>(colors);
    const int rows = std::abs(height);
    // Rows are padded to four bytes: width 3 at 24 bits is 9 bytes, stored as 12.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    // Every row must lie inside the data before any pixel is read.
    if (colors > 256 || pixelsAt + stride * static_cast<size_t>(rows) > data.size()) return false;
    out->Resize(width, rows, 0);
    for (int y = 0; y < rows; ++y) {
        // A positive height stores the bottom row first.
        const int memoryRow = height > 0 ? rows - 1 - y : y;
        const uint8_t* src = data.data() + pixelsAt + stride * static_cast<size_t>(memoryRow);
        uint32_t* dst = out->Row(y);
        for (int x = 0; x < width; ++x) {
            if (bits == 24) {
                dst[x] = (static_cast<uint32_t>(src[3 * x + 2]) << 16) | (static_cast<uint32_t>(src[3 * x + 1]) << 8) | src[3 * x];
            } else {
                const uint8_t i = src[x];
                // An index beyond the palette leaves the pixel at 0 from Resize.
                if (i >= colors) continue;
                const uint8_t* q = data.data() + paletteAt + 4 * static_cast<size_t>(i);
                dst[x] = (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
            }
        }
    }
    return true;
}

}  // namespace ovwin

using namespace ovwin;

// The context draws into the top-level frame through the client origin and client clip, with the
// stock black pen and white brush. The frame is marked dirty up front. Release it with ReleaseDC,
// which is the only call that frees window contexts.
HDC GetDC(WindowHandle w) {
    if (!IsLive(w)) return nullptr;
    auto* dc = new DeviceContext;
    dc->window = w;
    TopLevelOf(w)->dirty = true;
    dc->origin = ClientOriginInFrame(w);
    dc->s.clip = ClientClipInFrame(w);
    dc->s.pen = Stock(BLACK_PEN);
    dc->s.brush = Stock(WHITE_BRUSH);
    return dc;
}

// Frees window contexts only; a memory context gets 0 and stays alive for DeleteDC.
int ReleaseDC(WindowHandle /*w*/, HDC dc) {
    if (dc == nullptr || dc->window == nullptr) return 0;
    delete dc;
    return 1;
}

// The argument is ignored. The context owns its 1 x 1 bitmap, so drawing before any SelectObject
// has a target, and the clip covers just that pixel.
HDC CreateCompatibleDC(HDC /*dc*/) {
    auto* m = new DeviceContext;
    m->defaultBitmap.kind = GdiObject::Kind::Bitmap;
    m->defaultBitmap.bitmap.Resize(1, 1, 0);
    m->bitmap = &m->defaultBitmap;
    m->s.clip = RECT{0, 0, 1, 1};
    m->s.pen = Stock(BLACK_PEN);
    m->s.brush = Stock(WHITE_BRUSH);
    return m;
}

// Refuses window contexts. A bitmap selected at the end is unmarked so that DeleteObject can free
// it; the bitmap itself survives.
bool DeleteDC(HDC dc) {
    if (dc == nullptr || dc->window != nullptr) return false;
    if (dc->bitmap != nullptr && dc->bitmap != &dc->defaultBitmap) dc->bitmap->selectedIn = nullptr;
    delete dc;
    return true;
}

// Returns the new depth, which is the level RestoreDC takes to get this state back.
int SaveDC(HDC dc) {
    if (dc == nullptr) return 0;
    dc->saved.push_back(dc->s);
    return static_cast<int>(dc->saved.size());
}

bool RestoreDC(HDC dc, int level) {
    if (dc == nullptr || dc->saved.empty()) return false;
    const int count = static_cast<int>(dc->saved.size());
    // Positive levels count from the first save, negative ones from the latest. With three saves,
    // -1 gives index 2 and 2 gives index 1. Zero or an out-of-range level fails. The chosen state
    // and every later one are dropped.
    const int index = level < 0 ? count + level : level - 1;
    if (index < 0 || index >= count) return false;
    dc->s = dc->saved[static_cast<size_t>(index)];
    dc->saved.resize(static_cast<size_t>(index));
    return true;
}

// The rectangle is moved to surface coordinates and can only narrow the clip; RestoreDC is the way
// back to a wider one.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return ERROR_REGION;
    const RECT r{left + dc->origin.x, top + dc->origin.y, right + dc->origin.x, bottom + dc->origin.y};
    dc->s.clip = Intersect(dc->s.clip, r);
    return RectEmpty(dc->s.clip) ? NULLREGION : SIMPLEREGION;
}

// Reported in logical coordinates; an empty clip gives an all-zero rectangle.
int GetClipBox(HDC dc, RECT* rect) {
    if (dc == nullptr || rect == nullptr) return ERROR_REGION;
    const RECT c = dc->s.clip;
    *rect = RectEmpty(c) ? RECT{} : RECT{c.left - dc->origin.x, c.top - dc->origin.y, c.right - dc->origin.x, c.bottom - dc->origin.y};
    return RectEmpty(c) ? NULLREGION : SIMPLEREGION;
}

// Widths below 1 become 1. The caller owns the pen until DeleteObject.
HPEN CreatePen(int style, int width, COLORREF color) {
    auto* p = new GdiObject;
    p->kind = GdiObject::Kind::Pen;
    p->penStyle = style;
    p->penWidth = std::max(1, width);
    p->color = color;
    return p;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new GdiObject;
    b->color = color;
    return b;
}

HGDIOBJ GetStockObject(int which) { return Stock(which); }

// Pens and brushes simply swap and return the previous one. A bitmap goes only into memory
// contexts and is refused while selected into another context; selecting it again into its own
// context is allowed. Selecting a bitmap resets the clip to the whole bitmap, dropping any earlier
// narrowing. The previous bitmap returned may be the context's own 1 x 1 default.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || object == nullptr) return nullptr;
    switch (object->kind) {
        case GdiObject::Kind::Pen: std::swap(dc->s.pen, object); return object;
        case GdiObject::Kind::Brush: std::swap(dc->s.brush, object); return object;
        case GdiObject::Kind::Bitmap: {
            if (dc->window != nullptr) return nullptr;
            if (object->selectedIn != nullptr && object->selectedIn != dc) return nullptr;
            HBITMAP previous = dc->bitmap;
            if (previous != nullptr) previous->selectedIn = nullptr;
            dc->bitmap = object;
            object->selectedIn = dc;
            dc->s.clip = RECT{0, 0, object->bitmap.width, object->bitmap.height};
            return previous;
        }
    }
    return nullptr;
}

// Null gives false. Stock objects report true without being freed, and a bitmap still held by a
// memory context is kept and gives false.
bool DeleteObject(HGDIOBJ object) {
    if (object == nullptr || object->stock) return object != nullptr;
    if (object->selectedIn != nullptr) return false;  // still selected into a memory context
    delete object;
    return true;
}

// Returns the previous mode; the same swap is used by the other setters below.
int SetROP2(HDC dc, int mode) {
    if (dc == nullptr) return 0;
    std::swap(dc->s.rop2, mode);
    return mode;
}
int GetROP2(HDC dc) { return dc != nullptr ? dc->s.rop2 : 0; }

// The brush fills the inside and the pen paints the outline band, both through the raster mode.
// Reversed corners are swapped first.
bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return false;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const GdiObject* pen = dc->s.pen;
    const bool drawPen = pen->penStyle != PS_NULL;
    const int w = drawPen ? std::max(1, pen->penWidth) : 0;
    // The outline band: inside the rectangle for inside-frame pens and 1-pixel pens, centred on the
    // edge for wider solid pens. Every pixel of it is touched once, so an inverting frame drawn twice
    // leaves nothing behind.
    RECT outer{left, top, right, bottom};
    // For a width 3 solid pen with left 10 and right 20, grow is 1: outer runs 9..21 and inner
    // runs 12..18, a 3-pixel band. With a null pen, w is 0 and the brush fills the whole
    // rectangle.
    if (w > 1 && pen->penStyle != PS_INSIDEFRAME) {
        const int grow = w / 2;
        outer = RECT{left - grow, top - grow, right + grow, bottom + grow};
    }
    const RECT inner{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
    const int rop = dc->s.rop2;
    if (!dc->s.brush->hollow && !RectEmpty(inner)) {
        const uint32_t b = ToPixel(dc->s.brush->color);
        ForEachPixel(dc, inner, [&](uint32_t d) { return Mix(rop, d, b); });
    }
    if (drawPen) {
        const uint32_t p = ToPixel(pen->color);
        auto band = [&](const RECT& r) { ForEachPixel(dc, r, [&](uint32_t d) { return Mix(rop, d, p); }); };
        // When the band leaves no inside, the outline covers the whole outer rectangle once,
        // rather than as four overlapping strips.
        if (RectEmpty(inner)) {
            band(outer);
        } else {
            // The top and bottom strips span the full width, and the side strips only the rows
            // between them, so the corners are painted once.
            band(RECT{outer.left, outer.top, outer.right, inner.top});
            band(RECT{outer.left, inner.bottom, outer.right, outer.bottom});
            band(RECT{outer.left, inner.top, inner.left, inner.bottom});
            band(RECT{inner.right, inner.top, outer.right, inner.bottom});
        }
    }
    return true;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr) return false;
    if (previous != nullptr) *previous = dc->s.pos;
    dc->s.pos = POINT{x, y};
    return true;
}

// Bresenham steps from the current point to (x, y) with PenPixel. From (0,0) to (3,1) it paints
// (0,0), (1,0) and (2,1). The current point moves to the end even with a null pen.
bool LineTo(HDC dc, int x, int y) {
    if (dc == nullptr) return false;
    int x0 = dc->s.pos.x, y0 = dc->s.pos.y;
    if (dc->s.pen->penStyle != PS_NULL) {
        const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
        const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
        int err = dx + dy;
        while (x0 != x || y0 != y) {  // the end point is not drawn
            PenPixel(dc, x0, y0);
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    dc->s.pos = POINT{x, y};
    return true;
}

// Ignores the raster mode. A hollow brush draws nothing but still reports success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr || brush == nullptr) return 0;
    if (brush->hollow) return 1;
    FillSolid(dc, *rect, brush->color);
    return 1;
}

// A one-pixel border in the brush color, drawn as four strips; unlike FillRect, a hollow brush
// gives 0.
int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
    if (dc == nullptr || r == nullptr || brush == nullptr || brush->hollow) return 0;
    FillSolid(dc, RECT{r->left, r->top, r->right, r->top + 1}, brush->color);
    FillSolid(dc, RECT{r->left, r->bottom - 1, r->right, r->bottom}, brush->color);
    FillSolid(dc, RECT{r->left, r->top, r->left + 1, r->bottom}, brush->color);
    FillSolid(dc, RECT{r->right - 1, r->top, r->right, r->bottom}, brush->color);
    return 1;
}

bool DrawFocusRect(HDC dc, const RECT* r) {
    if (dc == nullptr || r == nullptr) return false;
    DrawFocusFrame(dc, *r);
    return true;
}

// Returns the color that was asked for, not one read back from the surface.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    FillSolid(dc, RECT{x, y, x + 1, y + 1}, color);
    return color;
}

// Points outside the clip or the surface give CLR_INVALID.
COLORREF GetPixel(HDC dc, int x, int y) {
    if (dc == nullptr) return CLR_INVALID;
    Surface* s = dc->Target();
    const int px = x + dc->origin.x, py = y + dc->origin.y;
    if (s == nullptr || !PointIn(dc->s.clip, px, py) || px < 0 || py < 0 || px >= s->width || py >= s->height)
        return CLR_INVALID;
    return ToColor(s->Row(py)[px]);
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    std::swap(dc->s.text, color);
    return color;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    std::swap(dc->s.bk, color);
    return color;
}
int SetBkMode(HDC dc, int mode) {
    if (dc == nullptr) return 0;
    std::swap(dc->s.bkMode, mode);
    return mode;
}

// The sum of rounded glyph advances, with no kerning; this matches how DrawTextAt moves x. It is 0
// when the font failed to load.
int GetTextWidth(std::string_view text) {
    int w = 0;
    for (char c : text) w += TheFont().Get(CodeOf(c)).advance;
    return w;
}
int GetTextHeight() { return TheFont().height; }

// A negative length means the text is NUL-terminated. In OPAQUE mode, a box of text width by line
// height is filled with the background color first, and then the glyphs are blended over it.
bool TextOut(HDC dc, int x, int y, const char* text, int length) {
    if (dc == nullptr || text == nullptr) return false;
    const std::string_view t(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
    Surface* s = dc->Target();
    if (s == nullptr) return false;
    if (dc->s.bkMode == OPAQUE) FillSolid(dc, RECT{x, y, x + GetTextWidth(t), y + GetTextHeight()}, dc->s.bk);
    DrawTextAt(*s, dc->s.clip, x + dc->origin.x, y + dc->origin.y, t, ToPixel(dc->s.text));
    return true;
}

// Strips the '&' marks, splits the text into lines, then either measures them (DT_CALCRECT) or
// draws them one line-height apart. The return value is the total height of the lines.
int DrawText(HDC dc, const char* text, int length, RECT* rect, unsigned format) {
    if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
    int underline = -1;
    const std::string shown =
        StripMnemonic(std::string_view(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length)), &underline);
    // Lines: explicit breaks, and word wrapping within the rectangle with DT_WORDBREAK; a word wider
    // than the rectangle (a long file name) is broken where it reaches the edge.
    const int width = rect->right - rect->left;
    std::vector<std::string> lines;
    std::vector<size_t> brokenAfter;  // lines that end inside a word: no space or break taken there
    if (format & DT_SINGLELINE) {
        lines.push_back(shown);
    } else {
        std::string line;
        size_t i = 0;
        // Running up to and including the end pushes the last line. Empty text gives one empty
        // line, and a trailing '\n' adds an empty line.
        while (i <= shown.size()) {
            if (i == shown.size() || shown[i] == '\n') {
                lines.push_back(line);
                line.clear();
                ++i;
                continue;
            }
            size_t j = i;
            while (j < shown.size() && shown[j] != ' ' && shown[j] != '\n') ++j;
            std::string word = shown.substr(i, j - i);
            const std::string joined = line.empty() ? word : line + " " + word;
            // Without DT_WORDBREAK, lines break only at '\n'.
            if (!(format & DT_WORDBREAK) || GetTextWidth(joined) <= width) {
                line = joined;
            } else {
                if (!line.empty()) lines.push_back(line);
                // Breaks the word after as many characters as fit, at least one per line. With a
                // width of 20 and 7-pixel characters, "abcdefg" gives "ab", "cd", "ef", and "g"
                // carries on the next line.
                while (word.size() > 1 && GetTextWidth(word) > width) {
                    size_t fit = 1;
                    for (int used = GetTextWidth(word.substr(0, 1));
                         fit < word.size() && (used += GetTextWidth(word.substr(fit, 1))) <= width;)
                        ++fit;
                    lines.push_back(word.substr(0, fit));
                    brokenAfter.push_back(lines.size() - 1);
                    word.erase(0, fit);
                }
                line = word;
            }
            i = j;
            if (i < shown.size() && shown[i] == ' ') ++i;
        }
    }
    const int lh = GetTextHeight();
    // Measures only: the rectangle is grown to the widest line and all lines' height, and nothing
    // is drawn.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const std::string& line : lines) widest = std::max(widest, GetTextWidth(line));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + lh * static_cast<int>(lines.size());
        return lh * static_cast<int>(lines.size());
    }
    int y = rect->top;
    // Vertical centering applies only to single lines. A rectangle 21 tall with a line height of
    // 13 puts the text 4 below the top.
    if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) y = rect->top + (rect->bottom - rect->top - lh) / 2;
    int index = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int w = GetTextWidth(line);
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT) x = rect->right - w;
        TextOut(dc, x, y, line.c_str(), static_cast<int>(line.size()));
        // `index` is the offset in `shown` of this line's first character. The underline is one
        // pixel high, one pixel below the baseline, as wide as the marked character, and drawn in
        // the text color.
        if (underline >= index && underline < index + static_cast<int>(line.size())) {
            const int u = underline - index;
            const int ux = x + GetTextWidth(std::string_view(line).substr(0, static_cast<size_t>(u)));
            const int uw = GetTextWidth(std::string_view(line).substr(static_cast<size_t>(u), 1));
            FillSolid(dc, RECT{ux, y + TheFont().ascent + 1, ux + uw, y + TheFont().ascent + 2}, dc->s.text);
        }
        // A line broken inside a word used up no separator, while every other line used up one
        // space or '\n'.
        index += static_cast<int>(line.size()) + (std::ranges::find(brokenAfter, n) == brokenAfter.end() ? 1 : 0);
        y += lh;
    }
    return y - rect->top;
}

// The context is ignored. The bitmap starts black, with sizes limited as in DecodeDib.
HBITMAP CreateCompatibleBitmap(HDC /*dc*/, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    auto* b = new GdiObject;
    b->kind = GdiObject::Kind::Bitmap;
    b->bitmap.Resize(width, height, 0);
    return b;
}

// Looks the data up as a "BITMAP" resource of the module. Data that does not decode frees the new
// object and gives null.
HBITMAP LoadBitmap(ModuleInstance module, resblob::ResName name) {
    const auto data = FindModuleResource(module, "BITMAP", name);
    if (data.data() == nullptr) return nullptr;
    auto* b = new GdiObject;
    b->kind = GdiObject::Kind::Bitmap;
    if (!DecodeDib(data, &b->bitmap)) {
        delete b;
        return nullptr;
    }
    return b;
}

bool GetBitmapSize(HBITMAP bitmap, int* width, int* height) {
    if (bitmap == nullptr || bitmap->kind != GdiObject::Kind::Bitmap) return false;
    if (width != nullptr) *width = bitmap->bitmap.width;
    if (height != nullptr) *height = bitmap->bitmap.height;
    return true;
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, uint32_t rop) {
    if (dst == nullptr) return false;
    Surface* ds = dst->Target();
    if (ds == nullptr) return false;
    const bool needsSource = rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT || rop == SRCINVERT;
    // Pixels outside the source surface stay marked invalid in `valid` and leave the destination
    // unchanged. The source is bounded by its surface only; its clip is not applied.
    Surface copy;  // the source block, taken first so that overlapping copies work
    if (needsSource) {
        if (src == nullptr || src->Target() == nullptr) return false;
        Surface* ss = src->Target();
        copy.Resize(width, height, 0);
        std::vector<uint8_t> valid(static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height)), 0);
        for (int j = 0; j < height; ++j) {
            const int py = sy + j + src->origin.y;
            if (py < 0 || py >= ss->height) continue;
            for (int i = 0; i < width; ++i) {
                const int px = sx + i + src->origin.x;
                if (px < 0 || px >= ss->width) continue;
                copy.Row(j)[i] = ss->Row(py)[px];
                valid[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] = 1;
            }
        }
        RECT r{x + dst->origin.x, y + dst->origin.y, x + width + dst->origin.x, y + height + dst->origin.y};
        r = Intersect(Intersect(r, dst->s.clip), RECT{0, 0, ds->width, ds->height});
        for (int py = r.top; py < r.bottom; ++py) {
            // j and i are recovered from surface coordinates. Since r lies inside the destination
            // block, they stay within `copy`.
            const int j = py - y - dst->origin.y;
            for (int px = r.left; px < r.right; ++px) {
                const int i = px - x - dst->origin.x;
                if (!valid[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)]) continue;
                const uint32_t s = copy.Row(j)[i];
                uint32_t& d = ds->Row(py)[px];
                switch (rop) {
                    case SRCCOPY: d = s; break;
                    case SRCAND: d &= s; break;
                    case SRCPAINT: d |= s; break;
                    // Only SRCINVERT reaches here, as XOR.
                    default: d = (d ^ s) & 0xFFFFFF; break;
                }
            }
        }
        return true;
    }
    const RECT r{x, y, x + width, y + height};
    // Operations that read no source; any other code fails.
    switch (rop) {
        case DSTINVERT: ForEachPixel(dst, r, [](uint32_t d) { return ~d; }); return true;
        case BLACKNESS: ForEachPixel(dst, r, [](uint32_t) { return 0u; }); return true;
        case WHITENESS: ForEachPixel(dst, r, [](uint32_t) { return 0xFFFFFFu; }); return true;
        default: return false;
    }
}

int ScrollWindowEx(WindowHandle w, int dx, int dy, const RECT* scroll, const RECT* clip, void* /*updateRegion*/,
                   RECT* update, unsigned flags) {
    if (!IsLive(w)) return ERROR_REGION;
    Surface& s = TopLevelOf(w)->frame;
    const POINT o = ClientOriginInFrame(w);
    const RECT client = ClientRect(w);
    // The scroll area and the clip limit are in client coordinates; without a limit, the whole
    // client area is used.
    RECT area = scroll != nullptr ? Intersect(*scroll, client) : client;
    RECT limit = clip != nullptr ? Intersect(*clip, client) : client;
    // Work in frame coordinates, within what the window can show.
    auto toFrame = [&](RECT r) { return RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y}; };
    const RECT visible = Intersect(ClientClipInFrame(w), RECT{0, 0, s.width, s.height});
    const RECT fa = Intersect(toFrame(area), visible);
    const RECT fl = Intersect(toFrame(limit), visible);
    // A full copy, so overlapping moves read the pixels from before the scroll.
    const Surface before = s;
    // Each target pixel takes the pixel dx, dy back, which lies inside the visible area.
    const RECT target = Intersect(RECT{fa.left + dx, fa.top + dy, fa.right + dx, fa.bottom + dy}, fl);
    for (int y = target.top; y < target.bottom; ++y)
        for (int x = target.left; x < target.right; ++x) s.pixels[static_cast<size_t>(y) * s.width + x] =
            before.pixels[static_cast<size_t>(y - dy) * s.width + (x - dx)];
    // The uncovered part of the area (a strip along one or two edges) is reported and, on request, invalidated.
    RECT uncovered{};
    // A strip dx wide on the side the content moves away from; a vertical strip dy tall is joined
    // to it below. For an area of 0,0,100,50 with dy = 10 and dx = 0, the result is 0,0,100,10.
    if (dx > 0) uncovered = RECT{area.left, area.top, std::min(area.right, area.left + dx), area.bottom};
    else if (dx < 0) uncovered = RECT{std::max(area.left, area.right + dx), area.top, area.right, area.bottom};
    if (dy > 0) uncovered = Union(RectEmpty(uncovered) ? RECT{area.left, area.top, area.right, area.top} : uncovered,
                                  RECT{area.left, area.top, area.right, std::min(area.bottom, area.top + dy)});
    else if (dy < 0) uncovered = Union(RectEmpty(uncovered) ? RECT{area.left, area.bottom, area.right, area.bottom} : uncovered,
                                       RECT{area.left, std::max(area.top, area.bottom + dy), area.right, area.bottom});
    uncovered = Intersect(uncovered, limit);
    if (update != nullptr) *update = uncovered;
    if (flags & SW_SCROLLCHILDREN) {
        // Only children whose top-left corner lies inside the area move, and they move by the same
        // dx, dy.
        for (Window* c : w->children) {
            if (!PointIn(area, c->rect.left, c->rect.top)) continue;
            c->rect = RECT{c->rect.left + dx, c->rect.top + dy, c->rect.right + dx, c->rect.bottom + dy};
        }
    }
    if ((flags & SW_INVALIDATE) && !RectEmpty(uncovered)) InvalidateRect(w, &uncovered, (flags & SW_ERASE) != 0);
    // On a display the scrolled picture shows at once, step by step.
    TopLevelOf(w)->dirty = true;
    if (X11Active()) X11Present(TopLevelOf(w));
    return RectEmpty(uncovered) ? NULLREGION : SIMPLEREGION;
}

HDRAWDIB DrawDibOpen() { return new DrawDibState; }
// Reports whether there was a handle; deleting null does nothing.
bool DrawDibClose(HDRAWDIB d) {
    delete d;
    return d != nullptr;
}
// There is no palette to realize, so it does nothing and reports 0.
unsigned DrawDibRealize(HDRAWDIB /*d*/, HDC /*dc*/, bool /*background*/) { return 0; }

// Copies a 24-bit BI_RGB image into the context, ignoring the raster mode but honouring the clip.
// A negative destination size takes the source size, and a zero size draws nothing but succeeds.
bool DrawDibDraw(HDRAWDIB d, HDC dc, int xDst, int yDst, int dxDst, int dyDst, const BITMAPINFOHEADER* h,
                 const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc, unsigned /*flags*/) {
    if (d == nullptr || dc == nullptr || h == nullptr || bits == nullptr) return false;
    if (h->biBitCount != 24 || h->biCompression != BI_RGB || h->biWidth <= 0 || h->biHeight == 0) return false;
    if (dxSrc <= 0 || dySrc <= 0) return false;
    if (dxDst < 0) dxDst = dxSrc;
    if (dyDst < 0) dyDst = dySrc;
    if (dxDst == 0 || dyDst == 0) return true;
    const int rows = std::abs(h->biHeight);
    const size_t stride = ((static_cast<size_t>(h->biWidth) * 3 + 3) / 4) * 4;
    const auto* base = static_cast<const uint8_t*>(bits);
    // Nearest source pixel for every destination pixel; source coordinates count rows from the top.
    Surface* s = dc->Target();
    if (s == nullptr) return false;
    RECT r{xDst + dc->origin.x, yDst + dc->origin.y, xDst + dxDst + dc->origin.x, yDst + dyDst + dc->origin.y};
    r = Intersect(Intersect(r, dc->s.clip), RECT{0, 0, s->width, s->height});
    for (int py = r.top; py < r.bottom; ++py) {
        const int j = py - yDst - dc->origin.y;
        // Nearest-neighbour scaling. With dySrc 10 and dyDst 20, destination row 5 reads source
        // row ySrc + 2.
        const int sy = ySrc + static_cast<int>(static_cast<int64_t>(j) * dySrc / dyDst);
        if (sy < 0 || sy >= rows) continue;
        // A positive biHeight stores the bottom row first.
        const int memoryRow = h->biHeight > 0 ? rows - 1 - sy : sy;
        const uint8_t* row = base + stride * static_cast<size_t>(memoryRow);
        for (int px = r.left; px < r.right; ++px) {
            const int i = px - xDst - dc->origin.x;
            const int sx = xSrc + static_cast<int>(static_cast<int64_t>(i) * dxSrc / dxDst);
            if (sx < 0 || sx >= h->biWidth) continue;
            const uint8_t* p = row + 3 * static_cast<size_t>(sx);
            s->Row(py)[px] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
    }
    return true;
}
