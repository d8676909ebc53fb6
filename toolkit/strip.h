// The common row pattern of a continue hook: one input row and one output row per call, top to bottom.
#pragma once

#include "shell/host_records.h"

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
