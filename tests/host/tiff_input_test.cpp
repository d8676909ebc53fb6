// ovhost's TIFF reader on small files made here with libtiff: alpha stored associated or not, in every
// layout; compressed data that does not decode; tags that only some kinds of file need; sample
// formats the host cannot hold.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host/image.h"
#include "tests/common/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// What a fixture file is made of.
struct Layout {
    uint32_t width = 4;
    uint32_t height = 1;
    uint16_t colour = 3;                     // 1 grey, 3 RGB
    int alpha = -1;                          // EXTRASAMPLE_* of a last, alpha sample; -1 for none
    uint16_t bits = 8;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint32_t tile = 0;                       // the side of square tiles; 0 for one strip
    uint16_t predictor = PREDICTOR_NONE;
    const char* description = nullptr;       // an ImageDescription tag
    bool colourMap = false;                  // a ColorMap tag whatever the photometric
    bool planes = false;                     // each sample in a plane of its own
    uint32_t rowsPerStrip = 0;               // 0 for one strip
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A little-endian TIFF file of `layout` holding `samples` (row after row, interleaved), each as the
// file stores it (below 256 for an 8-bit file).
Bytes MakeTiffSamples(const std::string& path, const Layout& layout, const std::vector<uint16_t>& samples) {
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    EXPECT_NE(tif, nullptr) << path;
    if (tif == nullptr) return {};
    const uint16_t perPixel = static_cast<uint16_t>(layout.colour + (layout.alpha >= 0 ? 1 : 0));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, perPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.description != nullptr) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, layout.description);
    if (layout.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    if (layout.alpha >= 0) {
        const uint16_t extra[1] = {static_cast<uint16_t>(layout.alpha)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint16_t> map(layout.colourMap ? size_t{3} << layout.bits : 0);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 4099);
    const size_t entries = size_t{1} << layout.bits;
    if (layout.colourMap) TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    // The samples as the file stores them, row by row.
    const size_t rowSamples = size_t{layout.width} * perPixel;
    const size_t sampleBytes = layout.bits / 8;
    Bytes stored;
    for (const uint16_t v : samples) {
        stored.push_back(static_cast<uint8_t>(v));
        if (sampleBytes != 1) stored.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (layout.planes) {
        // One plane after the other, in strips or tiles of that plane's samples.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip != 0 ? layout.rowsPerStrip : layout.height);
        const uint32_t side = std::max<uint32_t>(layout.tile, 1);
        if (layout.tile != 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tile);
        }
        const uint32_t across = layout.tile != 0 ? layout.tile : layout.width;
        Bytes part(size_t{across} * sampleBytes * side);
        for (uint16_t s = 0; s < perPixel; ++s)
            for (uint32_t ty = 0; ty < layout.height; ty += side)
                for (uint32_t tx = 0; tx < layout.width; tx += across) {
                    std::fill(part.begin(), part.end(), 0);
                    for (uint32_t y = ty; y < std::min(layout.height, ty + side); ++y)
                        for (uint32_t x = tx; x < std::min(layout.width, tx + across); ++x)
                            std::memcpy(part.data() + ((y - ty) * across + (x - tx)) * sampleBytes,
                                        stored.data() + ((y * layout.width + x) * perPixel + s) * sampleBytes, sampleBytes);
                    if (layout.tile != 0) EXPECT_GE(TIFFWriteTile(tif, part.data(), tx, ty, 0, s), 0) << path;
                    else EXPECT_GE(TIFFWriteScanline(tif, part.data(), ty, s), 0) << path;
                }
    } else if (layout.tile == 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip != 0 ? layout.rowsPerStrip : layout.height);
        for (uint32_t y = 0; y < layout.height; ++y)
            EXPECT_GE(TIFFWriteScanline(tif, stored.data() + y * rowSamples * sampleBytes, y, 0), 0) << path;
    } else {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tile);
        Bytes tile(static_cast<size_t>(TIFFTileSize(tif)));
        const size_t pixelBytes = perPixel * sampleBytes;
        for (uint32_t ty = 0; ty < layout.height; ty += layout.tile)
            for (uint32_t tx = 0; tx < layout.width; tx += layout.tile) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < std::min(layout.height, ty + layout.tile); ++y)
                    for (uint32_t x = tx; x < std::min(layout.width, tx + layout.tile); ++x)
                        std::memcpy(tile.data() + ((y - ty) * layout.tile + (x - tx)) * pixelBytes,
                                    stored.data() + (y * layout.width + x) * pixelBytes, pixelBytes);
                EXPECT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0) << path;
            }
    }
    TIFFClose(tif);
    return ReadAll(path);
}

// The same of samples given as 8-bit values: a 16-bit file stores v * 257, which the host reads back as v.
Bytes MakeTiff(const std::string& path, const Layout& layout, const Bytes& samples) {
    std::vector<uint16_t> stored;
    for (const uint8_t v : samples) stored.push_back(layout.bits == 8 ? v : static_cast<uint16_t>(v * 257));
    return MakeTiffSamples(path, layout, stored);
}

uint32_t Get(const Bytes& bytes, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes.at(at + static_cast<size_t>(i));
    return v;
}

void Set(Bytes& bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

// Where the entry of `tag` in the first directory of a little-endian classic file starts: the tag,
// the type at +2, the count at +4 and the value or the offset of the values at +8.
size_t Entry(const Bytes& tiff, uint16_t tag) {
    const size_t directory = Get(tiff, 4, 4);
    const uint32_t count = Get(tiff, directory, 2);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = directory + 2 + 12 * i;
        if (Get(tiff, at, 2) == tag) return at;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

// Where value `index` of the entry of `tag` (SHORT or LONG values) lies.
size_t ValueAt(const Bytes& tiff, uint16_t tag, uint32_t index) {
    const size_t entry = Entry(tiff, tag);
    const int size = Get(tiff, entry + 2, 2) == TIFF_SHORT ? 2 : 4;
    const size_t bytes = size_t{Get(tiff, entry + 4, 4)} * size;
    return (bytes <= 4 ? entry + 8 : Get(tiff, entry + 8, 4)) + index * size;
}

class TiffInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchFolder("ovhost-tiff-");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Reads `bytes` as a file of its own; the error is "" when the read succeeded.
    std::string Read(const std::string& name, const Bytes& bytes, ovhost::Image& image) const {
        WriteAll(Path(name), bytes);
        std::string error;
        if (ovhost::ReadImageFile(Path(name), image, error)) return "";
        const std::string prefix = Path(name) + ": ";
        return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
    }

    fs::path dir;
};

TEST_F(TiffInput, AlphaIsReadUnassociatedInEveryLayout) {
    // Four pixels stored with their colour multiplied by alpha, and as the colour itself; reading
    // either kind gives the colour itself, as other readers give it (the quotient is truncated).
    const Bytes premultiplied = {128, 0, 0, 128, 64, 32, 16, 128, 0, 0, 0, 0, 200, 100, 50, 255};
    const Bytes straight = {255, 0, 0, 128, 127, 63, 31, 128, 0, 0, 0, 0, 200, 100, 50, 255};
    const Bytes colour = {255, 0, 0, 127, 63, 31, 0, 0, 0, 200, 100, 50};
    const Bytes greyPremultiplied = {128, 128, 64, 128, 0, 0, 200, 255}, greyStraight = {255, 128, 127, 128, 0, 0, 200, 255};
    const Bytes grey = {255, 127, 0, 200}, alpha = {128, 128, 0, 255};
    struct Case {
        std::string name;
        Layout layout;
        Bytes read = {};   // the colour read, when not `colour` or `grey`
    };
    const Layout rgb{}, g{.colour = 1, .photometric = PHOTOMETRIC_MINISBLACK};
    auto with = [](Layout l, int alphaKind, uint16_t bits, uint32_t tile) {
        l.alpha = alphaKind;
        l.bits = bits;
        l.tile = tile;
        return l;
    };
    const std::vector<Case> cases = {
        {"rgb8-assoc.tif", with(rgb, EXTRASAMPLE_ASSOCALPHA, 8, 0)},
        {"rgb8-assoc-tiled.tif", with(rgb, EXTRASAMPLE_ASSOCALPHA, 8, 16)},
        // Divided at 16 bits and then rounded to 8: 64 / 128 of 255 is 63.75, read as 64.
        {"rgb16-assoc.tif", with(rgb, EXTRASAMPLE_ASSOCALPHA, 16, 0), {255, 0, 0, 127, 64, 32, 0, 0, 0, 200, 100, 50}},
        {"grey8-assoc.tif", with(g, EXTRASAMPLE_ASSOCALPHA, 8, 0)},
        {"grey16-assoc.tif", with(g, EXTRASAMPLE_ASSOCALPHA, 16, 0)},
        {"grey8-assoc-tiled.tif", with(g, EXTRASAMPLE_ASSOCALPHA, 8, 16)},
        {"rgb8-unassoc.tif", with(rgb, EXTRASAMPLE_UNASSALPHA, 8, 0)},
        {"rgb8-unassoc-tiled.tif", with(rgb, EXTRASAMPLE_UNASSALPHA, 8, 16)},
        {"rgb16-unassoc.tif", with(rgb, EXTRASAMPLE_UNASSALPHA, 16, 0)},
        {"grey8-unassoc.tif", with(g, EXTRASAMPLE_UNASSALPHA, 8, 0)},
    };
    for (const Case& c : cases) {
        const bool associated = c.layout.alpha == EXTRASAMPLE_ASSOCALPHA, isGrey = c.layout.colour == 1;
        const Bytes& stored = isGrey ? (associated ? greyPremultiplied : greyStraight) : (associated ? premultiplied : straight);
        ovhost::Image image;
        const std::string error = Read(c.name, MakeTiff(Path("made.tif"), c.layout, stored), image);
        ASSERT_EQ(error, "") << c.name;
        EXPECT_EQ(image.pixels, !c.read.empty() ? c.read : isGrey ? grey : colour) << c.name;
        EXPECT_EQ(image.alpha, alpha) << c.name;
    }
}

TEST_F(TiffInput, TilesAndAssociatedAlphaReadAsTheirPlainTwins) {
    // Each file against its twin of one strip: tiles that overhang the right and bottom edges, and
    // 16-bit colour multiplied by its alpha against the colour itself. Alpha is 65535 / k and the
    // colour a multiple of k, so that dividing the stored product at 16 bits gives the colour exactly;
    // at alpha 257 (1 in 8 bits) a division after the cut to 8 bits gives 0 or 255.
    struct Case {
        std::string name;
        Layout file, twin;
    };
    const Layout grey16{.width = 150, .height = 100, .colour = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK};
    auto with = [](Layout l, int alphaKind, uint16_t bits, uint32_t tile) {
        l.alpha = alphaKind;
        l.bits = bits;
        l.tile = tile;
        return l;
    };
    const Layout rgb16 = with({.width = 150, .height = 100}, EXTRASAMPLE_UNASSALPHA, 16, 0);
    const Layout wide = {.width = 160, .height = 120, .colour = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK};
    const std::vector<Case> cases = {
        {"grey16-tiles256.tif", with(wide, -1, 16, 256), wide},
        {"grey16-tiles16.tif", with(grey16, -1, 16, 16), grey16},
        {"grey8-alpha-tiles16.tif", with(grey16, EXTRASAMPLE_UNASSALPHA, 8, 16), with(grey16, EXTRASAMPLE_UNASSALPHA, 8, 0)},
        {"grey16-alpha-tiles16.tif", with(grey16, EXTRASAMPLE_UNASSALPHA, 16, 16), with(grey16, EXTRASAMPLE_UNASSALPHA, 16, 0)},
        {"grey16-assoc-tiles16.tif", with(grey16, EXTRASAMPLE_ASSOCALPHA, 16, 16), with(grey16, EXTRASAMPLE_UNASSALPHA, 16, 0)},
        {"rgb16-tiles16.tif", with(rgb16, EXTRASAMPLE_UNASSALPHA, 16, 16), rgb16},
        {"rgb16-assoc.tif", with(rgb16, EXTRASAMPLE_ASSOCALPHA, 16, 0), rgb16},
        {"rgb16-assoc-tiles16.tif", with(rgb16, EXTRASAMPLE_ASSOCALPHA, 16, 16), rgb16},
    };
    constexpr uint32_t kDivisors[] = {257, 255, 85, 17, 5, 3, 1};   // alpha 65535 / k: 255 down to 65535
    for (const Case& c : cases) {
        const Layout& l = c.file;
        const bool alpha = l.alpha >= 0, associated = l.alpha == EXTRASAMPLE_ASSOCALPHA;
        const uint32_t max = l.bits == 16 ? 65535 : 255;
        std::vector<uint16_t> file, twin;
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < l.width * l.height; ++i) {
            seed = seed * 1103515245 + 12345;
            const uint32_t k = kDivisors[(seed >> 8) % std::size(kDivisors)], a = max / k;
            for (int s = 0; s < l.colour; ++s) {
                seed = seed * 1103515245 + 12345;
                const uint32_t v = alpha ? (seed >> 4) % (a + 1) * k : (seed >> 8) % (max + 1);
                twin.push_back(static_cast<uint16_t>(v));
                file.push_back(static_cast<uint16_t>(associated ? v / k : v));
            }
            if (alpha) {
                twin.push_back(static_cast<uint16_t>(a));
                file.push_back(static_cast<uint16_t>(a));
            }
        }
        ovhost::Image image, expected;
        ASSERT_EQ(Read(c.name, MakeTiffSamples(Path("made.tif"), c.file, file), image), "") << c.name;
        ASSERT_EQ(Read("twin-" + c.name, MakeTiffSamples(Path("made.tif"), c.twin, twin), expected), "") << c.name;
        EXPECT_EQ(image.planes, expected.planes) << c.name;
        EXPECT_EQ(image.pixels, expected.pixels) << c.name;
        EXPECT_EQ(image.alpha, expected.alpha) << c.name;
    }
}

// How `image` differs from `twin`: "" when the two are the same, byte for byte; else their planes, the
// largest difference of a level (a grey plane against each colour plane) and how many pixels differ.
std::string Difference(const ovhost::Image& image, const ovhost::Image& twin) {
    if (image.width != twin.width || image.height != twin.height) return "another size";
    const bool alpha = !image.alpha.empty() && !twin.alpha.empty();
    int most = 0;
    size_t pixels = 0;
    const size_t count = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < count; ++i) {
        int worst = alpha ? std::abs(image.alpha.at(i) - twin.alpha.at(i)) : 0;
        for (int c = 0; c < std::max(image.planes, twin.planes); ++c) {
            const int a = image.pixels.at(i * image.planes + std::min<size_t>(c, image.planes - 1));
            const int b = twin.pixels.at(i * twin.planes + std::min<size_t>(c, twin.planes - 1));
            worst = std::max(worst, std::abs(a - b));
        }
        most = std::max(most, worst);
        pixels += worst > 0 ? 1 : 0;
    }
    std::string says;
    if (image.planes != twin.planes) says += std::to_string(image.planes) + " planes, not " + std::to_string(twin.planes) + "; ";
    if (image.alpha.size() != twin.alpha.size()) says += image.alpha.empty() ? "no alpha; " : "an alpha plane too many; ";
    if (pixels > 0)
        says += "up to " + std::to_string(most) + " levels off, " + std::to_string(pixels) + " of " + std::to_string(count) + " pixels";
    return says;
}

int RunTool(const std::string& command) {
    const int status = std::system((command + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TiffInput, FilesInPlanesReadAsTheirContiguousTwins) {
    // Each contiguous file of 200 x 150 pixels against its samples stored in planes: in strips of 16
    // rows, in tiles of 64 x 64 (a partial column of 8 pixels, a partial band of 22 rows), and the
    // strips LZW-compressed by tiffcp (whose 16-bit planar tiles are wrong: they cannot serve).
    // Associated colour is at most its alpha, and low alpha is common, where a division after a cut
    // to 8 bits is far off. The planar files read as their twin, in its mode.
    const Layout base{.width = 200, .height = 150};
    auto kind = [&base](uint16_t colour, uint16_t bits, int alpha, uint16_t photometric) {
        Layout l = base;
        l.colour = colour;
        l.bits = bits;
        l.alpha = alpha;
        l.photometric = photometric;
        return l;
    };
    constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK, kRgb = PHOTOMETRIC_RGB;
    constexpr int kAssoc = EXTRASAMPLE_ASSOCALPHA, kUnassoc = EXTRASAMPLE_UNASSALPHA;
    const struct {
        const char* name;
        Layout twin;
    } kinds[] = {
        {"grey8", kind(1, 8, -1, kGrey)},
        {"grey16", kind(1, 16, -1, kGrey)},
        {"white16", kind(1, 16, -1, PHOTOMETRIC_MINISWHITE)},
        {"grey8-unassoc", kind(1, 8, kUnassoc, kGrey)},
        {"grey16-unassoc", kind(1, 16, kUnassoc, kGrey)},
        {"grey16-assoc", kind(1, 16, kAssoc, kGrey)},
        {"rgb8", kind(3, 8, -1, kRgb)},
        {"rgb16", kind(3, 16, -1, kRgb)},
        {"rgba8-unassoc", kind(3, 8, kUnassoc, kRgb)},
        {"rgba8-assoc", kind(3, 8, kAssoc, kRgb)},
        {"rgba16-unassoc", kind(3, 16, kUnassoc, kRgb)},
        {"rgba16-assoc", kind(3, 16, kAssoc, kRgb)},
    };
    for (const auto& k : kinds) {
        const Layout& l = k.twin;
        const bool alpha = l.alpha >= 0;
        const uint32_t max = l.bits == 16 ? 65535 : 255;
        std::vector<uint16_t> samples;
        uint32_t seed = 777;
        auto next = [&seed](uint32_t below) {
            seed = seed * 1103515245 + 12345;
            return (seed >> 8) % below;
        };
        for (uint32_t i = 0; i < l.width * l.height; ++i) {
            const uint32_t a = alpha ? (next(4) == 0 ? next(max / 64 + 1) : next(max + 1)) : max;
            for (int c = 0; c < l.colour; ++c) samples.push_back(static_cast<uint16_t>(next((l.alpha == kAssoc ? a : max) + 1)));
            if (alpha) samples.push_back(static_cast<uint16_t>(a));
        }
        const std::string twinPath = Path(std::string(k.name) + ".tif");
        MakeTiffSamples(twinPath, l, samples);
        ovhost::Image twin;
        std::string error;
        ASSERT_TRUE(ovhost::ReadImageFile(twinPath, twin, error)) << error;
        EXPECT_EQ(twin.planes, l.colour) << k.name;
        EXPECT_EQ(twin.alpha.empty(), !alpha) << k.name;
        Layout planar = l;
        planar.planes = true;
        planar.rowsPerStrip = 16;
        const std::string name = Path(std::string(k.name) + "-planar");
        MakeTiffSamples(name + "-strips.tif", planar, samples);
        planar.tile = 64;
        MakeTiffSamples(name + "-tiles.tif", planar, samples);
        ASSERT_EQ(RunTool("tiffcp -c lzw '" + name + "-strips.tif' '" + name + "-lzw.tif'"), 0) << k.name;
        for (const std::string& path : {name + "-strips.tif", name + "-tiles.tif", name + "-lzw.tif"}) {
            ovhost::Image image;
            ASSERT_TRUE(ovhost::ReadImageFile(path, image, error)) << error;
            EXPECT_EQ(Difference(image, twin), "") << path;
        }
    }
}

TEST_F(TiffInput, DamagedFilesInPlanesSayWhere) {
    // RGB with alpha of 200 x 150 pixels in planes: strips of 16 rows (10 a plane), tiles of 64 x 64
    // (12 a plane), the strips LZW-compressed, and RGB in JPEG-compressed strips (whose decoder only
    // warns of data that ends early, and delivers the rows). A strip or tile of a later plane said to
    // lie past the end of the file, or given too few bytes, is named or refused as damage; nothing is
    // read past what libtiff decoded.
    const Layout strips{.width = 200, .height = 150, .alpha = EXTRASAMPLE_UNASSALPHA, .bits = 16, .planes = true, .rowsPerStrip = 16};
    Layout tiles = strips;
    tiles.tile = 64;
    std::vector<uint16_t> samples(size_t{200} * 150 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 7919);
    const Bytes inStrips = MakeTiffSamples(Path("strips.tif"), strips, samples);
    const Bytes inTiles = MakeTiffSamples(Path("tiles.tif"), tiles, samples);
    ASSERT_EQ(RunTool("tiffcp -c lzw '" + Path("strips.tif") + "' '" + Path("lzw.tif") + "'"), 0);
    const Bytes lzw = ReadAll(Path("lzw.tif"));
    const Layout jpeg{.width = 200, .height = 150, .compression = COMPRESSION_JPEG, .planes = true, .rowsPerStrip = 16};
    const Bytes inJpeg = MakeTiff(Path("jpeg.tif"), jpeg, Bytes(size_t{200} * 150 * 3, 90));
    auto with = [](Bytes tiff, uint16_t tag, uint32_t index, uint32_t value) {
        Set(tiff, ValueAt(tiff, tag, index), value, 4);
        return tiff;
    };
    auto shortened = [](Bytes tiff, uint16_t tag, uint32_t index) {
        const size_t at = ValueAt(tiff, tag, index);
        Set(tiff, at, Get(tiff, at, 4) / 2, 4);
        return tiff;
    };
    const auto far = static_cast<uint32_t>(inTiles.size() + 4096);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"strip-past-end.tif", with(inStrips, TIFFTAG_STRIPOFFSETS, 25, far), "damaged TIFF file: the file ends early, in strip 25"},
        {"tile-past-end.tif", with(inTiles, TIFFTAG_TILEOFFSETS, 38, far), "damaged TIFF file: the file ends early, in tile 38"},
        {"strip-short.tif", shortened(inStrips, TIFFTAG_STRIPBYTECOUNTS, 31),
         "damaged TIFF file: Not enough data for scanline 16, expected a request for at most 3200 bytes, got a request for 6400 bytes"},
        {"tile-short.tif", shortened(inTiles, TIFFTAG_TILEBYTECOUNTS, 14),
         "damaged TIFF file: Not enough data for scanline 128, expected a request for at most 4096 bytes, got a request for 8192 bytes"},
        {"lzw-short.tif", shortened(lzw, TIFFTAG_STRIPBYTECOUNTS, 12), "damaged TIFF file: LZWDecode: Strip 12 not terminated with EOI code"},
        {"jpeg.tif", inJpeg, ""},
        {"jpeg-short.tif", shortened(inJpeg, TIFFTAG_STRIPBYTECOUNTS, 12), "damaged TIFF file: Premature end of JPEG file, in strip 12"},
    };
    for (const Case& c : cases) {
        ovhost::Image image;
        EXPECT_EQ(Read(c.name, c.bytes, image), c.says) << c.name;
    }
}

TEST_F(TiffInput, UncompressedStripsAndTilesOfTooFewBytesAreDamage) {
    // The fourth strip or tile of 16 rows given half its bytes, in each way the reader decodes
    // uncompressed data: grey strips row by row, RGB tiles, palette strips through libtiff's RGBA
    // reader. The bytes after it (the next strip's) are not read as its pixels.
    const Layout grey{.width = 64, .height = 64, .colour = 1, .photometric = PHOTOMETRIC_MINISBLACK, .rowsPerStrip = 16};
    const Layout tiles{.width = 64, .height = 64, .tile = 16};
    Layout palette = grey;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.colourMap = true;
    auto halved = [this](const Layout& layout, uint16_t tag) {
        Bytes tiff = MakeTiff(Path("made.tif"), layout, Bytes(size_t{64} * 64 * layout.colour, 9));
        const size_t at = ValueAt(tiff, tag, 3);
        Set(tiff, at, Get(tiff, at, 4) / 2, 4);
        return tiff;
    };
    const struct {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"grey.tif", halved(grey, TIFFTAG_STRIPBYTECOUNTS),
         "damaged TIFF file (row 56): Not enough data for scanline 56, expected a request for at most 0 bytes, got a request for 64 bytes"},
        {"tiles.tif", halved(tiles, TIFFTAG_TILEBYTECOUNTS),
         "damaged TIFF file: Not enough data for scanline 48, expected a request for at most 384 bytes, got a request for 768 bytes"},
        {"palette.tif", halved(palette, TIFFTAG_STRIPBYTECOUNTS), "damaged TIFF file: strip 3 holds 512 bytes, not the 1024 of its rows"},
    };
    for (const auto& c : cases) {
        ovhost::Image image;
        EXPECT_EQ(Read(c.name, c.bytes, image), c.says) << c.name;
    }
}

TEST_F(TiffInput, BilevelFilesReadGreyWhateverTheirCompression) {
    // The grey photograph cut to black and white by ImageMagick, uncompressed (min-is-black), and
    // compressed with Group 4 by tiffcp (min-is-black) and by ImageMagick (min-is-white).
    const std::string camera = std::string(OV_SAMPLES_DIR) + "/camera.png", plain = Path("bilevel.tif");
    ASSERT_EQ(RunTool("convert '" + camera + "' -threshold 50% -depth 1 -compress none '" + plain + "'"), 0);
    ASSERT_EQ(RunTool("tiffcp -c g4 '" + plain + "' '" + Path("tiffcp-g4.tif") + "'"), 0);
    ASSERT_EQ(RunTool("convert '" + camera + "' -threshold 50% -compress group4 '" + Path("im-g4.tif") + "'"), 0);
    ovhost::Image twin;
    std::string error;
    ASSERT_TRUE(ovhost::ReadImageFile(plain, twin, error)) << error;
    EXPECT_EQ(twin.planes, 1);
    EXPECT_TRUE(std::all_of(twin.pixels.begin(), twin.pixels.end(), [](uint8_t v) { return v == 0 || v == 255; }));
    EXPECT_GT(std::count(twin.pixels.begin(), twin.pixels.end(), 0), 1000);
    for (const char* name : {"tiffcp-g4.tif", "im-g4.tif"}) {
        ovhost::Image image;
        ASSERT_TRUE(ovhost::ReadImageFile(Path(name), image, error)) << name << ": " << error;
        EXPECT_EQ(Difference(image, twin), "") << name;
    }
}

TEST_F(TiffInput, CompressedDataThatDoesNotDecodeIsDamage) {
    // A Group 4 strip of 32 x 16 pixels, and JPEG-compressed ones (RGB, read row by row, and YCbCr,
    // read through the library's RGBA conversion), each whole and broken.
    Bytes bilevel;
    for (uint32_t i = 0; i < 4 * 16; ++i) bilevel.push_back(static_cast<uint8_t>((i / 4 * 37 + i % 4 * 91) ^ 0x5A));
    Bytes photo;
    for (uint32_t i = 0; i < 16 * 16; ++i) photo.insert(photo.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 90});
    const Layout fax{.width = 32, .height = 16, .colour = 1, .bits = 1, .photometric = PHOTOMETRIC_MINISWHITE,
                     .compression = COMPRESSION_CCITTFAX4};
    const Layout jpegRgb{.width = 16, .height = 16, .compression = COMPRESSION_JPEG};
    const Layout jpegYcbcr{.width = 16, .height = 16, .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG};
    const Bytes g4 = MakeTiff(Path("g4.tif"), fax, bilevel);
    const Bytes rgb = MakeTiff(Path("jpeg-rgb.tif"), jpegRgb, photo);
    const Bytes ycbcr = MakeTiff(Path("jpeg-ycbcr.tif"), jpegYcbcr, photo);
    // The fax data's sixth byte made a code that does not exist (the decoder reports it and still
    // delivers the rows), its first one a code of too many pixels for a line; the JPEG strips' byte counts cut to half, so their data ends early.
    auto withByte = [](Bytes tiff, size_t at, uint8_t value) {
        tiff.at(at) = value;
        return tiff;
    };
    auto halved = [](Bytes tiff) {
        const size_t at = ValueAt(tiff, TIFFTAG_STRIPBYTECOUNTS, 0);
        Set(tiff, at, Get(tiff, at, 4) / 2, 4);
        return tiff;
    };
    const size_t faxData = Get(g4, ValueAt(g4, TIFFTAG_STRIPOFFSETS, 0), 4);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;     // "" when the file reads
    };
    const std::vector<Case> cases = {
        {"g4.tif", g4, ""},
        {"g4-bad-code.tif", withByte(g4, faxData + 5, 0x00), "damaged TIFF file (row 0): Bad code word at line 0 of strip 0 (x 18)"},
        {"g4-long-line.tif", withByte(g4, faxData, 0xFF),
         "damaged TIFF file (row 9): Line length mismatch at line 9 of strip 0 (got 44, expected 32)"},
        {"jpeg-rgb.tif", rgb, ""},
        {"jpeg-rgb-short.tif", halved(rgb), "damaged TIFF file (row 0): Premature end of JPEG file, in strip 0"},
        {"jpeg-ycbcr.tif", ycbcr, ""},
        {"jpeg-ycbcr-short.tif", halved(ycbcr), "damaged TIFF file: Premature end of JPEG file, in strip 0"},
    };
    for (const Case& c : cases) {
        ovhost::Image image;
        EXPECT_EQ(Read(c.name, c.bytes, image), c.says) << c.name;
    }
}

TEST_F(TiffInput, ATagCountsOnlyForTheKindsOfFileThatNeedIt) {
    // 4 x 1 pixels, RGB or palette, with a colour map; the tiled file has four 16 x 16 tiles.
    const Bytes rgbSamples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const Layout rgb{.colourMap = true};
    const Layout palette{.colour = 1, .photometric = PHOTOMETRIC_PALETTE, .colourMap = true};
    const Layout tiled{.width = 32, .height = 32, .tile = 16};
    const Bytes withMap = MakeTiff(Path("rgb.tif"), rgb, rgbSamples);
    const Bytes paletted = MakeTiff(Path("palette.tif"), palette, {0, 1, 2, 3});
    const Bytes tiles = MakeTiff(Path("tiled.tif"), tiled, Bytes(32 * 32 * 3, 77));
    // The colour map's values said to lie past the end of the file, or one value too few.
    auto mapPastEnd = [](Bytes tiff) {
        Set(tiff, Entry(tiff, TIFFTAG_COLORMAP) + 8, static_cast<uint32_t>(tiff.size() + 64), 4);
        return tiff;
    };
    auto mapShort = [](Bytes tiff) {
        const size_t count = Entry(tiff, TIFFTAG_COLORMAP) + 4;
        Set(tiff, count, Get(tiff, count, 4) - 1, 4);
        return tiff;
    };
    // The third tile said to start past the end of the file.
    Bytes farTile = tiles;
    Set(farTile, ValueAt(farTile, TIFFTAG_TILEOFFSETS, 2), static_cast<uint32_t>(tiles.size() + 4096), 4);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;     // "" when the file reads
    };
    const std::vector<Case> cases = {
        {"rgb-map-past-end.tif", mapPastEnd(withMap), ""},
        {"rgb-map-short.tif", mapShort(withMap), ""},
        {"palette-map-past-end.tif", mapPastEnd(paletted), "damaged TIFF file: the file ends early, in the data of its ColorMap tag"},
        {"palette-map-short.tif", mapShort(paletted), "damaged TIFF file: its ColorMap tag cannot be read"},
        {"tile-past-end.tif", farTile, "damaged TIFF file: the file ends early, in tile 2"},
    };
    for (const Case& c : cases) {
        ovhost::Image image;
        EXPECT_EQ(Read(c.name, c.bytes, image), c.says) << c.name;
        if (c.says.empty()) {
            EXPECT_EQ(image.pixels, rgbSamples) << c.name;
        }
    }
}

TEST_F(TiffInput, SamplesOtherThanUnsignedIntegersAreNamedAsNotSupported) {
    struct Case {
        std::string name;
        Layout layout;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"signed8.tif", {.colour = 1, .photometric = PHOTOMETRIC_MINISBLACK, .sampleFormat = SAMPLEFORMAT_INT},
         "TIFF images of signed samples are not supported"},
        {"signed16.tif", {.bits = 16, .sampleFormat = SAMPLEFORMAT_INT}, "TIFF images of signed samples are not supported"},
        {"float16.tif", {.colour = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK, .sampleFormat = SAMPLEFORMAT_IEEEFP},
         "TIFF images of floating-point samples are not supported"},
        {"unsigned16.tif", {.bits = 16}, ""},
    };
    for (const Case& c : cases) {
        const Bytes samples(size_t{4} * c.layout.colour, 100);
        ovhost::Image image;
        EXPECT_EQ(Read(c.name, MakeTiff(Path("made.tif"), c.layout, samples), image), c.says) << c.name;
    }
}

TEST_F(TiffInput, RefusalsNameWhatCannotBeRead) {
    // Depths libtiff does not decode; tags needed for the pixels whose entry has a type that is none of
    // TIFF's (99): the file is whole, but the tag cannot be read; a file cut in the values of its tags,
    // where those of the tile tags lie past the end before those of the description that libtiff
    // reads past.
    const std::vector<uint16_t> samples(64, 100);
    const Layout rgb{}, grey{.colour = 1, .photometric = PHOTOMETRIC_MINISBLACK};
    const Layout palette{.colour = 1, .photometric = PHOTOMETRIC_PALETTE, .colourMap = true};
    const Layout jpeg{.width = 16, .height = 16, .compression = COMPRESSION_JPEG};
    const Layout predicted{.compression = COMPRESSION_LZW, .predictor = PREDICTOR_HORIZONTAL};
    const Layout tiled{.width = 32, .height = 32, .tile = 16};
    auto bits = [](Layout l, uint16_t b) {
        l.bits = b;
        return l;
    };
    auto badType = [](Bytes tiff, uint16_t tag) {
        Set(tiff, Entry(tiff, tag) + 2, 99, 2);
        return tiff;
    };
    const Layout described{.width = 32, .height = 32, .colour = 1, .photometric = PHOTOMETRIC_MINISBLACK, .tile = 16,
                           .description = "a description longer than four bytes"};
    Bytes cut = MakeTiffSamples(Path("made.tif"), described, std::vector<uint16_t>(32 * 32, 50));
    cut.resize(Get(cut, Entry(cut, TIFFTAG_TILEBYTECOUNTS) + 8, 4) + 1);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"grey12.tif", MakeTiffSamples(Path("made.tif"), bits(grey, 12), samples),
         "TIFF images of 12 bits per sample are not supported; convert the image to 8 or 16 bits per sample first"},
        {"rgb32.tif", MakeTiffSamples(Path("made.tif"), bits(rgb, 32), samples),
         "TIFF images of 32 bits per sample are not supported; convert the image to 8 or 16 bits per sample first"},
        {"colormap.tif", badType(MakeTiffSamples(Path("made.tif"), palette, {0, 1, 2, 3}), TIFFTAG_COLORMAP),
         "damaged TIFF file: its ColorMap tag cannot be read (its type, 99, is invalid)"},
        {"jpegtables.tif", badType(MakeTiff(Path("made.tif"), jpeg, Bytes(16 * 16 * 3, 90)), TIFFTAG_JPEGTABLES),
         "damaged TIFF file: its JPEGTables tag cannot be read (its type, 99, is invalid)"},
        {"predictor.tif", badType(MakeTiffSamples(Path("made.tif"), predicted, samples), TIFFTAG_PREDICTOR),
         "damaged TIFF file: its Predictor tag cannot be read (its type, 99, is invalid)"},
        {"tilewidth.tif", badType(MakeTiff(Path("made.tif"), tiled, Bytes(32 * 32 * 3, 77)), TIFFTAG_TILEWIDTH),
         "damaged TIFF file: its TileWidth tag cannot be read (its type, 99, is invalid)"},
        {"rowsperstrip.tif", badType(MakeTiffSamples(Path("made.tif"), rgb, samples), TIFFTAG_ROWSPERSTRIP),
         "damaged TIFF file: its RowsPerStrip tag cannot be read (its type, 99, is invalid)"},
        {"photometric.tif", badType(MakeTiffSamples(Path("made.tif"), rgb, samples), TIFFTAG_PHOTOMETRIC),
         "damaged TIFF file: its Photometric tag cannot be read (its type, 99, is invalid)"},
        {"description-cut.tif", cut, "damaged TIFF file: the file ends early, in the data of its TileOffsets tag"},
    };
    for (const Case& c : cases) {
        ovhost::Image image;
        EXPECT_EQ(Read(c.name, c.bytes, image), c.says) << c.name;
    }
}

// The file with a new first directory at its end: the old one's entries and one SHORT entry of value 0
// for each of `tags` (which the library does not know), in the order of their tags.
Bytes WithTags(Bytes tiff, const std::vector<uint16_t>& tags) {
    const size_t old = Get(tiff, 4, 4);
    std::vector<Bytes> entries;
    for (uint32_t i = 0; i < Get(tiff, old, 2); ++i)
        entries.emplace_back(tiff.begin() + static_cast<std::ptrdiff_t>(old + 2 + 12 * i),
                             tiff.begin() + static_cast<std::ptrdiff_t>(old + 14 + 12 * i));
    for (const uint16_t tag : tags) entries.push_back({static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 3, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    std::stable_sort(entries.begin(), entries.end(), [](const Bytes& a, const Bytes& b) { return Get(a, 0, 2) < Get(b, 0, 2); });
    tiff.resize((tiff.size() + 1) / 2 * 2);
    Set(tiff, 4, static_cast<uint32_t>(tiff.size()), 4);
    tiff.push_back(static_cast<uint8_t>(entries.size()));
    tiff.push_back(0);
    for (const Bytes& e : entries) tiff.insert(tiff.end(), e.begin(), e.end());
    tiff.insert(tiff.end(), 4, 0);
    return tiff;
}

TEST_F(TiffInput, TheLibrarysWarningsAreLinesOfTheirOwn) {
    // libtiff warns of each tag it does not know (once for a tag given twice, after a warning that
    // the tags are out of order): a file read past them says so, a line for each, at most eight of
    // them, then how many more came.
    const Bytes plain = MakeTiff(Path("made.tif"), {}, Bytes(12, 100));
    std::vector<uint16_t> many;
    for (uint16_t tag = 65000; tag < 65012; ++tag) many.push_back(tag);
    struct Case {
        std::string name;
        Bytes bytes;
        std::vector<std::string> says;
    };
    auto unknown = [](int tag) {
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>(tag));
        return "Unknown field with tag " + std::to_string(tag) + " (0x" + hex + ") encountered";
    };
    std::vector<std::string> first8;
    for (int tag = 65000; tag < 65008; ++tag) first8.push_back(unknown(tag));
    first8.push_back("4 more warnings of the TIFF library");
    const std::vector<Case> cases = {
        {"plain.tif", plain, {}},
        {"unknown.tif", WithTags(plain, {65000}), {unknown(65000)}},
        {"twice.tif", WithTags(plain, {65000, 65000}), {"Invalid TIFF directory; tags are not sorted in ascending order", unknown(65000)}},
        {"many.tif", WithTags(plain, many), first8},
    };
    for (const Case& c : cases) {
        ovhost::Image image;
        testing::internal::CaptureStderr();
        const std::string error = Read(c.name, c.bytes, image);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(image.pixels, Bytes(12, 100)) << c.name;
        std::string lines;
        for (const std::string& line : c.says) lines += "ovhost: " + Path(c.name) + ": warning: " + line + "\n";
        EXPECT_EQ(printed, lines) << c.name;
    }
}


// A file cut shorter by another program while the host reads it: libtiff calls its tag extender as it
// reads the directory, once the file is open; the one below cuts the file once.
struct WhileRead {
    std::string path;
    off_t cutTo = -1;
};
WhileRead g_whileRead;
TIFFExtendProc g_extenderBefore = nullptr;

void CutWhileRead(TIFF* tif) {
    const WhileRead act = std::exchange(g_whileRead, {});
    if (!act.path.empty()) {
        EXPECT_EQ(truncate(act.path.c_str(), act.cutTo), 0) << std::strerror(errno);
    }
    if (g_extenderBefore != nullptr) g_extenderBefore(tif);
}

// `tiff` as made by libtiff (its strips or tiles from byte 8 on, then the directory), with a copy of
// the pixels after the directory, where the offsets of the tag `offsets` now lead: a cut there takes
// pixels and nothing the directory needs. `pixelsAt` is where the copy starts.
Bytes PixelsLast(const Bytes& tiff, uint16_t offsets, uint32_t parts, size_t& pixelsAt) {
    Bytes moved = tiff;
    pixelsAt = moved.size();
    moved.insert(moved.end(), tiff.begin() + 8, tiff.begin() + static_cast<std::ptrdiff_t>(Get(tiff, 4, 4)));
    for (uint32_t i = 0; i < parts; ++i) {
        const size_t at = ValueAt(moved, offsets, i);
        Set(moved, at, Get(moved, at, 4) + static_cast<uint32_t>(pixelsAt - 8), 4);
    }
    return moved;
}

TEST_F(TiffInput, AFileCutShortWhileItIsReadIsAReadError) {
    // The strips or tiles of a file that another program cuts shorter while the host reads it lie past
    // its new end: the read fails with that reason, not as damage of the file, whether the cut falls
    // among the pixels or in the last bytes. The same file read again whole reads as it is. The tiles
    // are 48 x 48 RGB pixels, 6,912 bytes, not a multiple of 1,024.
    Bytes grey(size_t{256} * 64), rgb(size_t{96} * 96 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13 + i / 288);
    const Layout strips{.width = 256, .height = 64, .colour = 1, .photometric = PHOTOMETRIC_MINISBLACK, .rowsPerStrip = 8};
    const Layout tiles{.width = 96, .height = 96, .tile = 48};
    size_t stripsAt = 0, tilesAt = 0;
    const Bytes inStrips = PixelsLast(MakeTiff(Path("made.tif"), strips, grey), TIFFTAG_STRIPOFFSETS, 8, stripsAt);
    const Bytes inTiles = PixelsLast(MakeTiff(Path("made.tif"), tiles, rgb), TIFFTAG_TILEOFFSETS, 4, tilesAt);
    const struct {
        const char* name;
        const Bytes& bytes;
        const Bytes& pixels;
        size_t cutTo;
    } cases[] = {
        {"strips-cut.tif", inStrips, grey, stripsAt + 3 * 2048 + 100},
        {"strips-cut-at-the-end.tif", inStrips, grey, inStrips.size() - 100},
        {"tiles-cut.tif", inTiles, rgb, tilesAt + 6912 + 100},
        {"tiles-cut-at-the-end.tif", inTiles, rgb, inTiles.size() - 1},
    };
    g_extenderBefore = TIFFSetTagExtender(CutWhileRead);
    struct Restore {
        ~Restore() {
            TIFFSetTagExtender(g_extenderBefore);
            g_whileRead = {};
        }
    } restore;
    for (const auto& c : cases) {
        ovhost::Image image;
        ASSERT_EQ(Read(c.name, c.bytes, image), "") << c.name;
        ASSERT_EQ(image.pixels, c.pixels) << c.name;
        g_whileRead = {Path(c.name), static_cast<off_t>(c.cutTo)};
        std::string error;
        EXPECT_FALSE(ovhost::ReadImageFile(Path(c.name), image, error)) << c.name;
        EXPECT_EQ(error, "cannot read " + Path(c.name) + ": the file was cut short while it was read") << c.name;
        EXPECT_TRUE(g_whileRead.path.empty()) << c.name << ": libtiff read no directory";
    }
}

}  // namespace
