// Runtime services: parameter record, progress and messages, row arrays, the row window, random bytes.
#include <cstring>
#include <random>
#include <vector>

#include "tests/shell/shell_fixture.h"

namespace {

using RuntimeTest = ShellTest;

// A parameter handle owned by the test, as the host would keep it.
struct TestHandle {
    // Every byte is preset to 0x5A so the tests can see exactly which bytes StoreParams writes.
    // The runtime finds the handle through the global ParamBlock, which points at this object's
    // own block.
    TestHandle() {
        handle = NewParamHandle();
        std::memset(*handle, 0x5A, kEffectParamRecordSize);
        block.ParamHandle = handle;
        ParamBlock = &block;
    }
    // The destructor frees the block through its handle and clears ParamBlock, so later code
    // cannot reach the freed record.
    ~TestHandle() {
        MemFree(MemHandleOf(handle));
        ParamBlock = nullptr;
    }
    EffectParamRecord& Record() { return *reinterpret_cast<EffectParamRecord*>(*handle); }
    const uint8_t* Bytes() { return *handle; }
    HostParamBlock block{};
    uint8_t** handle;
};

// The master pointer points sizeof(void*) bytes past itself: the record lives in the same block as
// the pointer, and that block is at least kParamHandleBlockSize bytes.
TEST_F(RuntimeTest, ParamHandleIsAMasterPointerToTheRecord) {
    TestHandle h;
    EXPECT_EQ(*h.handle, reinterpret_cast<uint8_t*>(h.handle) + sizeof(void*));
    EXPECT_GE(MemSize(MemHandleOf(h.handle)), kParamHandleBlockSize);
}

// StoreParams(1) writes the effect's defaults and StoreParams(0) writes the current globals. Only
// the first 6 bytes, the three 16-bit sliders, may change; the rest keep 0x5A. The negative -20
// survives a store and a load.
TEST_F(RuntimeTest, StoreAndLoadTouchOnlyTheSlidersWithoutOptions) {
    TestHandle h;
    StoreParams(1);  // defaults of the pass-through effect: 5, 0, 2
    EXPECT_EQ(h.Record().Slider1, 5);
    EXPECT_EQ(h.Record().Slider2, 0);
    EXPECT_EQ(h.Record().Slider3, 2);
    for (size_t i = 6; i < kEffectParamRecordSize; ++i) ASSERT_EQ(h.Bytes()[i], 0x5A) << "byte " << i;
    Slider1 = 7;
    Slider2 = -20;
    Slider3 = 3;
    StoreParams(0);
    Slider1 = Slider2 = Slider3 = 0;
    LoadParams();
    EXPECT_EQ(Slider1, 7);
    EXPECT_EQ(Slider2, -20);
    EXPECT_EQ(Slider3, 3);
    for (size_t i = 6; i < kEffectParamRecordSize; ++i) ASSERT_EQ(h.Bytes()[i], 0x5A) << "byte " << i;
}

// With both options on, the defaults set kind 2, scale 100, invert 0 and the chosen colour, but
// they leave the path bytes untouched.
TEST_F(RuntimeTest, SurfaceAndColourOptionsStoreTheirFields) {
    TestHandle h;
    SetUsesSurfaceControls(1);
    SetUsesColorChoice(1);
    SetDefaultColor(0x1200, 0x3400, 0x5600);
    StoreParams(1);
    EXPECT_EQ(h.Record().TextureKind, 2);
    EXPECT_EQ(h.Record().TextureScale, 100);
    EXPECT_EQ(h.Record().TextureInvert, 0);
    EXPECT_EQ(h.Record().ChosenColor[2], 0x5600);
    EXPECT_EQ(static_cast<uint8_t>(h.Record().TexturePath[0]), 0x5A) << "defaults do not write the path";

    // Kind other than 4: the path is left alone in both directions.
    TextureKind = 1;
    std::strcpy(TexturePath, "/tmp/a.tif");
    StoreParams(0);
    EXPECT_EQ(static_cast<uint8_t>(h.Record().TexturePath[0]), 0x5A);
    // Kind 4 stores it; a record path without a terminator is cut at 255 characters when loaded.
    TextureKind = 4;
    StoreParams(0);
    EXPECT_STREQ(h.Record().TexturePath, "/tmp/a.tif");
    // The path is filled with no terminator at all, so LoadParams must bound the copy itself.
    std::memset(h.Record().TexturePath, 'x', sizeof(h.Record().TexturePath));
    LoadParams();
    EXPECT_EQ(std::strlen(TexturePath), 255u);
}

// The arguments are the three values, then the three minima, then the three maxima, and the bounds
// are inclusive. For example a = -30 becomes -24, b = 24 stays at its maximum 24, and c = 300
// becomes 255. The second set is already in range and comes back unchanged.
TEST_F(RuntimeTest, ClampKeepsBoundsAndSignedValues) {
    int16_t a = -30, b = 24, c = 300;
    ClampSliderValues(&a, &b, &c, -24, 0, 1, 24, 24, 255);
    EXPECT_EQ(a, -24);
    EXPECT_EQ(b, 24);
    EXPECT_EQ(c, 255);
    int16_t d = -5, e = 0, f = 1;
    ClampSliderValues(&d, &e, &f, -24, 0, 1, 24, 24, 255);
    EXPECT_EQ(d, -5);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 1);
}

TEST_F(RuntimeTest, ProgressSpansSpreadUnitsDivisionFirst) {
    struct Case {
        int steps, units;
        std::vector<int> doneAfterEachStep;
    };
    const Case cases[] = {
        {3, 3, {1, 2, 3}},
        {4, 2, {0, 1, 1, 2}},
        {2, 5, {2, 5}},
        {49, 49, {0, 1, 3}},  // 49 over 49: the quotient first, so steps 1 and 2 fall short
    };
    // Each case lists ProgressDone after its first steps. The rest of the steps are then run, and
    // the span must end exactly on its unit count.
    for (const Case& c : cases) {
        BeginProgress(1000);
        BeginProgressSpan(c.steps, c.units);
        for (size_t i = 0; i < c.doneAfterEachStep.size(); ++i) {
            StepProgressSpan();
            EXPECT_EQ(ProgressDone, c.doneAfterEachStep[i]) << c.steps << " steps over " << c.units << ", step " << i + 1;
        }
        for (int i = static_cast<int>(c.doneAfterEachStep.size()); i < c.steps; ++i) StepProgressSpan();
        EXPECT_EQ(ProgressDone, c.units) << "the last step completes the span";
    }
}

int32_t g_abortAnswer = 0;
int g_progressCalls = 0;

// ReportProgress looks only at the low byte of the host's answer: 0x100 means go on and a progress
// update is sent, while 1 means stop and no update is sent. While a preview renders it returns 0
// and sends no update.
TEST_F(RuntimeTest, ReportProgressAsksTheHostAndReadsOnlyTheLowByte) {
    HostParamBlock block{};
    block.TestAbort = [] { return g_abortAnswer; };
    block.UpdateProgress = [](int32_t, int32_t) { ++g_progressCalls; };
    ParamBlock = &block;
    g_progressCalls = 0;
    g_abortAnswer = 0x100;  // upper bytes only: not a stop
    EXPECT_EQ(ReportProgress(), 0);
    EXPECT_EQ(g_progressCalls, 1);
    g_abortAnswer = 1;
    EXPECT_EQ(ReportProgress(), 1);
    EXPECT_EQ(g_progressCalls, 1) << "no progress call once the user stops";
    PreviewRendering = true;
    EXPECT_EQ(ReportProgress(), 0) << "a preview render cannot be stopped";
    EXPECT_EQ(g_progressCalls, 1);
    ParamBlock = nullptr;
}

// The first positive call only arms the animation. The next two calls show the first two globe
// frames, and -1 puts back the arrow and clears the running flag. A -1 while not running does
// nothing.
TEST_F(RuntimeTest, BusyCursorArmsFirstThenCyclesAndStops) {
    ArrowCursor = LoadSystemCursor(SystemCursor::Arrow);
    static const Cursor globes[7] = {{"g1", {}}, {"g2", {}}, {"g3", {}}, {"g4", {}}, {"g5", {}}, {"g6", {}}, {"g7", {}}};
    for (int i = 0; i < 7; ++i) GlobeCursors[i] = &globes[i];
    AnimateBusyCursor(-1);  // not running: nothing
    AnimateBusyCursor(3);   // arms only
    EXPECT_TRUE(RecordedCursorChanges().empty());
    AnimateBusyCursor(7);
    AnimateBusyCursor(15);
    AnimateBusyCursor(-1);
    EXPECT_EQ(RecordedCursorChanges(), (std::vector<std::string>{"g1", "g2", "arrow"}));
    EXPECT_EQ(BusyCursorRunning, 0);
}

// Each listed code shows one message with OK, its own icon and an empty caption. Codes -108 and 22
// share the memory text. The codes 0, 1, 2, 10 and 23 show nothing.
TEST_F(RuntimeTest, ShellErrorsShowTheirStringAndIcon) {
    struct Case {
        int16_t code;
        const char* start;
        unsigned icon;
    };
    const Case cases[] = {
        {3, "The image or selection to be filtered is too small.", MB_ICONHAND},
        {-108, "Not enough memory to complete this operation.", MB_ICONHAND},
        {22, "Not enough memory to complete this operation.", MB_ICONHAND},
        {7, "There is no more space to save any new settings.", MB_ICONEXCLAMATION},
        {18, "This effect uses the foreground and background colors.", MB_ICONHAND},
        {21, "The settings file (.set extension) is an old version.", MB_ICONHAND},
    };
    for (const Case& c : cases) {
        ClearRecordedMessages();
        ShowShellError(c.code);
        ASSERT_EQ(RecordedMessages().size(), 1u) << c.code;
        EXPECT_EQ(RecordedMessages()[0].text.rfind(c.start, 0), 0u) << RecordedMessages()[0].text;
        EXPECT_EQ(RecordedMessages()[0].style, MB_OK | c.icon);
        EXPECT_EQ(RecordedMessages()[0].caption, "");
    }
    ClearRecordedMessages();
    for (int16_t code : {0, 1, 2, 10, 23}) ShowShellError(code);
    EXPECT_TRUE(RecordedMessages().empty());
}

// A count of 0 returns 0. With two allocations planned to succeed, the third row fails: the call
// returns 1 and rows 2 and 3 are left null. Each row is (width 10 + 2 x margin 3) x 3 bytes = 48.
// A second FreeRowArray finds every entry null.
TEST_F(RuntimeTest, RowArraysReportTheFirstFailureAndFreeSafely) {
    uint8_t* rows[5];
    EXPECT_EQ(AllocRowArray(rows, 0, 3, 10, 3), 0);
    MemPlanFailures(2, 1);
    EXPECT_EQ(AllocRowArray(rows, 5, 3, 10, 3), 1);
    MemPlanFailures(0, 0);
    EXPECT_NE(rows[0], nullptr);
    EXPECT_NE(rows[1], nullptr);
    EXPECT_EQ(rows[2], nullptr);
    EXPECT_EQ(rows[3], nullptr);
    EXPECT_EQ(MemSize(MemHandleOf(rows[0])), (10u + 6u) * 3u);
    FreeRowArray(5, rows);
    FreeRowArray(5, rows);
    for (uint8_t* r : rows) EXPECT_EQ(r, nullptr);
    FreeBuffer(nullptr);
}

TEST_F(RuntimeTest, MirrorRowEdgesReflectsWithoutRepeatingTheEdge) {
    // width 4, margin 2: [c b | a b c d | c b]
    uint8_t row[8] = {0, 0, 'a', 'b', 'c', 'd', 0, 0};
    // Mirroring skips the edge pixel itself: left of a comes b then c, and right of d comes c then
    // b.
    MirrorRowEdges(row, 4, 2, 1);
    EXPECT_EQ(std::string(row, row + 8), "cbabcdcb");
    // Margin equal to the width: later steps copy pixels filled by earlier ones, left then right per step.
    uint8_t wide[9] = {0, 0, 0, 'a', 'b', 'c', 0, 0, 0};
    MirrorRowEdges(wide, 3, 3, 1);
    EXPECT_EQ(std::string(wide, wide + 9), "bcbabcbab");
    uint8_t one[1] = {7};
    // With width 1 and no margin there is nothing to copy.
    MirrorRowEdges(one, 1, 0, 1);
    EXPECT_EQ(one[0], 7);
}

// Plain model of a mirrored window: row y of the image for any virtual y.
int MirrorIndex(int y, int n) {
    while (y < 0 || y >= n) y = y < 0 ? -y : 2 * (n - 1) - y;
    // This reflects about the first and last rows without repeating them: -1 maps to 1 and n maps
    // to n - 2. The loop handles windows taller than the image; for n = 3, y = 5 maps to -1 and
    // then to 1.
    return y;
}

// FilterRect is read as top 10, bottom 12, width 3, and the window is 3 rows (half 1). The first
// advance returns 0 because the row below is not yet in; the second reports row 10. Virtual row 9
// mirrors to row 11.
TEST_F(RuntimeTest, RowWindowListedCases) {
    HostParamBlock block{};
    block.FilterRect = {10, 0, 12, 3};  // height 2
    ParamBlock = &block;
    RowWindow w;
    ASSERT_EQ(AllocRowWindow(w, 3, 0, 3, 1), 0);
    ResetRowWindow(w, 10);
    const uint8_t r0[3] = {1, 1, 1}, r1[3] = {2, 2, 2};
    EXPECT_EQ(AdvanceRowWindow(w, &block.FilterRect, r0, true), 0);
    EXPECT_EQ(AdvanceRowWindow(w, &block.FilterRect, r1, true), 1);
    EXPECT_EQ(w.outRow - 1, 10);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, 9)[0], 2);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, 10)[0], 1);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, 11)[0], 2);
    // Advances with no input row flush the delayed rows: one more report for row 11, then 0 once
    // every row has been reported.
    EXPECT_EQ(AdvanceRowWindow(w, &block.FilterRect, nullptr, false), 1);
    EXPECT_EQ(w.outRow - 1, 11);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, 12)[0], 1) << "the virtual row below the bottom takes row top";
    EXPECT_EQ(AdvanceRowWindow(w, &block.FilterRect, nullptr, false), 0);
    FreeRowWindow(w);

    // Even window of 4: the first report holds rows top+1, top, top+1, top+2.
    block.FilterRect = {0, 0, 5, 1};
    ASSERT_EQ(AllocRowWindow(w, 4, 0, 1, 1), 0);
    ResetRowWindow(w, 0);
    int reported = 0;
    // Each one-byte row holds its own index y. With half 2, three rows are needed before row 0 can
    // be reported.
    for (uint8_t y = 0; y < 3; ++y) reported += AdvanceRowWindow(w, &block.FilterRect, &y, true);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, -1)[0], 1);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, 0)[0], 0);
    EXPECT_EQ(WindowRow(w, block.FilterRect.top, 2)[0], 2);
    FreeRowWindow(w);
    ParamBlock = nullptr;
}

// Random trials of window height, margin, width, bytes per pixel and a possibly negative top.
// Every reported row is compared, over all k window rows, all columns including margins and every
// channel, with the MirrorIndex model. Height is kept at least half + 1 and width above the
// margin.
TEST_F(RuntimeTest, RowWindowMatchesAMirroredModel) {
    std::mt19937 rng(1234);
    HostParamBlock block{};
    ParamBlock = &block;
    for (int trial = 0; trial < 300; ++trial) {
        const int k = 1 + static_cast<int>(rng() % 50);
        const int half = k / 2;
        const int height = half + 1 + static_cast<int>(rng() % 30);
        const int margin = static_cast<int>(rng() % 6);
        const int width = margin + 1 + static_cast<int>(rng() % 8);
        const int bpp = (trial % 3 == 0) ? 3 : 1;
        const int top = static_cast<int>(rng() % 100) - 50;
        block.FilterRect = {static_cast<int16_t>(top), 0, static_cast<int16_t>(top + height), static_cast<int16_t>(width)};
        std::vector<uint8_t> image(static_cast<size_t>(width * height * bpp));
        for (auto& v : image) v = static_cast<uint8_t>(rng());
        RowWindow w;
        ASSERT_EQ(AllocRowWindow(w, k, margin, width, static_cast<int16_t>(bpp)), 0);
        ResetRowWindow(w, top);
        int reports = 0;
        // The extra half + 2 calls without input must flush the delayed rows and then report
        // nothing more, so the report count comes out equal to the height.
        for (int call = 0; call < height + half + 2; ++call) {
            const bool have = call < height;
            if (AdvanceRowWindow(w, &block.FilterRect, have ? image.data() + static_cast<size_t>(call * width * bpp) : nullptr, have) != 1)
                continue;
            const int y = w.outRow - 1;
            ASSERT_EQ(y, top + reports) << "rows are reported in order";
            ++reports;
            for (int r = y + half - k + 1; r <= y + half; ++r) {
                const uint8_t* row = WindowRow(w, block.FilterRect.top, r);
                const int source = MirrorIndex(r - top, height);
                for (int x = -margin; x < width + margin; ++x) {
                    const int sx = MirrorIndex(x, width);
                    for (int c = 0; c < bpp; ++c)
                        ASSERT_EQ(row[(margin + x) * bpp + c], image[(source * width + sx) * bpp + c])
                            << "k " << k << " height " << height << " row " << r << " x " << x;
                }
            }
        }
        EXPECT_EQ(reports, height) << "k " << k;
        FreeRowWindow(w);
    }
    ParamBlock = nullptr;
}

// After seeding with 1 the draws are 41, 18467 and 6334. A noise byte is the draw div 128, so
// 18467 gives 144. Only the requested 2 bytes are written, and a count of 0 still returns 1.
TEST_F(RuntimeTest, RandomBytesFollowTheModuleGenerator) {
    ModuleSrand(1);
    EXPECT_EQ(ModuleRand(), 41);
    EXPECT_EQ(ModuleRand(), 18467);
    EXPECT_EQ(ModuleRand(), 6334);
    ModuleSrand(1);
    uint8_t bytes[3] = {9, 9, 9};
    EXPECT_EQ(FillRandomBytes(bytes, 2), 1);
    EXPECT_EQ(bytes[0], 41 / 128);
    EXPECT_EQ(bytes[1], 18467 / 128);
    EXPECT_EQ(bytes[2], 9);
    EXPECT_EQ(FillRandomBytes(bytes, 0), 1);
}

TEST_F(RuntimeTest, ModuleKnowsItsFileAndItsStrings) {
    // Linked into this program, the module's file is the program itself.
    const std::string file = ModuleFileName(ModuleHandle);
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "shell_runtime_test");
    char text[12];
    // The return is the length copied. A 5-byte buffer keeps 4 characters plus the terminator, and
    // an unknown id returns 0 with an empty string.
    EXPECT_EQ(LoadShellString(101, text, sizeof(text)), 11);
    EXPECT_STREQ(text, "Pelmar1.set");
    EXPECT_EQ(LoadShellString(101, text, 5), 4) << "cut to the buffer, always terminated";
    EXPECT_STREQ(text, "Pelm");
    EXPECT_EQ(LoadShellString(9999, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "");
}

// Sizes are signed differences. When the first coordinate (20) is past the third (10) the extent
// is -10, which counts as too small even against a minimum of 1.
TEST_F(RuntimeTest, AreaTooSmallUsesSignedSizes) {
    EXPECT_FALSE(IsAreaTooSmall({0, 0, 10, 10}, 10));
    EXPECT_TRUE(IsAreaTooSmall({0, 0, 9, 10}, 10));
    EXPECT_TRUE(IsAreaTooSmall({0, 0, 10, 9}, 10));
    EXPECT_TRUE(IsAreaTooSmall({20, 0, 10, 10}, 1));
}

}  // namespace
