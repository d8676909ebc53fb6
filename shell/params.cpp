// Control values, the parameter record behind the host's handle, and the option registry.
#include <cstring>

#include "shell/runtime.h"

// The controls' current values; StoreParams(0) copies them into the host's record and LoadParams
// copies them back.
int16_t Slider1 = 0, Slider2 = 0, Slider3 = 0;
int16_t TextureKind = 0, TextureScale = 0, TextureInvert = 0;
char TexturePath[256] = {};
uint16_t CurrentColor[3] = {0, 0, 0};
ShellOptions Options;

namespace {

// Follows the host's handle to the record; returns null when the block, the handle or the block it
// points to is missing, and callers then do nothing.
EffectParamRecord* Record() {
    if (ParamBlock == nullptr || ParamBlock->ParamHandle == nullptr || *ParamBlock->ParamHandle == nullptr)
        return nullptr;
    return reinterpret_cast<EffectParamRecord*>(*ParamBlock->ParamHandle);
}

// Copies a path of at most 255 characters and always terminates it, whatever the source holds.
void CopyPath(char* destination, const char* source) {
    // Worked: a 300-character source copies 255 characters and puts the terminator at index 255,
    // so the destination needs 256 bytes, as TexturePath has.
    const size_t n = strnlen(source, 255);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

}  // namespace

// Non-zero which resets the record to the descriptor's defaults instead of storing the controls;
// zero stores the current values. Surface and colour fields are written only while those options
// are on, otherwise the record keeps what it held.
void StoreParams(int32_t which) {
    EffectParamRecord* rec = Record();
    if (rec == nullptr) return;
    const EffectDescriptor& d = Descriptor();
    if (which != 0) {
        rec->Slider1 = d.Slider1Range.Default;
        rec->Slider2 = d.Slider2Range.Default;
        rec->Slider3 = d.Slider3Range.Default;
        if (UsesSurfaceControls() != 0) {
            rec->TextureKind = d.TextureKindRange.Default;
            rec->TextureScale = d.TextureScaleRange.Default;
            rec->TextureInvert = d.TextureInvertRange.Default;
        }
        if (UsesColorChoice() != 0) std::memcpy(rec->ChosenColor, Options.DefaultColor, sizeof(rec->ChosenColor));
        return;
    }
    rec->Slider1 = Slider1;
    rec->Slider2 = Slider2;
    rec->Slider3 = Slider3;
    if (UsesSurfaceControls() != 0) {
        rec->TextureKind = TextureKind;
        rec->TextureScale = TextureScale;
        rec->TextureInvert = TextureInvert;
        // The path is stored only for texture kind 4; with any other kind the record's path stays
        // as it was.
        if (TextureKind == 4) CopyPath(rec->TexturePath, TexturePath);
    }
    if (UsesColorChoice() != 0) std::memcpy(rec->ChosenColor, CurrentColor, sizeof(rec->ChosenColor));
}

void LoadParams() {
    const EffectParamRecord* rec = Record();
    if (rec == nullptr) return;
    Slider1 = rec->Slider1;
    Slider2 = rec->Slider2;
    Slider3 = rec->Slider3;
    if (UsesSurfaceControls() != 0) {
        TextureKind = rec->TextureKind;
        TextureScale = rec->TextureScale;
        TextureInvert = rec->TextureInvert;
        // Tests the record's kind, so a path is loaded only when the record itself says kind 4.
        if (rec->TextureKind == 4) CopyPath(TexturePath, rec->TexturePath);
    }
    if (UsesColorChoice() != 0) std::memcpy(CurrentColor, rec->ChosenColor, sizeof(CurrentColor));
}

void ClampSliderValues(int16_t* value1, int16_t* value2, int16_t* value3, int16_t min1, int16_t min2, int16_t min3,
                       int16_t max1, int16_t max2, int16_t max3) {
    // A value below lo becomes lo, above hi becomes hi, otherwise it stays; e.g. 120 with range
    // 0..100 becomes 100.
    auto clamp = [](int16_t* v, int16_t lo, int16_t hi) {
        if (*v < lo) {
            *v = lo;
        } else if (*v > hi) {
            *v = hi;
        }
    };
    clamp(value1, min1, max1);
    clamp(value2, min2, max2);
    clamp(value3, min3, max3);
}

// Setters and getters of the shared Options record; the Uses flags decide which fields StoreParams
// and LoadParams copy.
void SetMinImageSize(int16_t size) { Options.MinImageSize = size; }
int16_t GetMinImageSize() { return Options.MinImageSize; }
void SetUsesForeColor(int32_t flag) { Options.UsesForeColor = flag; }
void SetUsesBackColor(int32_t flag) { Options.UsesBackColor = flag; }
void SetUsesSurfaceControls(int32_t flag) { Options.UsesSurfaceControls = flag; }
void SetUsesColorChoice(int32_t flag) { Options.UsesColorChoice = flag; }
int32_t UsesForeColor() { return Options.UsesForeColor; }
int32_t UsesBackColor() { return Options.UsesBackColor; }
int32_t UsesSurfaceControls() { return Options.UsesSurfaceControls; }
int32_t UsesColorChoice() { return Options.UsesColorChoice; }
void SetDefaultColor(uint16_t r, uint16_t g, uint16_t b) {
    Options.DefaultColor[0] = r;
    Options.DefaultColor[1] = g;
    Options.DefaultColor[2] = b;
}
void SaveFilterRect(const Rect16& rect) { Options.SavedFilterRect = rect; }
// Edge 0 is top, 1 left, 2 bottom, and any other number right, following Rect16's field order.
int32_t GetFilterRectEdge(int32_t edge) {
    switch (edge) {
        case 0: return Options.SavedFilterRect.top;
        case 1: return Options.SavedFilterRect.left;
        case 2: return Options.SavedFilterRect.bottom;
        default: return Options.SavedFilterRect.right;
    }
}
void SetFilterSize(int16_t width, int16_t height) {
    Options.FilterWidth = width;
    Options.FilterHeight = height;
}
int16_t GetFilterWidth() { return Options.FilterWidth; }
int16_t GetFilterHeight() { return Options.FilterHeight; }
