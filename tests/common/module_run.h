// Running a module as a host that kept chosen control values from an earlier run.
#pragma once

#include <optional>

#include "host/driver.h"

// A parameter record holding only the three slider values.
inline EffectParamRecord SliderRecord(int16_t slider1, int16_t slider2, int16_t slider3) {
    EffectParamRecord record{};
    record.Slider1 = slider1;
    record.Slider2 = slider2;
    record.Slider3 = slider3;
    return record;
}

// Filters `image` in place (the selection, or the whole image) with the three slider values,
// without the dialog.
inline ovhost::RunResult RunWithSliders(EntryPointProc entry, ovhost::Image& image, std::optional<Rect16> selection,
                                        int16_t slider1, int16_t slider2, int16_t slider3) {
    ovhost::HostSession session(entry);
    session.SetRecord(SliderRecord(slider1, slider2, slider3));
    ovhost::RunOptions options;
    options.showDialog = false;
    options.selection = selection;
    return session.Run(image, options);
}
