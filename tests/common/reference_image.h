// Whole-area references written over ref::Pixels applied to the host stand-in's images, for the
// module tests that compare a run with an effect's reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

#include "host/image.h"
#include "tests/toolkit/coordinate_reference.h"

// The image's pixels as the references take them.
inline ref::Pixels PixelsOf(const ovhost::Image& image) {
    ref::Pixels p(image.width, image.height, image.planes);
    for (int y = 0; y < p.h; ++y) std::copy_n(image.Row(y), static_cast<size_t>(p.w) * p.planes, p.At(0, y));
    return p;
}

inline ovhost::Image ImageOf(const ref::Pixels& p) {
    ovhost::Image image;
    image.width = p.w;
    image.height = p.h;
    image.planes = static_cast<int16_t>(p.planes);
    image.pixels = p.bytes;
    return image;
}

// `reference` (ref::Pixels in, ref::Pixels out) over the whole of `in`.
template <class Reference>
ovhost::Image OverImage(const ovhost::Image& in, Reference&& reference) {
    return ImageOf(std::forward<Reference>(reference)(PixelsOf(in)));
}
