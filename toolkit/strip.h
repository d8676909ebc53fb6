// The common frame of an effect's hooks: loading the controls and starting the progress count in
// prepare, and the row pattern of start and continue (one input row and one output row per call,
// top to bottom).
#pragma once

#include "shell/runtime.h"

// Loads the control values from the parameter record (except during a preview render, which uses the
// dialog's current values) and clamps them to the effect's ranges.
inline void LoadControls() {
    if (!PreviewRendering) LoadParams();
    const EffectDescriptor& d = Descriptor();
    ClampSliderValues(&Slider1, &Slider2, &Slider3, d.Slider1Range.Min, d.Slider2Range.Min, d.Slider3Range.Min,
                      d.Slider1Range.Max, d.Slider2Range.Max, d.Slider3Range.Max);
}

// Progress total: `passes` steps for each of `height` rows.
inline void BeginRowProgress(int32_t height, int16_t passes) {
    int32_t high = 0, low = 0;
    MultiplyCounts(static_cast<int16_t>(height), passes, &high, &low);
    BeginProgress(low);
}

// InRect and OutRect on the first row of FilterRect.
inline void FirstRowRects(HostParamBlock& pb) {
    pb.InRect = pb.FilterRect;
    pb.InRect.bottom = static_cast<int16_t>(pb.InRect.top + 1);
    pb.OutRect = pb.InRect;
}

// Moves InRect to the next row; past the last row of FilterRect it becomes empty at FilterRect.bottom.
inline void NextInputRow(HostParamBlock& pb) {
    pb.InRect.top += 1;
    pb.InRect.bottom += 1;
    if (pb.InRect.top >= pb.FilterRect.bottom) {
        pb.InRect.top = pb.FilterRect.bottom;
        pb.InRect.bottom = pb.FilterRect.bottom;
    }
}

// Moves OutRect to the next row; after the last row of FilterRect both rectangles become all zeros.
inline void NextOutputRow(HostParamBlock& pb) {
    pb.OutRect.top += 1;
    pb.OutRect.bottom += 1;
    if (pb.OutRect.top >= pb.FilterRect.bottom) {
        pb.InRect = {0, 0, 0, 0};
        pb.OutRect = {0, 0, 0, 0};
    }
}
