// Dry Brush as a plain whole-image reference: per pixel the median and the mean of the mirrored
// E x E grey window choose between the light and the dark rank of the mirrored F x F window of each
// channel, the ranks taken from the effect's tables.
#pragma once

#include "tests/common/brush_reference.h"

namespace window_ref {

inline Image DryBrushReference(const Image& source, const Rect16& r, int brushSize, int detail, int texture) {
    const Area a = Cut(source, r);
    Image result = source;
    Paste(result, r, Paint(*a.grey, a.channel, PainterFor(brushSize + 5, 15 - detail, texture)));
    return result;
}

}  // namespace window_ref
