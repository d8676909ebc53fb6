// Decoder speed: MB/s of decoded bytes for the library's strip decoders and its whole row delivery,
// next to libtiff decoding the same file. Run through bench-decoders.sh, which makes the large files.
//
//   tiff_bench FILE...
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "imageio/tiff.h"
#include "tests/imageio/tiff_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

// Best of several rounds, in MB/s of `bytes` per round.
template <typename F>
double BestRate(double bytes, F&& round) {
    double best = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        round();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, bytes / 1e6 / seconds);
    }
    return best;
}

uint64_t g_sink = 0;

int32_t CountRow(void*, int32_t, const TiffImageInfo*, int32_t, const uint8_t* bytes) {
    g_sink += bytes[0];
    return IoOk;
}

void Bench(const char* path) {
    std::ifstream in(path, std::ios::binary);
    MemFile file{Bytes(std::istreambuf_iterator<char>(in), {})};
    TiffFields fields;
    int32_t swap;
    TiffInitFields(&fields);
    if (TiffParse(MemRead, &file, &fields, &swap) != IoOk) {
        std::printf("%s: not readable\n", path);
        return;
    }
    const double imageBytes = double(fields.ImageLength) * fields.RowBytes;

    // The strip decoder alone, over every strip already in memory.
    TiffDecoderState state;
    TiffDecoderInit(&state, &fields);
    double decoder = 0;
    if (fields.Compression != 1) {
        decoder = BestRate(imageBytes, [&] {
            for (int32_t s = 0; s < fields.StripCount; ++s) {
                uint32_t offset, count;
                TiffGetValue(&fields.StripOffsets, s, &offset);
                TiffGetValue(&fields.StripByteCounts, s, &count);
                const int32_t rows = s == fields.StripCount - 1 ? fields.RowsInLastStrip : fields.RowsPerStrip;
                std::memcpy(state.Raw, file.Data.data() + offset, count);
                if (fields.Compression == 5)
                    LzwDecodeStrip(state.Raw, static_cast<int32_t>(count), state.LzwCodes, state.LzwTable,
                                   rows * fields.RowBytes, state.Strip);
                else
                    PackBitsDecode(state.Strip, state.Raw, static_cast<int32_t>(count), rows * fields.RowBytes);
                g_sink += state.Strip[0];
            }
        });
    }
    TiffDecoderFree(&state, &fields);

    // Whole row delivery through TiffReadImage (parse, strips, conversions, callbacks).
    const double delivery = BestRate(imageBytes, [&] { TiffReadImage(MemRead, &file, CountRow, nullptr, nullptr); });

    // libtiff: every strip decoded with TIFFReadEncodedStrip (predictor included).
    TIFF* tif = TIFFOpen(path, "r");
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)));
    const double libtiff = BestRate(imageBytes, [&] {
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(-1));
            g_sink += strip[0];
        }
    });
    TIFFClose(tif);

    std::printf("%-28s %5d x %-5d %-8s %6.1f MB decoded, %5.1f MB file | decoder %7.1f MB/s | "
                "TiffReadImage %7.1f MB/s | libtiff strips %7.1f MB/s\n",
                path + std::string(path).rfind('/') + 1, fields.ImageWidth, fields.ImageLength,
                fields.Compression == 5 ? (fields.Predictor == 2 ? "LZW+pred" : "LZW") : "PackBits", imageBytes / 1e6,
                file.Data.size() / 1e6, decoder, delivery, libtiff);
    TiffFreeFields(&fields);
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    for (int i = 1; i < argc; ++i) Bench(argv[i]);
    return g_sink == 42 ? 1 : 0;
}
