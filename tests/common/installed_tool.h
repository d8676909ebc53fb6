// A program that tools/setup-deps.sh --tests installs (strace, setfacl). A test that needs one
// fails where it is missing, as it fails on any other part of its set-up, instead of passing over
// what it checks: ASSERT_TRUE(ToolInstalled("/usr/bin/strace")).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

inline ::testing::AssertionResult ToolInstalled(const char* path) {
    if (access(path, X_OK) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " is missing; tools/setup-deps.sh --tests installs it";
}
