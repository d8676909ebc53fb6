// Emboss as a plain whole-image reference over a selection: the 3 x 3 relief of the value plane (grey,
// or V of the HSV form) with the selection's edges mirrored, built from the plain formulas of
// toolkit_reference.h; pixels outside the selection stay as they were.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/image.h"
#include "shell/host_records.h"
#include "tests/toolkit/toolkit_reference.h"

inline ovhost::Image EmbossReference(const ovhost::Image& source, const Rect16& sel, int relief, int light) {
    const int w = sel.right - sel.left, h = sel.bottom - sel.top, p = source.planes;
    std::vector<uint8_t> crop(static_cast<size_t>(w) * h * p);
    for (int y = 0; y < h; ++y)
        std::copy_n(source.Row(sel.top + y) + sel.left * p, w * p, crop.begin() + static_cast<ptrdiff_t>(y) * w * p);
    const std::vector<uint8_t> embossed = ref::Emboss(crop, w, h, p, relief, light);
    ovhost::Image out = source;
    for (int y = 0; y < h; ++y)
        std::copy_n(embossed.begin() + static_cast<ptrdiff_t>(y) * w * p, w * p, out.Row(sel.top + y) + sel.left * p);
    return out;
}
