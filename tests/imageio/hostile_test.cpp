// Crafted hostile files: sizes, offsets and counts chosen to wrap 32-bit arithmetic, loop the IFD chain,
// ask for huge blocks or leave buffers unfilled. Every one must end with its code, inside its buffers
// (the sanitizers watch), and without stale heap bytes in delivered rows.
#include <gtest/gtest.h>

#include <map>

#include "imageio/tiff.h"
#include "platform/memory.h"
#include "tests/imageio/tiff_builder.h"

namespace {

// A 4 GiB file of zeros with a few regions of real bytes: lets IFDs and strips sit near 2^32.
struct SparseFile {
    std::map<uint32_t, Bytes> Regions;
};

int32_t SparseRead(void* user, int32_t offset, int32_t count, int32_t*, void* buffer) {
    auto* file = static_cast<SparseFile*>(user);
    const uint64_t start = static_cast<uint32_t>(offset);  // offsets of 2^31 and above arrive negative
    if (count < 0 || start + static_cast<uint64_t>(count) > (uint64_t{1} << 32)) return IoErrRead;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, static_cast<size_t>(count));
    for (const auto& [at, bytes] : file->Regions) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint64_t position = uint64_t{at} + i;
            if (position >= start && position < start + static_cast<uint64_t>(count)) out[position - start] = bytes[i];
        }
    }
    return IoOk;
}

ImageDesc Lzw(uint32_t width, uint32_t height, const Bytes& pixels) {
    ImageDesc desc;
    desc.Width = width;
    desc.Height = height;
    desc.Compression = 5;
    desc.Strips = {LzwLiterals(pixels)};
    return desc;
}

// Fault 1: a StripByteCounts element near 2^32 wrapped the raw buffer's size to a few bytes.
TEST(Hostile, HugeOrOutOfFileStripByteCounts) {
    for (uint32_t count : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFFu, 0x10000000u}) {
        TiffBuilder t;
        AddImage(t, Lzw(4, 1, {1, 2, 3, 4})).Long(TiffTagStripByteCounts, {count});
        TiffImageInfo info{};
        EXPECT_EQ(ReadInfo(t.Build(), &info), IoErrTooLarge) << count;
        EXPECT_EQ(ReadImage(t.Build()).Code, IoErrTooLarge) << count;
    }
    // Within the bound but past the end of the file: refused before any buffer is sized from it.
    TiffBuilder t;
    AddImage(t, Lzw(4, 1, {1, 2, 3, 4})).Long(TiffTagStripByteCounts, {100000});
    const int64_t attempts = MemAllocationCount();
    const DeliveredImage image = ReadImage(t.Build());
    EXPECT_EQ(image.Code, IoErrMalformed);
    EXPECT_LE(MemAllocationCount() - attempts, 1);  // the description only
}

// Fault 2: RowsPerStrip x RowBytes wrapped, so decoders and the row copy left the strip buffer.
TEST(Hostile, StripBufferSizeThatWrapsIn32Bits) {
    // 65,536 RGB pixels (196,608 bytes a row) x 21,846 rows = 2^32 + 131,072 bytes.
    ImageDesc desc = Lzw(65536, 21846, {1, 2, 3});
    desc.Samples = 3;
    desc.Photometric = 2;
    const DeliveredImage image = ReadImage(MakeImage(desc));
    EXPECT_EQ(image.Code, IoErrTooLarge);
    EXPECT_TRUE(image.Rows.empty());
}

// Fault 3: ImageWidth x BitsPerPixel overflowed 32 bits for any depth of 4 bits or more.
TEST(Hostile, RowBytesOfTheWidestImages) {
    const struct {
        int32_t Bits, Samples;
        int64_t RowBytes;
    } cases[] = {{4, 1, 268435456}, {8, 1, 536870911}, {8, 3, 1610612733}, {4, 3, 805306367}};
    for (const auto& c : cases) {
        TiffFields fields;
        TiffInitFields(&fields);
        fields.ImageWidth = 0x1FFFFFFF;
        fields.ImageLength = 1;
        fields.BitsPerSample = c.Bits;
        fields.SamplesPerPixel = c.Samples;
        fields.PhotometricInterpretation = c.Samples == 3 ? 2 : 1;
        fields.StripOffsets = TiffValue{1, 273, TiffTypeLong, 1, 4, nullptr, {8, 0, 0, 0}};
        fields.StripOffsets.Data = fields.StripOffsets.Inline;
        // Refused for its row buffer, with the row size computed right.
        EXPECT_EQ(TiffValidate(&fields), IoErrTooLarge);
        EXPECT_EQ(fields.RowBytes, c.RowBytes) << c.Bits << "x" << c.Samples;
    }
}

// Fault 5: a looping or endless IFD chain.
TEST(Hostile, IfdChainsThatLoopOrNeverEnd) {
    ImageDesc desc;
    desc.Strips = {Bytes(8, 1)};
    TiffImageInfo info{};

    TiffBuilder self;
    AddImage(self, desc).LoopTo(0);
    EXPECT_EQ(ReadInfo(self.Build(), &info), IoErrMalformed);

    TiffBuilder pair;
    AddImage(pair, desc).NextIfd().Short(700, {1}).LoopTo(0);
    EXPECT_EQ(ReadInfo(pair.Build(), &info), IoErrMalformed);

    // The chain may hold TiffMaxIfds IFDs and no more.
    for (int32_t ifds : {TiffMaxIfds, TiffMaxIfds + 1}) {
        TiffBuilder chain;
        AddImage(chain, desc);
        for (int32_t i = 1; i < ifds; ++i) chain.NextIfd().Short(700, {1});
        EXPECT_EQ(ReadInfo(chain.Build(), &info), ifds == TiffMaxIfds ? IoOk : IoErrMalformed) << ifds;
    }

    // And at most TiffMaxEntries entries in all.
    TiffBuilder many;
    AddImage(many, desc);
    const int32_t perIfd = 65535;
    for (int64_t total = 9; total <= TiffMaxEntries; total += perIfd) {
        many.NextIfd();
        for (int32_t i = 0; i < perIfd; ++i) many.Raw(700, 1, 1, 0);
    }
    EXPECT_EQ(ReadInfo(many.Build(), &info), IoErrMalformed);
}

// Fault 6: a tag's count asked for a block of up to 2 GiB just to read its first element.
TEST(Hostile, HugeCountsNeverAllocateHugeBlocks) {
    ImageDesc desc;
    desc.Strips = {Bytes(8, 1)};
    MemSetLimit(1 << 20);
    TiffImageInfo info{};

    // A scalar tag reads only its first element.
    TiffBuilder scalar;
    const uint32_t four = scalar.Blob({4, 0, 0, 0});
    AddImage(scalar, desc).Raw(TiffTagImageWidth, TiffTypeLong, 0x1FFFFFFF, four);
    EXPECT_EQ(ReadInfo(scalar.Build(), &info), IoOk);
    EXPECT_EQ(info.Width, 4);

    // A whole-array tag whose values would run past the end of the file is the read's code, not 201.
    for (uint16_t tag : {TiffTagBitsPerSample, TiffTagStripOffsets, TiffTagColorMap}) {
        TiffBuilder array;
        AddImage(array, desc).Raw(tag, TiffTypeShort, 0x100000, 8);  // 2 MiB
        EXPECT_EQ(ReadInfo(array.Build(), &info), IoErrRead) << tag;
    }
    MemSetLimit(0);
}

// Fault 7: offsets and sums past 32 bits.
TEST(Hostile, OffsetsNearAndPast4GiB) {
    // An IFD at 0xFFFFFFF2 whose first entry ends at 2^32; the second would start there (a 32-bit sum
    // wraps to the header).
    SparseFile sparse;
    sparse.Regions[0] = {'I', 'I', 42, 0, 0xF2, 0xFF, 0xFF, 0xFF};
    sparse.Regions[0xFFFFFFF2u] = {0x00, 0x01};  // 256 entries
    TiffImageInfo info{};
    EXPECT_EQ(TiffReadInfo(SparseRead, &sparse, &info), IoErrMalformed);

    // Uncompressed rows of 128 bytes from 0xFFFFFF00: the third row would start at 2^32.
    TiffBuilder t;
    t.Long(TiffTagImageWidth, {128}).Long(TiffTagImageLength, {3}).Short(TiffTagBitsPerSample, {8}).Long(TiffTagStripOffsets, {0xFFFFFF00u});
    SparseFile rows;
    rows.Regions[0] = t.Build();
    DeliveredImage image;
    image.Code = TiffReadImage(SparseRead, &rows, CollectRow, &image, nullptr);
    EXPECT_EQ(image.Code, IoErrMalformed);
    EXPECT_EQ(image.Rows.size(), 2u);

    // Through the file layer an offset of 2^31 or more fails to seek.
    TiffBuilder far;
    far.Long(TiffTagImageWidth, {4}).Long(TiffTagImageLength, {1}).Short(TiffTagBitsPerSample, {8}).Long(TiffTagStripOffsets, {0x80000000u});
    TempFile file(far.Build());
    DeliveredImage none;
    EXPECT_EQ(TiffReadImage(FileReadAt, file.File(), CollectRow, &none, nullptr), IoErrSeek);
}

// Fault 8: unfilled buffers delivered stale heap bytes, and sample counts that do not match the
// photometric interpretation delivered garbage.
TEST(Hostile, ShortStripsDeliverZerosAndMismatchedSamplesAreRefused) {
    // Under the address sanitizer fresh heap blocks are filled with 0xBE.
    const DeliveredImage image = ReadImage(MakeImage(Lzw(4, 2, {9})));
    ASSERT_EQ(image.Code, IoOk);
    EXPECT_EQ(image.Rows, (std::vector<Bytes>{{9, 0, 0, 0}, {0, 0, 0, 0}}));

    const struct {
        uint32_t Photometric, Samples;
    } mismatched[] = {{2, 1}, {1, 3}, {0, 3}, {3, 3}};
    for (const auto& m : mismatched) {
        ImageDesc desc;
        desc.Width = 1;
        desc.Height = 1;
        desc.Photometric = m.Photometric;
        desc.Samples = m.Samples;
        desc.Strips = {Bytes{1, 2, 3}};
        TiffBuilder t;
        AddImage(t, desc).Entry(TiffTagColorMap, TiffTypeShort, std::vector<uint32_t>(768, 0));
        TiffImageInfo info{};
        EXPECT_EQ(ReadInfo(t.Build(), &info), IoErrUnsupported) << m.Photometric << "/" << m.Samples;
    }
}

// Fault 9: the predictor was undone after scaling samples below 8 bits.
TEST(Hostile, PredictorBelow8BitsIsRefusedForLzw) {
    for (uint32_t bits : {1u, 2u, 4u}) {
        ImageDesc desc = Lzw(8, 1, {0x12, 0x34, 0x56, 0x78});
        desc.Bits = bits;
        TiffBuilder t;
        AddImage(t, desc).Short(TiffTagPredictor, {2});
        EXPECT_EQ(ReadImage(t.Build()).Code, IoErrUnsupported) << bits;
        // Uncompressed, the predictor is not applied and the file reads.
        desc.Compression = 1;
        desc.Strips = {Bytes{0x12, 0x34, 0x56, 0x78}};
        TiffBuilder u;
        AddImage(u, desc).Short(TiffTagPredictor, {2});
        EXPECT_EQ(ReadImage(u.Build()).Code, IoOk) << bits;
    }
}

}  // namespace
