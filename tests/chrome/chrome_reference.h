// Chrome over a whole area, written plainly: the grey blurred twice and kept, gradient coordinates of
// it smoothed twice, and every output pixel the kept grey fetched at its coordinate pair (folded back
// at the far edges), in all channels.
#pragma once

#include "tests/toolkit/coordinate_reference.h"

namespace ref {

struct ChromeSettings {
    int detail = 4;       // 0..10
    int smoothness = 7;   // 0..10
};

inline int ChromeBlurWindow(int detail) { return detail >= 0 && detail <= 10 ? 15 - detail : 11; }
inline int ChromeCoordWindow(int smoothness) { return smoothness >= 0 && smoothness <= 10 ? 5 + smoothness : 11; }

// The kept grey: the area's grey after two bw x bw means.
inline Plane ChromeStoredGrey(const Pixels& src, const ChromeSettings& s) {
    const int bw = ChromeBlurWindow(s.detail);
    return BoxMean(BoxMean(GreyAverage(src), bw, bw), bw, bw);
}

// The smoothed coordinates at which the kept grey is read; the slope tables are the area's own size.
inline CoordMap ChromeCoords(const Plane& stored, const ChromeSettings& s) {
    const int pw = ChromeCoordWindow(s.smoothness);
    const CoordMap grad = GradientCoords(stored, SlopeAngleTable(stored.w), SlopeAngleTable(stored.h), 0, 0);
    return BoxMeanPairs(BoxMeanPairs(grad, pw, pw), pw, pw);
}

inline Pixels Chrome(const Pixels& src, const ChromeSettings& s) {
    const Plane stored = ChromeStoredGrey(src, s);
    const CoordMap coords = ChromeCoords(stored, s);
    Plane out(src.w, src.h);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            out(x, y) = stored(FoldIntoImage(Signed16(coords.x(x, y)), src.w),
                               FoldIntoImage(Signed16(coords.y(x, y)), src.h));
    return GreyToPixels(out, src.planes);
}

}  // namespace ref
