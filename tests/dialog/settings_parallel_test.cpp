// Saved settings under ovhost processes that run at the same time over one modules folder: every
// name each run saved or removed is in the file afterwards, and the file stays whole and readable.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "shell/settings_file.h"
#include "tests/common/private_modules.h"

extern char** environ;

namespace {

constexpr int kRounds = 3;

// Starts every command at once through the shell; their exit codes, -1 for one that did not exit.
std::vector<int> RunAtOnce(const std::vector<std::string>& commands) {
    std::vector<pid_t> pids;
    for (const std::string& command : commands) {
        pid_t pid = -1;
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0) << command;
        pids.push_back(pid);
    }
    std::vector<int> codes;
    for (const pid_t pid : pids) {
        int status = 0;
        codes.push_back(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

// ovhost applies an effect to a small corner of the sample with the dialog doing what `dialog` asks.
// Each run writes its own output file.
std::string Apply(const PrivateModules& modules, const std::string& effect, const std::string& dialog) {
    static int output = 0;
    return std::string("'") + OV_BIN_DIR + "/ovhost' apply '" + effect + "' '" + OV_SAMPLES_DIR + "/coffee.png' '" +
           modules.File("out" + std::to_string(++output) + ".png") + "' --modules '" + modules.Folder() +
           "' --rect 0,0,24,24 --quiet " + dialog + " >/dev/null 2>&1";
}

using Names = std::map<std::string, int>;  // in-use names of a block and their control 1

// Reads the edition's settings file and checks that it is whole: version 3, one block for each
// effect the directory names, block numbers 0 to n - 1 each used once, a size of 400 + 9,102 n,
// and every block owned by the effect that names it. The in-use names of each effect's block.
std::map<int, Names> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::map<int, Names> effects;
    if (bytes.size() < static_cast<size_t>(kDirectoryBytes)) {
        ADD_FAILURE() << "the file holds " << bytes.size() << " bytes";
        return effects;
    }
    int32_t directory[kDirectoryWords];
    std::memcpy(directory, bytes.data(), sizeof(directory));
    EXPECT_EQ(directory[0], kSettingsVersion);
    std::map<int32_t, int> owners;
    for (int id = 1; id < kDirectoryWords; ++id) {
        if (directory[id] == kNoBlock) continue;
        EXPECT_TRUE(owners.emplace(directory[id], id).second) << "block " << directory[id] << " named twice";
    }
    const size_t n = owners.size();
    EXPECT_EQ(bytes.size(), kDirectoryBytes + kSettingBlockBytes * n);
    for (const auto& [number, id] : owners) {
        EXPECT_GE(number, 0);
        EXPECT_LT(number, static_cast<int32_t>(n));
        const size_t at = kDirectoryBytes + static_cast<size_t>(kSettingBlockBytes) * static_cast<size_t>(number);
        if (number < 0 || at + kSettingBlockBytes > bytes.size()) continue;
        SettingBlock block;
        std::memcpy(&block, &bytes[at], sizeof(block));
        EXPECT_EQ(block.EffectId, id);
        Names& names = effects[id];
        for (const SettingEntry& e : block.Entries) {
            if (e.InUse == 0) continue;
            const std::string name(e.Name, strnlen(e.Name, sizeof(e.Name) - 1));
            EXPECT_TRUE(names.emplace(name, e.Slider[0]).second) << "two entries named " << name;
        }
    }
    return effects;
}

void ExpectAllZero(const std::vector<int>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], 0) << "run " << i;
}

TEST(ParallelSettings, SavesAndRemovesOfOneEffectAllReachTheFile) {
    constexpr int kEmboss = 7;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A fresh folder: the first runs also race to create the file.
        const PrivateModules modules(OV_MODULE_DIR, {"OV Emboss.q7f"});
        std::vector<std::string> runs;
        Names want{{"Defaults", 11}};
        for (int k = 1; k <= 10; ++k) {
            runs.push_back(Apply(modules, "Emboss", "--set 1=" + std::to_string(k) + " --save-as 'Name " +
                                                        std::to_string(k) + "'"));
            want["Name " + std::to_string(k)] = k;
        }
        ExpectAllZero(RunAtOnce(runs));
        EXPECT_EQ(ReadWholeFile(modules.File("Pelmar1.set")), (std::map<int, Names>{{kEmboss, want}}));

        // Half the runs remove a name while the other half save new ones.
        runs.clear();
        for (int k = 1; k <= 5; ++k) {
            runs.push_back(Apply(modules, "Emboss", "--remove 'Name " + std::to_string(k) + "'"));
            want.erase("Name " + std::to_string(k));
            runs.push_back(Apply(modules, "Emboss", "--set 1=" + std::to_string(20 + k) + " --save-as 'More " +
                                                        std::to_string(k) + "'"));
            want["More " + std::to_string(k)] = 20 + k;
        }
        ExpectAllZero(RunAtOnce(runs));
        EXPECT_EQ(ReadWholeFile(modules.File("Pelmar1.set")), (std::map<int, Names>{{kEmboss, want}}));
        EXPECT_EQ(std::system(Apply(modules, "Emboss", "--setting 'More 3'").c_str()), 0);
    }
}

TEST(ParallelSettings, FirstRunsOfSeveralEffectsMakeOneBlockEach) {
    struct Effect {
        const char* name;
        int id;
        int defaultControl1;
    };
    const Effect effects[] = {{"Emboss", 7, 11}, {"Dry Brush", 6, 2}, {"Dark Strokes", 5, 5}};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const PrivateModules modules(OV_MODULE_DIR, {"OV Emboss.q7f", "OV Dry Brush.q7f", "OV Dark Strokes.q7f"});
        std::vector<std::string> runs;
        std::map<int, Names> want;
        for (int k = 1; k <= 3; ++k) {
            for (const Effect& e : effects) {
                const std::string name = std::string(e.name) + " " + std::to_string(k);
                runs.push_back(Apply(modules, e.name, "--save-as '" + name + "'"));
                want[e.id]["Defaults"] = e.defaultControl1;
                want[e.id][name] = e.defaultControl1;
            }
        }
        ExpectAllZero(RunAtOnce(runs));
        EXPECT_EQ(ReadWholeFile(modules.File("Pelmar1.set")), want);
        // The next run of each effect reads the file and finds its names.
        runs.clear();
        for (const Effect& e : effects) runs.push_back(Apply(modules, e.name, "--setting '" + std::string(e.name) + " 2'"));
        ExpectAllZero(RunAtOnce(runs));
    }
}

}  // namespace
