// In-memory TIFF images: exact bytes of the layouts, tag values and row tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "shell/tiff_image.h"

namespace {

// One directory entry as the image should hold it: tag, field type, count, and the four-byte value
// field read as a little-endian number.
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// Little-endian reads; the top byte is widened to unsigned before the 24-bit shift, so a byte of
// 128 or more cannot overflow a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A locked copy of an image block, freed at the end of the test.
struct LockedImage {
    MemHandle block = nullptr;
    uint8_t* data = nullptr;
    // The block is freed when the test's scope ends, including when a failed ASSERT returns from
    // the test early.
    explicit LockedImage(MemHandle b) : block(b), data(static_cast<uint8_t*>(MemLock(b))) {}
    ~LockedImage() { MemFree(block); }
};

// The entry count sits at 24, after the 8-byte header and the two resolution rationals at 8 to 23.
// Entries follow in 12-byte steps from 26, and the next-IFD word comes right after the last one:
// with 13 entries it is at 26 + 156 = 182, so extra values start at 186.
void ExpectEntries(const uint8_t* image, const std::vector<Entry>& expected) {
    // A wrong count ends only this helper, so the entries are never read past it.
    ASSERT_EQ(U16(image + 24), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint8_t* e = image + 26 + 12 * i;
        EXPECT_EQ(U16(e), expected[i].tag) << "entry " << i;
        EXPECT_EQ(U16(e + 2), expected[i].type) << "entry " << i;
        EXPECT_EQ(U32(e + 4), expected[i].count) << "entry " << i;
        EXPECT_EQ(U32(e + 8), expected[i].value) << "entry " << i;
    }
    EXPECT_EQ(U32(image + 26 + 12 * expected.size()), 0u) << "next IFD";
}

// Ten rows of 10 grey bytes need no strip arrays: 186 bytes of header plus 100 pixel bytes make
// 286.
TEST(TiffImage, GreyOneStripHeaderBytes) {
    int32_t size = -1;
    LockedImage img(NewTiffImageEx(10, 10, 1, 8, 0, 72, 96, nullptr, 0, &size));
    ASSERT_NE(img.data, nullptr);
    EXPECT_EQ(size, 286);
    EXPECT_EQ(MemSize(img.block), 286u);
    const uint8_t* p = img.data;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{'I', 'I', 42, 0, 24, 0, 0, 0}));
    EXPECT_EQ(U32(p + 8), 72u);
    EXPECT_EQ(U32(p + 12), 1u);
    EXPECT_EQ(U32(p + 16), 96u);
    EXPECT_EQ(U32(p + 20), 1u);
    ExpectEntries(p, {{254, 4, 1, 0},
                      {256, 4, 1, 10},
                      {257, 4, 1, 10},
                      {258, 3, 1, 8},
                      {259, 3, 1, 1},
                      {262, 3, 1, 1},
                      {296, 3, 1, 2},
                      {273, 4, 1, 186},
                      {277, 3, 1, 1},
                      {278, 4, 1, 10},
                      {279, 4, 1, 100},
                      {282, 5, 1, 8},
                      {283, 5, 1, 16}});
}

// Rows of 300 bytes in strips of 25 rows. BitsPerSample's three SHORTs fill 186 to 191, the
// offsets array 192 to 199 and the counts 200 to 207. Pixels start at 208, and the second strip at
// 208 + 7500 = 7708.
TEST(TiffImage, RgbTwoStripsWithOffsetArrays) {
    int32_t size = 0;
    LockedImage img(NewTiffImageEx(100, 50, 2, 8, 0, 72, 72, nullptr, 0, &size));
    ASSERT_NE(img.data, nullptr);
    EXPECT_EQ(size, 15208);
    const uint8_t* p = img.data;
    EXPECT_EQ(U16(p + 186), 8);
    EXPECT_EQ(U16(p + 188), 8);
    EXPECT_EQ(U16(p + 190), 8);
    EXPECT_EQ(U32(p + 192), 208u);
    EXPECT_EQ(U32(p + 196), 7708u);
    EXPECT_EQ(U32(p + 200), 7500u);
    EXPECT_EQ(U32(p + 204), 7500u);
    EXPECT_EQ(GetTiffTagValue(p, kTagBitsPerSample, 0, 0), 8u);  // count 3: read at offset 186
    EXPECT_EQ(GetTiffTagValue(p, kTagBitsPerSample, 2, 0), 8u);
    EXPECT_EQ(GetTiffTagValue(p, kTagBitsPerSample, 3, 99), 99u);  // index past the count
    EXPECT_EQ(GetTiffTagValue(p, kTagRowsPerStrip, 0, 0), 25u);
    EXPECT_EQ(GetTiffTagValue(p, kTagStripOffsets, 1, 0), 7708u);
    EXPECT_EQ(GetTiffTagValue(p, kTagStripByteCounts, 0, 0), 7500u);  // two LONGs: read from the array at 200
    EXPECT_EQ(GetTiffTagValue(p, kTagStripByteCounts, 1, 0), 7500u);
}

// In the last case, RGB rows of 12 bytes in strips of 3 give ceil(10 / 3) = 4 strips. The four
// offsets and four counts take 32 bytes after 192, and the last strip holds one 12-byte row.
TEST(TiffImage, StripSizesFollowTheEightKilobyteRule) {
    struct Case {
        int32_t width, height, photometric, rowsPerStrip;
        int32_t rps, strips, lastCount, size;
    };
    // Three rows of 5,000 bytes: S = 2, two rows per strip, the last strip one row.
    // An explicit rows-per-strip above the height is limited to it.
    const Case cases[] = {
        {5000, 3, 1, 0, 2, 2, 5000, 186 + 16 + 15000},
        {10, 7, 1, 100, 7, 1, 70, 186 + 70},
        {4, 10, 2, 3, 3, 4, 12, 192 + 32 + 120},
    };
    for (const Case& c : cases) {
        int32_t size = 0;
        LockedImage img(NewTiffImageEx(c.width, c.height, c.photometric, 8, c.rowsPerStrip, 72, 72, nullptr, 0, &size));
        ASSERT_NE(img.data, nullptr);
        EXPECT_EQ(size, c.size) << c.width << "x" << c.height;
        EXPECT_EQ(GetTiffTagValue(img.data, kTagRowsPerStrip, 0, 0), static_cast<uint32_t>(c.rps));
        TiffEntry entry{};
        // FindTiffTag gives 1 when the tag is found, and the entry's count is the number of
        // strips.
        ASSERT_EQ(FindTiffTag(img.data, kTagStripByteCounts, &entry), 1);
        EXPECT_EQ(entry.count, static_cast<uint32_t>(c.strips));
        EXPECT_EQ(GetTiffTagValue(img.data, kTagStripByteCounts, c.strips - 1, 0), static_cast<uint32_t>(c.lastCount));
    }
}

// Two bits give 4 colours, so the table is four RGB triples. ColorMap holds 12 SHORTs, 24 bytes,
// from 198. Eight 2-bit pixels make 2-byte rows, so the pixels are 4 bytes from 222.
TEST(TiffImage, PaletteCarriesColourMapAndNeedsATable) {
    const uint8_t table[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int32_t size = 0;
    LockedImage img(NewTiffImageEx(8, 2, 3, 2, 0, 72, 72, table, 0, &size));
    ASSERT_NE(img.data, nullptr);
    EXPECT_EQ(size, 198 + 24 + 2 * 2);
    const uint8_t* p = img.data;
    EXPECT_EQ(U16(p + 24), 14);
    // Entry 4 lies at 26 + 48, just after BitsPerSample and before Compression.
    EXPECT_EQ(U16(p + 26 + 12 * 4), 320);  // ColorMap is the fifth entry
    EXPECT_EQ(GetTiffTagValue(p, kTagColorMap, 0, 0), 0x0100u);  // reds first
    // Index 3 is the red of colour 3, table[9] = 10, shifted up a byte.
    EXPECT_EQ(GetTiffTagValue(p, kTagColorMap, 3, 0), 0x0A00u);
    EXPECT_EQ(GetTiffTagValue(p, kTagColorMap, 4, 0), 0x0200u);  // then greens
    // Index 11 is the blue of colour 3, table[11] = 12.
    EXPECT_EQ(GetTiffTagValue(p, kTagColorMap, 11, 0), 0x0C00u);
    EXPECT_EQ(GetTiffTagValue(p, kTagStripOffsets, 0, 0), 222u);

    // Without a colour table a palette image fails and the size comes back as 0.
    size = -1;
    EXPECT_EQ(NewTiffImageEx(8, 2, 3, 2, 0, 72, 72, nullptr, 0, &size), nullptr);
    EXPECT_EQ(size, 0);
}

// RGB 3 x 2 in one strip: the header ends at 192 and the 18 pixel bytes follow.
TEST(TiffImage, FillWhiteLeavesHeaderAndWhitePixels) {
    LockedImage img(NewTiffImage(3, 2, 2, 8, 0, 72, 72, nullptr, 1));
    ASSERT_NE(img.data, nullptr);
    EXPECT_EQ(img.data[0], 'I');
    EXPECT_EQ(U16(img.data + 186), 8);
    for (int i = 192; i < 192 + 18; ++i) EXPECT_EQ(img.data[i], 255) << i;
}

TEST(TiffImage, FailedAllocationGivesNull) {
    MemPlanFailures(0, 1);
    int32_t size = 0;
    EXPECT_EQ(NewTiffImageEx(10, 10, 1, 8, 0, 72, 72, nullptr, 0, &size), nullptr);
    EXPECT_EQ(size, 286);  // known before the allocation
    MemPlanFailures(0, 0);
    // A zero width gives no image.
    EXPECT_EQ(NewTiffImage(0, 10, 1, 8, 0, 72, 72, nullptr, 0), nullptr);
}

// The first IFD is named at 4 and holds four entries from 10. Its next-IFD word at 58 points to a
// second IFD at 100 with one entry and a zero link at 114.
TEST(TiffImage, TagValuesOfEveryFieldKind) {
    // A hand-made image: one IFD with a SHORT whose upper value bytes are set, BYTE values inline and
    // at an offset, and a RATIONAL, then a second IFD reached through the chain.
    std::vector<uint8_t> image(200, 0);
    auto put16 = [&](size_t at, uint16_t v) { WriteTiffU16(image.data() + at, v); };
    auto put32 = [&](size_t at, uint32_t v) { WriteTiffU32(image.data() + at, v); };
    put32(4, 8);
    put16(8, 4);
    // A single SHORT reads only the low half, 7.
    WriteTiffEntry(image.data() + 10, 300, kTiffShort, 1, 0xBEEF0007);
    // Three BYTEs fit inline, so index 2 is the third value byte, 0x33.
    WriteTiffEntry(image.data() + 22, 301, kTiffByte, 3, 0x00332211);
    // Six BYTEs do not fit in four, so 150 is an offset, and index 5 reads image[155] = 60.
    WriteTiffEntry(image.data() + 34, 302, kTiffByte, 6, 150);
    WriteTiffEntry(image.data() + 46, 303, kTiffRational, 1, 150);
    put32(58, 100);
    put16(100, 1);
    WriteTiffEntry(image.data() + 102, 0x8001, kTiffLong, 1, 77);  // tag above 32,767
    put32(114, 0);
    for (int i = 0; i < 6; ++i) image[150 + i] = static_cast<uint8_t>(10 * (i + 1));

    const uint8_t* p = image.data();
    EXPECT_EQ(GetTiffTagValue(p, 300, 0, 0), 7u);
    EXPECT_EQ(GetTiffTagValue(p, 301, 2, 0), 0x33u);
    EXPECT_EQ(GetTiffTagValue(p, 302, 5, 0), 60u);
    EXPECT_EQ(GetTiffTagValue(p, 303, 0, 5), 5u);  // RATIONAL is not a value kind
    EXPECT_EQ(GetTiffTagValue(p, 999, 0, 5), 5u);
    // The tag is passed as a signed 16-bit number, and it is found only by following the chain to
    // the second IFD.
    EXPECT_EQ(GetTiffTagValue(p, static_cast<int16_t>(0x8001), 0, 0), 77u);
}

TEST(TiffImage, RowTablesCrossStripsAndStartAtTheColumn) {
    MemHandle block = NewTiffImage(100, 50, 2, 8, 0, 72, 72, nullptr, 0);
    ASSERT_NE(block, nullptr);
    auto* image = static_cast<uint8_t*>(MemLock(block));
    // Rows 20 to 29 start 7 pixels in, 21 bytes for RGB. Row 25 begins the second strip, so row 26
    // is at 7708 + 300 + 21 = 8029.
    MemHandle tableBlock = NewTiffRowTable(image, 20, 10, 7);
    ASSERT_NE(tableBlock, nullptr);
    auto* rows = static_cast<uint8_t**>(MemLock(tableBlock));
    for (int i = 0; i < 10; ++i) {
        const int r = 20 + i;
        const size_t expected = (r < 25 ? 208 + r * 300 : 7708 + (r - 25) * 300) + 21;
        EXPECT_EQ(rows[i], image + expected) << "row " << r;
    }
    // The table holds pointers into the image block, so the image stays allocated until the table
    // is freed.
    MemFree(tableBlock);
    MemFree(block);
}

}  // namespace
