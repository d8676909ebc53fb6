// The selector protocol: its state and failure tables, driven through the host stand-in's session
// over the pass-through test effect linked into this program.
#include <cstring>

#include <unistd.h>

#include <filesystem>

#include "host/driver.h"
#include "platform/headless.h"
#include "tests/shell/shell_fixture.h"

namespace {

using ovhost::HostSession;
using ovhost::Image;
using ovhost::RunOptions;

// Each byte becomes the low byte of i * 7 + i / 13 (byte 13 gets 91 + 1 = 92), so neighbouring
// bytes differ and any change an effect makes shows up when the pixels are compared.
Image Gradient(int width, int height, int planes) {
    Image image;
    image.width = width;
    image.height = height;
    image.planes = static_cast<int16_t>(planes);
    image.pixels.resize(image.RowBytes() * static_cast<size_t>(height));
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return image;
}

// The session is built with the fixture, before SetUp runs, and is dropped in TearDown before the
// base class counts live blocks, so the handle it kept does not count as a leak.
class ProtocolTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The settings file of the dialog goes beside the module: a folder of this test's own.
        folder = std::filesystem::temp_directory_path() /
                 ("protocol-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder is named from the process id and the test name, so tests and parallel runs
        // never share a settings file.
        std::filesystem::create_directories(folder);
        // The module's file name is pointed into that folder, which is where the dialog's settings
        // file is placed.
        SetModuleFileNameForTesting(ModuleHandle, (folder / "OV Test Pass Through.q7f").string());
        ClearUserActions();
    }
    void TearDown() override {
        session.reset();  // frees the parameter handle the host kept
        ClearUserActions();
        SetModuleFileNameForTesting(ModuleHandle, "");
        std::filesystem::remove_all(folder);
        // This must come last: the leak count it checks would be wrong if the session still held
        // its parameter handle.
        ShellTest::TearDown();
    }
    // A run in which the user presses Apply as soon as the settings dialog opens.
    ovhost::RunResult Run(Image& image, const RunOptions& options) {
        // Actions are cleared before and after each run, so a run that consumes none cannot leave
        // them for the next run or the next test.
        ClearUserActions();
        if (options.showDialog) QueueUserActions("press 1\n");
        const ovhost::RunResult result = session->Run(image, options);
        ClearUserActions();
        return result;
    }
    std::filesystem::path folder;
    std::unique_ptr<HostSession> session = std::make_unique<HostSession>(&ENTRYPOINT1);
};

// About sent first must not start the shell: FirstCall stays true, the preset result 77 is not
// overwritten and no parameter block is recorded.
TEST_F(ProtocolTest, AboutBeforeAnythingElseLeavesTheShellUntouched) {
    ShellResult = 77;
    void* mainWindow = nullptr;
    session->About(&mainWindow);
    EXPECT_TRUE(FirstCall);
    EXPECT_EQ(ShellResult, 77);
    EXPECT_EQ(ParamBlock, nullptr);
}

// Even an unknown selector on the first call runs the one-time setup (the effect's init, the
// cursor, the flags). Later calls with -1 and 6 are refused as well.
TEST_F(ProtocolTest, FirstCallWithAnUnknownSelectorStillSetsUp) {
    HostParamBlock& block = session->Block();
    EXPECT_EQ(session->Call(7), ShellBadSelector);
    EXPECT_FALSE(FirstCall);
    EXPECT_EQ(GetMinImageSize(), 10) << "the effect's init ran";
    EXPECT_EQ(UsesForeColor(), 1);
    EXPECT_NE(ArrowCursor, nullptr);
    EXPECT_EQ(ParamBlock, &block);
    EXPECT_FALSE(DialogPending);
    EXPECT_TRUE(CaptureDone);
    EXPECT_TRUE(PreviewAvailable);
    EXPECT_EQ(session->Call(-1), ShellBadSelector);
    EXPECT_EQ(session->Call(6), ShellBadSelector);
}

// With no dialog the shell creates the handle itself and fills it with the effect's defaults. The
// pass-through effect leaves the pixels as they were.
TEST_F(ProtocolTest, PrepareWithoutParametersCreatesTheHandleWithDefaults) {
    Image image = Gradient(40, 30, 3);
    const Image original = image;
    RunOptions options;
    options.showDialog = false;
    const auto run = Run(image, options);
    ASSERT_TRUE(run.Ok()) << run.result << run.protocolError;
    ASSERT_NE(session->Record(), nullptr);
    EXPECT_EQ(session->Record()->Slider1, 5);
    EXPECT_EQ(session->Record()->Slider3, 2);
    EXPECT_EQ(image.pixels, original.pixels);
    EXPECT_FALSE(DialogPending);
}

// The second run must reuse the handle from the first, not allocate a new one.
TEST_F(ProtocolTest, AFullRunStoresTheValuesAndKeepsTheHandleForTheNextRun) {
    Image image = Gradient(20, 20, 1);
    RunOptions options;
    ASSERT_TRUE(Run(image, options).Ok());
    uint8_t** handle = session->Block().ParamHandle;
    session->Record()->Slider1 = 99;  // out of range, as an older run might have left it
    ASSERT_TRUE(Run(image, options).Ok());
    EXPECT_EQ(session->Block().ParamHandle, handle);
    // The dialog opens with the stored value and Apply stores it back as it was; every prepare clamps
    // the value it works with.
    EXPECT_EQ(session->Record()->Slider1, 99);
    // The working copy is clamped to 10 while the stored 99 stays as it was.
    EXPECT_EQ(Slider1, 10);
    EXPECT_TRUE(CaptureDone);
    EXPECT_TRUE(PreviewAvailable);
}

// A selection from 5 to 15 is exactly 10 x 10 and is accepted. Making it one pixel narrower or one
// pixel shorter stops the run at prepare with a single hand-icon message.
TEST_F(ProtocolTest, MinimumSizeIsAcceptedOneLessIsRefusedWithMessage303) {
    Image image = Gradient(30, 30, 3);
    RunOptions options;
    options.selection = Rect16{5, 5, 15, 15};
    EXPECT_TRUE(Run(image, options).Ok());
    for (const Rect16 r : {Rect16{5, 5, 14, 15}, Rect16{5, 5, 15, 14}}) {
        ClearRecordedMessages();
        options.selection = r;
        const auto run = Run(image, options);
        EXPECT_EQ(run.result, ShellStopped);
        EXPECT_EQ(run.selector, kSelectorPrepare);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_EQ(RecordedMessages()[0].style, MB_OK | MB_ICONHAND);
        EXPECT_EQ(RecordedMessages()[0].text.rfind("The image or selection to be filtered is too small.", 0), 0u);
        EXPECT_FALSE(DialogPending) << "flags back to idle";
        EXPECT_TRUE(CaptureDone);
    }
}

// The check compares all three colour components, even on a one-plane image, so two equal colours
// are refused and changing only one component is enough to pass.
TEST_F(ProtocolTest, EqualColoursAreRefusedEvenOnGreyImages) {
    Image image = Gradient(12, 12, 1);
    RunOptions options;
    std::memcpy(options.foreground, "\x10\x20\x30", 3);
    std::memcpy(options.background, "\x10\x20\x30", 3);
    auto run = Run(image, options);
    EXPECT_EQ(run.result, ShellStopped);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text.rfind("This effect uses the foreground and background colors.", 0), 0u);
    // The block holds 16-bit components: the byte 0x30 is held as 0x3000.
    EXPECT_EQ(session->Block().ForeRgb16[2], 0x3000);
    options.background[2] = 0x31;  // one component differs
    EXPECT_TRUE(Run(image, options).Ok());
}

TEST_F(ProtocolTest, UnsupportedModeGivesMinus30101WithoutMessage) {
    Image image = Gradient(12, 12, 1);
    RunOptions options;
    // Mode 2 is refused with ShellBadMode and no message box.
    options.imageMode = 2;
    const auto run = Run(image, options);
    EXPECT_EQ(run.result, ShellBadMode);
    EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(ProtocolTest, NoHandleMeansMessage300AndAnImmediateEnd) {
    Image image = Gradient(12, 12, 1);
    RunOptions options;
    // No allocation succeeds before the planned failure. Here that failure hits the parameter
    // handle, so the run stops at the parameters selector and the handle stays null.
    MemPlanFailures(0, 1);
    const auto run = Run(image, options);
    EXPECT_EQ(run.result, ShellStopped);
    EXPECT_EQ(run.selector, kSelectorParameters);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text, "Not enough memory to complete this operation.");
    EXPECT_EQ(session->Block().ParamHandle, nullptr);
}

TEST_F(ProtocolTest, EveryAllocationFailureInStartEndsCleanly) {
    Image image = Gradient(16, 16, 3);
    RunOptions options;
    ASSERT_TRUE(Run(image, options).Ok());  // creates the handle
    options.showDialog = false;
    // The effect's start hook allocates one row and a three-row array.
    for (int failing = 0; failing < 4; ++failing) {
        // failing allocations succeed first, then one fails. Clearing the plan right after the run
        // keeps the leak check and the next iteration unaffected. The final run shows no state is
        // left behind.
        MemPlanFailures(failing, 1);
        const auto run = Run(image, options);
        MemPlanFailures(0, 0);
        EXPECT_EQ(run.result, ShellOutOfMemory) << "allocation " << failing;
        EXPECT_EQ(run.selector, kSelectorStart);
    }
    EXPECT_TRUE(Run(image, options).Ok());
}

TEST_F(ProtocolTest, AStopDuringTheRunEndsThroughFinish) {
    // At 40 rows the host sees a total of 40, and each report raises done by exactly one.
    Image image = Gradient(30, 40, 3);
    const Image original = image;
    RunOptions options;
    int reports = 0;
    options.progress = [&](int32_t done, int32_t total) {
        EXPECT_EQ(total, 40);
        EXPECT_EQ(done, ++reports);
    };
    // The stop is requested after the fifth report, so the run ends at the continue selector with
    // five reports and no message.
    options.abortRequested = [&] { return reports >= 5; };
    const auto run = Run(image, options);
    EXPECT_EQ(run.result, ShellStopped);
    EXPECT_EQ(run.selector, kSelectorContinue);
    EXPECT_EQ(reports, 5);
    EXPECT_TRUE(RecordedMessages().empty());
}

}  // namespace
