// Row delivery and conversions: sample widening, WhiteIsZero, the predictor, the strip cache, the row and
// progress callbacks, and ConvertRow.
#include <gtest/gtest.h>

#include "imageio/tiff.h"
#include "tests/imageio/tiff_builder.h"

namespace {

// Bits are read most significant first, so 0xA5 0x40 gives 1,0,1,0,0,1,0,1 then 0,1, and each bit
// widens to 0 or 255. Photometric 1 turns a set bit into 255, and Photometric 0, WhiteIsZero,
// inverts the same row.
TEST(TiffRows, OneBitRowsFollowThePhotometricInterpretation) {
    ImageDesc desc;
    desc.Width = 10;
    desc.Height = 1;
    desc.Bits = 1;
    desc.Strips = {Bytes{0xA5, 0x40}};  // 1010 0101 01
    desc.Photometric = 1;
    DeliveredImage image = ReadImage(MakeImage(desc));
    ASSERT_EQ(image.Code, IoOk);
    EXPECT_EQ(image.Rows[0], (Bytes{255, 0, 255, 0, 0, 255, 0, 255, 0, 255}));
    desc.Photometric = 0;
    image = ReadImage(MakeImage(desc));
    ASSERT_EQ(image.Code, IoOk);
    EXPECT_EQ(image.Rows[0], (Bytes{0, 255, 0, 255, 255, 0, 255, 0, 255, 0}));
}

// The 4-bit samples of 0x0F 0x70 are 0, 15 and 7, and the last nibble is padding. As grey they
// scale by 17 to 0, 255 and 119. As palette indices they stay 0, 15 and 7 so they can still index
// the palette.
TEST(TiffRows, PaletteIndicesStayUnscaledAndGreyIsScaled) {
    ImageDesc desc;
    desc.Width = 3;
    desc.Height = 1;
    desc.Bits = 4;
    desc.Strips = {Bytes{0x0F, 0x70}};
    DeliveredImage grey = ReadImage(MakeImage(desc));
    ASSERT_EQ(grey.Code, IoOk);
    EXPECT_EQ(grey.Rows[0], (Bytes{0, 255, 119}));

    desc.Photometric = 3;
    TiffBuilder t;
    // A 4-bit palette needs 3 x 16 = 48 ColorMap values. Their contents do not matter here,
    // because the rows carry indices and not colours.
    AddImage(t, desc).Entry(TiffTagColorMap, TiffTypeShort, std::vector<uint32_t>(48, 0));
    const DeliveredImage palette = ReadImage(t.Build());
    ASSERT_EQ(palette.Code, IoOk);
    EXPECT_EQ(palette.Rows[0], (Bytes{0, 15, 7}));

    desc.Photometric = 1;
    // Two-bit grey scales by 85, so 0x1B 0xC0 unpacks to 0,1,2,3,3 and is delivered as 0, 85, 170,
    // 255, 255.
    desc.Bits = 2;
    desc.Width = 5;
    desc.Strips = {Bytes{0x1B, 0xC0}};  // 0 1 2 3 | 3
    grey = ReadImage(MakeImage(desc));
    ASSERT_EQ(grey.Code, IoOk);
    EXPECT_EQ(grey.Rows[0], (Bytes{0, 85, 170, 255, 255}));
}

TEST(TiffRows, RgbRowsAreFourBytesPerPixel) {
    ImageDesc desc;
    desc.Width = 2;
    desc.Height = 1;
    desc.Samples = 3;
    desc.Photometric = 2;
    desc.Strips = {Bytes{1, 2, 3, 4, 5, 6}};
    const DeliveredImage image = ReadImage(MakeImage(desc));
    ASSERT_EQ(image.Code, IoOk);
    // Each RGB pixel gains a zero fourth byte in the delivered row, while Info.BitsPerPixel still
    // reports the file's 24 bits.
    EXPECT_EQ(image.Info.Kind, TiffKindRgb);
    EXPECT_EQ(image.Info.BitsPerPixel, 24);
    EXPECT_EQ(image.Rows[0], (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
}

// Predictor 2 adds each sample to the same sample of the pixel before it, modulo 256. The second
// pixel becomes 10+1, 20+2, 30+3. For the third, 11+250 = 261 wraps to 5, 22+0 stays 22, and
// 33+255 = 288 wraps to 32.
TEST(TiffRows, PredictorIsUndoneOnlyForLzw) {
    ImageDesc desc;
    desc.Width = 3;
    desc.Height = 1;
    desc.Samples = 3;
    desc.Photometric = 2;
    const Bytes differences{10, 20, 30, 1, 2, 3, 250, 0, 255};
    desc.Compression = 5;
    desc.Strips = {LzwLiterals(differences)};
    TiffBuilder t;
    AddImage(t, desc).Short(TiffTagPredictor, {2});
    DeliveredImage image = ReadImage(t.Build());
    ASSERT_EQ(image.Code, IoOk);
    EXPECT_EQ(image.Rows[0], (Bytes{10, 20, 30, 0, 11, 22, 33, 0, 5, 22, 32, 0}));

    // The same differences stored uncompressed come back untouched, because the predictor is
    // applied only to LZW strips.
    desc.Compression = 1;
    desc.Strips = {differences};
    TiffBuilder u;
    AddImage(u, desc).Short(TiffTagPredictor, {2});
    image = ReadImage(u.Build());
    ASSERT_EQ(image.Code, IoOk);
    EXPECT_EQ(image.Rows[0], (Bytes{10, 20, 30, 0, 1, 2, 3, 0, 250, 0, 255, 0}));

    // Width 1: nothing to undo.
    ImageDesc narrow;
    narrow.Width = 1;
    narrow.Height = 2;
    narrow.Compression = 5;
    narrow.Strips = {LzwLiterals(Bytes{9, 200})};
    TiffBuilder w;
    AddImage(w, narrow).Short(TiffTagPredictor, {2});
    image = ReadImage(w.Build());
    ASSERT_EQ(image.Code, IoOk);
    // The sum runs only along a row, so the second row's 200 is not added to the first row's 9.
    EXPECT_EQ(image.Rows, (std::vector<Bytes>{{9}, {200}}));
}

TEST(TiffRows, StripsOfEveryCompressionAndTheLastShortStrip) {
    // 5 rows of 3 bytes in strips of 2 rows: the last strip has one row.
    const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The strips are 6, 6 and 3 bytes. Every compression must give the same five rows, for both
    // values of MakeImage's second argument.
    for (uint32_t compression : {1u, 5u, 32773u}) {
        ImageDesc desc;
        desc.Width = 3;
        desc.Height = 5;
        desc.RowsPerStrip = 2;
        desc.Compression = compression;
        for (size_t at = 0; at < pixels.size(); at += 6) {
            const Bytes strip(pixels.begin() + static_cast<long>(at),
                              pixels.begin() + static_cast<long>(std::min(at + 6, pixels.size())));
            desc.Strips.push_back(compression == 5 ? LzwLiterals(strip) : compression == 1 ? strip : PackBitsLiterals(strip));
        }
        for (bool big : {false, true}) {
            const DeliveredImage image = ReadImage(MakeImage(desc, big));
            ASSERT_EQ(image.Code, IoOk) << compression;
            ASSERT_EQ(image.Rows.size(), 5u);
            for (size_t r = 0; r < 5; ++r)
                EXPECT_EQ(image.Rows[r], Bytes(pixels.begin() + static_cast<long>(3 * r), pixels.begin() + static_cast<long>(3 * r + 3)))
                    << compression << " row " << r;
        }
    }
}

TEST(TiffRows, ShortPackBitsStripsKeepWhatTheStripBufferHeld) {
    ImageDesc desc;
    desc.Width = 2;
    desc.Height = 6;
    desc.RowsPerStrip = 2;
    desc.Compression = 32773;
    // Strip 0 holds one row of its two, strip 1 both, strip 2 one byte of its four.
    desc.Strips = {PackBitsLiterals({7, 8}), PackBitsLiterals({1, 2, 3, 4}), PackBitsLiterals({5})};
    const DeliveredImage image = ReadImage(MakeImage(desc));
    // A short decoded strip is not an error, and the read still ends with IoOk.
    ASSERT_EQ(image.Code, IoOk);
    // The buffer starts cleared; later strips keep the bytes earlier ones left.
    EXPECT_EQ(image.Rows, (std::vector<Bytes>{{7, 8}, {0, 0}, {1, 2}, {3, 4}, {5, 2}, {3, 4}}));
}

// Progress counts its calls and checks that each reports the rows done so far out of 3. It returns
// 0, which stops the read, when done equals g_progressStopAt, so a value of -1 never stops it.
int32_t g_progressCalls = 0;
int32_t g_progressStopAt = 0;
int32_t Progress(int32_t done, int32_t total) {
    ++g_progressCalls;
    EXPECT_EQ(total, 3);
    EXPECT_EQ(done, g_progressCalls);
    return done == g_progressStopAt ? 0 : 1;
}

TEST(TiffRows, RowAndProgressCallbacksCanStopTheReading) {
    ImageDesc desc;
    desc.Width = 1;
    desc.Height = 3;
    desc.Strips = {Bytes{1, 2, 3}};
    const Bytes file = MakeImage(desc);

    // Given 1 as its second argument, ReadImage stops after one row, and the read's code is that 1
    // rather than an Io code.
    DeliveredImage image = ReadImage(file, 1);
    EXPECT_EQ(image.Code, 1);
    EXPECT_EQ(image.Rows.size(), 1u);

    g_progressCalls = 0;
    g_progressStopAt = 2;
    // Stopping at done 2 leaves two rows delivered. Progress is therefore reported after a row is
    // handed over, and a 0 return yields IoErrCancelled.
    image = ReadImage(file, -1, Progress);
    EXPECT_EQ(image.Code, IoErrCancelled);
    EXPECT_EQ(image.Rows.size(), 2u);

    g_progressCalls = 0;
    g_progressStopAt = -1;
    image = ReadImage(file, -1, Progress);
    EXPECT_EQ(image.Code, IoOk);
    EXPECT_EQ(g_progressCalls, 3);
}

// Unpacking widens packed samples to one byte each inside the same buffer, so the buffer must hold
// a byte per sample. Here 0xB4 0x80 gives nine bits: 1 0 1 1 0 1 0 0 and 1.
TEST(SampleRoutines, WorkInPlace) {
    uint8_t buffer[16] = {0xB4, 0x80};  // 1 0 1 1 0 1 0 0 | 1
    UnpackSamples(buffer, 9, 1);
    EXPECT_EQ(Bytes(buffer, buffer + 9), (Bytes{1, 0, 1, 1, 0, 1, 0, 0, 1}));
    uint8_t nibbles[8] = {0x3C, 0x5F};
    // The three 4-bit samples of 0x3C 0x5F are 3, 12 and 5, and the trailing F is ignored. Scaling
    // multiplies by 17, giving 51, 204 and 85.
    UnpackSamples(nibbles, 3, 4);
    EXPECT_EQ(Bytes(nibbles, nibbles + 3), (Bytes{3, 12, 5}));
    ScaleSamplesTo8Bit(nibbles, 3, 4);
    EXPECT_EQ(Bytes(nibbles, nibbles + 3), (Bytes{51, 204, 85}));

    uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // RgbToRgbx grows 3 pixels from 9 to 12 bytes in place, so the buffer is sized for the wider
    // form.
    RgbToRgbx(rgb, 3);
    EXPECT_EQ(Bytes(rgb, rgb + 12), (Bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
    // Only the first 2 bytes are inverted, each to 255 minus itself, so the third byte stays 3.
    InvertBytes(rgb, 2);
    EXPECT_EQ(rgb[0], 254);
    EXPECT_EQ(rgb[1], 253);
    EXPECT_EQ(rgb[2], 3);
}

TEST(ConvertRow, EveryPairOfKinds) {
    // The palette has 256 rows of four bytes. Index 1 is pure red, index 2 is white, and the rest
    // are black.
    uint8_t palette[256][4] = {};
    palette[1][0] = 255;
    palette[2][0] = palette[2][1] = palette[2][2] = 255;
    const uint8_t indices[] = {1, 2};
    const uint8_t greys[] = {0, 200};
    const uint8_t colours[] = {255, 255, 255, 0, 255, 0, 0, 0};
    uint8_t out[8];

    // Red (255,0,0) becomes grey 77 and white stays 255. Palette entries go through the same
    // weighting, so index 1 gives 77 and index 2 gives 255.
    EXPECT_EQ(ConvertRow(out, TiffKindGrey, colours, TiffKindRgb, nullptr, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{255, 77}));
    EXPECT_EQ(ConvertRow(out, TiffKindGrey, indices, TiffKindPalette, palette, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{77, 255}));
    // Palette and grey rows widen to four bytes a pixel, with a zero last byte.
    EXPECT_EQ(ConvertRow(out, TiffKindRgb, indices, TiffKindPalette, palette, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{255, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(ConvertRow(out, TiffKindRgb, greys, TiffKindGrey, nullptr, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 0, 0, 0, 200, 200, 200, 0}));
    // A conversion between the same kinds copies the row, and palette to palette needs no palette.
    EXPECT_EQ(ConvertRow(out, TiffKindPalette, indices, TiffKindPalette, nullptr, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{1, 2}));
    EXPECT_EQ(ConvertRow(out, TiffKindGrey, greys, TiffKindGrey, nullptr, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0, 200}));
    EXPECT_EQ(ConvertRow(out, TiffKindRgb, colours, TiffKindRgb, nullptr, 2), IoOk);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(colours, colours + 8));

    const struct {
        int32_t Out, In;
        bool WithPalette;
    } refused[] = {{TiffKindPalette, TiffKindGrey, true}, {TiffKindPalette, TiffKindRgb, true},
                   {TiffKindGrey, TiffKindPalette, false}, {TiffKindRgb, TiffKindPalette, false},
                   {3, TiffKindGrey, true}, {TiffKindGrey, 3, true}, {TiffKindGrey, -1, true}};
    // Every refusal returns IoErrBadArgument. Refused are any conversion into palette, palette
    // input without a palette, and the kinds 3 and -1.
    for (const auto& r : refused)
        EXPECT_EQ(ConvertRow(out, r.Out, indices, r.In, r.WithPalette ? palette : nullptr, 2), IoErrBadArgument)
            << r.In << "->" << r.Out;
}

}  // namespace
