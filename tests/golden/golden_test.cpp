// The golden-output registry: runs every module of the build through the host driver at the settings
// of the table in golden_table.h over the sample photographs and compares each output's checksum with
// the table, so that no change to the code moves an output byte unnoticed.
//
//   golden_test --print [NAME=S1,S2,S3 ...]
// prints the table's lines for every built module with this build's checksums, adding the defaults
// and the slider values given for a module (e.g. "Emboss=11,5,0") to its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/image.h"
#include "tests/common/module_run.h"
#include "tests/common/private_modules.h"
#include "tests/golden/golden_table.h"
#include "tests/imageio/checksum.h"

// How GoogleTest shows a line of the table.
void PrintTo(const GoldenLine& line, std::ostream* out) {
    *out << line.module << " at " << line.setting << " on " << line.image;
}

namespace {

constexpr const char* kDefaults = "defaults";

// The photographs, cropped to keep the sanitizer build's runs short.
struct GoldenImage {
    const char* name;
    const char* file;
    Rect16 crop;  // top, left, bottom, right
};
constexpr GoldenImage kImages[] = {
    {"camera", "camera.png", {96, 128, 288, 384}},
    {"coffee", "coffee.png", {80, 160, 272, 416}},
};

std::string ModuleFile(const std::string& module) { return "OV " + module + ".q7f"; }

std::string Hex(uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The effects in the build's modules folder ("Emboss" for "OV Emboss.q7f"), sorted.
std::vector<std::string> BuiltModules() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(OV_MODULE_DIR)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() == ".q7f" && file.rfind("OV ", 0) == 0) names.push_back(entry.path().stem().string().substr(3));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const GoldenImage* FindImage(const std::string& name) {
    for (const GoldenImage& image : kImages)
        if (name == image.name) return &image;
    return nullptr;
}

// "S1,S2,S3" as three slider values.
std::optional<EffectParamRecord> ParseSliders(const std::string& setting) {
    std::istringstream in(setting);
    int s1 = 0, s2 = 0, s3 = 0;
    char comma1 = 0, comma2 = 0;
    if (!(in >> s1 >> comma1 >> s2 >> comma2 >> s3) || comma1 != ',' || comma2 != ',' || in.peek() != EOF) return std::nullopt;
    for (int s : {s1, s2, s3})
        if (s < INT16_MIN || s > INT16_MAX) return std::nullopt;
    return SliderRecord(static_cast<int16_t>(s1), static_cast<int16_t>(s2), static_cast<int16_t>(s3));
}

// Runs a fresh copy of the module (its state, the random numbers among it, starts anew) over `image`
// without the dialog, from `record` or, without one, from the defaults. `kept` receives the record the
// module left in the host's handle. Returns what went wrong, or nothing.
std::string RunFresh(const std::string& module, const std::optional<EffectParamRecord>& record, ovhost::Image& image,
                     EffectParamRecord& kept) {
    const PrivateModules copy(OV_MODULE_DIR, {ModuleFile(module)});
    std::string error;
    const auto loaded = ovhost::Module::Load(copy.File(ModuleFile(module)), error);
    if (!loaded) return error;
    ovhost::HostSession session(loaded->Entry());
    if (record) session.SetRecord(*record);
    ovhost::RunOptions options;
    options.showDialog = false;
    const ovhost::RunResult result = session.Run(image, options);
    if (!result.protocolError.empty()) return "the module broke the row exchange: " + result.protocolError;
    if (result.result != 0)
        return "the run ended with result " + std::to_string(result.result) + " in selector " + std::to_string(result.selector);
    if (session.Record() == nullptr) return "the module kept no parameter record";
    kept = *session.Record();
    return {};
}

struct Output {
    std::string problem;  // empty when the run succeeded
    uint64_t checksum = 0;
};

// The checksum of the module's output at `setting` over the crop of `image`.
Output RunLine(const std::string& module, const std::string& setting, const GoldenImage& image) {
    ovhost::Image source;
    std::string error;
    if (!ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + image.file, source, error)) return {error};
    ovhost::Image picture;
    picture.width = image.crop.right - image.crop.left;
    picture.height = image.crop.bottom - image.crop.top;
    picture.planes = source.planes;
    for (int32_t y = image.crop.top; y < image.crop.bottom; ++y) {
        const uint8_t* row = source.Row(y) + static_cast<size_t>(image.crop.left) * source.planes;
        picture.pixels.insert(picture.pixels.end(), row, row + picture.RowBytes());
    }

    EffectParamRecord kept{};
    std::optional<EffectParamRecord> record;
    if (setting != kDefaults) {
        const std::optional<EffectParamRecord> sliders = ParseSliders(setting);
        if (!sliders) return {"the setting \"" + setting + "\" is neither \"defaults\" nor slider values \"S1,S2,S3\""};
        // The controls other than the sliders at their defaults: a run of another fresh copy over a
        // small plain image fills a record with them.
        ovhost::Image plain = picture;
        plain.width = plain.height = 32;
        plain.pixels.assign(plain.RowBytes() * 32, 128);
        if (std::string problem = RunFresh(module, std::nullopt, plain, kept); !problem.empty()) return {problem};
        record = kept;
        record->Slider1 = sliders->Slider1;
        record->Slider2 = sliders->Slider2;
        record->Slider3 = sliders->Slider3;
    }
    if (std::string problem = RunFresh(module, record, picture, kept); !problem.empty()) return {problem};
    return {{}, RowChecksum(picture.pixels.data(), picture.pixels.size())};
}

std::string LineText(const std::string& module, const std::string& setting, const std::string& image, uint64_t checksum) {
    return "    {\"" + module + "\", \"" + setting + "\", \"" + image + "\", " + Hex(checksum) + "},";
}

class GoldenOutput : public ::testing::TestWithParam<GoldenLine> {};

TEST_P(GoldenOutput, MatchesTheTable) {
    const GoldenLine& line = GetParam();
    const GoldenImage* image = FindImage(line.image);
    ASSERT_NE(image, nullptr) << "unknown image \"" << line.image << "\" (camera or coffee)";
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(OV_MODULE_DIR) / ModuleFile(line.module)))
        << ModuleFile(line.module) << " is not in the build's modules folder " << OV_MODULE_DIR
        << "; if the effect is gone, remove its lines from tests/golden/golden_table.h";
    const Output output = RunLine(line.module, line.setting, *image);
    ASSERT_EQ(output.problem, "") << line.module << " at " << line.setting << " on " << line.image;
    EXPECT_TRUE(output.checksum == line.checksum)
        << line.module << " at setting \"" << line.setting << "\" on " << line.image << ": the output's checksum is "
        << Hex(output.checksum) << ", the table has " << Hex(line.checksum);
}

std::string LineName(const ::testing::TestParamInfo<GoldenLine>& info) {
    std::string name = std::string(info.param.module) + "_" + info.param.setting + "_" + info.param.image;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Registry, GoldenOutput, ::testing::ValuesIn(kGoldenTable), LineName);

TEST(GoldenRegistry, EveryBuiltModuleHasItsLines) {
    const std::vector<std::string> modules = BuiltModules();
    ASSERT_FALSE(modules.empty()) << "no modules in " << OV_MODULE_DIR;
    for (const std::string& module : modules) {
        bool complete = true;
        for (const GoldenImage& image : kImages) {
            bool defaults = false, other = false;
            for (const GoldenLine& line : kGoldenTable)
                if (module == line.module && std::string(image.name) == line.image)
                    (std::string(line.setting) == kDefaults ? defaults : other) = true;
            complete = complete && defaults && other;
        }
        EXPECT_TRUE(complete) << ModuleFile(module) << " is built, but tests/golden/golden_table.h lacks its lines "
                              << "at the defaults and at one other setting over camera and coffee. Print them with\n  "
                              << OV_BIN_DIR << "/golden_test --print \"" << module << "=S1,S2,S3\"\n"
                              << "(S1,S2,S3: slider values other than the defaults) and paste the lines of " << module
                              << " into the table.";
    }
}

// Prints the lines of every built module: its settings in the table, the defaults, and those given.
int PrintLines(const std::vector<std::string>& given) {
    const std::vector<std::string> modules = BuiltModules();
    std::map<std::string, std::vector<std::string>> settings;
    auto add = [&settings](const std::string& module, const std::string& setting) {
        auto& list = settings[module];
        if (std::find(list.begin(), list.end(), setting) == list.end()) list.push_back(setting);
    };
    for (const std::string& module : modules) add(module, kDefaults);
    for (const GoldenLine& line : kGoldenTable)
        if (settings.count(line.module) != 0) add(line.module, line.setting);
    for (const std::string& item : given) {
        const size_t equals = item.find('=');
        const std::string module = item.substr(0, equals);
        if (equals == std::string::npos || settings.count(module) == 0) {
            std::cerr << "golden_test: \"" << item << "\" is not NAME=S1,S2,S3 for a module in " << OV_MODULE_DIR << "\n";
            return 2;
        }
        add(module, item.substr(equals + 1));
    }
    for (const auto& [module, list] : settings)
        for (const std::string& setting : list)
            for (const GoldenImage& image : kImages) {
                const Output output = RunLine(module, setting, image);
                if (!output.problem.empty()) {
                    std::cerr << "golden_test: " << module << " at " << setting << " on " << image.name << ": "
                              << output.problem << "\n";
                    return 1;
                }
                std::cout << LineText(module, setting, image.name, output.checksum) << "\n";
            }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--print") return PrintLines({argv + 2, argv + argc});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
