// The records that the host and a module share, and the module's result codes.
//
// Field order and widths are fixed by the host interface. On a 32-bit target every byte offset is
// checked below; on a 64-bit target pointer fields widen to 8 bytes and nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>

// A rectangle of the host interface: top, left, bottom, right; bottom and right exclusive.
struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Host callbacks (cdecl on the host's side).
using HostTestAbortProc = int32_t (*)();
using HostUpdateProgressProc = void (*)(int32_t done, int32_t total);

// The parameter handle: the address of a master pointer that points to the EffectParamRecord.
using ParamHandleType = uint8_t**;

struct HostParamBlock {
    uint32_t reserved0;
    HostTestAbortProc TestAbort;
    HostUpdateProgressProc UpdateProgress;
    ParamHandleType ParamHandle;
    uint32_t reserved16;
    int16_t PlaneCount;
    Rect16 FilterRect;
    uint16_t BackRgb16[3];
    uint16_t ForeRgb16[3];
    uint16_t reserved42;
    int32_t MemoryAvailable;
    int32_t MemoryWanted;
    Rect16 InRect;
    int16_t InFirstPlane;
    int16_t InLastPlane;
    Rect16 OutRect;
    int16_t OutFirstPlane;
    int16_t OutLastPlane;
    uint8_t* InData;
    int32_t InRowBytes;
    uint8_t* OutData;
    int32_t OutRowBytes;
    uint8_t reserved92[20];
    uint8_t BackColor[4];
    uint8_t ForeColor[4];
    uint8_t reserved120[8];
    int16_t ImageMode;
    uint8_t reserved130[58];
    void* PlatformData;
};

struct HostAboutBlock {
    void* PlatformData;
};

// The record behind the parameter handle.
struct EffectParamRecord {
    int16_t Slider1;
    int16_t Slider2;
    int16_t Slider3;
    int16_t TextureKind;
    int16_t TextureScale;
    int16_t reserved10;
    int16_t TextureInvert;
    int16_t reserved14;
    char TexturePath[256];
    uint16_t ChosenColor[3];
};

inline constexpr size_t kEffectParamRecordSize = 278;
// Master pointer followed by the record.
inline constexpr size_t kParamHandleBlockSize = sizeof(void*) + kEffectParamRecordSize;

// Image modes the host reports in ImageMode.
inline constexpr int16_t kModeGrey = 1;
inline constexpr int16_t kModeRgb = 3;

// Values of ShellResult.
inline constexpr int16_t ShellOk = 0;
inline constexpr int16_t ShellStopped = 1;
inline constexpr int16_t ShellOutOfMemory = -108;
inline constexpr int16_t ShellBadSelector = -30100;
inline constexpr int16_t ShellBadMode = -30101;

// Selectors of ENTRYPOINT1.
inline constexpr int16_t kSelectorAbout = 0;
inline constexpr int16_t kSelectorParameters = 1;
inline constexpr int16_t kSelectorPrepare = 2;
inline constexpr int16_t kSelectorStart = 3;
inline constexpr int16_t kSelectorContinue = 4;
inline constexpr int16_t kSelectorFinish = 5;

// The exported entry point's type.
using EntryPointProc = void (*)(int32_t selector, void* block, intptr_t* data, int16_t* result);

static_assert(sizeof(Rect16) == 8);
static_assert(sizeof(EffectParamRecord) == kEffectParamRecordSize);
static_assert(offsetof(EffectParamRecord, Slider1) == 0);
static_assert(offsetof(EffectParamRecord, Slider2) == 2);
static_assert(offsetof(EffectParamRecord, Slider3) == 4);
static_assert(offsetof(EffectParamRecord, TextureKind) == 6);
static_assert(offsetof(EffectParamRecord, TextureScale) == 8);
static_assert(offsetof(EffectParamRecord, TextureInvert) == 12);
static_assert(offsetof(EffectParamRecord, TexturePath) == 16);
static_assert(offsetof(EffectParamRecord, ChosenColor) == 272);

#if UINTPTR_MAX == 0xFFFFFFFFu
// 32-bit target: the exact layout of the host interface.
static_assert(sizeof(HostParamBlock) == 192);
static_assert(offsetof(HostParamBlock, TestAbort) == 4);
static_assert(offsetof(HostParamBlock, UpdateProgress) == 8);
static_assert(offsetof(HostParamBlock, ParamHandle) == 12);
static_assert(offsetof(HostParamBlock, PlaneCount) == 20);
static_assert(offsetof(HostParamBlock, FilterRect) == 22);
static_assert(offsetof(HostParamBlock, BackRgb16) == 30);
static_assert(offsetof(HostParamBlock, ForeRgb16) == 36);
static_assert(offsetof(HostParamBlock, MemoryAvailable) == 44);
static_assert(offsetof(HostParamBlock, MemoryWanted) == 48);
static_assert(offsetof(HostParamBlock, InRect) == 52);
static_assert(offsetof(HostParamBlock, InFirstPlane) == 60);
static_assert(offsetof(HostParamBlock, InLastPlane) == 62);
static_assert(offsetof(HostParamBlock, OutRect) == 64);
static_assert(offsetof(HostParamBlock, OutFirstPlane) == 72);
static_assert(offsetof(HostParamBlock, OutLastPlane) == 74);
static_assert(offsetof(HostParamBlock, InData) == 76);
static_assert(offsetof(HostParamBlock, InRowBytes) == 80);
static_assert(offsetof(HostParamBlock, OutData) == 84);
static_assert(offsetof(HostParamBlock, OutRowBytes) == 88);
static_assert(offsetof(HostParamBlock, BackColor) == 112);
static_assert(offsetof(HostParamBlock, ForeColor) == 116);
static_assert(offsetof(HostParamBlock, ImageMode) == 128);
static_assert(offsetof(HostParamBlock, PlatformData) == 188);
static_assert(sizeof(HostAboutBlock) == 4);
static_assert(kParamHandleBlockSize == 282);
#else
// 64-bit target: the same fields in the same order, pointers widened to 8 bytes.
static_assert(offsetof(HostParamBlock, TestAbort) == 8);
static_assert(offsetof(HostParamBlock, ParamHandle) == 24);
static_assert(offsetof(HostParamBlock, PlaneCount) == 36);
static_assert(offsetof(HostParamBlock, FilterRect) == 38);
static_assert(offsetof(HostParamBlock, MemoryAvailable) == 60);
static_assert(offsetof(HostParamBlock, InRect) == 68);
static_assert(offsetof(HostParamBlock, OutRect) == 80);
static_assert(offsetof(HostParamBlock, InData) == 96);
static_assert(offsetof(HostParamBlock, InRowBytes) == 104);
static_assert(offsetof(HostParamBlock, OutData) == 112);
static_assert(offsetof(HostParamBlock, OutRowBytes) == 120);
static_assert(offsetof(HostParamBlock, BackColor) == 144);
static_assert(offsetof(HostParamBlock, ImageMode) == 160);
static_assert(offsetof(HostParamBlock, PlatformData) == 224);
static_assert(kParamHandleBlockSize == 286);
#endif
