// The preview's numbers, worked out by hand: the area chosen for a memory offer, the captured
// Before image, and the geometry of the proxy, Before and pan frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/memory.h"
#include "shell/preview.h"
#include "shell/runtime.h"
#include "shell/tiff_image.h"

// Found by argument lookup beside PreviewRect, for readable failures.
static std::ostream& operator<<(std::ostream& os, const PreviewRect& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// A host record of our own for the Emboss hooks.
class PreviewAreaCheck : public ::testing::Test {
protected:
    HostParamBlock block{};
    void SetUp() override {
        ParamBlock = &block;
        block.ParamHandle = NewParamHandle();
        ASSERT_NE(block.ParamHandle, nullptr);
        StoreParams(1);
    }
    void TearDown() override {
        EndPreviewCapture();
        MemFree(MemHandleOf(block.ParamHandle));
        ParamBlock = nullptr;
    }
    void Use(int16_t planes, Rect16 filter, int32_t available) {
        block.PlaneCount = planes;
        block.ImageMode = planes == 3 ? kModeRgb : kModeGrey;
        block.FilterRect = filter;
        block.MemoryAvailable = available;
        block.MemoryWanted = 0;
        ShellResult = 0;
    }
    // The effect's own estimate for the current record, as the area choice sees it.
    int32_t EffectEstimate() {
        block.MemoryWanted = 0;
        TheEffect.Prepare();
        EXPECT_EQ(ShellResult, 0);
        return block.MemoryWanted;
    }
    // The smallest offer whose three quarters are `budget`.
    static int32_t OfferFor(int64_t budget) {
        int64_t offer = budget * 4 / 3 - 2;
        while (offer * 3 / 4 < budget) ++offer;
        EXPECT_EQ(offer * 3 / 4, budget);
        return int32_t(offer);
    }
};

TEST_F(PreviewAreaCheck, AreaForTheMemoryOffer) {
    struct Case {
        const char* what;
        int16_t planes;
        Rect16 filter;           // top, left, bottom, right
        int64_t budgetOverM;     // budget = estimate + this, unless `offer` is given
        int32_t offer;           // the offer itself when non-zero
        bool chosen;
        PreviewRect area;        // left, top, right, bottom
        int64_t wantedOverM;     // MemoryWanted afterwards = estimate + this (or the budget: -1)
    };
    // Filter 400 x 300 at top 10, left 20: need P x 130,000; total = M + need + 100,000.
    const Rect16 f{10, 20, 310, 420};
    const Case cases[] = {
        {"offer 133,332: budget 99,999", 1, f, 0, 133332, false, {0, 0, 0, 0}, 0},
        {"budget one above the total", 1, f, 230001, 0, true, {20, 10, 420, 310}, 230000},
        {"RGB budget one above the total", 3, f, 490001, 0, true, {20, 10, 420, 310}, 490000},
        // Equal to the total: room = P x w x h = 120,000, side 346, half 173 around (220, 160).
        {"budget equal to the total", 1, f, 230000, 0, true, {47, 10, 393, 310}, -1},
        // room 10,300: side 101, half 50, a square of 100.
        {"side 101", 1, f, 120300, 0, true, {170, 110, 270, 210}, -1},
        // RGB: room 30,299 / 3 = 10,099, side 100, half 50.
        {"RGB room divided by the planes", 3, f, 160299, 0, true, {170, 110, 270, 210}, -1},
        // Nothing left after the fixed amounts: side 0, an empty area, but the budget is asked for.
        {"no room", 1, f, 110000, 0, false, {220, 160, 220, 160}, -1},
        // 3,900 x 4,100 grey: need = 16,000,000, not below the limit, so the square of 4,000 even
        // with plenty of memory; clipped to the filter area.
        {"need at the limit", 1, {0, 0, 4100, 3900}, 0, 2000000000, true, {0, 50, 3900, 4050}, -1},
        // An odd-sized filter area: centre 3 + 7 / 2 = 6, 1 + 9 / 2 = 5; room 16 gives side 4.
        {"odd sizes", 1, {1, 3, 10, 10}, 110016, 0, true, {4, 3, 8, 7}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.planes, c.filter, 0);
        const int32_t m = EffectEstimate();
        ASSERT_GT(m, 0);
        const int32_t offer = c.offer ? c.offer : OfferFor(m + c.budgetOverM);
        Use(c.planes, c.filter, offer);
        const int64_t budget = int64_t(offer) * 3 / 4;
        const bool chosen = ChoosePreviewArea();
        EXPECT_EQ(chosen, c.chosen);
        if (c.chosen || c.area.right != 0) {
            EXPECT_EQ(PreviewArea, c.area) << PreviewArea;
        } else {
            EXPECT_TRUE(PreviewArea.Width() <= 0 || PreviewArea.Height() <= 0) << PreviewArea;
        }
        const int64_t wanted = c.wantedOverM < 0 ? budget : m + c.wantedOverM;
        EXPECT_EQ(block.MemoryWanted, wanted);
    }
}

TEST_F(PreviewAreaCheck, CaptureFillsABeforeImageOfTheAreaRowByRow) {
    const Rect16 f{10, 20, 310, 420};
    for (int16_t planes : {int16_t(1), int16_t(3)}) {
        SCOPED_TRACE(planes);
        Use(planes, f, 0);
        const int32_t m = EffectEstimate();
        Use(planes, f, OfferFor(m + 10000 * planes + 100000 + 100 * 100 * planes));
        ASSERT_TRUE(ChoosePreviewArea());
        ASSERT_EQ(PreviewArea, (PreviewRect{170, 110, 270, 210}));
        CaptureDone = false;
        BeginPreviewCapture();
        ASSERT_EQ(ShellResult, 0);
        EXPECT_EQ((std::vector<int>{block.InRect.top, block.InRect.left, block.InRect.bottom, block.InRect.right}),
                  (std::vector<int>{110, 170, 111, 270}));
        ASSERT_NE(BeforeImageData, nullptr);
        // 100 x 100 at 8 bits in default strips: grey 10,000 bytes (2 strips of 50 rows), RGB
        // 30,000 bytes (4 strips of 25 rows).
        const uint32_t rps = planes == 3 ? 25 : 50;
        EXPECT_EQ(GetTiffTagValue(BeforeImageData, 256, 0, 0), 100u);
        EXPECT_EQ(GetTiffTagValue(BeforeImageData, 257, 0, 0), 100u);
        EXPECT_EQ(GetTiffTagValue(BeforeImageData, 262, 0, 0), planes == 3 ? 2u : 1u);
        EXPECT_EQ(GetTiffTagValue(BeforeImageData, 278, 0, 0), rps);
        EXPECT_EQ(ReadTiffU32(BeforeImageData + 8), 72u);
        EXPECT_EQ(ReadTiffU32(BeforeImageData + 16), 72u);
        std::vector<uint8_t> row(100 * planes);
        for (int y = 0; y < 100; ++y) {
            ASSERT_FALSE(CaptureDone) << y;
            for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(y * 7 + x);
            block.InData = row.data();
            CapturePreviewRow();
        }
        EXPECT_TRUE(CaptureDone);
        EXPECT_EQ((std::vector<int>{block.InRect.top, block.InRect.left, block.InRect.bottom, block.InRect.right}),
                  (std::vector<int>{0, 0, 1, 1}));
        const uint32_t pixels = (planes == 3 ? 192 : 186) + 8 * (100 / rps);
        for (int y : {0, int(rps) - 1, int(rps), 99}) {
            const uint8_t* r = BeforeImageData + pixels + y * 100 * planes;
            EXPECT_EQ(BeforeRows[y], r);
            EXPECT_EQ(r[0], uint8_t(y * 7));
            EXPECT_EQ(r[100 * planes - 1], uint8_t(y * 7 + 100 * planes - 1));
        }
        EndPreviewCapture();
    }
}

TEST(PreviewGeometryCheck, FitAreaInPane) {
    struct Case {
        PreviewRect area, client, out;
    };
    const Case cases[] = {
        // Wider than the pane: full width, height 400 / 4.6875 = 85.33.
        {{0, 0, 600, 400}, {0, 0, 128, 128}, {0, 0, 128, 85}},
        // Taller: full height, width 300 / 4.6875 = 64.
        {{0, 0, 300, 600}, {0, 0, 128, 128}, {0, 0, 64, 128}},
        // Equal factors take the height branch: width 400 / 2.
        {{10, 20, 410, 320}, {0, 0, 200, 150}, {0, 0, 200, 150}},
        // The client's top-left is kept.
        {{0, 0, 600, 400}, {5, 7, 133, 135}, {5, 7, 133, 92}},
        // Factor just above 1: 100 / 1.015625 = 98.46.
        {{0, 0, 130, 100}, {0, 0, 128, 128}, {0, 0, 128, 98}},
        // Smaller than the pane: 1:1 at the top-left, never enlarged.
        {{40, 30, 140, 80}, {3, 4, 131, 132}, {3, 4, 103, 54}},
        // The larger factor is below 1 only when both are.
        {{0, 0, 127, 20}, {0, 0, 128, 128}, {0, 0, 127, 20}},
    };
    for (const Case& c : cases) {
        PreviewRect out{-9, -9, -9, -9};
        FitPreviewInPane(c.area, c.client, &out);
        EXPECT_EQ(out, c.out) << c.area << " in " << c.client << " gave " << out;
    }
}

TEST(PreviewGeometryCheck, MapAndClampPoints) {
    const PreviewRect area{0, 0, 600, 400}, proxy{0, 0, 128, 85};
    struct Case {
        PreviewRect from, to;
        PreviewPoint in, out;
    };
    const Case cases[] = {
        {area, proxy, {300, 200}, {64, 43}},       // 64.0 + .5, 42.5 + .5
        {area, proxy, {225, 125}, {48, 27}},
        {proxy, area, {111, 69}, {520, 325}},      // 520.3 + .5, 324.7 + .5
        {area, proxy, {-10, -10}, {-1, -1}},       // -2.13 + .5 truncated toward zero
        {{100, 50, 700, 450}, {10, 20, 138, 105}, {400, 250}, {74, 63}},
    };
    for (const Case& c : cases) {
        PreviewPoint p = c.in;
        MapPointBetweenRects(&p, c.from, c.to);
        EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y << " -> " << p.x << "," << p.y;
    }
    const struct {
        PreviewPoint in;
        PreviewRect r;
        PreviewPoint out;
    } clamps[] = {
        {{200, 200}, {17, 16, 111, 69}, {111, 69}},
        {{17, 69}, {17, 16, 111, 69}, {17, 69}},  // both bounds inclusive
        {{0, 100}, {17, 16, 111, 69}, {17, 69}},
        {{0, 0}, {10, 10, 5, 5}, {5, 5}},         // raised, then lowered
    };
    for (const auto& c : clamps) {
        PreviewPoint p = c.in;
        ClampPointToRect(&p, c.r);
        EXPECT_EQ(p, c.out) << p.x << "," << p.y;
    }
}

TEST(PreviewGeometryCheck, PanesCropFrameAndDragLimit) {
    struct Case {
        const char* what;
        PreviewRect area, proxyClient, beforeClient;
        PreviewRect proxyImage, beforePane, crop;
        bool pan;
        PreviewRect frame, limit;
    };
    const Case cases[] = {
        {"600 x 400", {0, 0, 600, 400}, {0, 0, 128, 128}, {0, 0, 150, 150},
         {0, 0, 128, 85}, {0, 0, 150, 150}, {225, 125, 375, 275}, true, {48, 27, 80, 58}, {17, 16, 111, 69}},
        // A frame of 6 x 6 is drawn grown by 4 on every side; the limit uses the grown size.
        {"small frame", {0, 0, 2000, 1500}, {0, 0, 128, 128}, {0, 0, 100, 100},
         {0, 0, 128, 96}, {0, 0, 100, 100}, {950, 700, 1050, 800}, true, {61, 45, 67, 51}, {8, 8, 120, 88}},
        // Less than the Before pane plus 4 across: the top-left corner, no panning.
        {"narrow area", {30, 40, 180, 200}, {0, 0, 128, 128}, {0, 0, 148, 150},
         {0, 0, 120, 128}, {0, 0, 148, 150}, {30, 40, 178, 190}, false, {}, {}},
        // Smaller than the pane: the pane is limited to the area, the crop is the whole area.
        {"area inside the pane", {0, 0, 150, 120}, {0, 0, 128, 128}, {0, 0, 150, 150},
         {0, 0, 128, 102}, {0, 0, 150, 120}, {0, 0, 150, 120}, false, {}, {}},
        // A proxy image 18 pixels high cannot be panned even though the area is large.
        {"flat proxy", {0, 0, 1400, 200}, {0, 0, 128, 128}, {0, 0, 100, 100},
         {0, 0, 128, 18}, {0, 0, 100, 100}, {650, 50, 750, 150}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewArea = c.area;
        ResetPaneState();
        PanEnabled = true;
        SetupProxyGeometry(c.proxyClient);
        EXPECT_EQ(ProxyImageRect, c.proxyImage) << ProxyImageRect;
        SetupBeforeGeometry(c.beforeClient);
        EXPECT_EQ(BeforePaneRect, c.beforePane) << BeforePaneRect;
        EXPECT_EQ(BeforeCrop, c.crop) << BeforeCrop;
        EXPECT_EQ(PanEnabled, c.pan);
        if (c.pan) {
            EXPECT_EQ(PanFrame, c.frame) << PanFrame;
            EXPECT_EQ(DragLimit, c.limit) << DragLimit;
        }
    }
}

TEST(PreviewGeometryCheck, DraggingStopsAtTheLimit) {
    PreviewArea = {0, 0, 600, 400};
    ResetPaneState();
    PanEnabled = true;
    SetupProxyGeometry({0, 0, 128, 128});
    SetupBeforeGeometry({0, 0, 150, 150});
    ASSERT_EQ(DragLimit, (PreviewRect{17, 16, 111, 69}));
    struct Case {
        PreviewPoint at;
        PreviewRect crop, frame;
    };
    const Case cases[] = {
        // Clamped to (111, 69), mapped to (520, 325).
        {{200, 200}, {445, 250, 595, 400}, {95, 53, 127, 85}},
        // Clamped to (17, 16): 79.69 + .5 and 75.29 + .5.
        {{-5, 0}, {5, 0, 155, 150}, {1, 0, 33, 32}},
        // Inside: (64, 43) maps to (300, 202): 202.35 + .5.
        {{64, 43}, {225, 127, 375, 277}, {48, 27, 80, 59}},
    };
    for (const Case& c : cases) {
        MoveCropToProxyPoint(c.at);
        EXPECT_EQ(BeforeCrop, c.crop) << BeforeCrop;
        EXPECT_EQ(PanFrame, c.frame) << PanFrame;
    }
}

TEST(PreviewGeometryCheck, SmallFramesAreDrawnGrown) {
    const struct {
        PreviewRect frame, drawn;
    } cases[] = {
        {{61, 45, 67, 51}, {57, 41, 71, 55}},   // 6: grown by 4
        {{10, 10, 24, 40}, {10, 10, 24, 40}},   // 14 across: (15 - 14) / 2 = 0
        {{10, 10, 23, 40}, {9, 9, 24, 41}},     // 13: grown by 1
        {{10, 10, 40, 25}, {10, 10, 40, 25}},   // 15: as it is
        {{5, 5, 5, 30}, {-2, -2, 12, 37}},      // 0: grown by 7
    };
    for (const auto& c : cases) EXPECT_EQ(GrownPanFrame(c.frame), c.drawn) << c.frame;
}

TEST(PreviewGeometryCheck, RowToBgr) {
    uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7};
    RowToBgr(rgb, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 7), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
    uint8_t grey[12] = {10, 20, 30, 99};
    RowToBgr(grey, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(grey, grey + 12),
              (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30, 0, 0, 0}));
}

}  // namespace
