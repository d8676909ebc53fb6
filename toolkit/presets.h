// Ready-made init hooks: they register an effect's minimum image size and colour use.
#pragma once

void DefaultEffectInit();     // minimum size 10
void MinSize26EffectInit();   // minimum size 26
void MinSize8EffectInit();    // minimum size 8
void TwoColorEffectInit8();   // minimum size 8, foreground and background colours
void TwoColorEffectInit10();  // minimum size 10, foreground and background colours
