// The init presets register the minimum size and the colour use of their effects.
#include <gtest/gtest.h>

#include "shell/runtime.h"
#include "toolkit/presets.h"

namespace {

// Each case expects the fore and back colour flags both to equal the colour count, and the
// surface-control and colour-choice flags to stay 0 for every preset.
TEST(InitPresets, RegisterSizeAndColours) {
    struct Case {
        void (*preset)();
        int16_t minimum;
        int32_t colours;
    };
    const Case cases[] = {
        {DefaultEffectInit, 10, 0},   {MinSize26EffectInit, 26, 0}, {MinSize8EffectInit, 8, 0},
        {TwoColorEffectInit8, 8, 1}, {TwoColorEffectInit10, 10, 1},
    };
    for (const Case& c : cases) {
        // Options is reset before each preset so that what one preset registers cannot carry into
        // the next case's reads.
        Options = ShellOptions{};
        c.preset();
        EXPECT_EQ(GetMinImageSize(), c.minimum);
        EXPECT_EQ(UsesForeColor(), c.colours);
        EXPECT_EQ(UsesBackColor(), c.colours);
        EXPECT_EQ(UsesSurfaceControls(), 0);
        EXPECT_EQ(UsesColorChoice(), 0);
    }
    // Reset once more so the last preset's settings do not reach later tests in the same program.
    Options = ShellOptions{};
}

}  // namespace
