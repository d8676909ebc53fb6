// The preview: the area chosen within the host's memory offer, the capture of every row, the render
// through the effect's hooks with the host record restored, and the pane geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "shell/preview.h"
#include "shell/runtime.h"
#include "tests/dialog/twopass.h"

namespace {

// An image of the host with distinct pixel values, and a host record over it.
struct HostImage {
    int32_t width, height, planes;
    std::vector<uint8_t> pixels;
    HostParamBlock block{};
    int16_t result = 0;

    HostImage(int32_t w, int32_t h, int32_t p) : width(w), height(h), planes(p), pixels(static_cast<size_t>(w) * h * p) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
        block.PlaneCount = static_cast<int16_t>(p);
        block.ImageMode = p == 3 ? kModeRgb : kModeGrey;
        block.FilterRect = {0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        block.MemoryAvailable = 64 * 1024 * 1024;
        block.BackColor[0] = 255;
    }
    ~HostImage() {
        if (block.ParamHandle != nullptr) MemFree(MemHandleOf(block.ParamHandle));
    }
    const uint8_t* Pixel(int32_t x, int32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * planes]; }
    void Call(int16_t selector) { ENTRYPOINT1(selector, &block, nullptr, &result); }
    // The host's part of a continue call while the module captures: the asked-for row in InData.
    void DeliverInput() {
        const Rect16& r = block.InRect;
        block.InRowBytes = (r.right - r.left) * planes;
        block.InData = IsEmptyRect16(r) ? nullptr : const_cast<uint8_t*>(Pixel(r.left, r.top));
    }
};

// The parameter handle that selector 1 makes belongs to the host and stays allocated.
constexpr int64_t kHostHandle = 1;

// Selectors 1 to 3 and the continue calls of the capture.
void RunCapture(HostImage& host) {
    host.Call(kSelectorParameters);
    ASSERT_EQ(host.result, 0);
    host.Call(kSelectorPrepare);
    ASSERT_EQ(host.result, 0);
    host.Call(kSelectorStart);
    ASSERT_EQ(host.result, 0);
    for (int guard = 0; !CaptureDone && guard < 10000; ++guard) {
        host.DeliverInput();
        host.Call(kSelectorContinue);
        ASSERT_EQ(host.result, 0);
    }
}

// ---- ChoosePreviewArea -----------------------------------------------------------------------------

struct AreaCase {
    const char* what;
    Rect16 filter;
    int16_t planes;
    int32_t memoryAvailable;
    bool chosen;
    PreviewRect area;
    int32_t memoryWanted;
};

TEST(PreviewArea, MemoryBudgetRules) {
    // 200 x 100 grey: need 30,000 and total 1,000 + 30,000 + 100,000 = 131,000.
    // 400 x 300 grey: need 130,000, total 231,000.
    const AreaCase cases[] = {
        {"budget 99,999: no preview", {0, 0, 100, 200}, 1, 133332, false, {0, 0, 0, 0}, kTwoPassMemory},
        {"budget = total + 1: the whole area", {0, 0, 100, 200}, 1, 174668, true, {0, 0, 200, 100}, 131000},
        {"budget = total: a square, clipped", {0, 0, 100, 200}, 1, 174667, true, {30, 0, 170, 100}, 131000},
        {"side 101: 100 x 100 on the centre", {0, 0, 300, 400}, 1, 161602, true, {150, 100, 250, 200}, 121201},
        {"offset filter area", {20, 40, 320, 440}, 1, 161602, true, {190, 120, 290, 220}, 121201},
        {"RGB: room shared by three planes", {0, 0, 300, 400}, 3, 161602 + 40000, true, {159, 109, 241, 191}, 151201},
        {"no room left after the reserve", {0, 0, 300, 400}, 1, 148000, false, {200, 150, 200, 150}, 111000},
        // Products beyond 32 bits: 30,000 x 30,000 x 3 bytes with the largest offer takes the square
        // of 16,000,000 / 3 bytes.
        {"huge image and offer", {0, 0, 30000, 30000}, 3, INT32_MAX, true, {13846, 13846, 16154, 16154}, 1610612735},
    };
    for (const AreaCase& c : cases) {
        HostParamBlock block{};
        block.PlaneCount = c.planes;
        block.FilterRect = c.filter;
        block.MemoryAvailable = c.memoryAvailable;
        block.MemoryWanted = -5;
        ParamBlock = &block;
        EXPECT_EQ(ChoosePreviewArea(), c.chosen) << c.what;
        EXPECT_EQ(PreviewArea, c.area) << c.what;
        EXPECT_EQ(block.MemoryWanted, c.memoryWanted) << c.what;
    }
    ParamBlock = nullptr;
}

// ---- Capture ---------------------------------------------------------------------------------------

TEST(PreviewCapture, EveryRowOfTheAreaReachesTheBeforeImage) {
    const int64_t liveBefore = MemLiveBlocks();
    HostImage host(40, 30, 3);
    host.block.FilterRect = {5, 7, 29, 37};
    RunCapture(host);
    ASSERT_TRUE(PreviewAvailable);
    ASSERT_EQ(PreviewArea, (PreviewRect{7, 5, 37, 29}));
    ASSERT_NE(BeforeRows, nullptr);
    for (int32_t y = 0; y < PreviewArea.Height(); ++y)
        EXPECT_EQ(std::memcmp(BeforeRows[y], host.Pixel(7, 5 + y), 30 * 3), 0) << "row " << y;
    EXPECT_EQ(host.block.InRect.top, 0);
    EXPECT_EQ(host.block.InRect.bottom, 1);
    EXPECT_EQ(host.block.InRect.right, 1);
    // The host stops before the continue call that would run the dialog: finish frees the images.
    host.Call(kSelectorFinish);
    EXPECT_EQ(BeforeRows, nullptr);
    EXPECT_EQ(MemLiveBlocks(), liveBefore + kHostHandle);
}

TEST(PreviewCapture, NoMemoryForTheBeforeImage) {
    const int64_t liveBefore = MemLiveBlocks();
    HostImage host(40, 30, 1);
    host.Call(kSelectorParameters);
    host.Call(kSelectorPrepare);
    MemPlanFailures(1, 1);  // the image is made, its row table is not
    host.Call(kSelectorStart);
    MemPlanFailures(0, 0);
    EXPECT_EQ(host.result, ShellOutOfMemory);
    EXPECT_TRUE(IsEmptyRect16(host.block.InRect));
    EXPECT_TRUE(IsEmptyRect16(host.block.OutRect));
    EXPECT_FALSE(DialogPending);
    EXPECT_EQ(MemLiveBlocks(), liveBefore + kHostHandle);
}

// ---- Render ----------------------------------------------------------------------------------------

class PreviewRender : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore_ = MemLiveBlocks();
        RunCapture(host_);
        // An After pane of 24 x 16 showing the crop at (10, 6) of the area.
        AfterPaneRect = {0, 0, 24, 16};
        BeforeCrop = {PreviewArea.left + 10, PreviewArea.top + 6, PreviewArea.left + 34, PreviewArea.top + 22};
        ASSERT_EQ(AllocAfterImage(), 0);
        for (int32_t y = 0; y < 16; ++y) std::memset(AfterRows[y], 0x77, 24 * 3);
        saved_ = host_.block;
        PreviewRendering = true;
        ShellResult = 0;
    }
    void TearDown() override {
        PreviewRendering = false;
        ShellResult = 0;
        host_.Call(kSelectorFinish);
        EXPECT_EQ(MemLiveBlocks(), liveBefore_ + kHostHandle);
    }
    void ExpectRecordRestored() {
        EXPECT_EQ(host_.block.InData, saved_.InData);
        EXPECT_EQ(host_.block.OutData, saved_.OutData);
        EXPECT_EQ(host_.block.InRowBytes, saved_.InRowBytes);
        EXPECT_EQ(host_.block.OutRowBytes, saved_.OutRowBytes);
        EXPECT_EQ(std::memcmp(&host_.block.FilterRect, &saved_.FilterRect, sizeof(Rect16)), 0);
    }
    HostImage host_{60, 40, 3};
    HostParamBlock saved_{};
    int64_t liveBefore_ = 0;
};

TEST_F(PreviewRender, SecondPassReadsTheFirstBackAndOnlyRowZeroReturns) {
    Slider1 = 9;
    const int32_t finishes = TwoPassSeen.finishCalls;
    RenderPreview();
    ASSERT_EQ(ShellResult, 0);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24 * 3; ++x) {
            const uint8_t before = host_.Pixel(BeforeCrop.left, BeforeCrop.top + y)[x];
            ASSERT_EQ(AfterRows[y][x], (255 - before) / 2 + 9) << "row " << y << " byte " << x;
        }
    // The effect saw the crop as its filter area and the whole area as the saved one.
    EXPECT_EQ(TwoPassSeen.filterWidth, 24);
    EXPECT_EQ(TwoPassSeen.savedFilterWidth, 60);
    EXPECT_EQ(TwoPassSeen.finishCalls, finishes + 1);
    ExpectRecordRestored();

    // A second render starts again from the Before image.
    Slider1 = 0;
    RenderPreview();
    EXPECT_EQ(AfterRows[3][5], (255 - host_.Pixel(BeforeCrop.left, BeforeCrop.top + 3)[5]) / 2);
}

TEST_F(PreviewRender, FailuresRestoreTheHostRecord) {
    struct Case {
        const char* what;
        int64_t skip;
        bool finishCalled;
    };
    // The render's two buffers come first, then the start hook's scratch buffer.
    const Case cases[] = {{"no render buffers", 0, false}, {"start hook out of memory", 2, true}};
    for (const Case& c : cases) {
        const int32_t finishes = TwoPassSeen.finishCalls;
        ShellResult = 0;
        MemPlanFailures(c.skip, 1);
        RenderPreview();
        MemPlanFailures(0, 0);
        EXPECT_EQ(ShellResult, ShellOutOfMemory) << c.what;
        EXPECT_EQ(TwoPassSeen.finishCalls > finishes, c.finishCalled) << c.what;
        EXPECT_EQ(AfterRows[0][0], 0x77) << c.what;
        ExpectRecordRestored();
    }
}

// ---- Pane geometry ---------------------------------------------------------------------------------

TEST(PaneGeometry, FitPreviewInPane) {
    struct Case {
        PreviewRect area, client, expected;
    };
    const Case cases[] = {
        {{0, 0, 400, 300}, {0, 0, 200, 150}, {0, 0, 200, 150}},   // equal factors: full height
        {{0, 0, 800, 300}, {0, 0, 200, 150}, {0, 0, 200, 75}},    // wide: full width
        {{5, 5, 305, 905}, {2, 3, 202, 153}, {2, 3, 52, 153}},    // tall: trunc(300 / 6)
        {{0, 0, 100, 50}, {0, 0, 200, 150}, {0, 0, 100, 50}},     // smaller than the pane: 1:1
        {{0, 0, 210, 100}, {0, 0, 200, 150}, {0, 0, 200, 95}},    // factor 1.05: trunc(100 / 1.05)
    };
    for (const Case& c : cases) {
        PreviewRect out{};
        FitPreviewInPane(c.area, c.client, &out);
        EXPECT_EQ(out, c.expected) << c.area.Width() << "x" << c.area.Height();
    }
}

TEST(PaneGeometry, MapAndClampPoints) {
    PreviewPoint p{100, 30};
    MapPointBetweenRects(&p, {0, 0, 200, 75}, {0, 0, 800, 300});
    EXPECT_EQ(p, (PreviewPoint{400, 120}));
    p = {13, 7};
    MapPointBetweenRects(&p, {10, 5, 13, 8}, {100, 100, 110, 110});  // 10/3 x 3 + 0.5; 10 x (2/3) + 0.5
    EXPECT_EQ(p, (PreviewPoint{110, 107}));
    PreviewRect r{1, 1, 4, 4};
    MapRectBetweenRects(&r, {0, 0, 10, 10}, {0, 0, 25, 25});
    EXPECT_EQ(r, (PreviewRect{3, 3, 10, 10}));
    p = {-5, 99};
    ClampPointToRect(&p, {0, 0, 20, 30});
    EXPECT_EQ(p, (PreviewPoint{0, 30}));
}

TEST(PaneGeometry, SmallFramesGrowToFifteen) {
    EXPECT_EQ(GrownPanFrame({10, 10, 20, 40}), (PreviewRect{8, 8, 22, 42}));  // m 10: 2 on each side
    EXPECT_EQ(GrownPanFrame({10, 10, 24, 40}), (PreviewRect{10, 10, 24, 40}));  // m 14: (1) / 2 = 0
    EXPECT_EQ(GrownPanFrame({0, 0, 15, 15}), (PreviewRect{0, 0, 15, 15}));
}

TEST(PaneGeometry, RowToBgr) {
    uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    RowToBgr(rgb, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    uint8_t grey[9] = {10, 20, 30};
    RowToBgr(grey, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(grey, grey + 9), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30}));
}

// The panes of dialog 400 at the layer's dialog units: proxy 133 x 100 units, Before 40 x 40.
class PanGeometry : public ::testing::Test {
protected:
    void Open(PreviewRect area, PreviewRect proxy, PreviewRect before) {
        PreviewAvailable = true;
        PreviewArea = area;
        ResetPaneState();
        SetupProxyGeometry(proxy);
        frameSent_ = SetupBeforeGeometry(before);
    }
    void TearDown() override { PreviewArea = {}; }
    bool frameSent_ = false;
};

TEST_F(PanGeometry, SmallAreasCannotBePanned) {
    struct Case {
        const char* what;
        PreviewRect area;
        PreviewRect crop;
    };
    const PreviewRect pane{0, 0, 60, 60};
    const Case cases[] = {
        {"area narrower than the pane + 4", {10, 20, 73, 220}, {10, 20, 70, 80}},
        {"area lower than the pane + 4", {0, 0, 300, 63}, {0, 0, 60, 60}},
        {"area smaller than the pane", {5, 5, 45, 35}, {5, 5, 45, 35}},
    };
    for (const Case& c : cases) {
        Open(c.area, {0, 0, 266, 200}, pane);
        EXPECT_FALSE(PanEnabled) << c.what;
        EXPECT_FALSE(frameSent_) << c.what;
        EXPECT_EQ(BeforeCrop, c.crop) << c.what;
    }
    // The pane is limited to the area's size.
    EXPECT_EQ(BeforePaneRect, (PreviewRect{0, 0, 40, 30}));
}

TEST_F(PanGeometry, ThinProxyImageCannotBePanned) {
    Open({0, 0, 2000, 140}, {0, 0, 266, 200}, {0, 0, 60, 60});  // proxy height trunc(140 / 7.52) = 18
    EXPECT_EQ(ProxyImageRect.Height(), 18);
    EXPECT_FALSE(PanEnabled);
    EXPECT_FALSE(frameSent_);
    Open({0, 0, 2000, 150}, {0, 0, 266, 200}, {0, 0, 60, 60});  // 19 pixels: pannable
    EXPECT_EQ(ProxyImageRect.Height(), 19);
    EXPECT_TRUE(PanEnabled);
}

TEST_F(PanGeometry, CentredCropFrameAndDragLimit) {
    Open({0, 0, 600, 400}, {0, 0, 266, 200}, {0, 0, 60, 60});
    ASSERT_TRUE(PanEnabled);
    EXPECT_TRUE(frameSent_);
    EXPECT_EQ(ProxyImageRect, (PreviewRect{0, 0, 266, 177}));
    EXPECT_EQ(BeforeCrop, (PreviewRect{270, 170, 330, 230}));
    EXPECT_EQ(PanFrame, (PreviewRect{120, 75, 146, 102}));
    // Frame 26 x 27: limit inset by 14 across and 14 down.
    EXPECT_EQ(DragLimit, (PreviewRect{14, 14, 252, 163}));

    // A small frame: a 2000 x 2000 area maps a 60 x 60 crop to 8 x 8, drawn as 14 x 14 (grown by 3).
    Open({0, 0, 2000, 2000}, {0, 0, 266, 200}, {0, 0, 60, 60});
    EXPECT_EQ(PanFrame.Width(), 6);
    EXPECT_EQ(DragLimit, (PreviewRect{ProxyImageRect.left + 8, 8, ProxyImageRect.right - 8, 192}));
}

TEST_F(PanGeometry, DraggingStopsAtTheLimitAndTheCropStaysOnTheArea) {
    Open({0, 0, 600, 400}, {0, 0, 266, 200}, {0, 0, 60, 60});
    MoveCropToProxyPoint({-50, 500});
    EXPECT_EQ(BeforeCrop, (PreviewRect{2, 338, 62, 398}));
    for (int32_t y = -5; y < 205; y += 3)
        for (int32_t x = -5; x < 271; x += 3) {
            MoveCropToProxyPoint({x, y});
            ASSERT_GE(BeforeCrop.left, 0) << x << "," << y;
            ASSERT_GE(BeforeCrop.top, 0) << x << "," << y;
            ASSERT_LE(BeforeCrop.right, 600) << x << "," << y;
            ASSERT_LE(BeforeCrop.bottom, 400) << x << "," << y;
            ASSERT_EQ(BeforeCrop.Width(), 60);
        }
}

}  // namespace
