// Glass and its surface textures: the built-in texture resources, their layouts and their pixels as
// libtiff reads them, loading and rescaling, surface rows, file textures (grey conversion, missing
// and unreadable files), the refraction table, the row timing, stops and allocation failures with
// nothing leaked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "glass/surface.h"
#include "imageio/tiff.h"
#include "shell/tiff_image.h"
#include "tests/common/effect_run.h"
#include "tests/shell/shell_fixture.h"

#include <tiffio.h>
#include <unistd.h>

// Fills 511 floats for a refraction amount: index 255 + d holds the value for a height difference
// d in -255..255, as the refraction test below reads it.
void BuildRefractionTable(float a, float* table);

namespace {

// Adds nothing to ShellTest; each test gets the shell fixture's setup and teardown, including its
// count of live memory blocks.
class GlassTest : public ShellTest {};

// Distortion and Smoothness go through SliderRecord, then the surface fields are set. snprintf
// cuts a long path to the field's size and always ends it with a NUL. Defaults select a built-in
// surface at 100 %, not inverted.
EffectParamRecord GlassRecord(int16_t distortion, int16_t smoothness, int16_t kind, int16_t scale = 100,
                              int16_t invert = 0, const std::string& path = {}) {
    EffectParamRecord record = SliderRecord(distortion, smoothness, 0);
    record.TextureKind = kind;
    record.TextureScale = scale;
    record.TextureInvert = invert;
    std::snprintf(record.TexturePath, sizeof record.TexturePath, "%s", path.c_str());
    return record;
}

// Runs Glass without its dialog, on the whole image or on `selection`. The abort callback counts
// each poll and asks for a stop once kRunawayCalls is reached, so a run that never ends fails
// instead of hanging. `calls` receives the poll count.
ovhost::RunResult RunGlass(ovhost::Image& image, const EffectParamRecord& record, int32_t* calls = nullptr,
                           std::optional<Rect16> selection = std::nullopt) {
    ovhost::HostSession session(ENTRYPOINT1);
    session.SetRecord(record);
    ovhost::RunOptions options;
    options.showDialog = false;
    options.selection = selection;
    int32_t n = 0;
    options.abortRequested = [&] { return ++n >= kRunawayCalls; };
    const ovhost::RunResult result = session.Run(image, options);
    if (calls != nullptr) *calls = n;
    return result;
}

// Reads a TIFF held in memory through the image-file library.
struct MemoryFile {
    // A view, not a copy: the bytes must outlive every read through this struct.
    std::span<const uint8_t> bytes;
};
// Callback for the image-file library. The bounds check adds in size_t so a large offset plus
// count cannot overflow int32. A range past the end gives IoErrRead and nothing is copied. The
// fourth argument is ignored.
int32_t ReadMemory(void* user, int32_t offset, int32_t count, int32_t*, void* buffer) {
    const auto* file = static_cast<MemoryFile*>(user);
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > file->bytes.size())
        return IoErrRead;
    std::memcpy(buffer, file->bytes.data() + offset, static_cast<size_t>(count));
    return 0;
}
int32_t CollectRow(void* user, int32_t, const TiffImageInfo*, int32_t width, const uint8_t* row) {
    auto* pixels = static_cast<std::vector<uint8_t>*>(user);
    pixels->insert(pixels->end(), row, row + width);
    return 0;
}

// A little-endian uncompressed TIFF: one strip, `samples` of 8 or `bits` bits per pixel.
std::vector<uint8_t> MakeTiff(int32_t width, int32_t height, int32_t samples, int32_t bits,
                              const std::vector<uint8_t>& data, int32_t compression = 1) {
    // Header: "II" marks little-endian, 42 is the TIFF magic number, and the first IFD starts at
    // offset 8.
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) { f.push_back(v & 0xFF); f.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint32_t entries = 8;
    // Worked layout: the IFD is 2 + 12 × 8 + 4 = 102 bytes at offset 8, so the three BitsPerSample
    // shorts sit at 110 and the pixel data at 116.
    const uint32_t bitsAt = 8 + 2 + 12 * entries + 4;
    const uint32_t dataAt = bitsAt + 6;
    u16(entries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        u16(tag); u16(type); u32(count);
        // A single SHORT goes in the low half of the 4-byte value field with a zero high half. Any
        // other value is written as a full 32-bit word.
        if (type == 3 && count == 1) { u16(value); u16(0); } else u32(value);
    };
    entry(256, 3, 1, static_cast<uint32_t>(width));
    entry(257, 3, 1, static_cast<uint32_t>(height));
    // RGB needs three BitsPerSample values, which do not fit in the 4-byte field, so the entry
    // points to bitsAt instead.
    if (samples == 3) entry(258, 3, 3, bitsAt); else entry(258, 3, 1, static_cast<uint32_t>(bits));
    entry(259, 3, 1, static_cast<uint32_t>(compression));
    // Photometric 2 is RGB and 1 is BlackIsZero, so a set bit in a 1-bit image reads as white.
    entry(262, 3, 1, samples == 3 ? 2 : 1);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, static_cast<uint32_t>(samples));
    entry(279, 4, 1, static_cast<uint32_t>(data.size()));
    // A next-IFD offset of 0 ends the chain after one directory.
    u32(0);
    // The three 8s are written for every file, but only the RGB entry points at them.
    u16(8); u16(8); u16(8);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Overwrites any file of that name in the temporary folder and returns its full path.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// The 8-bit grey pixels of a TIFF held in memory, read by libtiff one scanline at a time; empty
// when libtiff cannot read it as such.
std::vector<uint8_t> ReadWithLibtiff(std::span<const uint8_t> bytes) {
    // The process id keeps parallel test runs from sharing the file.
    const std::string path =
        WriteFile("ov-texture-" + std::to_string(getpid()) + ".tif", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::vector<uint8_t> pixels;
    // A file libtiff cannot open skips the block, and the result stays empty.
    if (TIFF* tif = TIFFOpen(path.c_str(), "r"); tif != nullptr) {
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, samples = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        if (bits == 8 && samples == 1) {
            std::vector<uint8_t> row(width);
            // Stops at the first scanline that fails, so a damaged file yields fewer pixels and
            // cannot equal a full decode.
            for (uint32_t y = 0; y < height && TIFFReadScanline(tif, row.data(), y, 0) == 1; ++y)
                pixels.insert(pixels.end(), row.begin(), row.end());
        }
        TIFFClose(tif);
    }
    std::filesystem::remove(path);
    return pixels;
}

// Selects and loads a texture through the module's own state, as prepare and start do.
int32_t Load(int32_t kind, int32_t percentage, const std::string& path = {}) {
    // An empty path leaves the module's TexturePath as it was. The call order mirrors prepare and
    // start: reset, select kind and percentage, then load. Load returns 0 on success and 1 on
    // failure.
    if (!path.empty()) std::snprintf(TexturePath, sizeof TexturePath, "%s", path.c_str());
    ResetTextureState();
    SelectTextureSource(kind, percentage);
    return LoadTexture();
}

std::vector<uint8_t> SurfaceRow(int32_t width, int32_t row, int32_t invert = 0) {
    std::vector<uint8_t> out(static_cast<size_t>(width));
    FillSurfaceRow(out.data(), width, row, invert);
    return out;
}

TEST_F(GlassTest, BuiltInTexturesHaveTheirSizesAndLayouts) {
    struct Case {
        size_t bytes;
        int32_t side, strips, rowsPerStrip;
        bool ifdAfterPixels;
    };
    // Kinds 1 and 2 share one layout: two strips of 78 rows (78 + 50 = 128), with the IFD stored
    // after the pixels.
    const Case cases[4] = {{16832, 128, 1, 128, false}, {16558, 128, 2, 78, true}, {16558, 128, 2, 78, true},
                           {12500, 111, 1, 111, false}};
    for (int32_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const Case& c = cases[kind];
        std::span<const uint8_t> res = LoadTiffResource(kFirstTextureResource + kind);
        ASSERT_EQ(res.size(), c.bytes);
        // The tag accessors take a non-const pointer. The resource is only read here.
        auto* image = const_cast<uint8_t*>(res.data());
        EXPECT_EQ(GetTiffTagValue(image, kTagImageWidth, 0, 0), static_cast<uint32_t>(c.side));
        EXPECT_EQ(GetTiffTagValue(image, kTagImageLength, 0, 0), static_cast<uint32_t>(c.side));
        EXPECT_EQ(GetTiffTagValue(image, kTagRowsPerStrip, 0, 0), static_cast<uint32_t>(c.rowsPerStrip));
        TiffEntry offsets{};
        ASSERT_EQ(FindTiffTag(image, kTagStripOffsets, &offsets), 1);
        EXPECT_EQ(offsets.count, static_cast<uint32_t>(c.strips));
        // Bytes 4..7 of the header hold the offset of the first IFD.
        const uint32_t ifd = ReadTiffU32(image + 4);
        EXPECT_EQ(ifd > GetTiffTagValue(image, kTagStripOffsets, 0, 0), c.ifdAfterPixels);
        if (c.ifdAfterPixels) {
            // A single inline SHORT carries junk in its unused half.
            TiffEntry width{};
            ASSERT_EQ(FindTiffTag(image, kTagImageWidth, &width), 1);
            EXPECT_NE(width.value >> 16, 0u);
        }
        // The image-file library reads the same pixels as the in-memory row accessors.
        MemoryFile file{res};
        TiffImageInfo info{};
        ASSERT_EQ(TiffReadInfo(ReadMemory, &file, &info), 0);
        EXPECT_EQ(info.Width, c.side);
        EXPECT_EQ(info.Height, c.side);
        EXPECT_EQ(info.Kind, TiffKindGrey);
        std::vector<uint8_t> decoded;
        ASSERT_EQ(TiffReadImage(ReadMemory, &file, CollectRow, &decoded, nullptr), 0);
        // At 100 % the texture keeps its full side, although ScaledTextureSide(128, 100) gives
        // 127, so 100 % does not go through the rescale.
        ASSERT_EQ(Load(kind, 100), 0);
        EXPECT_EQ(TextureWidth(), c.side);
        EXPECT_EQ(TextureHeight(), c.side);
        std::vector<uint8_t> viaSurface;
        for (int32_t y = 0; y < c.side; ++y) {
            const std::vector<uint8_t> row = SurfaceRow(c.side, y);
            viaSurface.insert(viaSurface.end(), row.begin(), row.end());
        }
        // Rows taken through the surface, concatenated, must equal the library's decode byte for
        // byte.
        EXPECT_EQ(viaSurface, decoded);
        // libtiff reads the same pixels from the resource's bytes.
        EXPECT_EQ(ReadWithLibtiff(res), decoded);
        // Not flat: the texture has relief.
        EXPECT_NE(*std::min_element(decoded.begin(), decoded.end()), *std::max_element(decoded.begin(), decoded.end()));
        // Frees this kind's texture before the next iteration loads another.
        ReleaseTexture();
    }
}

// Each case fits: side × percent / 100 rounded up, minus one, never below one. So 128 at 150 is
// exactly 192 → 191, 111 at 150 is 166.5 → 166, and 1 at 50 is 0.5 → 1.
TEST_F(GlassTest, ScaledSidesComeOutOnePixelShortOnMultiplesOfAHundred) {
    const int32_t cases[][3] = {{128, 150, 191}, {128, 200, 255}, {128, 50, 63}, {111, 150, 166},
                                {111, 200, 221}, {111, 50, 55}, {128, 100, 127}, {1, 50, 1}, {32767, 200, 65533}};
    for (const auto& c : cases) EXPECT_EQ(ScaledTextureSide(c[0], c[1]), c[2]) << c[0] << " at " << c[1];
}

// Frosted at 100 % repeats every 128 rows and columns. Inverting gives 255 minus each value.
TEST_F(GlassTest, SurfaceRowsTileRescaleAndInvert) {
    ASSERT_EQ(Load(2, 100), 0);
    const std::vector<uint8_t> row5 = SurfaceRow(300, 5);
    EXPECT_EQ(SurfaceRow(300, 5 + 128), row5);
    for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(row5[static_cast<size_t>(x)], row5[static_cast<size_t>(x % 128)]);
    const std::vector<uint8_t> inverted = SurfaceRow(300, 5, 1);
    for (size_t x = 0; x < 300; ++x) ASSERT_EQ(inverted[x], 255 - row5[x]);
    ReleaseTexture();

    // At 150 % the tile period becomes the rescaled side of 191.
    ASSERT_EQ(Load(0, 150), 0);
    EXPECT_EQ(TextureWidth(), 191);
    EXPECT_EQ(TextureHeight(), 191);
    EXPECT_EQ(SurfaceRow(400, 7 + 191), SurfaceRow(400, 7));
    const std::vector<uint8_t> wide = SurfaceRow(400, 7);
    for (size_t x = 0; x < 400; ++x) ASSERT_EQ(wide[x], wide[x % 191]);
    ReleaseTexture();
}

TEST_F(GlassTest, ResampleBlendsWithWeightsThatLoseUpToTwoLevels) {
    // A uniform 255 image scaled 128 -> 191: the weights add up to 253..255.
    MemHandle src = NewTiffImage(128, 128, 1, 8, 0, 72, 72, nullptr, 1);
    MemHandle dst = NewTiffImage(191, 191, 1, 8, 0, 72, 72, nullptr, 0);
    auto* s = static_cast<uint8_t*>(MemLock(src));
    auto* d = static_cast<uint8_t*>(MemLock(dst));
    // A table of 128 row pointers into the source, so rows can be written as rows[y][x].
    MemHandle rowsBlock = NewTiffRowTable(s, 0, 128, 0);
    auto** rows = static_cast<uint8_t**>(MemLock(rowsBlock));
    for (int32_t y = 0; y < 128; ++y) std::memset(rows[y], 255, 128);
    // ResampleImage returns 1 on success.
    ASSERT_EQ(ResampleImage(s, {0, 0, 128, 128}, d, {0, 0, 191, 191}), 1);
    // The output row table is taken after resampling and then reread through the same pointers
    // after the second run.
    MemHandle outBlock = NewTiffRowTable(d, 0, 191, 0);
    auto** out = static_cast<uint8_t**>(MemLock(outBlock));
    int lowest = 255;
    for (int32_t y = 0; y < 191; ++y)
        for (int32_t x = 0; x < 191; ++x) lowest = std::min<int>(lowest, out[y][x]);
    // Column 0 has fraction 0, so one source pixel carries the full weight and 255 survives.
    EXPECT_EQ(out[0][0], 255);
    EXPECT_GE(lowest, 253);
    EXPECT_LT(lowest, 255);
    // Step 43,919; the last source column blends with the first.
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) rows[y][x] = static_cast<uint8_t>(x == 127 ? 0 : 200);
    // Step 43,919 is 128 × 65,536 / 191 truncated. For column 190: 190 × 43,919 = 8,344,610, whose
    // integer part over 65,536 is 127, and whose remainder 21,538 / 256 gives the fraction 84.
    ASSERT_EQ(ResampleImage(s, {0, 0, 128, 128}, d, {0, 0, 191, 191}), 1);
    // Column 190: x0 = 127 (value 0) with fraction 84, x1 wraps to column 0 (value 200):
    // a = 255 x 171 / 255 = 171, c = 255 x 84 / 255 = 84, (171 x 0 + 84 x 200) / 255 = 65.
    EXPECT_EQ(out[0][190], 65);
    // Column 0 takes source column 0 alone.
    EXPECT_EQ(out[0][0], 200);
    // Every block is freed so the fixture's live-block count returns to where it began.
    MemFree(outBlock);
    MemFree(rowsBlock);
    MemFree(src);
    MemFree(dst);
}

// The table is odd around index 255. With 0.75, values rise from 0.2304 at d = 1 to 0.875 at d =
// 255; an amount near 1 flattens the whole table to at most about 0.0108.
TEST_F(GlassTest, RefractionTableMatchesWorkedValues) {
    float table[511];
    BuildRefractionTable(0.75f, table);
    EXPECT_EQ(table[255], 0.0f);
    const std::pair<int, float> worked[] = {{1, 0.2304f}, {2, 0.3900f}, {10, 0.7271f}, {128, 0.8682f}, {255, 0.8750f}};
    for (const auto& [d, v] : worked) {
        EXPECT_NEAR(table[255 + d], v, 0.00005f) << d;
        EXPECT_EQ(table[255 - d], -table[255 + d]) << d;
    }
    BuildRefractionTable(0.9999f, table);
    EXPECT_NEAR(*std::max_element(table, table + 511), 0.01076f, 0.000005f);
}

// 77 + 150 + 28 = 255, so grey = (77 R + 150 G + 28 B) / 255. The second pixel gives 31,610 / 255
// = 123. The byte 0xA5 is read most significant bit first, and a set bit is 255.
TEST_F(GlassTest, FileTexturesTurnGrey) {
    // RGB: weights 77, 150 and 28; 1-bit: 0 and 255.
    const std::string rgb = WriteFile("glass_rgb.tif", MakeTiff(2, 1, 3, 8, {255, 0, 0, 10, 200, 30}));
    ASSERT_EQ(Load(4, 100, rgb), 0);
    EXPECT_EQ(SurfaceRow(2, 0), (std::vector<uint8_t>{(255 * 77) / 255, (10 * 77 + 200 * 150 + 30 * 28) / 255}));
    ReleaseTexture();
    const std::string bits = WriteFile("glass_bits.tif", MakeTiff(8, 1, 1, 1, {0xA5}));
    ASSERT_EQ(Load(4, 100, bits), 0);
    EXPECT_EQ(SurfaceRow(8, 0), (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255}));
    ReleaseTexture();
    std::remove(rgb.c_str());
    std::remove(bits.c_str());
}

TEST_F(GlassTest, TextureFileFailuresShowTheirMessageAndLeaveNothing) {
    // Compression 7 in place of 1: a scheme the module's reader refuses.
    const std::string unreadable = WriteFile("glass_jpeg.tif", MakeTiff(4, 4, 1, 8, std::vector<uint8_t>(16, 9), 7));
    const std::string truncated = [] {
        std::vector<uint8_t> f = MakeTiff(16, 16, 1, 8, std::vector<uint8_t>(256, 9));
        // Cuts 100 of the 256 pixel bytes.
        f.resize(f.size() - 100);  // the rows end halfway
        return WriteFile("glass_short.tif", f);
    }();
    const std::string huge = WriteFile("glass_huge.tif", MakeTiff(40000, 1, 1, 8, std::vector<uint8_t>(40000, 1)));
    const struct {
        std::string path;
        const char* message;
    } cases[] = {{"/nonexistent/none.tif", "could not be opened"},
                 {std::filesystem::temp_directory_path().string(), "could not be opened"},  // a folder
                 {unreadable, "while reading"},
                 {truncated, "while reading"},
                 {huge, "while reading"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ClearRecordedMessages();
        const int64_t live = MemLiveBlocks();
        // Each failure returns 1, leaves the live-block count unchanged and records exactly one
        // message, whose text names the stage that failed.
        EXPECT_EQ(Load(4, 150, c.path), 1);
        EXPECT_EQ(MemLiveBlocks(), live);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_NE(RecordedMessages()[0].text.find(c.message), std::string::npos) << RecordedMessages()[0].text;
        ReleaseTexture();  // safe again
    }
    // Through the host: the run ends with 1 after the message and the image is untouched.
    ovhost::Image image = TestImage(20, 20, 3, 1);
    const std::vector<uint8_t> before = image.pixels;
    const ovhost::RunResult result = RunGlass(image, GlassRecord(5, 3, 4, 100, 0, "/nonexistent/none.tif"));
    // The run ends in the start selector with ShellStopped, and the image is left as it was.
    EXPECT_EQ(result.result, ShellStopped);
    EXPECT_EQ(result.selector, kSelectorStart);
    EXPECT_EQ(image.pixels, before);
    for (const std::string& p : {unreadable, truncated, huge}) std::remove(p.c_str());
}

TEST_F(GlassTest, FlatSurfaceLeavesTheImageOrShiftsItThroughTheCoordinateMeans) {
    const std::string flat = WriteFile("glass_flat.tif", MakeTiff(4, 4, 1, 8, std::vector<uint8_t>(16, 140)));
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(23, 17, planes, 3);
        const ovhost::Image original = image;
        // On a flat surface with Smoothness 1, every pixel maps to itself.
        ASSERT_TRUE(RunGlass(image, GlassRecord(20, 1, 4, 100, 0, flat)).Ok());
        EXPECT_EQ(image.pixels, original.pixels) << "Smoothness 1 on a flat surface";
        // Smoothness 2: an inner pixel comes from two columns further left in the same row.
        ASSERT_TRUE(RunGlass(image, GlassRecord(20, 2, 4, 100, 0, flat)).Ok());
        const size_t P = static_cast<size_t>(planes);
        for (int32_t y = 2; y < 15; ++y)
            for (int32_t x = 4; x < 21; ++x)
                for (size_t c = 0; c < P; ++c)
                    ASSERT_EQ(image.pixels[(static_cast<size_t>(y) * 23 + static_cast<size_t>(x)) * P + c],
                              original.pixels[(static_cast<size_t>(y) * 23 + static_cast<size_t>(x - 2)) * P + c])
                        << x << "," << y;
    }
    std::remove(flat.c_str());
}

// Worked case: Smoothness 15 gives m = 7 and 8 + 30 + 7 = 45 calls. The total of 16 is two passes
// of 8 rows.
TEST_F(GlassTest, RowTimingAndOddTops) {
    // Pass 0 takes H calls; the first output comes on call 2 + 4m of pass 1 and pass 1 writes H rows.
    for (int16_t s : {1, 2, 3, 15}) {
        ovhost::Image image = TestImage(8, 8, 1, 4);
        const EffectRun run = RunEffect(image, 5, s, 0);
        ASSERT_TRUE(run.result.Ok()) << run.result.protocolError;
        const int32_t m = s / 2;
        EXPECT_EQ(run.calls(), 8 + (2 + 4 * m) + 7) << "smoothness " << s;
        EXPECT_EQ(run.total, 16);
    }
    // The picture does not depend on whether the selection starts on an odd or even row.
    ovhost::Image base = TestImage(40, 41, 3, 6);
    // The selection on the second row must give the same pixels as glass run on a crop taken
    // there. So the surface is anchored at the selection's corner, not at the image's.
    ovhost::Image even = Crop(base, Rect16{0, 0, 30, 40}), odd = Crop(base, Rect16{1, 0, 31, 40});
    ovhost::Image wholeEven = base, wholeOdd = base;
    ASSERT_TRUE(RunGlass(wholeEven, GlassRecord(12, 4, 0), nullptr, Rect16{0, 0, 30, 40}).Ok());
    ASSERT_TRUE(RunGlass(wholeOdd, GlassRecord(12, 4, 0), nullptr, Rect16{1, 0, 31, 40}).Ok());
    ASSERT_TRUE(RunGlass(even, GlassRecord(12, 4, 0)).Ok());
    ASSERT_TRUE(RunGlass(odd, GlassRecord(12, 4, 0)).Ok());
    EXPECT_EQ(Crop(wholeEven, Rect16{0, 0, 30, 40}).pixels, even.pixels);
    EXPECT_EQ(Crop(wholeOdd, Rect16{1, 0, 31, 40}).pixels, odd.pixels);
}

TEST_F(GlassTest, StopsInEitherPassAndAllocationFailuresLeakNothing) {
    // With 12 rows and pass 0 taking one call per row, stops at calls 1 and 12 fall in pass 0, and
    // stops at 13 and 20 fall in pass 1.
    ExpectStopsEndTheRun(12, 12, GlassRecord(5, 3, 2), {1, 12, 13, 20});
    // Smoothness 1: ten buffers (the rings B, C, E and F of one row each, ring D of two), then the
    // texture's own blocks (rescaled image, the resampling tables, the row table), every failure with
    // nothing left behind (the fixture counts the blocks).
    int64_t skip = 0;
    // Fails the allocation numbered `skip` and raises it until a run succeeds, which happens once
    // skip passes the number of allocations. Forty bounds the search.
    for (;; ++skip) {
        ASSERT_LT(skip, 40);
        for (int16_t planes : {1, 3}) {
            ovhost::Image image = TestImage(12, 12, planes, 5);
            const std::vector<uint8_t> before = image.pixels;
            ClearRecordedMessages();
            const ovhost::RunResult result = RunWithFailedAllocation(image, GlassRecord(5, 1, 1, 150), skip);
            // This plane count already has fewer allocations than skip.
            if (result.Ok()) continue;
            EXPECT_EQ(result.selector, kSelectorStart);
            // A buffer failure (the first ten) ends quietly with ShellOutOfMemory. A texture-block
            // failure shows a message and ends with ShellStopped.
            EXPECT_EQ(result.result, skip < 10 ? ShellOutOfMemory : ShellStopped) << skip;
            EXPECT_EQ(RecordedMessages().size(), skip < 10 ? 0u : 1u) << skip;
            EXPECT_EQ(image.pixels, before);
        }
        ovhost::Image probe = TestImage(12, 12, 1, 5);
        // The loop ends when the one-plane run succeeds with this skip.
        if (RunWithFailedAllocation(probe, GlassRecord(5, 1, 1, 150), skip).Ok()) break;
    }
    EXPECT_EQ(skip, 14) << "ten buffers and four texture blocks";
}

}  // namespace
