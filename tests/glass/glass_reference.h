// Glass as a plain whole-image reference: the surface tiled from the area's top-left corner (and
// inverted on request) is smoothed by two s x s means; each pixel's height h and its differences to
// the left neighbour and to the pixel above (both taken in the row below the output row) refract the
// line of sight through the table tan(t - asin(a sin t)), t = atan(difference); the coordinates are
// smoothed by two s x s means and the stored area is read there, far edges folded back. Also the
// surface textures: a plain reader of uncompressed 8-bit grey TIFF files and the bilinear rescale
// with wrap-around.
#pragma once

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/brush_reference.h"

namespace window_ref {

struct Texture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // row by row
    int at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// ---- TIFF files ----------------------------------------------------------------------------------

// Reads a little-endian, uncompressed, 8-bit, one-sample TIFF file: its strips in order. Only the
// first 16 bits of an inline SHORT count. Returns an empty texture for anything else.
inline Texture ReadGreyTiff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(f.at(o) | f.at(o + 1) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    if (f.size() < 8 || u16(0) != 0x4949 || u16(2) != 42) return {};
    const size_t ifd = u32(4);
    uint32_t width = 0, height = 0, rowsPerStrip = 0xFFFFFFFF, bits = 1, compression = 1, samples = 1;
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        auto value = [&](uint32_t k) {
            const size_t size = type == 3 ? 2 : 4;
            const size_t at = count * size <= 4 ? e + 8 + k * size : u32(e + 8) + k * size;
            return type == 3 ? u16(at) : u32(at);
        };
        switch (tag) {
            case 256: width = value(0); break;
            case 257: height = value(0); break;
            case 258: bits = value(0); break;
            case 259: compression = value(0); break;
            case 273:
                for (uint32_t k = 0; k < count; ++k) offsets.push_back(value(k));
                break;
            case 277: samples = value(0); break;
            case 278: rowsPerStrip = value(0); break;
            default: break;
        }
    }
    if (bits != 8 || compression != 1 || samples != 1 || width == 0 || height == 0) return {};
    Texture t{static_cast<int>(width), static_cast<int>(height), {}};
    for (uint32_t y = 0; y < height; ++y) {
        const size_t strip = y / std::min(rowsPerStrip, height);
        const size_t start = offsets.at(strip) + static_cast<size_t>(y - strip * std::min(rowsPerStrip, height)) * width;
        t.px.insert(t.px.end(), f.begin() + static_cast<long>(start), f.begin() + static_cast<long>(start + width));
    }
    return t;
}

// Writes `t` as a plain little-endian TIFF: IFD at 8, one strip after it.
inline void WriteGreyTiff(const std::string& path, const Texture& t) {
    std::vector<uint8_t> f;
    auto put16 = [&](uint32_t v) { f.push_back(static_cast<uint8_t>(v)); f.push_back(static_cast<uint8_t>(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    const uint32_t entries = 8, pixels = 8 + 2 + 12 * entries + 4;
    put16(0x4949); put16(42); put32(8);
    put16(entries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
        put16(tag); put16(type); put32(1);
        if (type == 3) { put16(value); put16(0); } else { put32(value); }
    };
    entry(256, 3, static_cast<uint32_t>(t.w));
    entry(257, 3, static_cast<uint32_t>(t.h));
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, pixels);
    entry(278, 3, static_cast<uint32_t>(t.h));
    entry(279, 4, static_cast<uint32_t>(t.w * t.h));
    put32(0);
    f.insert(f.end(), t.px.begin(), t.px.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<long>(f.size()));
}

// ---- Rescaling -----------------------------------------------------------------------------------

// size x percentage x f32(0.01), truncated: a multiple of 100 comes out one pixel short.
inline int ScaledSize(int size, int percentage) {
    return static_cast<int>(static_cast<double>(size) * percentage * static_cast<double>(0.01f));
}

inline uint32_t ResampleStep(int from, int to) {
    return static_cast<uint32_t>(static_cast<double>(from) / to * 65536.0);
}

// Bilinear, 16.16 steps, the last row and column blended with the first ones.
inline Texture Resample(const Texture& s, int dw, int dh) {
    Texture d{dw, dh, std::vector<uint8_t>(static_cast<size_t>(dw) * dh)};
    const uint32_t stepX = ResampleStep(s.w, dw), stepY = ResampleStep(s.h, dh);
    uint32_t fy = 0;
    for (int j = 0; j < dh; ++j, fy += stepY) {
        const int y0 = static_cast<int>(fy >> 16), wy = static_cast<int>((fy >> 8) & 255);
        const int y1 = y0 + 1 == s.h ? 0 : y0 + 1;
        uint32_t fx = 0;
        for (int i = 0; i < dw; ++i, fx += stepX) {
            const int x0 = static_cast<int>(fx >> 16), wx = static_cast<int>((fx >> 8) & 255);
            const int x1 = x0 + 1 == s.w ? 0 : x0 + 1;
            const int a = (255 - wy) * (255 - wx) / 255, b = wy * (255 - wx) / 255;
            const int c = (255 - wy) * wx / 255, e = wy * wx / 255;
            d.px[static_cast<size_t>(j) * dw + i] =
                static_cast<uint8_t>((a * s.at(x0, y0) + c * s.at(x1, y0) + b * s.at(x0, y1) + e * s.at(x1, y1)) / 255);
        }
    }
    return d;
}

inline Texture ScaledTexture(const Texture& t, int percentage) {
    if (percentage == 100) return t;
    return Resample(t, ScaledSize(t.w, percentage), ScaledSize(t.h, percentage));
}

// ---- The effect ----------------------------------------------------------------------------------

constexpr float kRefractionFactors[21] = {0.9999f, 0.9975f, 0.995f, 0.9925f, 0.99f, 0.985f, 0.98f,
                                          0.975f,  0.97f,   0.96f,  0.95f,   0.94f, 0.93f,  0.92f,
                                          0.91f,   0.90f,   0.875f, 0.85f,   0.825f, 0.80f, 0.75f};

// Entry 255 + d: the deviation tangent for a height difference d over one pixel.
inline std::vector<float> RefractionTable(float a) {
    std::vector<float> table(511);
    for (int k = 0; k < 511; ++k) {
        const double t = std::atan2(static_cast<double>(k - 255), 1.0);
        table[static_cast<size_t>(k)] = static_cast<float>(std::tan(t - std::asin(static_cast<double>(a) * std::sin(t))));
    }
    return table;
}

// A coordinate folded into 0..n-1: below 0 clamps, past the far edge reflects with period 2 (n - 1).
inline int FoldInto(int v, int n) {
    if (v < 0) return 0;
    if (v <= n - 1) return v;
    const int q = v / (n - 1), r = v % (n - 1);
    return q % 2 == 0 ? r : (n - 1) - r;
}

// The displacement of height h for a difference d.
inline int Displaced(int at, int h, int d, const std::vector<float>& table) {
    if (d == 0) return at;
    return std::max(0, at + static_cast<int>(h * static_cast<double>(table[static_cast<size_t>(d + 255)])));
}

// `texture` as it is tiled (already rescaled); `invert` turns every surface byte v into 255 - v.
inline Image GlassReference(const Image& source, const Rect16& r, int distortion, int smoothness,
                            const Texture& texture, bool invert) {
    distortion = std::clamp(distortion, 0, 20);
    const int s = std::clamp(smoothness, 1, 15);
    const Area a = Cut(source, r);
    const int w = a.channel[0].w, h = a.channel[0].h;

    Plane surface(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = texture.at(x % texture.w, y % texture.h);
            surface(x, y) = invert ? 255 - v : v;
        }
    const Plane heights = BoxMean(BoxMean(surface, s, s), s, s);

    const std::vector<float> table = RefractionTable(kRefractionFactors[distortion]);
    Plane px(w, h), py(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int height = heights.Mirrored(x, y + 1);
            px(x, y) = Displaced(x, height, height - heights.Mirrored(x - 1, y + 1), table);
            py(x, y) = Displaced(y, height, height - heights(x, y), table);
        }
    px = BoxMean(BoxMean(px, s, s), s, s);
    py = BoxMean(BoxMean(py, s, s), s, s);

    std::vector<Plane> out(a.channel.size(), Plane(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = FoldInto(px(x, y), w), sy = FoldInto(py(x, y), h);
            for (size_t c = 0; c < out.size(); ++c) out[c](x, y) = a.channel[c](sx, sy);
        }
    Image result = source;
    Paste(result, r, out);
    return result;
}

}  // namespace window_ref
