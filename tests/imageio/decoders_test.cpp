// Strip decoders: PackBits, LZW and modified Huffman on hand-made strips.
#include <gtest/gtest.h>

#include <string>

#include "imageio/decoders.h"
#include "imageio/imageio.h"
#include "tests/imageio/tiff_builder.h"

namespace {

// Fills output buffers before decoding so that bytes the decoder never wrote show up in the
// expected results.
constexpr uint8_t kUntouched = 0x55;

// ---- PackBits ----------------------------------------------------------------------------------

TEST(PackBits, DecodesRunsAndLiteralsAndStopsQuietlyWhenEitherSideRunsOut) {
    struct Case {
        const char* Name;
        Bytes Input;
        int32_t OutputCount;
        Bytes Expected;  // the whole output buffer afterwards
    };
    // A header byte read as signed n gives a literal of n + 1 bytes for n >= 0 and a run of 1 - n
    // copies for n < 0. For example 0xFE (-2) gives a run of 3 and 0x02 a literal of 3, while 0x80
    // is skipped. Decoding stops when the input or the output runs out.
    const Case cases[] = {
        {"run", {0xFE, 0xAA}, 3, {0xAA, 0xAA, 0xAA}},
        {"literal", {0x02, 0x01, 0x02, 0x03}, 3, {1, 2, 3}},
        {"no-op header", {0x80}, 2, {kUntouched, kUntouched}},
        {"no-op then run", {0x80, 0xFF, 0x07}, 2, {7, 7}},
        {"literal promising more than the input holds", {0x05, 0x09, 0x08}, 4, {9, 8, kUntouched, kUntouched}},
        {"literal cut by the output", {0x03, 1, 2, 3, 4, 0x00, 5}, 2, {1, 2}},
        {"run cut by the output", {0xFC, 0x11, 0x00, 0x22}, 3, {0x11, 0x11, 0x11}},
        {"run without its byte", {0x01, 0x06, 0x07, 0xFE}, 4, {6, 7, kUntouched, kUntouched}},
    };
    for (const Case& c : cases) {
        Bytes output(static_cast<size_t>(c.OutputCount), kUntouched);
        PackBitsDecode(output.data(), c.Input.data(), static_cast<int32_t>(c.Input.size()), c.OutputCount);
        EXPECT_EQ(output, c.Expected) << c.Name;
    }
}

// ---- LZW ---------------------------------------------------------------------------------------

// Packs codes most significant bit first, with the width the decoder expects at each point.
Bytes PackCodes(const std::vector<int>& codes) {
    Bytes out;
    uint64_t acc = 0;
    // The counter starts at 258, the first free code after Clear (256) and EOI (257). Each code
    // except Clear raises it, and the width grows when it reaches 512, 1024 or 2048.
    int bits = 0, width = 9, counter = 258;
    for (int code : codes) {
        // Old high bits may shift out of acc, but only the low `bits` bits are still pending, and
        // those are all emitted. For example Clear at 9 bits emits its top 8 bits and leaves 1
        // pending.
        acc = acc << width | static_cast<uint64_t>(code);
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
        if (code == LzwClear) {
            width = 9;
            counter = 258;
        } else if (++counter == 512 || counter == 1024 || counter == 2048) {
            ++width;
        }
    }
    // The last partial byte is padded with zero bits on the right.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

struct LzwResult {
    int32_t Code;
    Bytes Output;
};

LzwResult DecodeLzw(const std::vector<int>& codes, int32_t outputCount = 64) {
    Bytes raw = PackCodes(codes);
    const int32_t count = static_cast<int32_t>(raw.size());
    // Two defined bytes beyond the counted length, for a decoder that reads ahead of the count.
    // The tables are sized for the padded buffer.
    raw.resize(raw.size() + 2, 0xEE);  // spare bytes
    LzwEntry* table;
    uint16_t* codeBuffer;
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a helper that
    // returns a value.
    EXPECT_EQ(LzwAllocTables(static_cast<int32_t>(raw.size()), &table, &codeBuffer), IoOk);
    LzwResult result{0, Bytes(static_cast<size_t>(outputCount), kUntouched)};
    result.Code = LzwDecodeStrip(raw.data(), count, codeBuffer, table, outputCount, result.Output.data());
    LzwFreeTables(codeBuffer, table);
    return result;
}

Bytes Prefix(const Bytes& output, size_t n) { return Bytes(output.begin(), output.begin() + static_cast<long>(n)); }

TEST(Lzw, DecodesStringsIncludingTheCodeNotYetInTheTable) {
    // Clear, A, B, then 258 (defined as "AB" once B was read), then EOI gives ABAB.
    LzwResult r = DecodeLzw({256, 65, 66, 258, 257});
    EXPECT_EQ(r.Code, IoOk);
    EXPECT_EQ(Prefix(r.Output, 5), (Bytes{65, 66, 65, 66, kUntouched}));

    // 258 right after the first literal is the code being defined: "A" + "A".
    r = DecodeLzw({256, 65, 258, 259, 257});
    // The next code, 259, is again undefined when it arrives: it becomes "AA" + "A", so the output
    // is A, AA, AAA, six bytes in all.
    EXPECT_EQ(r.Code, IoOk);
    EXPECT_EQ(Prefix(r.Output, 7), (Bytes{65, 65, 65, 65, 65, 65, kUntouched}));

    // A Clear in the middle restarts the table; repeated Clears are skipped.
    r = DecodeLzw({256, 70, 71, 256, 256, 72, 258, 257});
    EXPECT_EQ(r.Code, IoOk);
    EXPECT_EQ(Prefix(r.Output, 6), (Bytes{70, 71, 72, 72, 72, kUntouched}));
}

TEST(Lzw, BadStreamsAre225AndTruncatedOnesEndQuietly) {
    struct Case {
        const char* Name;
        std::vector<int> Codes;
        int32_t Code;
    };
    const Case cases[] = {
        {"no Clear first", {65, 66, 257}, IoErrBadData},
        {"no codes at all", {}, IoErrBadData},
        {"code above the next free code after a Clear", {256, 300, 257}, IoErrBadData},
        {"code above the next free code", {256, 65, 259, 257}, IoErrBadData},
        {"no EOI", {256, 65, 66}, IoOk},
        {"EOI right after Clear", {256, 257}, IoOk},
    };
    // A stream that ends without EOI and EOI straight after Clear both end with IoOk.
    for (const Case& c : cases) EXPECT_EQ(DecodeLzw(c.Codes).Code, c.Code) << c.Name;

    // Output full: the string that does not fit is not written, and that is no error.
    const LzwResult r = DecodeLzw({256, 65, 66, 258, 257}, 3);
    EXPECT_EQ(r.Code, IoOk);
    EXPECT_EQ(r.Output, (Bytes{65, 66, kUntouched}));
}

// After 254 literals the counter is 258 + 254 = 512. Code 200 and EOI are therefore packed at 10
// bits, and output[255] staying untouched shows the EOI was read at that width.
TEST(Lzw, CodeWidthGrowsAfterThe254thCodeAndATableOverflowIs225) {
    // Clear, 254 nine-bit literals (the counter reaches 512), then ten-bit codes.
    std::vector<int> codes{256};
    for (int i = 0; i < 254; ++i) codes.push_back(i);
    codes.push_back(200);
    codes.push_back(257);
    LzwResult r = DecodeLzw(codes, 300);
    ASSERT_EQ(r.Code, IoOk);
    for (int i = 0; i < 254; ++i) ASSERT_EQ(r.Output[static_cast<size_t>(i)], i);
    EXPECT_EQ(r.Output[254], 200);
    EXPECT_EQ(r.Output[255], kUntouched);

    // 3,838 codes after a Clear bring the counter to 4,096: an error unless the last one is EOI.
    codes.assign(1, 256);
    // Clear is not counted: 3,837 literals plus one more code make 3,838, and 258 + 3,838 = 4,096.
    for (int i = 0; i < 3837; ++i) codes.push_back(i % 256);
    std::vector<int> ended = codes;
    ended.push_back(257);
    codes.push_back(7);
    EXPECT_EQ(DecodeLzw(ended, 4000).Code, IoOk);
    EXPECT_EQ(DecodeLzw(codes, 4000).Code, IoErrBadData);
}

TEST(Lzw, NullBuffersAre210) {
    LzwEntry* table;
    uint16_t* codes;
    ASSERT_EQ(LzwAllocTables(16, &table, &codes), IoOk);
    // Only the null arguments are under test, so the byte values do not matter.
    uint8_t raw[16] = {0x80, 0x10, 0x60}, out[8];
    int32_t count;
    EXPECT_EQ(LzwUnpackCodes(nullptr, 3, &count, codes), IoErrBadArgument);
    EXPECT_EQ(LzwUnpackCodes(raw, 3, &count, nullptr), IoErrBadArgument);
    EXPECT_EQ(LzwExpandCodes(codes, nullptr, 1, out, 8), IoErrBadArgument);
    EXPECT_EQ(LzwDecodeStrip(raw, 3, codes, table, 8, nullptr), IoErrBadArgument);
    LzwFreeTables(codes, table);
}

// ---- Modified Huffman --------------------------------------------------------------------------

// A few T.4 codes, written out here independently of the decoder's tables.
const char* const kWhite0 = "00110101";
const char* const kWhite2 = "0111";
const char* const kWhite3 = "1000";
const char* const kWhite4 = "1011";
const char* const kWhite8 = "10011";
const char* const kWhite56 = "01011001";
const char* const kWhite384 = "00110111";
const char* const kWhite1664 = "011000";
const char* const kWhite2560 = "000000011111";
const char* const kBlack5 = "0011";
const char* const kBlack6 = "0010";
const char* const kBlack8 = "000101";
const char* const kBlack1792 = "00000001000";
const char* const kBlack64 = "0000001111";
const char* const kEol = "000000000001";

// Concatenated bit strings, each row padded to a byte boundary.
Bytes Rows(const std::vector<std::vector<std::string>>& rows) {
    Bytes out;
    for (const auto& row : rows) {
        std::string bits;
        for (const std::string& code : row) bits += code;
        while (bits.size() % 8) bits += '0';
        for (size_t i = 0; i < bits.size(); i += 8) out.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    }
    return out;
}

class ModifiedHuffman : public testing::Test {
protected:
    // A failure here ends the test before its body uses the tables.
    void SetUp() override { ASSERT_EQ(BuildRunLookupTables(&white_, &black_), IoOk); }
    void TearDown() override { FreeRunLookupTables(white_, black_); }

    int32_t Decode(const Bytes& input, int32_t* position, Bytes* row, int32_t width) {
        // The row holds (width + 7) / 8 bytes, for example 1 byte for width 8. Filling it with
        // 0xAB makes bits the decoder leaves unset visible. position is where decoding starts and
        // is advanced past the row.
        row->assign(static_cast<size_t>((width + 7) / 8), 0xAB);
        return DecodeModifiedHuffmanRow(white_, black_, input.data(), static_cast<int32_t>(input.size()), position,
                                        row->data(), width, static_cast<int32_t>(row->size()));
    }

    uint8_t* white_ = nullptr;
    uint8_t* black_ = nullptr;
};

TEST_F(ModifiedHuffman, DecodesRowsThatEachStartOnAFreshByte) {
    // Black is 1. Row 2 is 8 + 6 = 14 bits, so two bytes and position 3. White 3 then black 5
    // gives 00011111 = 0x1F, and white 2 then black 6 gives 0x3F.
    const Bytes input = Rows({{kWhite8}, {kWhite0, kBlack8}, {kWhite3, kBlack5}, {kWhite2, kBlack6}});
    int32_t position = 0;
    Bytes row;
    ASSERT_EQ(Decode(input, &position, &row, 8), IoOk);
    EXPECT_EQ(row, Bytes{0x00});
    EXPECT_EQ(position, 1);
    ASSERT_EQ(Decode(input, &position, &row, 8), IoOk);
    EXPECT_EQ(row, Bytes{0xFF});
    EXPECT_EQ(position, 3);
    ASSERT_EQ(Decode(input, &position, &row, 8), IoOk);
    EXPECT_EQ(row, Bytes{0x1F});
    ASSERT_EQ(Decode(input, &position, &row, 8), IoOk);
    EXPECT_EQ(row, Bytes{0x3F});
    EXPECT_EQ(position, static_cast<int32_t>(input.size()));
}

TEST_F(ModifiedHuffman, BadRowsAre225) {
    struct Case {
        const char* Name;
        Bytes Input;
        int32_t Width;
    };
    // 4 + 5 = 9 pixels overruns width 8; the EOL code is refused; a lone white 4 leaves 4 of 8
    // pixels; and 2 × 2560 make-up pixels overrun width 100.
    const Case cases[] = {
        {"runs past the width", Rows({{kWhite4, kBlack5}}), 8},
        {"end-of-line code", Rows({{kEol}}), 8},
        {"data ends inside the row", Rows({{kWhite4}}), 8},
        {"make-up runs past the width with no terminating code", Rows({{kWhite2560, kWhite2560}}), 100},
    };
    for (const Case& c : cases) {
        int32_t position = 0;
        Bytes row;
        EXPECT_EQ(Decode(c.Input, &position, &row, c.Width), IoErrBadData) << c.Name;
    }
}

TEST_F(ModifiedHuffman, MakeUpCodesBuildLongRunsInRowsWiderThan16Bits) {
    // 3,000 = white 2560 + 384 + 56.
    Bytes input = Rows({{kWhite2560, kWhite384, kWhite56}});
    int32_t position = 0;
    Bytes row;
    ASSERT_EQ(Decode(input, &position, &row, 3000), IoOk);
    // 3,000 white pixels are 375 zero bytes.
    EXPECT_EQ(row, Bytes(375, 0));

    // A white run of 26 x 2560 + 1664 + 4 = 68,228 pixels, a black run of 1792 + 64 + 6 and a white run
    // of 3: positions and runs beyond 16 bits.
    std::vector<std::string> codes;
    for (int i = 0; i < 26; ++i) codes.push_back(kWhite2560);
    codes.push_back(kWhite1664);
    codes.push_back(kWhite4);
    const uint32_t white = 26 * 2560 + 1664 + 4;
    codes.push_back(kBlack1792);
    codes.push_back(kBlack64);
    codes.push_back(kBlack6);
    const uint32_t black = 1792 + 64 + 6;
    codes.push_back(kWhite3);
    // 68,228 + 1,862 + 3 = 70,093 pixels, with the black run at pixels 68,228 to 70,089.
    const int32_t width = static_cast<int32_t>(white + black + 3);
    input = Rows({codes});
    position = 0;
    ASSERT_EQ(Decode(input, &position, &row, width), IoOk);
    for (uint32_t x = 0; x < static_cast<uint32_t>(width); ++x) {
        // Pixel x is bit 7 - x % 8 of byte x / 8, most significant bit first.
        const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(set, x >= white && x < white + black) << "pixel " << x;
    }
}

TEST_F(ModifiedHuffman, EveryCodeOwnsOneAlignedBlockOfLookupEntries) {
    // A code of L bits owns the 2^(13 - L) windows that begin with it: one aligned block. A code that
    // were a prefix of another (a wrong table entry) would have its block split or shrunk by it.
    for (const uint8_t* lookup : {white_, black_}) {
        // Each code must own a contiguous block whose size is a power of two, at most 2^11 (a code
        // of at least 2 bits), and which starts at a multiple of its size. A 4-bit code, for
        // example, owns 2^9 = 512 entries starting at a multiple of 512.
        for (int32_t code = 0; code < RunCodeCount; ++code) {
            int32_t first = -1, last = -1, count = 0;
            for (int32_t i = 0; i < RunLookupSize; ++i) {
                if (lookup[i] != code) continue;
                if (first < 0) first = i;
                last = i;
                ++count;
            }
            ASSERT_GT(count, 0) << "code " << code;
            EXPECT_EQ(last - first + 1, count) << "code " << code;
            EXPECT_EQ(count & (count - 1), 0) << "code " << code;
            EXPECT_LE(count, 1 << 11) << "code " << code;
            EXPECT_EQ(first % count, 0) << "code " << code;
        }
    }
}

TEST(PutBlackRun, SetsExactlyTheRunsBits) {
    const struct {
        uint32_t Start, Length;
    } cases[] = {{0, 0}, {0, 1}, {3, 2}, {5, 3}, {6, 12}, {8, 16}, {7, 1}, {1, 30}, {0, 32}};
    for (const auto& c : cases) {
        uint8_t row[4] = {0, 0, 0, 0};
        PutBlackRun(row, c.Start, c.Length);
        for (uint32_t x = 0; x < 32; ++x) {
            const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(set, x >= c.Start && x < c.Start + c.Length) << c.Start << "+" << c.Length << " bit " << x;
        }
    }
}

}  // namespace
