// The in-memory TIFF image, checked against byte images written out by hand: header, the entries
// in their fixed order, the extra values, the strip arrays and the row addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "shell/tiff_image.h"

namespace {

// A little-endian byte image assembled field by field.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& U32(uint32_t v) {
        U16(v & 0xFFFF);
        return U16(v >> 16);
    }
    Bytes& Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        return U16(tag).U16(type).U32(count).U32(value);
    }
    Bytes& Fill(size_t n, uint8_t v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

constexpr uint16_t SHORT = 3, LONG = 4, RATIONAL = 5;

struct Case {
    const char* name;
    int32_t w, h, photometric, bits, rps, xres, yres;
    // Derived by hand for the expected image.
    uint32_t rowBytes, rowsPerStrip, strips, samples, extraEnd;
    std::vector<uint32_t> stripOffsets, stripCounts;
    uint32_t blockSize;
};

// Everything before the pixel rows, written out independently of the code under test.
Bytes ExpectedHeader(const Case& c, const std::vector<uint8_t>& palette) {
    const bool pal = c.photometric == 3;
    const uint32_t n = 1u << c.bits;
    Bytes e;
    e.U16(0x4949).U16(42).U32(24);
    e.U32(c.xres).U32(1).U32(c.yres).U32(1);
    e.U16(pal ? 14 : 13);
    e.Entry(254, LONG, 1, 0);
    e.Entry(256, LONG, 1, c.w);
    e.Entry(257, LONG, 1, c.h);
    if (c.samples == 3)
        e.Entry(258, SHORT, 3, 186);
    else
        e.Entry(258, SHORT, 1, c.bits);
    if (pal) e.Entry(320, SHORT, 3 * n, 198);
    e.Entry(259, SHORT, 1, 1);
    e.Entry(262, SHORT, 1, c.photometric);
    e.Entry(296, SHORT, 1, 2);
    if (c.strips == 1)
        e.Entry(273, LONG, 1, c.extraEnd);
    else
        e.Entry(273, LONG, c.strips, c.extraEnd);
    e.Entry(277, SHORT, 1, c.samples);
    e.Entry(278, LONG, 1, c.rowsPerStrip);
    if (c.strips == 1)
        e.Entry(279, LONG, 1, c.rowBytes * c.rowsPerStrip);
    else
        e.Entry(279, LONG, c.strips, c.extraEnd + 4 * c.strips);
    e.Entry(282, RATIONAL, 1, 8);
    e.Entry(283, RATIONAL, 1, 16);
    e.U32(0);
    if (c.samples == 3) e.U16(c.bits).U16(c.bits).U16(c.bits);
    if (pal) {
        for (int plane = 0; plane < 3; ++plane)
            for (uint32_t i = 0; i < n; ++i) e.U16(uint32_t(palette[3 * i + plane]) << 8);
    }
    EXPECT_EQ(e.b.size(), c.extraEnd) << c.name;
    if (c.strips > 1) {
        for (uint32_t v : c.stripOffsets) e.U32(v);
        for (uint32_t v : c.stripCounts) e.U32(v);
    }
    return e;
}

// A new image, locked for the test and freed at the end of the scope.
struct LockedImage {
    MemHandle handle;
    uint8_t* image;
    explicit LockedImage(MemHandle h) : handle(h), image(h ? static_cast<uint8_t*>(MemLock(h)) : nullptr) {}
    ~LockedImage() {
        if (handle == nullptr) return;
        MemUnlock(handle);
        MemFree(handle);
    }
};

std::vector<uint8_t> MakePalette(int bits) {
    std::vector<uint8_t> p(3u << bits);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 37 + 11);
    return p;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // name, w, h, photometric, bits, rps, xres, yres, rb, rps', c, s, o, offsets, counts, size
        {"grey 10x10", 10, 10, 1, 8, 0, 72, 72, 10, 10, 1, 1, 186, {186}, {100}, 286},
        {"rgb 100x50", 100, 50, 2, 8, 0, 72, 96, 300, 25, 2, 3, 192, {208, 7708}, {7500, 7500}, 15208},
        {"grey three rows of 5000", 5000, 3, 0, 8, 0, 300, 150, 5000, 2, 2, 1, 186, {202, 10202}, {10000, 5000},
         15202},
        {"grey 4x3 rps 1", 4, 3, 1, 8, 1, 72, 72, 4, 1, 3, 1, 186, {210, 214, 218}, {4, 4, 4}, 222},
        {"grey 4x3 rps above height", 4, 3, 1, 8, 10, 72, 72, 4, 3, 1, 1, 186, {186}, {12}, 198},
        {"rgb 7x5 rps 2", 7, 5, 2, 8, 2, 1, 2, 21, 2, 3, 3, 192, {216, 258, 300}, {42, 42, 21}, 321},
        {"grey 1 bit 10x4", 10, 4, 0, 1, 0, 72, 72, 2, 4, 1, 1, 186, {186}, {8}, 194},
        {"palette 4 bit 5x3", 5, 3, 3, 4, 0, 72, 72, 3, 3, 1, 1, 294, {294}, {9}, 303},
        {"palette 8 bit 3x2", 3, 2, 3, 8, 0, 72, 72, 3, 2, 1, 1, 1734, {1734}, {6}, 1740},
        // 9,000 bytes: S = 2, rps = ceil(3 / 2) = 2; the last strip holds one row.
        {"rgb 1000x3", 1000, 3, 2, 8, 0, 72, 72, 3000, 2, 2, 3, 192, {208, 6208}, {6000, 3000}, 9208},
    };
    return cases;
}

TEST(TiffImageCheck, BytesOfNewImagesMatchTheLayoutWrittenOutByHand) {
    for (const Case& c : Cases()) {
        for (int fillWhite = 0; fillWhite <= 1; ++fillWhite) {
            SCOPED_TRACE(std::string(c.name) + (fillWhite ? " white" : ""));
            const auto palette = MakePalette(c.bits);
            int32_t size = -1;
            MemHandle h = NewTiffImageEx(c.w, c.h, c.photometric, c.bits, c.rps, c.xres, c.yres,
                                         c.photometric == 3 ? palette.data() : nullptr, fillWhite, &size);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(size, int32_t(c.blockSize));
            ASSERT_GE(MemSize(h), c.blockSize);
            const auto* image = static_cast<const uint8_t*>(MemLock(h));
            ASSERT_NE(image, nullptr);
            const Bytes header = ExpectedHeader(c, palette);
            ASSERT_LE(header.b.size(), c.blockSize);
            EXPECT_EQ(std::vector<uint8_t>(image, image + header.b.size()), header.b);
            // Pixel rows follow the header immediately and fill the block to its end.
            EXPECT_EQ(header.b.size() + size_t(c.rowBytes) * c.h, c.blockSize);
            EXPECT_EQ(c.stripOffsets[0], header.b.size());
            if (fillWhite) {
                for (size_t i = header.b.size(); i < c.blockSize; ++i) ASSERT_EQ(image[i], 255) << "byte " << i;
            }
            MemUnlock(h);
            MemFree(h);
        }
    }
}

TEST(TiffImageCheck, PaletteWithoutColourTableFailsBeforeAllocating) {
    int32_t size = -1;
    EXPECT_EQ(NewTiffImageEx(5, 3, 3, 4, 0, 72, 72, nullptr, 0, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(NewTiffImage(5, 3, 3, 8, 0, 72, 72, nullptr, 1), nullptr);
}

TEST(TiffImageCheck, RowAddressesFollowTheStripsAndTheFirstColumn) {
    struct RowCase {
        int32_t w, h, photometric, rps;
        int32_t firstRow, rowCount, firstColumn;
        uint32_t pixelStart, rowBytes, rowsPerStrip, stripBytes, columnBytes;
    };
    const RowCase cases[] = {
        // RGB 100 x 50: strips of 25 rows from 208; a first column of 7 starts 21 bytes in.
        {100, 50, 2, 0, 20, 10, 7, 208, 300, 25, 7500, 21},
        // Grey 4 x 9 in strips of 2 rows: a strip boundary every other row.
        {4, 9, 1, 2, 0, 9, 1, 186 + 5 * 8, 4, 2, 8, 1},
        // One strip: rows straight after the header.
        {10, 10, 1, 0, 3, 7, 9, 186, 10, 10, 100, 9},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rps " << c.rps);
        LockedImage locked(NewTiffImage(c.w, c.h, c.photometric, 8, c.rps, 72, 72, nullptr, 0));
        ASSERT_NE(locked.image, nullptr);
        uint8_t* image = locked.image;
        MemHandle table = NewTiffRowTable(image, c.firstRow, c.rowCount, c.firstColumn);
        ASSERT_NE(table, nullptr);
        auto* rows = static_cast<uint8_t**>(MemLock(table));
        TiffRowAccess access{};
        InitTiffRowAccess(&access, image, c.firstColumn, c.firstRow);
        for (int32_t i = 0; i < c.rowCount; ++i) {
            const uint32_t r = c.firstRow + i;
            const uint8_t* want = image + c.pixelStart + (r / c.rowsPerStrip) * c.stripBytes +
                                  (r % c.rowsPerStrip) * c.rowBytes + c.columnBytes;
            EXPECT_EQ(rows[i], want) << "row " << r;
            EXPECT_EQ(GetTiffRowAddress(&access, i), want) << "row " << r;
        }
        MemUnlock(table);
        MemFree(table);
    }
}

TEST(TiffImageCheck, RowAccessOfPackedSamples) {
    // 1 bit: 10 pixels need 2 bytes a row, and the column offset is 10 x (1 / 8) = 0.
    LockedImage locked(NewTiffImage(10, 4, 0, 1, 1, 72, 72, nullptr, 0));
    ASSERT_NE(locked.image, nullptr);
    uint8_t* image = locked.image;
    TiffRowAccess access{};
    InitTiffRowAccess(&access, image, 10, 1);
    EXPECT_EQ(access.bytesPerRow, 2);
    EXPECT_EQ(access.columnOffset, 0);
    EXPECT_EQ(access.rowsPerStrip, 1);
    // Four strips of one row each; offsets array at 186, pixels from 186 + 32.
    EXPECT_EQ(GetTiffRowAddress(&access, 2), image + 218 + 3 * 2);
}

TEST(TiffImageCheck, TagValuesInlineAtOffsetsAndDefaults) {
    LockedImage locked(NewTiffImage(100, 50, 2, 8, 0, 72, 72, nullptr, 0));
    ASSERT_NE(locked.image, nullptr);
    uint8_t* image = locked.image;
    struct Q {
        int32_t tag;
        uint32_t index, fallback, want;
    };
    const Q queries[] = {
        {256, 0, 9, 100},     // LONG inline
        {258, 2, 9, 8},       // SHORT count 3 at offset 186
        {258, 3, 9, 9},       // index past the count
        {273, 1, 9, 7708},    // LONG array at its offset
        {279, 0, 9, 7500},
        {282, 0, 9, 9},       // RATIONAL is not read
        {320, 0, 77, 77},     // absent
        {277, 0, 0, 3},
    };
    for (const Q& q : queries) EXPECT_EQ(GetTiffTagValue(image, q.tag, q.index, q.fallback), q.want) << q.tag;

    // A single SHORT is the low half of the value field whatever the high half holds: entry 9 is
    // SamplesPerPixel (26 + 8 x 12 = 122, value field at 130).
    ASSERT_EQ(image[122] | image[123] << 8, 277);
    image[132] = 0xAB;
    image[133] = 0xCD;
    EXPECT_EQ(GetTiffTagValue(image, 277, 0, 0), 3u);
    EXPECT_EQ(GetTiffTagValue(image, 277, 1, 5), 5u);

    // A BYTE field with four values inline: turn SamplesPerPixel into BYTE x 4.
    image[124] = 1;
    image[126] = 4;
    image[130] = 10, image[131] = 20, image[132] = 30, image[133] = 40;
    EXPECT_EQ(GetTiffTagValue(image, 277, 3, 0), 40u);
    EXPECT_EQ(GetTiffTagValue(image, 277, 4, 99), 99u);

    // Tags are compared as signed 16-bit numbers: write 0x8001 over NewSubfileType (entry 1 at 26).
    image[26] = 0x01;
    image[27] = 0x80;
    TiffEntry entry{};
    EXPECT_EQ(FindTiffTag(image, -32767, &entry), 1);
    EXPECT_EQ(entry.tag, 0x8001);
    EXPECT_EQ(entry.type, LONG);
    EXPECT_EQ(entry.count, 1u);
    EXPECT_EQ(GetTiffTagValue(image, -32767, 0, 5), 0u);

    // The chain goes on to a second IFD when the next-IFD word is set.
    const uint32_t next = 26 + 13 * 12;
    ASSERT_EQ(image[next] | image[next + 1] | image[next + 2] | image[next + 3], 0);
    uint8_t* second = image + 208;  // reuse pixel bytes: one entry, then 0
    WriteTiffU16(second, 1);
    WriteTiffEntry(second + 2, 305, SHORT, 1, 4242);
    WriteTiffU32(second + 14, 0);
    WriteTiffU32(image + next, 208);
    EXPECT_EQ(GetTiffTagValue(image, 305, 0, 0), 4242u);
    EXPECT_EQ(FindTiffTag(image, 306, &entry), 0);
}

}  // namespace
