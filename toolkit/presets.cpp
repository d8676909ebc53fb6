// Ready-made init hooks.
#include "toolkit/presets.h"

#include "shell/runtime.h"

// Each hook only registers settings with the runtime and allocates nothing.
void DefaultEffectInit() { SetMinImageSize(10); }

void MinSize26EffectInit() { SetMinImageSize(26); }

void MinSize8EffectInit() { SetMinImageSize(8); }

// The two-colour hooks differ only in the minimum size, 8 here and 10 below.
void TwoColorEffectInit8() {
    SetMinImageSize(8);
    SetUsesForeColor(1);
    SetUsesBackColor(1);
}

void TwoColorEffectInit10() {
    SetMinImageSize(10);
    SetUsesForeColor(1);
    SetUsesBackColor(1);
}
