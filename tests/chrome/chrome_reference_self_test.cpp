// The Chrome reference against the windows its controls choose and the coordinates of flat areas.
#include <gtest/gtest.h>

#include "tests/chrome/chrome_reference.h"

namespace {

TEST(ChromeReference, WindowsByControl) {
    EXPECT_EQ(ref::ChromeBlurWindow(0), 15);
    EXPECT_EQ(ref::ChromeBlurWindow(4), 11);
    EXPECT_EQ(ref::ChromeBlurWindow(10), 5);
    EXPECT_EQ(ref::ChromeBlurWindow(11), 11);
    EXPECT_EQ(ref::ChromeCoordWindow(0), 5);
    EXPECT_EQ(ref::ChromeCoordWindow(7), 12);
    EXPECT_EQ(ref::ChromeCoordWindow(10), 15);
    EXPECT_EQ(ref::ChromeCoordWindow(-1), 11);
}

// On a flat area an odd coordinate window keeps every inner pixel's own position; the even default
// (12) reaches one column further left than right, and the two truncating means move the fetch point
// two columns left (rows stay).
TEST(ChromeReference, FlatAreaCoordinates) {
    const ref::Plane flat(40, 36, 90);
    const ref::CoordMap odd = ref::ChromeCoords(flat, {4, 6});    // pw 11
    const ref::CoordMap even = ref::ChromeCoords(flat, {4, 7});   // pw 12
    for (int y = 12; y < 24; ++y)
        for (int x = 12; x < 28; ++x) {
            EXPECT_EQ(odd.x(x, y), x);
            EXPECT_EQ(odd.y(x, y), y);
            EXPECT_EQ(even.x(x, y), x - 2);
            EXPECT_EQ(even.y(x, y), y);
        }
}

TEST(ChromeReference, GreyInEveryChannelAndFlatStaysFlat) {
    ref::Pixels rgb(25, 19, 3);
    for (size_t i = 0; i < rgb.bytes.size(); ++i) rgb.bytes[i] = static_cast<uint8_t>((i * 53) % 251);
    const ref::Pixels out = ref::Chrome(rgb, {10, 0});
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 25; ++x) {
            EXPECT_EQ(out.At(x, y)[0], out.At(x, y)[1]);
            EXPECT_EQ(out.At(x, y)[0], out.At(x, y)[2]);
        }
    ref::Pixels flat(10, 10, 1);
    std::fill(flat.bytes.begin(), flat.bytes.end(), uint8_t{200});
    EXPECT_EQ(ref::Chrome(flat, {0, 10}).bytes, flat.bytes);
}

}  // namespace
