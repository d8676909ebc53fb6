// The target of a name as a run checks it, for tests that write files with the host's writers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/replace_file.h"

inline FileTarget Target(const std::string& path) {
    FileTarget target;
    std::string why;
    EXPECT_TRUE(CheckWritable(path, target, why)) << path << ": " << why;
    return target;
}
