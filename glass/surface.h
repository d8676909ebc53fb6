// Surface textures for Glass: the surface settings, the choice of texture source, loading a built-in
// texture (a "TIFF" resource used in place) or a TIFF file through the image-file library, bilinear
// rescaling with wrap-around, and surface rows tiled from the filter area's top-left corner.
#pragma once

#include <cstdint>
#include <span>

// Sizes of the built-in textures, kinds 0 to 3 ("Blocks", "Canvas", "Frosted", "Tiny Lens").
inline constexpr int32_t kBuiltInTextureSizes[4] = {128, 128, 128, 111};
inline constexpr int32_t kFirstTextureResource = 17000;
// The largest side of a texture file.
inline constexpr int32_t kMaxTextureSide = 32767;

// A rectangle of a texture image: left, top, right, bottom (right and bottom exclusive).
struct TextureRect {
    int32_t left, top, right, bottom;
};

void ResetTextureState();
void SelectTextureSource(int32_t kind, int32_t percentage);
// 0 loaded; 1 failed after a message, with everything loaded so far released.
int32_t LoadTexture();
// One surface row: texture row (row mod height) repeated across `width` bytes, inverted when asked.
void FillSurfaceRow(uint8_t* destination, int32_t width, int32_t row, int32_t invert);
void ReleaseTexture();

// The bytes of "TIFF" resource `id` of this module; empty when it is missing.
std::span<const uint8_t> LoadTiffResource(int32_t id);

// Rescales the source rectangle of one 8-bit grey in-memory image into the destination rectangle of
// another; 1 done, 0 failed. EndResample frees its tables and restores the wait cursor.
int32_t ResampleImage(uint8_t* source, const TextureRect& sourceRect, uint8_t* destination,
                      const TextureRect& destinationRect);
void EndResample();

// The size a side of `size` pixels takes at `percentage`: trunc(size x percentage x 0.01f), the
// product in double precision; at least 1.
int32_t ScaledTextureSide(int32_t size, int32_t percentage);

// The texture in use after LoadTexture (tests): its size; 0 x 0 when none is loaded.
int32_t TextureWidth();
int32_t TextureHeight();

// Surface settings of the parameter record.
void SetSurfaceSettings(int32_t kind, int32_t percentage, int32_t invert, const char* path);
void GetSurfaceSettings(int32_t* kind, int32_t* percentage, int32_t* invert, char* path);
void SetSurfaceDefaults(int32_t kind, int32_t percentage, int32_t invert);
void ClampSurfaceSettings();
