// The processing runtime that every module carries: shell state, the parameter record and option
// registry, progress and messages, memory blocks, row windows and random numbers.
//
// Everything here is module-level state used on the host's thread only.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/ui.h"
#include "shell/effect.h"
#include "shell/host_records.h"
#include "shell/row_ring.h"

// ---- Shell state -------------------------------------------------------------------------------
extern HostParamBlock* ParamBlock;  // the host record of the current call
extern int16_t ShellResult;         // status shared by the runtime and the hooks
extern bool FirstCall;
extern WindowHandle HostWindow;     // the host's main window, taken at the first call
extern ModuleInstance ModuleHandle; // this module, set when it is loaded
extern bool DialogPending;
extern bool CaptureDone;
extern bool PreviewAvailable;
extern bool PreviewRendering;       // a preview render is running inside the settings dialog

// The effect's descriptor (shorthand for *TheEffect.Descriptor).
inline const EffectDescriptor& Descriptor() { return *TheEffect.Descriptor; }

// ---- Entry -------------------------------------------------------------------------------------
extern "C" void ENTRYPOINT1(int32_t selector, void* block, intptr_t* data, int16_t* result);
int DllEntry(ModuleInstance instance, uint32_t reason, void* reserved);
uint8_t** NewParamHandle();
bool IsAreaTooSmall(const Rect16& rect, int16_t minimum);
void LoadShellCursors();

// ---- Parameter record and options -----------------------------------------------------------
extern int16_t Slider1, Slider2, Slider3;
extern int16_t TextureKind, TextureScale, TextureInvert;
extern char TexturePath[256];
extern uint16_t CurrentColor[3];

struct ShellOptions {
    int16_t MinImageSize = 10;
    int32_t UsesForeColor = 0;
    int32_t UsesBackColor = 0;
    int32_t UsesSurfaceControls = 0;
    int32_t UsesColorChoice = 0;
    uint16_t DefaultColor[3] = {0, 0, 0};
    Rect16 SavedFilterRect{};
    int16_t FilterWidth = 0;
    int16_t FilterHeight = 0;
};
extern ShellOptions Options;

void StoreParams(int32_t which);
void LoadParams();
void ClampSliderValues(int16_t* value1, int16_t* value2, int16_t* value3, int16_t min1, int16_t min2, int16_t min3,
                       int16_t max1, int16_t max2, int16_t max3);
void SetMinImageSize(int16_t size);
int16_t GetMinImageSize();
void SetUsesForeColor(int32_t flag);
void SetUsesBackColor(int32_t flag);
void SetUsesSurfaceControls(int32_t flag);
void SetUsesColorChoice(int32_t flag);
int32_t UsesForeColor();
int32_t UsesBackColor();
int32_t UsesSurfaceControls();
int32_t UsesColorChoice();
void SetDefaultColor(uint16_t r, uint16_t g, uint16_t b);
void SaveFilterRect(const Rect16& rect);
int32_t GetFilterRectEdge(int32_t edge);  // 0 top, 1 left, 2 bottom, 3 right
void SetFilterSize(int16_t width, int16_t height);
int16_t GetFilterWidth();
int16_t GetFilterHeight();

// ---- Progress, busy cursor and messages -----------------------------------------------------
extern int32_t ProgressDone, ProgressTotal;
extern int32_t SpanSteps, SpanUnits, SpanStep, SpanReported;
extern int32_t BusyCursorRunning;
extern CursorHandle GlobeCursors[7];
extern CursorHandle ArrowCursor, WaitCursor;

void BeginProgress(int32_t total);
void StepProgress();
void MultiplyCounts(int16_t a, int16_t b, int32_t* high, int32_t* low);
int32_t ReportProgress();
void BeginProgressSpan(int32_t steps, int32_t units);
void StepProgressSpan();
void AnimateBusyCursor(int32_t frame);
uint8_t HostTestAbort();
void HostUpdateProgress(int32_t done, int32_t total);
void ShowShellError(int16_t code);

// Message codes of ShowShellError, also the end codes by which dialog 400 reports a failure; the
// comment gives the string id of the message shown. Codes without a message (0, 1) show nothing.
inline constexpr int16_t kMessageOutOfMemory = ShellOutOfMemory;  // 300
inline constexpr int16_t kMessageAreaTooSmall = 3;                // 303
inline constexpr int16_t kMessageResourceMissing = 4;             // 302
inline constexpr int16_t kMessageSettingsFileFailed = 5;          // 304
inline constexpr int16_t kMessageUpdateFailed = 6;                // 306
inline constexpr int16_t kMessageNoRoom = 7;                      // 307
inline constexpr int16_t kMessageDialogFailed = 8;                // 305
inline constexpr int16_t kMessageDefaultsKept = 9;                // 308
inline constexpr int16_t kMessageHelpFailed = 12;                 // 313
inline constexpr int16_t kMessageSameColors = 18;                 // 319
inline constexpr int16_t kMessageTextureOpenFailed = 19;          // 320
inline constexpr int16_t kMessageTextureReadFailed = 20;          // 321
inline constexpr int16_t kMessageOldVersion = 21;                 // 322
inline constexpr int16_t kMessageCellsOutOfMemory = 22;           // 300
inline constexpr int16_t kMessageIllegalName = 25;                // 325
inline constexpr int16_t kMessageSettingsNotSaved = 26;           // 326
// Loads string `id` of this module into buffer (emptied first); returns its length, 0 when missing.
int LoadShellString(uint32_t id, char* buffer, int size);

// ---- Memory blocks, row arrays and random fill (row windows: shell/row_ring.h) -----------------
void* AllocBuffer(uint64_t bytes);
void FreeBuffer(void* address);
int32_t AllocRowArray(uint8_t** rows, int32_t count, int32_t margin, int32_t width, int16_t bpp);
void FreeRowArray(int32_t count, uint8_t** rows);
void MirrorRowEdges(uint8_t* row, int32_t width, int32_t margin, int32_t bpp);
int32_t FillRandomBytes(uint8_t* buffer, int32_t length);

// A 64-bit byte count as the i32 memory estimate of MemoryWanted (saturating).
int32_t ClampMemoryEstimate(uint64_t bytes);

// ---- Random numbers ----------------------------------------------------------------------------
// The module's own generator with values 0 to 32767; never seeded by the module itself.
int32_t ModuleRand();
void ModuleSrand(uint32_t seed);  // tests only

// ---- Settings dialog and previews ----------------------------------------------------------
// Results of dialog 400 besides the message codes: Apply, Cancel (also: ended without a message),
// and the dialog could not appear.
inline constexpr int16_t kDialogApply = 0;
inline constexpr int16_t kDialogCancel = 1;
inline constexpr int16_t kDialogNotShown = -1;
int16_t RunParametersDialog();
int32_t RunAboutDialog(WindowHandle owner);
bool ChoosePreviewArea();
void BeginPreviewCapture();
void CapturePreviewRow();
void EndPreviewCapture();
