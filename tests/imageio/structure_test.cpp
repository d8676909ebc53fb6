// Library base and TIFF structure reader: byte order, the file read layer, header, IFD chain, tags,
// validation and the image description.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "imageio/tiff.h"
#include "platform/memory.h"
#include "tests/imageio/tiff_builder.h"

namespace {

// ---- Base --------------------------------------------------------------------------------------

TEST(IoBase, ByteOrderHelpers) {
    // The third argument picks the byte order, 0 for little-endian and 1 for big-endian, so 2A 00
    // reads as 42 one way and 0x2A00 = 10752 the other. With a null position the value is read at
    // offset 0. With a position it is read there, and the position advances by the value's size.
    const uint8_t bytes[] = {0x2A, 0x00, 0x12, 0x34};
    EXPECT_EQ(GetU16(bytes, nullptr, 0), 42);
    EXPECT_EQ(GetU16(bytes, nullptr, 1), 10752);
    int32_t position = 0;
    EXPECT_EQ(GetU32(bytes, &position, 0), 0x3412002Au);
    EXPECT_EQ(position, 4);
    position = 2;
    EXPECT_EQ(GetU16(bytes, &position, 1), 0x1234);
    EXPECT_EQ(position, 4);

    uint8_t units[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Swap16 reverses the bytes of 2 units of 16 bits, so only the first four bytes change. Swap32
    // then reverses two 4-byte units, turning the first from 2,1,4,3 into 3,4,1,2.
    Swap16(units, 2);
    EXPECT_EQ(Bytes(units, units + 8), (Bytes{2, 1, 4, 3, 5, 6, 7, 8}));
    Swap32(units, 2);
    EXPECT_EQ(Bytes(units, units + 8), (Bytes{3, 4, 1, 2, 8, 7, 6, 5}));
    // The test expects a little-endian host.
    EXPECT_EQ(HostIsLittleEndian(), 1);
}

TEST(IoBase, AllocatorFreesWhatItAllocatesAndIgnoresNull) {
    // MemLiveBlocks counts blocks that are allocated and not yet freed. One IoAlloc raises it by
    // one, IoFree drops it back, and freeing null leaves it unchanged.
    const int64_t live = MemLiveBlocks();
    void* p = IoAlloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemLiveBlocks(), live + 1);
    IoFree(p);
    IoFree(nullptr);
    EXPECT_EQ(MemLiveBlocks(), live);
    EXPECT_EQ(IoAlloc(-1), nullptr);
    // MemPlanFailures(0, 1) fails the very next allocation, and (0, 0) turns planned failures off
    // again so later code allocates normally.
    MemPlanFailures(0, 1);
    EXPECT_EQ(IoAlloc(8), nullptr);
    MemPlanFailures(0, 0);
}

TEST(IoBase, FileLayerReportsShortReadsAndBadPositions) {
    TempFile temp(Bytes{'I', 'I', 42, 0, 9});
    uint8_t buffer[16];
    // The file holds five bytes, which is shorter than a TIFF header.
    EXPECT_EQ(FileReadAt(temp.File(), 0, 5, nullptr, buffer), IoOk);
    EXPECT_EQ(buffer[2], 42);
    EXPECT_EQ(FileReadAt(temp.File(), 0, 8, nullptr, buffer), IoErrRead);     // shorter than asked
    EXPECT_EQ(FileReadAt(temp.File(), 100, 1, nullptr, buffer), IoErrRead);   // past the end
    // The lowest 32-bit offset is 2^31 when read as unsigned, and the file layer cannot seek
    // there.
    EXPECT_EQ(FileReadAt(temp.File(), -2147483647 - 1, 1, nullptr, buffer), IoErrSeek);  // offset 2^31
    EXPECT_EQ(FileReadAt(temp.File(), 0, -1, nullptr, buffer), IoErrRead);    // negative count

    int32_t got = -1;
    // With a count pointer, reading 8 bytes from offset 3 returns IoOk and stores the 2 bytes that
    // remain.
    EXPECT_EQ(FileReadAt(temp.File(), 3, 8, &got, buffer), IoOk);  // a short read is fine with a count
    EXPECT_EQ(got, 2);

    IoError error{};
    EXPECT_EQ(FileSeek(temp.File(), -5, &error), IoErrSeek);
    // The code is kept in the low 12 bits of IoError.Code, and only those bits are compared.
    EXPECT_EQ(error.Code & 0xFFF, IoErrSeek);
    EXPECT_EQ(FileRead(temp.File(), 3, nullptr, buffer, &error), IoErrRead);
    EXPECT_EQ(error.Code & 0xFFF, IoErrRead);

    // The reader over a file shorter than the header gets the read layer's code.
    TiffImageInfo info{};
    // Five bytes cannot hold the 8-byte header, so the reader passes on IoErrRead rather than a
    // format code.
    EXPECT_EQ(TiffReadInfo(FileReadAt, temp.File(), &info), IoErrRead);
}

// ---- Header and IFD chain ----------------------------------------------------------------------

ImageDesc Grey4x2() {
    ImageDesc desc;
    // These are eight bytes of 8-bit grey. With the description's defaults they form the 4 by 2
    // image that HeaderChecks reads.
    desc.Strips = {Bytes{0, 50, 100, 150, 200, 250, 10, 20}};
    return desc;
}

TEST(TiffStructure, HeaderChecks) {
    Bytes file = MakeImage(Grey4x2());
    TiffImageInfo info{};
    ASSERT_EQ(ReadInfo(file, &info), IoOk);
    EXPECT_EQ(info.Width, 4);
    EXPECT_EQ(info.Height, 2);

    Bytes bad = file;
    // Byte 2 holds the version, which is 42 in a valid header, and byte 0 starts the byte-order
    // mark.
    bad[2] = 43;
    EXPECT_EQ(ReadInfo(bad, &info), IoErrMalformed);
    bad = file;
    bad[0] = 'X';
    EXPECT_EQ(ReadInfo(bad, &info), IoErrMalformed);
    // A seven-byte file fails in the read, not as malformed.
    EXPECT_EQ(ReadInfo(Bytes(file.begin(), file.begin() + 7), &info), IoErrRead);

    TiffBuilder t;
    // A first IFD offset of 0 is refused instead of being read as an IFD at the header.
    AddImage(t, Grey4x2()).FirstIfdOffset(0);
    EXPECT_EQ(ReadInfo(t.Build(), &info), IoErrMalformed);
}

TEST(TiffStructure, BigEndianFileGivesTheSameImage) {
    ImageDesc desc = Grey4x2();
    desc.Photometric = 3;
    TiffBuilder le(false), be(true);
    // ColorMap holds 256 reds, then 256 greens, then 256 blues, each of 16 bits, and value i is i
    // * 85.
    std::vector<uint32_t> map(3 * 256);
    for (uint32_t i = 0; i < map.size(); ++i) map[i] = i * 85;
    AddImage(le, desc).Entry(TiffTagColorMap, TiffTypeShort, map).Rational(TiffTagXResolution, 150, 1);
    AddImage(be, desc).Entry(TiffTagColorMap, TiffTypeShort, map).Rational(TiffTagXResolution, 150, 1);
    const DeliveredImage a = ReadImage(le.Build()), b = ReadImage(be.Build());
    ASSERT_EQ(a.Code, IoOk);
    ASSERT_EQ(b.Code, IoOk);
    // Byte order must not show in the result: both descriptions compare equal byte for byte, and
    // the rows match.
    EXPECT_EQ(std::memcmp(&a.Info, &b.Info, sizeof(TiffImageInfo)), 0);
    EXPECT_EQ(a.Rows, b.Rows);
    EXPECT_EQ(a.Info.XDpi, 150);
    // Palette bytes are the top 8 bits of each ColorMap value. Red of entry 1 is 85 >> 8 = 0. Blue
    // of entry 200 is value 512 + 200 = 712, so 712 * 85 = 60520, and 60520 >> 8 = 236.
    EXPECT_EQ(a.Info.Palette[1][0], static_cast<uint8_t>((85 * 1) >> 8));
    EXPECT_EQ(a.Info.Palette[200][2], static_cast<uint8_t>((85 * 712) >> 8));
}

TEST(TiffStructure, NextIfdOffsets) {
    TiffImageInfo info{};
    // A next IFD past the end of the file reads as the end of the chain.
    TiffBuilder t;
    AddImage(t, Grey4x2()).LastNextOffset(100000);
    EXPECT_EQ(ReadInfo(t.Build(), &info), IoOk);
    // A next-IFD offset whose own bytes lie past the end is the read callback's code.
    Bytes file = MakeImage(Grey4x2());
    // Dropping the last two bytes cuts into the final next-IFD offset.
    file.erase(file.end() - 2, file.end());
    EXPECT_EQ(ReadInfo(file, &info), IoErrRead);
}

TEST(TiffStructure, SubfileGateAndLaterIfds) {
    TiffImageInfo info{};
    // Image first, then a thumbnail whose first entry is NewSubfileType 1.
    TiffBuilder t;
    AddImage(t, Grey4x2()).NextIfd().Long(TiffTagNewSubfileType, {1});
    ImageDesc thumb;
    thumb.Width = 2;
    thumb.Height = 1;
    thumb.Strips = {Bytes{1, 2}};
    AddImage(t, thumb);
    ASSERT_EQ(ReadInfo(t.Build(), &info), IoOk);
    // The thumbnail IFD that follows does not change the description.
    EXPECT_EQ(info.Width, 4);

    // Thumbnail first: its NewSubfileType closes the gate until the image's NewSubfileType 0 opens it.
    TiffBuilder u;
    u.Long(TiffTagNewSubfileType, {1});
    AddImage(u, thumb).NextIfd().Long(TiffTagNewSubfileType, {0});
    AddImage(u, Grey4x2());
    const DeliveredImage image = ReadImage(u.Build());
    ASSERT_EQ(image.Code, IoOk);
    EXPECT_EQ(image.Info.Width, 4);
    // Row 1 holds the second half of Grey4x2's strip, so the pixels come from the full-size image
    // and not the thumbnail.
    EXPECT_EQ(image.Rows[1], (Bytes{200, 250, 10, 20}));

    // A second full-size IFD without subfile tags replaces the fields it repeats.
    TiffBuilder v;
    // Only ImageLength is repeated, so Height becomes 1 and Width 4 is kept from the first IFD.
    AddImage(v, Grey4x2()).NextIfd().Long(TiffTagImageLength, {1});
    ASSERT_EQ(ReadInfo(v.Build(), &info), IoOk);
    EXPECT_EQ(info.Height, 1);
    EXPECT_EQ(info.Width, 4);
}

// ---- Tags ----------------------------------------------------------------------------------------

// The code of a file made of the standard image plus one extra entry (later entries replace earlier).
int32_t CodeWith(const std::function<void(TiffBuilder&)>& extra, ImageDesc desc = Grey4x2()) {
    TiffBuilder t;
    AddImage(t, desc);
    // The extra entries follow AddImage's entries, so they replace the standard ones.
    extra(t);
    TiffImageInfo info{};
    return ReadInfo(t.Build(), &info);
}

TEST(TiffStructure, AcceptedValuesAndRefusals) {
    struct Case {
        const char* Name;
        std::function<void(TiffBuilder&)> Extra;
        int32_t Code;
    };
    // Each case overrides the standard 4 by 2 grey image. RowsPerStrip 1 asks for two strips where
    // only one offset exists, and 0x20000000 LONGs make 2^31 bytes. Unknown tags are skipped
    // whatever their type, count or offset, and bad resolution entries fall back to a default
    // instead of failing.
    const Case cases[] = {
        {"BitsPerSample 8,8,8 on RGB",
         [](TiffBuilder& t) { t.Short(TiffTagSamplesPerPixel, {3}).Short(TiffTagPhotometricInterpretation, {2}).Short(TiffTagBitsPerSample, {8, 8, 8}).Long(TiffTagImageWidth, {1}).Long(TiffTagImageLength, {2}); },
         IoOk},
        {"BitsPerSample 8,16,8", [](TiffBuilder& t) { t.Short(TiffTagBitsPerSample, {8, 16, 8}); }, IoErrUnsupported},
        {"BitsPerSample 16", [](TiffBuilder& t) { t.Short(TiffTagBitsPerSample, {16}); }, IoErrUnsupported},
        {"Compression 3", [](TiffBuilder& t) { t.Short(TiffTagCompression, {3}); }, IoErrUnsupported},
        {"Compression 4", [](TiffBuilder& t) { t.Short(TiffTagCompression, {4}); }, IoErrUnsupported},
        {"Compression 7", [](TiffBuilder& t) { t.Short(TiffTagCompression, {7}); }, IoErrUnsupported},
        {"Photometric 4", [](TiffBuilder& t) { t.Short(TiffTagPhotometricInterpretation, {4}); }, IoErrUnsupported},
        {"FillOrder 2", [](TiffBuilder& t) { t.Short(TiffTagFillOrder, {2}); }, IoErrUnsupported},
        {"FillOrder 1", [](TiffBuilder& t) { t.Short(TiffTagFillOrder, {1}); }, IoOk},
        {"Orientation 6", [](TiffBuilder& t) { t.Short(TiffTagOrientation, {6}); }, IoErrUnsupported},
        {"PlanarConfiguration 2", [](TiffBuilder& t) { t.Short(TiffTagPlanarConfiguration, {2}); }, IoErrUnsupported},
        {"SamplesPerPixel 4", [](TiffBuilder& t) { t.Short(TiffTagSamplesPerPixel, {4}); }, IoErrUnsupported},
        {"Predictor 3", [](TiffBuilder& t) { t.Short(TiffTagPredictor, {3}); }, IoErrUnsupported},
        {"ImageWidth 0x20000000", [](TiffBuilder& t) { t.Long(TiffTagImageWidth, {0x20000000}); }, IoErrTooLarge},
        {"ImageLength 0x80000000", [](TiffBuilder& t) { t.Long(TiffTagImageLength, {0x80000000u}); }, IoErrTooLarge},
        {"RowsPerStrip 0", [](TiffBuilder& t) { t.Long(TiffTagRowsPerStrip, {0}); }, IoErrMalformed},
        {"RowsPerStrip above 2^31 means one strip", [](TiffBuilder& t) { t.Long(TiffTagRowsPerStrip, {0xFFFFFFFFu}); }, IoOk},
        {"too few StripOffsets", [](TiffBuilder& t) { t.Long(TiffTagRowsPerStrip, {1}); }, IoErrMalformed},
        {"palette without ColorMap", [](TiffBuilder& t) { t.Short(TiffTagPhotometricInterpretation, {3}); }, IoErrMalformed},
        {"count 0 on an applied tag", [](TiffBuilder& t) { t.Raw(TiffTagCompression, TiffTypeShort, 0, 1); }, IoErrMalformed},
        {"count above 2^31", [](TiffBuilder& t) { t.Raw(TiffTagCompression, TiffTypeShort, 0x80000000u, 1); }, IoErrBadCount},
        {"byte size above 2^31", [](TiffBuilder& t) { t.Raw(TiffTagStripOffsets, TiffTypeLong, 0x20000000u, 8); }, IoErrBadCount},
        {"type 9 on an applied tag", [](TiffBuilder& t) { t.Raw(TiffTagCompression, 9, 1, 1); }, IoErrUnsupported},
        {"ASCII where a number is needed", [](TiffBuilder& t) { t.Raw(TiffTagCompression, TiffTypeAscii, 1, 'A'); }, IoErrMalformed},
        {"unknown tags of any type and count are not loaded",
         [](TiffBuilder& t) { t.Raw(34675, 7, 0xFFFFFFFFu, 0xFFFFFF00u).Raw(34665, 13, 0, 0).Raw(700, 99, 5, 3); },
         IoOk},
        {"bad resolution entries never fail a file",
         [](TiffBuilder& t) { t.Raw(TiffTagXResolution, TiffTypeRational, 1, 0xFFFFFF00u).Raw(TiffTagYResolution, 12, 1, 0).Short(TiffTagResolutionUnit, {9}); },
         IoOk},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeWith(c.Extra), c.Code) << c.Name;

    // One below the width limit passes the tag check.
    TiffFields fields;
    // Applying a single entry checks that tag without validating the whole image. Here 0x1FFFFFFF
    // passes, while the table above shows 0x20000000 refused with IoErrTooLarge.
    TiffInitFields(&fields);
    TiffBuilder t;
    t.Long(TiffTagImageWidth, {0x1FFFFFFF});
    MemFile file{t.Build()};
    // Header bytes 4 to 7 hold the first IFD's offset, little-endian. The IFD begins with a 2-byte
    // entry count, so the first entry starts at ifd + 2.
    const uint32_t ifd = GetU32(file.Data.data() + 4, nullptr, 0);
    EXPECT_EQ(TiffApplyEntry(MemRead, &file, static_cast<int32_t>(ifd + 2), 0, &fields), IoOk);
    EXPECT_EQ(fields.ImageWidth, 0x1FFFFFFF);
    // TiffFreeFields releases whatever applying entries stored in the fields.
    TiffFreeFields(&fields);
}

TEST(TiffStructure, StripsAndByteCounts) {
    ImageDesc desc = Grey4x2();
    // No RowsPerStrip: one strip of all rows.
    TiffBuilder t;
    // Without RowsPerStrip, all rows form one strip.
    AddImage(t, desc);
    const DeliveredImage one = ReadImage(t.Build());
    ASSERT_EQ(one.Code, IoOk);
    EXPECT_EQ(one.Rows.size(), 2u);

    // An uncompressed image needs no StripByteCounts; a compressed one does, and not all zero.
    TiffBuilder u;
    // Blob stores the bytes in the file and returns their offset, which becomes the only
    // StripOffsets value. No StripByteCounts is written.
    const uint32_t at = u.Blob(desc.Strips[0]);
    u.Long(TiffTagImageWidth, {4}).Long(TiffTagImageLength, {2}).Short(TiffTagBitsPerSample, {8}).Long(TiffTagStripOffsets, {at});
    EXPECT_EQ(ReadImage(u.Build()).Code, IoOk);
    // Once the file is PackBits it needs byte counts, so their absence is IoErrMalformed. An empty
    // strip whose only byte count is 0 is refused the same way.
    u.Short(TiffTagCompression, {32773});
    EXPECT_EQ(ReadImage(u.Build()).Code, IoErrMalformed);
    desc.Compression = 32773;
    desc.Strips = {Bytes{}};
    EXPECT_EQ(ReadImage(MakeImage(desc)).Code, IoErrMalformed);
}

TEST(TiffStructure, ColorMapAndResolutionInTheDescription) {
    ImageDesc desc = Grey4x2();
    desc.Photometric = 3;
    desc.Bits = 2;
    // The 2-bit indices 0x1B 0xE4 read 0,1,2,3,3,2,1,0. The palette therefore has 4 entries and
    // ColorMap has 12 values: four reds, then four greens, then four blues.
    desc.Strips = {Bytes{0x1B, 0xE4}};
    TiffBuilder t;
    AddImage(t, desc).Short(TiffTagColorMap, {0xFF00, 0x1100, 0x2233, 0x0044, 0xAA00, 0xBB00, 0xCC00, 0xDD00, 1, 2, 3, 0xFFFF});
    TiffImageInfo info{};
    ASSERT_EQ(ReadInfo(t.Build(), &info), IoOk);
    EXPECT_EQ(info.Kind, TiffKindPalette);
    EXPECT_EQ(info.BitsPerPixel, 2);
    // Each entry keeps the high byte of its red, green and blue and adds a zero fourth byte, so
    // blue 0xFFFF gives 0xFF and blue 1 gives 0. Entries past the fourth stay zero.
    const uint8_t expected[5][4] = {{0xFF, 0xAA, 0, 0}, {0x11, 0xBB, 0, 0}, {0x22, 0xCC, 0, 0}, {0x00, 0xDD, 0xFF, 0}, {0, 0, 0, 0}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(info.Palette[i][c], expected[i][c]) << i << "," << c;
    EXPECT_EQ(info.Palette[255][0], 0);

    struct Case {
        const char* Name;
        std::function<void(TiffBuilder&)> Extra;
        int32_t Dpi;
    };
    // A per-centimetre value is multiplied by 2.54, so 300 gives 762. A missing resolution, a zero
    // denominator and a zero value all give 72. A LONG is taken as it is. A result past 32 bits is
    // clamped to 0x7FFFFFFF.
    const Case cases[] = {
        {"300/1 per centimetre", [](TiffBuilder& b) { b.Rational(TiffTagXResolution, 300, 1).Short(TiffTagResolutionUnit, {3}); }, 762},
        {"300/1 per inch", [](TiffBuilder& b) { b.Rational(TiffTagXResolution, 300, 1).Short(TiffTagResolutionUnit, {2}); }, 300},
        {"no tag", [](TiffBuilder&) {}, 72},
        {"300/0", [](TiffBuilder& b) { b.Rational(TiffTagXResolution, 300, 0); }, 72},
        {"0/1", [](TiffBuilder& b) { b.Rational(TiffTagXResolution, 0, 1); }, 72},
        {"LONG 96", [](TiffBuilder& b) { b.Long(TiffTagXResolution, {96}); }, 96},
        {"beyond 32 bits per centimetre", [](TiffBuilder& b) { b.Rational(TiffTagXResolution, 0xFFFFFFFFu, 1).Short(TiffTagResolutionUnit, {3}); }, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        AddImage(b, Grey4x2());
        c.Extra(b);
        ASSERT_EQ(ReadInfo(b.Build(), &info), IoOk) << c.Name;
        EXPECT_EQ(info.XDpi, c.Dpi) << c.Name;
        // Only XResolution is ever written, so YDpi stays at its default of 72.
        EXPECT_EQ(info.YDpi, 72) << c.Name;
    }
}

TEST(TiffStructure, ValueAccess) {
    TiffValue empty{};
    uint32_t n, d;
    EXPECT_EQ(TiffGetRawValue(&empty, 0, &n, &d), IoErrMalformed);
    TiffFreeValue(&empty);  // safe on an empty record

    // These are two SHORTs held inline, 8 and 4 little-endian, and Data points at the inline
    // bytes.
    TiffValue shorts{1, 258, TiffTypeShort, 2, 4, nullptr, {8, 0, 4, 0}};
    shorts.Data = shorts.Inline;
    EXPECT_EQ(TiffGetValue(&shorts, 1, &n), IoOk);
    EXPECT_EQ(n, 4u);
    // Any index outside 0 to count - 1 is malformed.
    EXPECT_EQ(TiffGetRawValue(&shorts, 2, &n, &d), IoErrMalformed);
    EXPECT_EQ(TiffGetRawValue(&shorts, -1, &n, &d), IoErrMalformed);

    int32_t size;
    // A RATIONAL is 8 bytes, so 3 of them make 24. Type 6 is refused, and 0x20000000 LONGs would
    // need 2^31 bytes, which is a bad count.
    EXPECT_EQ(TiffValueSize(TiffTypeRational, 3, &size), IoOk);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(TiffValueSize(6, 1, &size), IoErrUnsupported);
    EXPECT_EQ(TiffValueSize(TiffTypeLong, 0x20000000, &size), IoErrBadCount);
}

TEST(TiffStructure, AllocationFailuresAre201AndLeakNothing) {
    ImageDesc desc = Grey4x2();
    desc.Compression = 5;
    desc.Photometric = 3;
    desc.Strips = {LzwLiterals(desc.Strips[0])};
    TiffBuilder t;
    // Every ColorMap value is 0x8000, so the read also allocates and loads a palette.
    std::vector<uint32_t> map(3 * 256, 0x8000);
    AddImage(t, desc).Entry(TiffTagColorMap, TiffTypeShort, map);
    const Bytes file = t.Build();
    ASSERT_EQ(ReadImage(file).Code, IoOk);

    const int64_t live = MemLiveBlocks();
    int failures = 0;
    // Each pass lets skip allocations succeed and fails the next one. The loop ends once skip
    // passes every allocation the read makes and the read returns IoOk. Every failing pass must
    // return IoErrNoMemory and free all of its blocks.
    for (int64_t skip = 0;; ++skip) {
        MemPlanFailures(skip, 1);
        const int32_t code = ReadImage(file).Code;
        MemPlanFailures(0, 0);
        ASSERT_EQ(MemLiveBlocks(), live) << "after failing allocation " << skip;
        if (code == IoOk) break;
        ASSERT_EQ(code, IoErrNoMemory) << "after failing allocation " << skip;
        ++failures;
    }
    EXPECT_GE(failures, 6);  // ColorMap, description, row, strip and raw buffers, LZW table and codes
}

}  // namespace
