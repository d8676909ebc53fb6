// A fixture for tests that link the shell and one test effect into their own program: it returns the
// module-level state to "just loaded" before each test and checks that no memory block leaks.
#pragma once

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/ui.h"
#include "shell/runtime.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        FirstCall = true;
        DialogPending = CaptureDone = PreviewAvailable = PreviewRendering = false;
        ParamBlock = nullptr;
        ShellResult = 0;
        Options = ShellOptions{};
        Slider1 = Slider2 = Slider3 = 0;
        BusyCursorRunning = 0;
        ClearRecordedMessages();
        ClearRecordedCursorChanges();
        MemPlanFailures(0, 0);
        liveBlocks_ = MemLiveBlocks();
    }
    void TearDown() override {
        MemPlanFailures(0, 0);
        EXPECT_EQ(MemLiveBlocks(), liveBlocks_ + expectedExtraBlocks_) << "memory blocks leaked";
    }
    // Blocks a test legitimately keeps (a parameter handle owned by the test's host).
    int64_t expectedExtraBlocks_ = 0;

private:
    int64_t liveBlocks_ = 0;
};
