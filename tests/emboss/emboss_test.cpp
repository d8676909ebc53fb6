// Emboss through the real module "OV Emboss.q7f", driven by the host stand-in's driver, against the
// plain whole-image reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/driver.h"
#include "tests/common/private_modules.h"
#include "host/image.h"
#include "platform/memory.h"
#include "platform/ui.h"
#include "tests/emboss/emboss_reference.h"

namespace {

using ovhost::Image;

// The module under test, located through the build-time macro OV_MODULE_DIR; every EmbossTest
// loads it again in SetUp.
const std::string kModulePath = std::string(OV_MODULE_DIR) + "/OV Emboss.q7f";

// Uses EXPECT, not ASSERT, so a failed read records the error and returns an empty Image; the
// callers' later checks on planes or pixels then fail instead of the helper aborting.
Image ReadSample(const char* name) {
    Image image;
    std::string error;
    EXPECT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + name, image, error)) << error;
    return image;
}

// Fields run top, left, bottom, right, as the selection height bottom - top below shows; a 600 x
// 400 image gives {0, 0, 400, 600}.
Rect16 Whole(const Image& image) {
    return {0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
}

// Counts the first differing bytes, so that a failure shows where the images part.
testing::AssertionResult SameImage(const Image& actual, const Image& expected) {
    // Checked first so the byte loop never indexes past the shorter buffer.
    if (actual.pixels.size() != expected.pixels.size()) return testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        if (actual.pixels[i] != expected.pixels[i]) {
            // Bytes are interleaved, planes per pixel; for an RGB image 600 wide, byte 1805 is
            // pixel 601, so x 1, y 1, byte 2.
            const size_t pixel = i / static_cast<size_t>(actual.planes);
            return testing::AssertionFailure()
                   << "first difference at x " << pixel % static_cast<size_t>(actual.width) << ", y "
                   << pixel / static_cast<size_t>(actual.width) << ", byte " << i % actual.planes << ": "
                   << int(actual.pixels[i]) << " instead of " << int(expected.pixels[i]);
        }
    }
    return testing::AssertionSuccess();
}

class EmbossTest : public testing::Test {
protected:
    // A failed ASSERT here ends the test before its body runs; clearing the recorded messages lets
    // a later count start at zero.
    void SetUp() override {
        std::string error;
        module_ = ovhost::Module::Load(kModulePath, error);
        ASSERT_NE(module_, nullptr) << error;
        ClearRecordedMessages();
    }

    // Gives the session a parameter handle holding these settings, as kept from an earlier Apply.
    static void Keep(ovhost::HostSession& session, int relief, int light) {
        // Value-initialised so unnamed fields are zero; Slider3 9 is the value the module itself
        // stores as default (see DefaultsAndMemoryEstimate).
        EffectParamRecord record{};
        record.Slider1 = static_cast<int16_t>(relief);
        record.Slider2 = static_cast<int16_t>(light);
        record.Slider3 = 9;
        session.SetRecord(record);
    }

    // Runs with the settings kept in the session, without the dialog.
    ovhost::RunResult RunKept(ovhost::HostSession& session, Image& image, std::optional<Rect16> selection = std::nullopt) {
        ovhost::RunOptions options;
        options.showDialog = false;
        options.selection = selection;
        // Each report is appended, so progress_.size() counts calls and progress_.back() is the
        // last (done, total).
        options.progress = [this](int32_t done, int32_t total) { progress_.push_back({done, total}); };
        // Stop is requested once abortAfter_ reports have arrived; -1 never stops. With
        // abortAfter_ 2 the check after the second report says stop.
        options.abortRequested = [this] { return abortAfter_ >= 0 && static_cast<int>(progress_.size()) >= abortAfter_; };
        return session.Run(image, options);
    }

    ovhost::RunResult Run(ovhost::HostSession& session, Image& image, int relief, int light,
                          std::optional<Rect16> selection = std::nullopt) {
        Keep(session, relief, light);
        return RunKept(session, image, selection);
    }

    std::unique_ptr<ovhost::Module> module_;
    std::vector<std::pair<int32_t, int32_t>> progress_;
    int abortAfter_ = -1;
};

TEST_F(EmbossTest, PhotosMatchTheReferenceForEveryLightPosition) {
    struct Case {
        const char* sample;
        int relief;
        int light;
        std::optional<Rect16> selection;
    };
    std::vector<Case> cases;
    for (const char* sample : {"camera.png", "coffee.png"})
        for (int light = 0; light < 8; ++light) cases.push_back({sample, 11, light, std::nullopt});
    cases.push_back({"camera.png", 25, 5, std::nullopt});
    cases.push_back({"coffee.png", 25, 2, Rect16{37, 50, 237, 330}});
    cases.push_back({"camera.png", 3, 7, Rect16{100, 200, 110, 210}});  // the minimum, 10 x 10
    // Relief 0 on the three-plane photo is checked against the reference, unlike the grey-only
    // identity test below.
    cases.push_back({"coffee.png", 0, 1, std::nullopt});
    // A 10-pixel-wide strip touching the right edge of the 600-wide photo.
    cases.push_back({"coffee.png", 14, 6, Rect16{0, 590, 400, 600}});

    const Image camera = ReadSample("camera.png"), coffee = ReadSample("coffee.png");
    ASSERT_EQ(camera.planes, 1);
    ASSERT_EQ(coffee.planes, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample << " relief " << c.relief << " light " << c.light);
        const Image& source = std::string(c.sample) == "camera.png" ? camera : coffee;
        Image image = source;
        // A fresh session per case, so no record kept from an earlier case changes the settings.
        ovhost::HostSession session(module_->Entry());
        progress_.clear();
        const ovhost::RunResult result = Run(session, image, c.relief, c.light, c.selection);
        // On failure, prints the result code, the selector it came from and any protocol error
        // from the driver.
        ASSERT_TRUE(result.Ok()) << result.result << " at selector " << result.selector << " " << result.protocolError;
        EXPECT_TRUE(SameImage(image, EmbossReference(source, c.selection.value_or(Whole(source)), c.relief, c.light)));
        // One continue call per row and one to flush the last: H + 1 progress reports, ending at H.
        const int height = c.selection ? c.selection->bottom - c.selection->top : source.height;
        ASSERT_EQ(static_cast<int>(progress_.size()), height + 1);
        EXPECT_EQ(progress_.back(), std::make_pair(height, height));
        EXPECT_EQ(progress_.front().first, 0);
    }
}

TEST_F(EmbossTest, ReliefZeroLeavesGreyUnchanged) {
    const Image camera = ReadSample("camera.png");
    Image image = camera;
    ovhost::HostSession session(module_->Entry());
    ASSERT_TRUE(Run(session, image, 0, 5).Ok());
    EXPECT_EQ(image.pixels, camera.pixels);
}

TEST_F(EmbossTest, DefaultsAndMemoryEstimate) {
    const Image coffee = ReadSample("coffee.png");
    Image image = coffee;
    ovhost::HostSession session(module_->Entry());
    ovhost::RunOptions options;
    options.showDialog = false;
    // No record was kept, so the module supplies its own settings and stores them in the session's
    // record, checked next.
    ASSERT_TRUE(session.Run(image, options).Ok());
    ASSERT_NE(session.Record(), nullptr);
    EXPECT_EQ(session.Record()->Slider1, 11);
    EXPECT_EQ(session.Record()->Slider2, 5);
    EXPECT_EQ(session.Record()->Slider3, 9);
    EXPECT_TRUE(SameImage(image, EmbossReference(coffee, Whole(coffee), 11, 5)));
    // For the three-plane, 600-wide coffee photo this is 7200 + 1800 + 6 = 9006 bytes.
    EXPECT_EQ(session.Block().MemoryWanted, 4 * 3 * 600 + 3 * 600 + 6);

    // Stored values out of range are clamped: Relief 99 acts as 25, Light Position -3 as 0.
    image = coffee;
    // The same session is reused; Keep replaces the stored record with the out-of-range values.
    ASSERT_TRUE(Run(session, image, 99, -3).Ok());
    EXPECT_TRUE(SameImage(image, EmbossReference(coffee, Whole(coffee), 25, 0)));
}

TEST_F(EmbossTest, SelectionsBelowTenPixelsAreRefused) {
    const Image camera = ReadSample("camera.png");
    // One pixel short in one direction each: 9 rows by 10 columns, then 10 rows by 9 columns.
    for (Rect16 sel : {Rect16{0, 0, 9, 10}, Rect16{0, 0, 10, 9}}) {
        Image image = camera;
        ovhost::HostSession session(module_->Entry());
        ClearRecordedMessages();
        const ovhost::RunResult result = Run(session, image, 11, 5, sel);
        // Refusal is result 1 from selector 2, with exactly one message containing "too small" and
        // the pixels left as they were.
        EXPECT_EQ(result.result, 1);
        EXPECT_EQ(result.selector, 2);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_NE(RecordedMessages()[0].text.find("too small"), std::string::npos) << RecordedMessages()[0].text;
        EXPECT_EQ(image.pixels, camera.pixels);
    }
}

TEST_F(EmbossTest, StopMidRunEndsCleanly) {
    const Image coffee = ReadSample("coffee.png");
    ovhost::HostSession session(module_->Entry());
    Image image = coffee;
    // This first run creates the parameter handle, so its block is already counted in the baseline
    // taken next.
    ASSERT_TRUE(Run(session, image, 11, 5).Ok());  // the parameter handle now exists
    const int64_t live = MemLiveBlocks();
    // Coffee has 400 rows and so 401 reports; stopping at 400 lands just before the final flush
    // report, 1 at the first.
    for (int stopAt : {1, 2, 150, 400}) {
        SCOPED_TRACE(stopAt);
        image = coffee;
        progress_.clear();
        abortAfter_ = stopAt;
        const ovhost::RunResult result = Run(session, image, 11, 5);
        // A stop gives result 1 at selector 4, and every block allocated during the run must be
        // freed again.
        EXPECT_EQ(result.result, 1);
        EXPECT_EQ(result.selector, 4);
        EXPECT_EQ(MemLiveBlocks(), live);
    }
    abortAfter_ = -1;
    image = coffee;
    // After the stops the same session must still produce the full reference image.
    ASSERT_TRUE(Run(session, image, 11, 5).Ok());
    EXPECT_TRUE(SameImage(image, EmbossReference(coffee, Whole(coffee), 11, 5)));
}

TEST_F(EmbossTest, AllocationFailureInStartFreesEverything) {
    const Image camera = ReadSample("camera.png"), coffee = ReadSample("coffee.png");
    for (const Image* source : {&camera, &coffee}) {
        ovhost::HostSession session(module_->Entry());
        Keep(session, 11, 5);
        // Taken after Keep, so the record's block belongs to the baseline.
        const int64_t live = MemLiveBlocks();
        // Start allocates three work rows, the three window rows and the delay row, in that order.
        for (int failing = 0; failing < 7; ++failing) {
            SCOPED_TRACE(failing);
            Image image = *source;
            // With failing 0..6 each of the seven allocations listed above fails in turn.
            MemPlanFailures(failing, 1);
            const ovhost::RunResult result = RunKept(session, image);
            // Cleared straight after the run so the checks that follow allocate normally.
            MemPlanFailures(0, 0);
            // Out of memory is reported as -108 from selector 3, leaving no blocks and the image
            // untouched.
            EXPECT_EQ(result.result, -108);
            EXPECT_EQ(result.selector, 3);
            EXPECT_EQ(MemLiveBlocks(), live);
            EXPECT_EQ(image.pixels, source->pixels);
        }
        Image image = *source;
        // Index 7 lies past Start's seven allocations, so the run must succeed and match the
        // reference.
        MemPlanFailures(7, 1);
        EXPECT_TRUE(RunKept(session, image).Ok());
        MemPlanFailures(0, 0);
        EXPECT_EQ(MemLiveBlocks(), live);
        EXPECT_TRUE(SameImage(image, EmbossReference(*source, Whole(*source), 11, 5)));
    }
}

// The host program itself, with the settings dialog, over both photographs at the defaults.
TEST(EmbossProgram, OvhostAppliesEmbossToThePhotos) {
    // Its Folder is handed to ovhost through --modules and also receives the output images.
    const PrivateModules modules(OV_MODULE_DIR, {"OV Emboss.q7f"});
    const std::filesystem::path dir = modules.Folder();
    for (const char* sample : {"camera.png", "coffee.png"}) {
        SCOPED_TRACE(sample);
        const std::string input = std::string(OV_SAMPLES_DIR) + "/" + sample;
        const std::string output = (dir / sample).string();
        // Removed first so an old output file cannot pass for a run that wrote nothing.
        std::filesystem::remove(output);
        // Paths are quoted for spaces; stdout is discarded, and std::system must return 0.
        const std::string command = std::string("\"") + OV_BIN_DIR + "/ovhost\" apply \"OV Emboss\" \"" + input +
                                    "\" \"" + output + "\" --quiet --modules \"" + modules.Folder() + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Image result;
        std::string error;
        ASSERT_TRUE(ovhost::ReadImageFile(output, result, error)) << error;
        const Image source = ReadSample(sample);
        // Compared at relief 11 and light 5, the module's defaults, since no settings are given on
        // the command line.
        EXPECT_TRUE(SameImage(result, EmbossReference(source, Whole(source), 11, 5)));
    }
}

}  // namespace
