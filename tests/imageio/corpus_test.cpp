// Real-file corpus (tests/imageio/corpus, made by make-corpus.sh with tools written elsewhere): every
// file is read by tiffinfo_tool through the library, and every delivered row is compared with the
// same row decoded by libtiff. Refused kinds must give their codes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/imageio/checksum.h"

namespace {

// libtiff's warnings about tags it does not know are noise here.
const bool kQuietLibtiff = (TIFFSetWarningHandler(nullptr), true);

// One manifest line: the file name, the info and image codes the tool must print, and the TIFF
// directory that libtiff is told to decode as the reference (not always the first one).
struct CorpusFile {
    std::string Name;
    int InfoCode = 0;
    int ImageCode = 0;
    int Directory = 0;
};

// gtest calls this to print a parameter, so failures name the file instead of dumping the struct's
// bytes.
void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.Name; }

// Skips blank lines and lines starting with '#'. A field missing from a line leaves 0. If MANIFEST
// cannot be opened the result is empty, which the coverage test below then reports part by part.
std::vector<CorpusFile> LoadManifest() {
    std::vector<CorpusFile> files;
    std::ifstream in(std::string(OV_CORPUS_DIR) + "/MANIFEST");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        CorpusFile f;
        std::istringstream(line) >> f.Name >> f.InfoCode >> f.ImageCode >> f.Directory;
        files.push_back(f);
    }
    return files;
}

// What tiffinfo_tool printed for a file.
struct ToolOutput {
    int InfoCode = -1;
    int ImageCode = -1;
    int ExitStatus = -1;  // non-zero when the tool failed, a sanitizer report included
    std::map<std::string, std::string> Info;  // "bits", "kind", ... -> value
    std::vector<std::string> Rows;            // checksum per delivered row, in order
    bool RowsInOrder = true;
};

// Runs the tool through the shell with the path in single quotes and sorts its stdout by each
// line's first word. If popen fails, every code stays -1, so the exit-status assertion fails.
ToolOutput RunTool(const std::string& path) {
    ToolOutput out;
    const std::string command = std::string(OV_TIFFINFO_TOOL) + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        std::istringstream line(buffer);
        std::string word;
        line >> word;
        if (word == "info") {
            line >> out.InfoCode;
        } else if (word == "image") {
            line >> out.ImageCode;
        } else if (word == "row") {
            size_t row;
            std::string sum;
            line >> row >> sum;
            // Catches skipped or repeated rows: for rows 0, 1, 3 the third line has index 3 while
            // two rows are stored.
            if (row != out.Rows.size()) out.RowsInOrder = false;
            out.Rows.push_back(sum);
        } else if (word == "bits") {
            // The line reads "bits 8 kind 1 width ...": keys and values alternate, starting with
            // "bits" itself. A key with no value after it is not stored.
            std::string key = word, value;
            while (line >> value) {
                out.Info[key] = value;
                if (!(line >> key)) break;
            }
        }
    }
    // pclose gives the raw wait status, so 0 means a normal exit with status 0.
    out.ExitStatus = pclose(pipe);
    return out;
}

// libtiff's view of the image, in the layout the library delivers.
struct OracleImage {
    int Bits = 0, Kind = 0, Width = 0, Height = 0, XDpi = 0, YDpi = 0;
    std::string Palette;
    std::vector<std::string> Rows;
};

// Gives 72 when the tag is missing, zero, negative or NaN. Centimetre values become per-inch and
// are truncated: 118.11 gives 299.9994, then 299.
int Dpi(TIFF* tif, ttag_t tag, uint16_t unit) {
    float resolution = 0;
    if (!TIFFGetField(tif, tag, &resolution) || !(resolution > 0)) return 72;
    return static_cast<int>(unit == RESUNIT_CENTIMETER ? static_cast<double>(resolution) * 2.54 : resolution);
}

// Returns false if the file, the directory or width, height or photometric is missing. The other
// tags fall back to libtiff's defaults. Kind is 2 for RGB, 0 for palette and 1 for anything else.
bool DecodeWithLibtiff(const std::string& path, int directory, OracleImage* image) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    bool ok = TIFFSetDirectory(tif, static_cast<tdir_t>(directory)) == 1;
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, unit = RESUNIT_INCH;
    ok = ok && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) &&
         TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!ok) {
        TIFFClose(tif);
        return false;
    }
    // Bits per pixel, for example 3 samples of 8 bits give 24.
    image->Bits = bits * samples;
    image->Kind = photometric == PHOTOMETRIC_RGB ? 2 : photometric == PHOTOMETRIC_PALETTE ? 0 : 1;
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->XDpi = Dpi(tif, TIFFTAG_XRESOLUTION, unit);
    image->YDpi = Dpi(tif, TIFFTAG_YRESOLUTION, unit);

    // 256 entries of four bytes each. The fourth byte and any entries past the colour map stay
    // zero, and 16-bit colour map values keep only their high byte.
    std::vector<uint8_t> palette(1024, 0);
    uint16_t *red, *green, *blue;
    if (photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        // 1 << bits entries below 8 bits, for example 16 for 4-bit images.
        const int entries = bits >= 8 ? 256 : 1 << bits;
        for (int i = 0; i < entries; ++i) {
            palette[4 * i] = static_cast<uint8_t>(red[i] >> 8);
            palette[4 * i + 1] = static_cast<uint8_t>(green[i] >> 8);
            palette[4 * i + 2] = static_cast<uint8_t>(blue[i] >> 8);
        }
    }
    image->Palette = ChecksumText(palette.data(), palette.size());

    // Each sample of the scanline, widened to a byte: scaled to 0-255 unless it is a palette index,
    // inverted for WhiteIsZero, and RGB padded to four bytes per pixel.
    const uint32_t maxValue = (1u << bits) - 1;
    std::vector<uint8_t> scanline(static_cast<size_t>(TIFFScanlineSize(tif)));
    const int bytesPerPixel = image->Kind == 2 ? 4 : 1;
    std::vector<uint8_t> row(static_cast<size_t>(width) * bytesPerPixel);
    // Stops at the first scanline libtiff cannot read, and the whole decode then counts as failed.
    for (uint32_t y = 0; y < height && ok; ++y) {
        if (TIFFReadScanline(tif, scanline.data(), y, 0) != 1) {
            ok = false;
            break;
        }
        for (uint32_t x = 0; x < width; ++x) {
            // Only the first sample of grey and palette pixels and three samples of RGB are
            // copied. Extra samples are stepped over by the samples stride, and byte 4 of each RGB
            // pixel stays 0.
            for (int s = 0; s < (image->Kind == 2 ? 3 : 1); ++s) {
                // Bit offset of sample s of pixel x. For 4-bit grey, pixel 3 starts at bit 12 in
                // byte 1, with shift 8 - 4 - 4 = 0, so it is the low nibble. This relies on a
                // sample never crossing a byte, which holds for 1, 2, 4 and 8 bits.
                const uint64_t bit = (static_cast<uint64_t>(x) * samples + s) * bits;
                uint32_t v = (scanline[bit / 8] >> (8 - bits - bit % 8)) & maxValue;
                // Scales to 0-255: the 2-bit value 2 becomes 2 * 255 / 3 = 170. Palette indices
                // stay raw.
                if (image->Kind != 0) v = v * 255 / maxValue;
                if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
                row[static_cast<size_t>(x) * bytesPerPixel + s] = static_cast<uint8_t>(v);
            }
        }
        image->Rows.push_back(ChecksumText(row.data(), row.size()));
    }
    TIFFClose(tif);
    return ok;
}

class CorpusTest : public testing::TestWithParam<CorpusFile> {};

// Refused files only need the right codes and no rows. Accepted files must match libtiff's header
// values, palette and every row checksum.
TEST_P(CorpusTest, DeliversWhatLibtiffDecodes) {
    const CorpusFile& file = GetParam();
    const std::string path = std::string(OV_CORPUS_DIR) + "/" + file.Name;
    const ToolOutput got = RunTool(path);
    // Checked first, so a crash or sanitizer report fails the file before any output is compared.
    ASSERT_EQ(got.ExitStatus, 0);
    ASSERT_EQ(got.InfoCode, file.InfoCode);
    ASSERT_EQ(got.ImageCode, file.ImageCode);
    if (file.ImageCode != 0) {
        EXPECT_TRUE(got.Rows.empty()) << "a refused file delivered rows";
        return;
    }

    OracleImage want;
    ASSERT_TRUE(DecodeWithLibtiff(path, file.Directory, &want)) << "libtiff cannot decode " << file.Name;
    // at() throws when the tool printed no such key, and gtest reports that as a failure of this
    // file.
    EXPECT_EQ(got.Info.at("bits"), std::to_string(want.Bits));
    EXPECT_EQ(got.Info.at("kind"), std::to_string(want.Kind));
    EXPECT_EQ(got.Info.at("width"), std::to_string(want.Width));
    EXPECT_EQ(got.Info.at("height"), std::to_string(want.Height));
    EXPECT_EQ(got.Info.at("xdpi"), std::to_string(want.XDpi));
    EXPECT_EQ(got.Info.at("ydpi"), std::to_string(want.YDpi));
    EXPECT_EQ(got.Info.at("palette"), want.Palette);
    EXPECT_TRUE(got.RowsInOrder);
    ASSERT_EQ(got.Rows.size(), want.Rows.size());
    for (size_t y = 0; y < want.Rows.size(); ++y) EXPECT_EQ(got.Rows[y], want.Rows[y]) << "row " << y;
}

// Test names may hold only letters, digits and '_', so "g4-lzw-le.tif" becomes "g4_lzw_le_tif".
std::string FileTestName(const testing::TestParamInfo<CorpusFile>& info) {
    std::string name = info.param.Name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The manifest is read when the parameters are generated, before any test runs.
INSTANTIATE_TEST_SUITE_P(Files, CorpusTest, testing::ValuesIn(LoadManifest()), FileTestName);

TEST(Corpus, CoversEveryKindDepthAndCompression) {
    // The manifest must not silently shrink: every kind at 1, 2, 4 and 8 bits, every compression, both
    // byte orders, and the refused kinds.
    std::string all;
    // Names are joined with spaces so each part is matched as a substring anywhere in a name, for
    // example "-le" inside "g8-lzw-le.tif".
    for (const CorpusFile& f : LoadManifest()) all += f.Name + " ";
    for (const char* part : {"g1-", "g2-", "g4-", "g8-", "p1-", "p2-", "p4-", "p8-", "rgb1-", "rgb2-", "rgb4-",
                             "rgb8-", "-none-", "-packbits-", "-lzw-", "-lzwpred-", "mh-", "-le", "-be",
                             "thumb-first", "refused-tiles", "refused-planar", "refused-16bit", "refused-cmyk",
                             "refused-jpeg", "refused-fillorder2", "refused-orientation6"})
        EXPECT_NE(all.find(part), std::string::npos) << part;
}

}  // namespace
