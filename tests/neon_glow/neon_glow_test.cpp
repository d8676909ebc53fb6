// Neon Glow through the host's row exchange: the whole output against the whole-area reference
// (control extremes, grey and RGB, both photographs, a selection), the gains of Glow Brightness, the
// row timing, the grey of 16-bit colours, refused equal host colours, stops, failed allocations, and
// the host program choosing the glow colour as a user would.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/common/effect_run.h"
#include "tests/common/reference_image.h"
#include "tests/neon_glow/neon_glow_reference.h"
#include "tests/shell/shell_fixture.h"

namespace {

class NeonGlow : public ShellTest {};

using Rgb = std::array<uint8_t, 3>;

struct Colours {
    Rgb glow{0, 0, 255};
    Rgb fore{0, 0, 0};
    Rgb back{255, 255, 255};
};

EffectParamRecord NeonRecord(int16_t size, int16_t brightness, const Rgb& glow) {
    EffectParamRecord record = SliderRecord(size, brightness, 1);
    for (int c = 0; c < 3; ++c) record.ChosenColor[c] = static_cast<uint16_t>(glow[c] << 8);
    return record;
}

// The host's colours of `colours`.
HostColours HostColoursOf(const Colours& colours) {
    HostColours host;
    std::copy_n(colours.fore.begin(), 3, host.fore);
    std::copy_n(colours.back.begin(), 3, host.back);
    return host;
}

ovhost::RunResult RunNeon(ovhost::Image& image, int16_t size, int16_t brightness, const Colours& colours) {
    return RunEffect(image, NeonRecord(size, brightness, colours.glow), 0, std::nullopt, HostColoursOf(colours)).result;
}

// ---- The reference -----------------------------------------------------------------------------

// The two gains of each Glow Brightness used here: the float of b x f(0.1), and the float of that
// unrounded product times f(0.8666666) (worked out apart from the module).
struct Gains {
    int16_t brightness;
    float g1, g2;
};
constexpr Gains kGains[] = {{0, 0.0f, 0.0f},
                            {5, 0.5f, 0.43333330750465393f},
                            {15, 1.5f, 1.2999999523162842f},
                            {21, 2.1000001430511475f, 1.8199999332427979f},
                            {31, 3.1000001430511475f, 2.686666488647461f},
                            {50, 5.0f, 4.3333330154418945f}};

// Neon Glow of a whole area: the reference with the glow colour as the record carries it.
ovhost::Image Model(const ovhost::Image& area, int16_t size, int16_t brightness, const Colours& colours) {
    const ref::Colour16 glow{static_cast<uint16_t>(colours.glow[0] << 8), static_cast<uint16_t>(colours.glow[1] << 8),
                             static_cast<uint16_t>(colours.glow[2] << 8)};
    return OverImage(area, [&](const ref::Pixels& p) {
        return ref::NeonGlowReference(p, size, brightness, glow, colours.fore, colours.back);
    });
}

// How often each value meets the second gain table: the histogram of the wide blurs of m2.
std::array<int, 256> SecondGainInputs(const ovhost::Image& area, int16_t size, int16_t brightness) {
    ref::Plane grey = ref::GreyAverage(PixelsOf(area));
    if (size >= 0)
        for (int& v : grey.v) v = 255 - v;
    const int s = std::abs(size), a = ref::NeonGlowNarrow(s), b = 2 * s + 1;
    const ref::Plane m2 =
        ref::MapPlane(ref::BoxMean(ref::BoxMean(grey, a, a), a, a), ref::GainLut(ref::NeonGlowGains(brightness)[0]));
    std::array<int, 256> inputs{};
    for (int v : ref::BoxMean(ref::BoxMean(m2, b, b), b, b).v) ++inputs[static_cast<size_t>(v)];
    return inputs;
}

void ExpectMatchesReference(const ovhost::Image& source, const Rect16& selection, int16_t size, int16_t brightness,
                            const Colours& colours) {
    SCOPED_TRACE(testing::Message() << "planes " << source.planes << " size " << size << " brightness " << brightness);
    ovhost::Image got = source;
    ExpectRunMatches(got, NeonRecord(size, brightness, colours.glow),
                     [&](const ovhost::Image& area) { return Model(area, size, brightness, colours); },
                     {.selection = selection, .colours = HostColoursOf(colours)});
}

Rect16 WholeOf(const ovhost::Image& image) {
    return {0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
}

// ---- Tests -----------------------------------------------------------------------------------

TEST_F(NeonGlow, MatchesTheReferenceAcrossTheControls) {
    const ovhost::Image coffee = Crop(ReadSample("coffee.png"), Rect16{150, 200, 253, 351});
    const ovhost::Image camera = Crop(ReadSample("camera.png"), Rect16{200, 180, 327, 279});
    const Colours standard;
    const Colours warm{{255, 128, 0}, {20, 40, 90}, {250, 240, 10}};
    // Grey images take the grey of each 16-bit colour: (10, 20, 31) gives 20, not the 21 of bytes.
    const Colours odd{{3, 200, 91}, {10, 20, 31}, {0, 0, 4}};
    struct Case {
        const ovhost::Image* image;
        int16_t size, brightness;
        const Colours* colours;
    };
    for (const Case& c : {Case{&coffee, 5, 15, &standard}, Case{&camera, 5, 15, &standard},
                          Case{&coffee, -5, 21, &warm}, Case{&camera, -9, 31, &odd}, Case{&coffee, 0, 50, &odd},
                          Case{&camera, 0, 0, &warm}, Case{&coffee, 12, 31, &standard},
                          Case{&camera, -17, 21, &standard}, Case{&camera, 24, 50, &warm}})
        ExpectMatchesReference(*c.image, WholeOf(*c.image), c.size, c.brightness, *c.colours);
}

TEST_F(NeonGlow, WidestWindowsAtTheSmallestAreaAndInsideASelection) {
    // Glow Size 24 on 26 x 26: windows of 29 and 49 rows and a delay of 76 rows, longer than the area.
    for (int16_t planes : {1, 3}) {
        const ovhost::Image small = TestImage(26, 26, planes, 7);
        for (int16_t size : {24, -24}) ExpectMatchesReference(small, WholeOf(small), size, 50, Colours{});
        const ovhost::Image large = TestImage(90, 70, planes, 3);
        ExpectMatchesReference(large, Rect16{9, 13, 61, 57}, -7, 15, Colours{{90, 250, 30}, {0, 0, 0}, {255, 255, 255}});
    }
}

TEST_F(NeonGlow, SecondGainComesFromTheUnroundedFirstProduct) {
    // At Glow Brightness 21 the table of the second gain holds 45 at 25 (46 from the rounded first
    // gain), at 31 it holds 201 at 75 (not 202). A flat grey of 243 with Glow Size 0 gives m1 = 12,
    // m2 = 25 and m3 = 45; only the glow colour's blue and the background's green show them.
    const Colours colours{{0, 0, 255}, {0, 0, 0}, {0, 255, 0}};
    ovhost::Image flat = TestImage(30, 30, 3, 1);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 243);
    ASSERT_TRUE(RunNeon(flat, 0, 21, colours).Ok());
    // blue: 45 x 230 / 255 = 40, then 40 x 243 / 255 = 38; green: 255 x 25 / 255 = 25, then 23.
    EXPECT_EQ(flat.Row(10)[30], 0);
    EXPECT_EQ(flat.Row(10)[31], 23);
    EXPECT_EQ(flat.Row(10)[32], 38);
    // Entry 75 at 31 is reached only through the blurs: the inputs to the second table show that the
    // photograph reaches it (and 25 and 75 at 21), and the module agrees with the reference.
    const ovhost::Image coffee = Crop(ReadSample("coffee.png"), Rect16{150, 200, 253, 351});
    for (int16_t brightness : {21, 31}) {
        const std::array<int, 256> inputs = SecondGainInputs(coffee, -3, brightness);
        EXPECT_GT(inputs[75], 0) << brightness;
        if (brightness == 21) {
            EXPECT_GT(inputs[25], 0);
        }
        ExpectMatchesReference(coffee, WholeOf(coffee), -3, brightness, Colours{});
    }
}

TEST_F(NeonGlow, GainsOfTheReferenceAreTheWorkedOutOnes) {
    for (const Gains& g : kGains) {
        const std::array<float, 2> gains = ref::NeonGlowGains(g.brightness);
        EXPECT_EQ(gains[0], g.g1) << g.brightness;
        EXPECT_EQ(gains[1], g.g2) << g.brightness;
    }
}

TEST_F(NeonGlow, RowTimingIsTheLatencyOfTheFourBoxStages) {
    struct Case {
        int16_t size;
        int32_t width, height, latency;  // latency 2 (A div 2 + B div 2)
    };
    for (int16_t planes : {1, 3})
        for (const Case& c : {Case{0, 30, 27, 0}, Case{5, 31, 40, 16}, Case{-5, 26, 33, 16}, Case{1, 40, 26, 2},
                              Case{24, 26, 26, 76}}) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " size " << c.size);
            ovhost::Image image = TestImage(c.width, c.height, planes, 4);
            const EffectRun run = RunEffect(image, NeonRecord(c.size, 15, {0, 0, 255}));
            ASSERT_TRUE(run.result.Ok());
            // The first row leaves in call latency + 1, then one row per call.
            EXPECT_EQ(run.done, ExpectedProgress({{c.latency, c.height}}));
        }
}

TEST_F(NeonGlow, ZeroBrightnessPaintsTheForegroundGreyOfItsSixteenBitChannels) {
    // T1 and T2 are all zero, so the masks m2 and m3 vanish and every pixel is the foreground.
    const Colours colours{{200, 10, 10}, {10, 20, 31}, {255, 255, 255}};
    for (int16_t planes : {1, 3}) {
        ovhost::Image image = TestImage(40, 30, planes, 9);
        ASSERT_TRUE(RunNeon(image, 5, 0, colours).Ok());
        for (size_t i = 0; i < image.pixels.size(); ++i)
            ASSERT_EQ(image.pixels[i], planes == 1 ? 20 : colours.fore[i % 3]) << i;
    }
}

TEST_F(NeonGlow, EqualHostColoursAreRefused) {
    ovhost::Image image = TestImage(30, 30, 3, 2);
    const std::vector<uint8_t> before = image.pixels;
    const ovhost::RunResult result = RunNeon(image, 5, 15, Colours{{0, 0, 255}, {40, 50, 60}, {40, 50, 60}});
    EXPECT_FALSE(result.Ok());
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].text.rfind("This effect uses the foreground and background colors.", 0), 0u);
    EXPECT_EQ(image.pixels, before);
}

TEST_F(NeonGlow, StopEndsTheRunCleanly) {
    // Glow Size 5 over 26 rows: 26 + 16 calls.
    ExpectStopsEndTheRun(26, 26, NeonRecord(5, 15, {0, 0, 255}), {1, 16, 17, 42});
}

TEST_F(NeonGlow, FailedAllocationReportsOutOfMemoryAndFreesEverything) {
    // Glow Size 2: windows of 3, 3, 5 and 5 rows, delays of 6 and 4 rows, 8 work rows.
    ExpectAllocationFailuresReported(NeonRecord(2, 15, {0, 0, 255}), 34, 26);
}

// ---- The host program --------------------------------------------------------------------------

struct Ovhost {
    PrivateModules modules{OV_MODULE_DIR, {"OV Neon Glow.q7f"}};

    // Runs `ovhost apply` on a sample photograph; the exit status, and the output when it succeeded.
    int Apply(const std::string& sample, const std::string& options, ovhost::Image* result) const {
        const std::string output = modules.File("out.png");
        std::filesystem::remove(output);
        const std::string command = std::string("\"") + OV_BIN_DIR + "/ovhost\" apply \"Neon Glow\" \"" +
                                    OV_SAMPLES_DIR + "/" + sample + "\" \"" + output + "\" --quiet --modules \"" +
                                    modules.Folder() + "\" " + options + " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (result != nullptr && status == 0) {
            std::string error;
            EXPECT_TRUE(ovhost::ReadImageFile(output, *result, error)) << error;
        }
        if (status != 0) {
            EXPECT_FALSE(std::filesystem::exists(output)) << "a failed run wrote its output";
        }
        return status;
    }
};

ovhost::Image Expected(const std::string& sample, int16_t size, int16_t brightness, const Rgb& glow) {
    ovhost::Image image = ReadSample(sample);
    EXPECT_TRUE(RunNeon(image, size, brightness, Colours{glow, {0, 0, 0}, {255, 255, 255}}).Ok());
    return image;
}

TEST_F(NeonGlow, OvhostSetsEachControlAndTheGlowColour) {
    const Ovhost host;
    ovhost::Image got;
    ASSERT_EQ(host.Apply("coffee.png", "", &got), 0);
    EXPECT_EQ(got.pixels, Expected("coffee.png", 5, 15, {0, 0, 255}).pixels) << "defaults";
    ASSERT_EQ(host.Apply("coffee.png", "--set 'Glow Size=-24' --set 2=31", &got), 0);
    EXPECT_EQ(got.pixels, Expected("coffee.png", -24, 31, {0, 0, 255}).pixels);
    ASSERT_EQ(host.Apply("coffee.png", "--set 'Glow Color=255,128,7'", &got), 0);
    EXPECT_EQ(got.pixels, Expected("coffee.png", 5, 15, {255, 128, 7}).pixels);
    // A grey image: the dialog turns the chosen colour into its grey.
    ASSERT_EQ(host.Apply("camera.png", "--set 3=10,20,31", &got), 0);
    EXPECT_EQ(got.pixels, Expected("camera.png", 5, 15, {10, 20, 31}).pixels);
}

TEST_F(NeonGlow, OvhostRefusesABadColourAndWritesNothing) {
    const Ovhost host;
    for (const char* value : {"256,0,0", "1,2", "1,2,3,4", "a,b,c", "-1,0,0", "1, 2,3", ""}) {
        SCOPED_TRACE(value);
        EXPECT_NE(host.Apply("coffee.png", std::string("--set 'Glow Color=") + value + "'", nullptr), 0);
    }
}

TEST_F(NeonGlow, ChosenColourIsSavedInTheSettingsFileAndChosenAgain) {
    // Saved with its colour under a name; a later run that chooses the name filters with it.
    const Ovhost host;
    ovhost::Image got;
    ASSERT_EQ(host.Apply("coffee.png", "--set 'Glow Color=18,52,86' --set 1=-3 --save-as Teal", &got), 0);
    const ovhost::Image expected = Expected("coffee.png", -3, 15, {18, 52, 86});
    EXPECT_EQ(got.pixels, expected.pixels);
    std::ifstream file(host.modules.File("Pelmar3.set"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(std::string("\x00\x12\x00\x34\x00\x56", 6)), std::string::npos)
        << "the three 16-bit channels, low byte first";
    ASSERT_EQ(host.Apply("coffee.png", "--set 'Glow Color=200,0,0'", &got), 0);
    ASSERT_EQ(host.Apply("coffee.png", "--setting Teal", &got), 0);
    EXPECT_EQ(got.pixels, expected.pixels);
}

}  // namespace
