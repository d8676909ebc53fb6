// The "Effect Settings" dialog (400), the "Save Settings" dialog (100) and the three preview panes.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "shell/preview.h"

// Control ids of dialog 400.
enum : int {
    kIdApply = 1,
    kIdCancel = 2,
    kIdSettingsList = 402,
    kIdSave = 403,
    kIdSaveAs = 404,
    kIdRemove = 405,
    kIdEffectName = 406,
    kIdProxyPane = 407,
    kIdBeforePane = 408,
    kIdAfterPane = 409,
    kIdPreview = 412,
    kIdFirstLabel = 414,   // label of row k: 413 + k
    kIdFirstScroll = 417,  // scroll bar of row k: 416 + k
    kIdFirstValue = 420,   // value of row k: 419 + k
    kIdHelp = 425,
    kIdList = 426,
    kIdSurface = 431,
    kIdColorButton = 432,
    kIdSmallPicture = 442,
    kIdBanner = 443,
};
// Controls of dialog 100.
enum : int { kIdNameEdit = 101, kIdNamePrompt = 104 };
// Dialog templates.
inline constexpr uint32_t kSettingsDialog = 400;
inline constexpr uint32_t kSaveSettingsDialog = 100;

extern WindowHandle DialogWindow;
extern int16_t SettingCount;
extern bool HelpOpened;

INT_PTR DoParameters(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam);
INT_PTR DoSettings(WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM lParam);

void CloseParametersDialog();
bool IsDefaultsSelected();
void EnableDialogButton(int id, bool enable);
void FillSettingsList();
void ClearSettingsList();
void SelectSettingByName(const char* name);
bool SettingsListContains(const char* name);
void ApplySavedSetting(const char* name);
void SelectMatchingSetting();
void ColorToGray(uint16_t color[3]);
void PaintColorSwatch(WindowHandle window, HDC dc, uint8_t red, uint8_t green, uint8_t blue);
// 0 when the user chose a colour (rgb replaced), 1 on cancel or failure.
int32_t PickColor(WindowHandle owner, uint8_t rgb[3]);
int32_t RealizePreviewPalette(WindowHandle window);
void CenterDialog(WindowHandle window);
// Non-zero when help was opened.
int32_t ShowEffectHelp(WindowHandle owner);
void CloseEffectHelp(WindowHandle window);

// Glass's "Surface Controls" dialog; 0 after OK. Only the Glass module defines it.
__attribute__((weak)) int32_t OpenSurfaceDialog(WindowHandle owner);

// ---- Preview panes ------------------------------------------------------------------------------
extern WindowHandle ProxyPane, BeforePane, AfterPane;
extern HDRAWDIB DrawDibContext;
extern CursorHandle SizeCursor;

LRESULT ProxyPictWndProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
LRESULT BeforePictWndProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
LRESULT AfterPictWndProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam);
// 0 on success, 8 when the class cannot be registered.
int32_t RegisterProxyPictClass();
int32_t RegisterBeforePictClass();
int32_t RegisterAfterPictClass();
void UnregisterProxyPictClass();
void UnregisterBeforePictClass();
void UnregisterAfterPictClass();

// Draw modes of DrawPreviewImage.
enum : int { kDrawProxy = 0, kDrawBefore = 1, kDrawAfter = 2 };
void DrawPanFrame(HDC dc);
void DrawPreviewImage(HDC dc, const PreviewRect& source, const PreviewRect& destination, int mode);
void DrawDibClipped(HDRAWDIB drawDib, HDC dc, int x, int y, int dx, int dy, const BITMAPINFOHEADER* header,
                    const void* bits, int sourceX, int sourceY, int sourceDx, int sourceDy, unsigned flags);
unsigned RealizeDibPalette(HDC dc);
// Opens the DrawDib context of the previews: 0, or -108.
int16_t OpenPreviewDrawing();
void ClosePreviewDrawing();
