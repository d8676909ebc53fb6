// What the two-pass test effect saw, for the tests that drive it.
#pragma once

#include <cstdint>

// The memory estimate of its prepare hook.
inline constexpr int32_t kTwoPassMemory = 1000;

struct TwoPassObservations {
    int32_t filterWidth = 0;       // FilterRect width at the last prepare
    int32_t savedFilterWidth = 0;  // GetFilterWidth() at the last prepare
    int32_t finishCalls = 0;
};
extern TwoPassObservations TwoPassSeen;
