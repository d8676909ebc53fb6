// What every effect supplies to the shell: its five hooks and its descriptor.
#pragma once

#include <cstdint>

// Range and default of one control. Stored values may be negative; readers keep the sign.
struct SliderRange {
    int16_t Min;
    int16_t Max;
    int16_t Default;
};

inline constexpr SliderRange kTextureKindRange{0, 4, 2};
inline constexpr SliderRange kTextureScaleRange{50, 200, 100};
inline constexpr SliderRange kTextureInvertRange{0, 1, 0};

// Constant per-effect option data. Control k uses range k.
struct EffectDescriptor {
    SliderRange Slider1Range;
    SliderRange Slider2Range;
    SliderRange Slider3Range;
    int16_t SliderCount;  // slider rows shown in the settings dialog: 2 or 3
    int16_t HasList;      // non-zero: control 2 is a drop-down list and Slider2 holds the list index
    int16_t EffectId;     // slot in the edition's settings file and help context, 1 to 99
    SliderRange TextureKindRange = kTextureKindRange;
    SliderRange TextureScaleRange = kTextureScaleRange;
    SliderRange TextureInvertRange = kTextureInvertRange;
};

// The effect's hooks: no arguments, no result; they reach the host record through ParamBlock and
// report through ShellResult.
using EffectHook = void (*)();

struct EffectTable {
    EffectHook Init;
    EffectHook Prepare;
    EffectHook Start;
    EffectHook Continue;
    EffectHook Finish;
    const EffectDescriptor* Descriptor;
};

// Defined once in every module by its effect source.
extern const EffectTable TheEffect;
