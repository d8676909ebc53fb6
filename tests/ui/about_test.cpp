// The About box (dialog 700), the "BMP" pictures and the wrap-around scroll, headless, in a program
// that carries the shell and a test effect as a module does.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/dlgtemplate.h"
#include "platform/headless.h"
#include "shell/about.h"
#include "tests/ui/template_item.h"
#include "shell/host_records.h"
#include "shell/runtime.h"

namespace {

// Reads the client area row by row, y outer and x inner, into one vector, so two snapshots compare
// equal only if every client pixel is unchanged.
std::vector<COLORREF> ClientPixels(WindowHandle window) {
    RECT r;
    GetClientRect(window, &r);
    HDC dc = GetDC(window);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(window, dc);
    return pixels;
}

// Moves the control's top-left corner from screen into dialog client coordinates and keeps its
// width and height, so the result can be compared with layouts computed from dialog units.
RECT ControlRect(WindowHandle dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
}

class About : public ::testing::Test {
protected:
    // Each test starts with an empty action queue and no recorded problems left over from an
    // earlier test.
    void SetUp() override {
        ClearUserActions();
        ClearUserActionProblems();
    }
    // Every queued key, click and callback must have been consumed, so a dialog that closed before
    // its script ran fails here.
    void TearDown() override {
        EXPECT_EQ(PendingUserActions(), 0u);
        ClearUserActions();
    }
    // The parse error, if any, is shown with the failure.
    static void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(QueueUserActions(text, &error)) << error;
    }
};

TEST_F(About, ShowsThePicturesAtTheirSizesAndOnlyOkClosesIt) {
    std::vector<COLORREF> before;
    QueueUserCallback([&before](WindowHandle dialog) {
        RECT client;
        GetClientRect(dialog, &client);
        // 300 dialog units across, converted with the horizontal base unit.
        EXPECT_EQ(client.right, 300 * kDialogBaseX / 4);
        // Centred on the screen: a third of the free height above it.
        RECT w;
        GetWindowRect(dialog, &w);
        EXPECT_EQ(w.left, (GetSystemMetrics(SM_CXSCREEN) - (w.right - w.left)) / 2);
        EXPECT_EQ(w.top, (GetSystemMetrics(SM_CYSCREEN) - (w.bottom - w.top)) / 3);
        // Pictures 104 and 105 are 488 pixels wide and centred, so both start at this x. Vertical
        // units scale by 14/8, so 50 becomes 87 and 120 becomes 210; the icon's 5,5 becomes 8,8
        // because 35/4 and 70/8 both truncate to 8.
        const int x = (client.right - 488) / 2;
        EXPECT_EQ(ControlRect(dialog, 103), (RECT{5 * 7 / 4, 5 * 14 / 8, 5 * 7 / 4 + 36, 5 * 14 / 8 + 34}));
        EXPECT_EQ(ControlRect(dialog, 104), (RECT{x, 50 * 14 / 8, x + 488, 50 * 14 / 8 + 98}));
        EXPECT_EQ(ControlRect(dialog, 105), (RECT{x, 120 * 14 / 8, x + 488, 120 * 14 / 8 + 64}));
        // The pictures are the bitmaps themselves: ANDed over the white dialog.
        HBITMAP mark = LoadBitmap(ModuleHandle, "TERVANE");
        ASSERT_NE(mark, nullptr);
        int width = 0, height = 0;
        GetBitmapSize(mark, &width, &height);
        EXPECT_EQ(width, 36);
        EXPECT_EQ(height, 34);
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, mark);
        HDC dc = GetDC(GetDlgItem(dialog, 103));
        for (int y = 0; y < 34; y += 3)
            for (int x2 = 0; x2 < 36; x2 += 3) ASSERT_EQ(GetPixel(dc, x2, y), GetPixel(memory, x2, y)) << x2 << "," << y;
        ReleaseDC(GetDlgItem(dialog, 103), dc);
        // The previous object is restored before the context and the bitmap are deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(mark);
        HDC whole = GetDC(dialog);
        EXPECT_EQ(GetPixel(whole, client.right - 2, client.bottom / 2), RGB(255, 255, 255));  // white background
        ReleaseDC(dialog, whole);
        // The snapshot is taken after all checks, for the next callback to compare against.
        before = ClientPixels(dialog);
    });
    // Escape, Enter on nothing else, and clicks (even with Shift and Ctrl) on the pictures change nothing.
    Script("key escape\nclick 103 5 5 shift ctrl\nclick 104 10 10 shift\nclick 105 10 10 ctrl");
    // After Escape and the clicks, the box must still be open and unchanged. A Cancel command sent
    // directly must not close it either.
    QueueUserCallback([&before](WindowHandle dialog) {
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(ClientPixels(dialog), before);
        SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);  // Cancel is ignored
        EXPECT_TRUE(IsWindow(dialog));
    });
    // The screenshot is written before control 1 (OK) is pressed. RunAboutDialog returning 0 means
    // the box was shown and closed.
    const std::string shot = ::testing::TempDir() + "about.png";
    QueueUserActions("screenshot \"" + shot + "\"\npress 1");
    EXPECT_EQ(RunAboutDialog(nullptr), 0);
    EXPECT_TRUE(UserActionProblems().empty());
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(About, SelectorZeroReportsWhetherTheBoxWasShown) {
    WindowHandle hostWindow = nullptr;
    void* platformData = &hostWindow;
    HostAboutBlock about{};
    about.PlatformData = platformData;
    // -5 is neither answer, so the check below shows that the call wrote the result.
    int16_t result = -5;
    Script("key enter");  // OK is the default button
    ENTRYPOINT1(0, &about, nullptr, &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(FirstCall);  // selector 0 leaves the first-call set-up alone
    // A box that cannot be shown: another "BMP" class of this module is in the way.
    WNDCLASS taken;
    taken.lpfnWndProc = DefWindowProc;
    taken.hInstance = ModuleHandle;
    taken.lpszClassName = "BMP";
    ASSERT_TRUE(RegisterClass(taken));
    EXPECT_EQ(RunAboutDialog(nullptr), 1);
    ENTRYPOINT1(0, &about, nullptr, &result);
    EXPECT_EQ(result, 0);
    // The class is removed so that later tests can register "BMP" again.
    EXPECT_TRUE(UnregisterClass("BMP", ModuleHandle));
}

// A template with picture 442, left-aligned text that would show any horizontal shift, and an OK
// button.
TEST_F(About, WrapScrollReturnsThePictureToWhereItStarted) {
    ASSERT_EQ(RegisterBmpClass(ModuleHandle), 0);
    dlgtemplate::Dialog d;
    d.style = WS_POPUP | DS_MODALFRAME;
    d.cx = 120;
    d.cy = 60;
    d.controls.push_back(TemplateItem(442, "BMP", "", 4, 1, 20, 20, 0));
    d.controls.push_back(TemplateItem(10, "STATIC", "Asymmetric text", 30, 5, 80, 10, SS_LEFT));
    d.controls.push_back(TemplateItem(IDOK, "BUTTON", "OK", 70, 40, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    const auto bytes = dlgtemplate::Encode(d);
    std::vector<COLORREF> start;
    QueueUserCallback([&start](WindowHandle dialog) {
        start = ClientPixels(dialog);
        // One wrap scroll each way must end on the starting pixels.
        WrapScrollDialog(dialog, false);
        EXPECT_EQ(ClientPixels(dialog), start);
        WrapScrollDialog(dialog, true);
        EXPECT_EQ(ClientPixels(dialog), start);
    });
    // Clicks on picture 442: plain, Shift, Ctrl, both; the picture always comes back.
    Script("click 442 3 3\nclick 442 3 3 shift\nclick 442 3 3 ctrl\nclick 442 3 3 shift ctrl");
    QueueUserCallback([&start](WindowHandle dialog) { EXPECT_EQ(ClientPixels(dialog), start); });
    Script("press 1");
    // The procedure ends the dialog with 3 only on OK, so getting 3 back proves that the press
    // closed it.
    EXPECT_EQ(DialogBoxIndirectParam(ModuleHandle, bytes.data(), bytes.size(), nullptr,
                                     [](WindowHandle dialog, unsigned message, WPARAM wParam, LPARAM) -> INT_PTR {
                                         if (message == WM_INITDIALOG) return true;
                                         if (message == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(dialog, 3);
                                         return message == WM_COMMAND;
                                     },
                                     0),
              3);
    // Unregistering lets the next test's RegisterBmpClass return 0 again.
    UnregisterBmpClass(ModuleHandle);
}

TEST_F(About, PaintBitmapInControlCopiesWithTheRasterOperation) {
    ASSERT_EQ(RegisterBmpClass(ModuleHandle), 0);
    // The 4 x 2 picture control sits at 10,10 inside an 80 x 40 popup.
    WindowHandle top = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, nullptr, 0, nullptr, nullptr);
    WindowHandle picture = CreateWindowEx(0, "BMP", "", WS_CHILD | WS_VISIBLE, 10, 10, 4, 2, top, 7, ModuleHandle, nullptr);
    ASSERT_NE(picture, nullptr);
    HDC dc = GetDC(picture);
    // The control's top row is made red so that the AND result is visible.
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, 0, RGB(255, 0, 0));
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);  // black, larger than the control
    // ANDing a black bitmap turns red to black.
    PaintBitmapInControl(top, bitmap, 7, SRCAND);
    EXPECT_EQ(GetPixel(dc, 3, 0), RGB(0, 0, 0));
    PaintBitmapInControl(top, nullptr, 7, SRCAND);  // nothing, no failure
    ReleaseDC(picture, dc);
    HDC around = GetDC(top);
    // Pixel 14,10 of the popup lies just right of the control, which covers x 10 to 13. It stays
    // non-black because the 8 x 8 bitmap is clipped to the control.
    EXPECT_NE(GetPixel(around, 14, 10), RGB(0, 0, 0));  // clipped to the control
    ReleaseDC(top, around);
    DeleteObject(bitmap);
    DestroyWindow(top);
    UnregisterBmpClass(ModuleHandle);
}

}  // namespace
