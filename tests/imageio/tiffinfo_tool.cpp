// Reads a TIFF file through the image-file library and prints what it delivers:
//
//   info <code>                        result of TiffReadInfo
//   bits <n> kind <k> width <w> height <h> xdpi <x> ydpi <y> palette <checksum>   (when info is 0)
//   row <r> <checksum>                 one line per delivered row (width bytes, 4 x width for RGB)
//   image <code>                       result of TiffReadImage
//
// Used by the corpus comparison, and by hand to check a file: tiffinfo_tool FILE
#include <cstdio>

#include "imageio/tiff.h"
#include "tests/imageio/checksum.h"

namespace {

int32_t PrintRow(void*, int32_t row, const TiffImageInfo* info, int32_t width, const uint8_t* bytes) {
    const size_t size = static_cast<size_t>(width) * (info->Kind == TiffKindRgb ? 4 : 1);
    std::printf("row %d %s\n", row, ChecksumText(bytes, size).c_str());
    return IoOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    IoFile file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 2;
    }
    TiffImageInfo info{};
    const int32_t infoCode = TiffReadInfo(FileReadAt, &file, &info);
    std::printf("info %d\n", infoCode);
    if (infoCode == IoOk) {
        std::printf("bits %d kind %d width %d height %d xdpi %d ydpi %d palette %s\n", info.BitsPerPixel, info.Kind,
                    info.Width, info.Height, info.XDpi, info.YDpi,
                    ChecksumText(&info.Palette[0][0], sizeof(info.Palette)).c_str());
    }
    const int32_t imageCode = TiffReadImage(FileReadAt, &file, PrintRow, nullptr, nullptr);
    std::printf("image %d\n", imageCode);
    std::fclose(file);
    return 0;
}
