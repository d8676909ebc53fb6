// Surface textures for Glass.
#include "glass/surface.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "imageio/tiff.h"
#include "platform/blocking_io.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "shell/runtime.h"
#include "shell/tiff_image.h"

namespace {

constexpr int32_t kSourceBuiltIn = 1;
constexpr int32_t kSourceFile = 2;

// What the row callback of a texture file writes into: the description read from the file, a
// one-row scratch buffer and the row addresses of the texture image, with the size they were made for.
struct TextureReadContext {
    TiffImageInfo Info;
    uint8_t* Scratch;
    uint8_t** Rows;
    int32_t Width;
    int32_t Height;
};

// Texture state.
int32_t g_source = 0;
int32_t g_index = 0;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_percentage = 100;
std::span<const uint8_t> g_resource;  // source 1: the resource, used in place
MemHandle g_fileImage = nullptr;      // source 2: the decoded texture
uint8_t* g_fileImageData = nullptr;
std::FILE* g_file = nullptr;
bool g_fileOpen = false;
TextureReadContext* g_context = nullptr;
MemHandle g_readRows = nullptr;       // row addresses of the decoded texture while it is read
MemHandle g_scaledImage = nullptr;
uint8_t* g_scaledData = nullptr;
MemHandle g_rowTable = nullptr;       // row addresses of the texture finally used
uint8_t** g_rows = nullptr;

// Resampling tables.
MemHandle g_resampleSource = nullptr;
MemHandle g_resampleDestination = nullptr;

// Ranges of the surface settings; their defaults are set by SetSurfaceDefaults.
SliderRange g_kindRange = kTextureKindRange;
SliderRange g_scaleRange = kTextureScaleRange;
SliderRange g_invertRange = kTextureInvertRange;

void FreeHandle(MemHandle& block) {
    if (block == nullptr) return;
    MemUnlock(block);
    MemFree(block);
    block = nullptr;
}

// After a stop (the host's Ctrl-C) a failed open or read is the stop's doing: it ends the texture
// without a message.
int32_t Fail(int16_t code) {
    if (!StopRequested()) ShowShellError(code);
    ReleaseTexture();
    return 1;
}

// A locked 8-bit grey in-memory image of width x height; null on failure.
uint8_t* NewGreyImage(int32_t width, int32_t height, MemHandle& block) {
    block = NewTiffImage(width, height, 1, 8, 0, 72, 72, nullptr, 0);
    if (block == nullptr) return nullptr;
    auto* data = static_cast<uint8_t*>(MemLock(block));
    if (data == nullptr) FreeHandle(block);
    return data;
}

// Locked row-address table of rows firstRow.. of an image; null on failure.
uint8_t** NewLockedRows(uint8_t* image, int32_t firstRow, int32_t count, int32_t firstColumn, MemHandle& block) {
    block = NewTiffRowTable(image, firstRow, count, firstColumn);
    if (block == nullptr) return nullptr;
    auto* rows = static_cast<uint8_t**>(MemLock(block));
    if (rows == nullptr) FreeHandle(block);
    return rows;
}

// The row callback of a texture file. Rows outside the image, and rows of another width than the one
// the texture was made for, are refused so that a file whose strips disagree with its header cannot
// write outside the texture.
int32_t TextureRowCallback(void* rowUser, int32_t row, const TiffImageInfo* info, int32_t width,
                           const uint8_t* rowBytes) {
    auto* context = static_cast<TextureReadContext*>(rowUser);
    if (row < 0 || row >= info->Height || row >= context->Height || width != context->Width) return 1;
    const int32_t code = ConvertRow(context->Scratch, TiffKindGrey, rowBytes, info->Kind, info->Palette, width);
    std::memcpy(context->Rows[row], context->Scratch, static_cast<size_t>(width));
    return code;
}

// The texture file's reads. A read of a FIFO that a signal interrupts is made again (each read seeks
// to its offset first) unless the host asked to stop; the stop is also asked before each read, so a
// long read of a large file ends soon after it.
int32_t TextureReadAt(void* user, int32_t offset, int32_t count, int32_t* countRead, void* buffer) {
    for (;;) {
        if (StopRequested()) return IoErrRead;
        errno = 0;  // a short read at the end of the file sets no errno: it must not pass for EINTR
        const int32_t code = FileReadAt(user, offset, count, countRead, buffer);
        if (code == IoOk || errno != EINTR) return code;
    }
}

int32_t LoadTextureFile() {
    // A FIFO waits for a writer in poll() beside the stop's wake-up, so a stop ends the wait whenever
    // it comes.
    g_file = OpenStreamToRead(TexturePath);
    if (g_file == nullptr) return Fail(kMessageTextureOpenFailed);
    g_fileOpen = true;
    // A folder opens for reading here but is no texture file.
    std::error_code error;
    if (std::filesystem::is_directory(TexturePath, error)) return Fail(kMessageTextureOpenFailed);
    g_context = static_cast<TextureReadContext*>(AllocBuffer(sizeof(TextureReadContext)));
    if (g_context == nullptr) return Fail(kMessageOutOfMemory);
    g_context->Scratch = nullptr;
    g_context->Rows = nullptr;
    if (TiffReadInfo(TextureReadAt, &g_file, &g_context->Info) != IoOk) return Fail(kMessageTextureReadFailed);
    // Sides are held in 16 bits: larger files are refused before anything is sized from them.
    if (g_context->Info.Width < 1 || g_context->Info.Height < 1 || g_context->Info.Width > kMaxTextureSide ||
        g_context->Info.Height > kMaxTextureSide)
        return Fail(kMessageTextureReadFailed);
    g_width = g_context->Info.Width;
    g_height = g_context->Info.Height;
    g_context->Width = g_width;
    g_context->Height = g_height;
    g_context->Scratch = static_cast<uint8_t*>(AllocBuffer(static_cast<uint64_t>(g_width)));
    if (g_context->Scratch == nullptr) return Fail(kMessageOutOfMemory);
    g_fileImageData = NewGreyImage(g_width, g_height, g_fileImage);
    if (g_fileImageData == nullptr) return Fail(kMessageOutOfMemory);
    g_context->Rows = NewLockedRows(g_fileImageData, 0, g_height, 0, g_readRows);
    if (g_context->Rows == nullptr) return Fail(kMessageOutOfMemory);
    if (TiffReadImage(TextureReadAt, &g_file, TextureRowCallback, g_context, nullptr) != IoOk) return Fail(kMessageTextureReadFailed);
    FreeHandle(g_readRows);
    g_context->Rows = nullptr;
    return 0;
}

}  // namespace

void ResetTextureState() {
    g_resource = {};
    g_fileImage = nullptr;
    g_fileImageData = nullptr;
    g_file = nullptr;
    g_fileOpen = false;
    g_context = nullptr;
    g_readRows = nullptr;
    g_scaledImage = nullptr;
    g_scaledData = nullptr;
    g_rowTable = nullptr;
    g_rows = nullptr;
    g_resampleSource = nullptr;
    g_resampleDestination = nullptr;
}

void SelectTextureSource(int32_t kind, int32_t percentage) {
    if (kind >= 0 && kind <= 3) {
        g_source = kSourceBuiltIn;
        g_index = kind;
        g_width = g_height = kBuiltInTextureSizes[kind];
    } else if (kind == 4) {
        g_source = kSourceFile;
        g_index = 0;
    }
    g_percentage = percentage;
}

std::span<const uint8_t> LoadTiffResource(int32_t id) {
    return FindModuleResource(ModuleHandle, "TIFF", resblob::ResName(static_cast<uint32_t>(id)));
}

int32_t ScaledTextureSide(int32_t size, int32_t percentage) {
    const double product = static_cast<double>(size) * percentage * static_cast<double>(0.01f);
    return std::max<int32_t>(1, static_cast<int32_t>(product));
}

int32_t LoadTexture() {
    uint8_t* texture = nullptr;
    if (g_source == kSourceBuiltIn) {
        g_resource = LoadTiffResource(kFirstTextureResource + g_index);
        if (g_resource.data() == nullptr) return Fail(kMessageOutOfMemory);
        // Used in place and only read.
        texture = const_cast<uint8_t*>(g_resource.data());
    } else {
        if (LoadTextureFile() != 0) return 1;
        texture = g_fileImageData;
    }
    if (g_percentage != 100) {
        const int32_t width = ScaledTextureSide(g_width, g_percentage);
        const int32_t height = ScaledTextureSide(g_height, g_percentage);
        g_scaledData = NewGreyImage(width, height, g_scaledImage);
        if (g_scaledData == nullptr ||
            ResampleImage(texture, {0, 0, g_width, g_height}, g_scaledData, {0, 0, width, height}) == 0)
            return Fail(kMessageOutOfMemory);
        texture = g_scaledData;
        g_width = width;
        g_height = height;
    }
    g_rows = NewLockedRows(texture, 0, g_height, 0, g_rowTable);
    if (g_rows == nullptr) return Fail(kMessageOutOfMemory);
    return 0;
}

void FillSurfaceRow(uint8_t* destination, int32_t width, int32_t row, int32_t invert) {
    const uint8_t* source = g_rows[row % g_height];
    for (int32_t x = 0; x < width; x += g_width)
        std::memcpy(destination + x, source, static_cast<size_t>(std::min(g_width, width - x)));
    if (invert != 0)
        for (int32_t x = 0; x < width; ++x) destination[x] = static_cast<uint8_t>(255 - destination[x]);
}

void ReleaseTexture() {
    g_resource = {};
    FreeHandle(g_readRows);
    FreeHandle(g_fileImage);
    g_fileImageData = nullptr;
    if (g_fileOpen) std::fclose(g_file);
    g_file = nullptr;
    g_fileOpen = false;
    if (g_context != nullptr) {
        FreeBuffer(g_context->Scratch);
        FreeBuffer(g_context);
        g_context = nullptr;
    }
    FreeHandle(g_rowTable);
    g_rows = nullptr;
    FreeHandle(g_scaledImage);
    g_scaledData = nullptr;
}

int32_t TextureWidth() { return g_rows != nullptr ? g_width : 0; }
int32_t TextureHeight() { return g_rows != nullptr ? g_height : 0; }

int32_t ResampleImage(uint8_t* source, const TextureRect& sourceRect, uint8_t* destination,
                      const TextureRect& destinationRect) {
    const int32_t sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
    const int32_t dw = destinationRect.right - destinationRect.left;
    const int32_t dh = destinationRect.bottom - destinationRect.top;
    uint8_t** in = NewLockedRows(source, sourceRect.top, sh, sourceRect.left, g_resampleSource);
    uint8_t** out = in == nullptr ? nullptr
                                  : NewLockedRows(destination, destinationRect.top, dh, destinationRect.left,
                                                  g_resampleDestination);
    if (out == nullptr || sw < 1 || sh < 1 || dw < 1 || dh < 1) {
        EndResample();
        return 0;
    }
    const auto stepX = static_cast<int64_t>(static_cast<double>(sw) / dw * 65536.0);
    const auto stepY = static_cast<int64_t>(static_cast<double>(sh) / dh * 65536.0);
    int64_t fy = 0;
    for (int32_t j = 0; j < dh; ++j) {
        const auto y0 = static_cast<int32_t>(fy >> 16);
        const int32_t fracY = static_cast<int32_t>(fy >> 8) & 255;
        const int32_t y1 = y0 + 1 >= sh ? 0 : y0 + 1;
        fy += stepY;
        const uint8_t* row0 = in[y0];
        const uint8_t* row1 = in[y1];
        uint8_t* target = out[j];
        int64_t fx = 0;
        for (int32_t i = 0; i < dw; ++i) {
            const auto x0 = static_cast<int32_t>(fx >> 16);
            const int32_t fracX = static_cast<int32_t>(fx >> 8) & 255;
            const int32_t x1 = x0 + 1 >= sw ? 0 : x0 + 1;
            fx += stepX;
            const int32_t a = (255 - fracY) * (255 - fracX) / 255;
            const int32_t b = fracY * (255 - fracX) / 255;
            const int32_t c = (255 - fracY) * fracX / 255;
            const int32_t d = fracY * fracX / 255;
            target[i] = static_cast<uint8_t>((a * row0[x0] + c * row0[x1] + b * row1[x0] + d * row1[x1]) / 255);
        }
        AnimateBusyCursor(j + 1);
    }
    EndResample();
    return 1;
}

void EndResample() {
    FreeHandle(g_resampleSource);
    FreeHandle(g_resampleDestination);
    AnimateBusyCursor(-1);
    SetCursorShape(WaitCursor);
}

void SetSurfaceSettings(int32_t kind, int32_t percentage, int32_t invert, const char* path) {
    TextureKind = static_cast<int16_t>(kind);
    TextureScale = static_cast<int16_t>(percentage);
    TextureInvert = static_cast<int16_t>(invert);
    if (kind == 4 && path != nullptr) {
        std::strncpy(TexturePath, path, sizeof TexturePath - 1);
        TexturePath[sizeof TexturePath - 1] = '\0';
    }
}

void GetSurfaceSettings(int32_t* kind, int32_t* percentage, int32_t* invert, char* path) {
    *kind = TextureKind;
    *percentage = TextureScale;
    *invert = TextureInvert;
    if (TextureKind == 4 && path != nullptr) std::memcpy(path, TexturePath, sizeof TexturePath);
}

void SetSurfaceDefaults(int32_t kind, int32_t percentage, int32_t invert) {
    g_kindRange.Default = static_cast<int16_t>(kind);
    g_scaleRange.Default = static_cast<int16_t>(percentage);
    g_invertRange.Default = static_cast<int16_t>(invert);
}

void ClampSurfaceSettings() {
    TextureKind = std::clamp<int16_t>(TextureKind, g_kindRange.Min, g_kindRange.Max);
    TextureScale = std::clamp<int16_t>(TextureScale, g_scaleRange.Min, g_scaleRange.Max);
    TextureInvert = std::clamp<int16_t>(TextureInvert, g_invertRange.Min, g_invertRange.Max);
}
