// libFuzzer target: TiffReadInfo and TiffReadImage over a memory-backed file, every delivered row
// converted to grey as the texture loader does. Built with clang by run-fuzz.sh.
#include <cstddef>
#include <cstdint>

#include "imageio/tiff.h"
#include "tests/imageio/tiff_builder.h"

namespace {

// Rows are cheap to ask for (a one-pixel-wide image may have millions); the budget keeps each input
// fast. Finding faults needs only the first rows of each strip layout.
constexpr int64_t kRowByteBudget = 16 << 20;

struct Sink {
    uint8_t Grey[1 << 16];
    int64_t Bytes = 0;
    uint32_t Sum = 0;
};

int32_t ConsumeRow(void* user, int32_t row, const TiffImageInfo* info, int32_t width, const uint8_t* bytes) {
    auto* sink = static_cast<Sink*>(user);
    const int32_t pixels = width < static_cast<int32_t>(sizeof(sink->Grey)) ? width : static_cast<int32_t>(sizeof(sink->Grey));
    const int32_t code = ConvertRow(sink->Grey, TiffKindGrey, bytes, info->Kind, info->Palette, pixels);
    if (code != IoOk) return code;
    // Touch every delivered byte so that the sanitizers see reads of anything uninitialised or freed.
    const int64_t size = int64_t{width} * (info->Kind == TiffKindRgb ? 4 : 1);
    for (int64_t i = 0; i < size; ++i) sink->Sum += bytes[i];
    sink->Bytes += size;
    return sink->Bytes > kRowByteBudget || row > (1 << 16) ? 1 : IoOk;
}

int32_t KeepGoing(int32_t, int32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile file{Bytes(data, data + size)};
    TiffImageInfo info;
    const int32_t infoCode = TiffReadInfo(MemRead, &file, &info);
    // Unpacking one row of a very wide image (up to 2^29 pixels) takes seconds under the sanitizers,
    // and the row budget would only stop it after that row: such files are read for their structure.
    if (infoCode == IoOk && int64_t{info.Width} * 4 > kRowByteBudget) return 0;
    static Sink sink;
    sink.Bytes = 0;
    TiffReadImage(MemRead, &file, ConsumeRow, &sink, KeepGoing);
    return 0;
}
