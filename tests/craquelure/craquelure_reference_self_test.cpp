// The Craquelure reference against the weights, amounts and edge cases the text states numerically.
#include <gtest/gtest.h>

#include "tests/craquelure/craquelure_reference.h"

namespace {

ref::Pixels Picture(int w, int h, int planes) {
    ref::Pixels p(w, h, planes);
    for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<uint8_t>((i * 37 + i / 11 * 5) % 256);
    return p;
}

TEST(CraquelureReference, SinglePrecisionWeightsAndAmounts) {
    // The float 0.9 lies below 0.9: T1[5] = 4 and T1[15] = 13 where a double gives 5 and 14.
    EXPECT_EQ(ref::RoundedProduct(5, 0.9f), 4);
    EXPECT_EQ(ref::RoundedProduct(15, 0.9f), 13);
    EXPECT_EQ(ref::CoordinateToward(0, 5, 0.9f), 4);
    EXPECT_EQ(ref::CoordinateToward(5, 0, 0.9f), 1);
    const int scale[11] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(ref::ValueBlendScale(ref::TenthAmount(i)), scale[i]) << i;
    EXPECT_EQ(ref::CraquelureNoiseRowsDrawn(10), 27);
}

// Crack Depth 0 leaves the mask without effect: the relief of the 5 x 5 median of the grey.
TEST(CraquelureReference, DepthZeroIsTheReliefOfTheMedian) {
    for (int planes : {1, 3}) {
        const ref::Pixels src = Picture(31, 23, planes);
        ref::ModuleRandom rnd;
        const ref::Pixels got = ref::Craquelure(src, {7, 0, 6}, rnd);
        const ref::Plane median = ref::RankFilter(ref::GreyMax(src), 5, 5, 13);
        const ref::Pixels want = ref::WithValue(src, ref::ReliefOfPlane(median, 5));
        EXPECT_EQ(got.bytes, want.bytes) << planes;
    }
}

TEST(CraquelureReference, SpacingTwoCracksEverythingAndWhiteComesBack) {
    const ref::Pixels src = Picture(20, 14, 1);
    ref::ModuleRandom rnd;
    const ref::Plane noise = ref::NoiseField(20, 14, 14, rnd);
    const ref::Plane mask = ref::CraquelureMask(noise, ref::GreyMax(src), 2);
    EXPECT_TRUE(std::all_of(mask.v.begin(), mask.v.end(), [](int v) { return v == 0; }));
    const ref::Plane wide = ref::CraquelureMask(noise, ref::GreyMax(src), 15);
    EXPECT_TRUE(std::any_of(wide.v.begin(), wide.v.end(), [](int v) { return v == 255; }));
    // Crack Brightness 10 over a white base gives the base back entirely, whatever the cracks.
    ref::Pixels white(12, 10, 3);
    std::fill(white.bytes.begin(), white.bytes.end(), uint8_t{255});
    EXPECT_EQ(ref::Craquelure(white, {2, 10, 10}, rnd).bytes, white.bytes);
    EXPECT_NE(ref::Craquelure(white, {2, 10, 0}, rnd).bytes, white.bytes);
}

TEST(CraquelureReference, EveryRunDrawsFreshNoise) {
    const ref::Pixels src = Picture(48, 36, 1);
    ref::ModuleRandom rnd;
    const ref::Pixels first = ref::Craquelure(src, {6, 10, 0}, rnd);
    const ref::Pixels second = ref::Craquelure(src, {6, 10, 0}, rnd);
    EXPECT_NE(first.bytes, second.bytes);
}

}  // namespace
