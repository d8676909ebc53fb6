// A folder of a test's own holding copies of module files. The settings dialog keeps its settings
// file beside the module, so tests that run at the same time must not share a modules folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class PrivateModules {
public:
    // Copies the modules named in `names` ("OV Emboss.q7f"), or every module when it is empty.
    explicit PrivateModules(const std::string& from, const std::vector<std::string>& names = {}) {
        // A folder of its own for each copy: a module loaded again from a path that a process has
        // used before could be the earlier copy still in memory, with its state.
        static int copies = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() / ("ov-modules-" + std::to_string(getpid()) + "-" +
                                                            std::to_string(++copies) + "-" + (test ? test->name() : "program"));
        std::filesystem::create_directories(folder_);
        for (const auto& entry : std::filesystem::directory_iterator(from)) {
            const std::string file = entry.path().filename().string();
            const bool wanted = names.empty() ? entry.path().extension() == ".q7f"
                                              : std::find(names.begin(), names.end(), file) != names.end();
            if (wanted) std::filesystem::copy_file(entry.path(), folder_ / file, std::filesystem::copy_options::overwrite_existing);
        }
    }
    ~PrivateModules() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    PrivateModules(const PrivateModules&) = delete;
    PrivateModules& operator=(const PrivateModules&) = delete;
    std::string Folder() const { return folder_.string(); }
    std::string File(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};
