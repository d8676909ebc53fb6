// The Neon Glow reference's derived values against the worked ones: the narrow window table, the
// two gains where the precision of their factors shows, the grey of a 16-bit colour, and the
// pictures whose result the masks decide alone.
#include <gtest/gtest.h>

#include "tests/neon_glow/neon_glow_reference.h"

namespace {

TEST(NeonGlowReferenceSelf, NarrowWindow) {
    const int want[25] = {1, 1, 3, 5, 5, 7, 7, 9, 11, 11, 13, 13, 15, 15, 17, 17, 19, 21, 21, 23, 25, 25, 27, 27, 29};
    for (int s = 0; s <= 24; ++s) EXPECT_EQ(ref::NeonGlowNarrow(s), want[s]) << s;
}

// Entries at which the other readings of the two gains give other bytes.
TEST(NeonGlowReferenceSelf, Gains) {
    struct Case { int brightness, table, entry, value; };
    const Case cases[] = {
        {21, 2, 25, 45}, {21, 2, 75, 136}, {21, 2, 125, 227}, {31, 2, 75, 201},  // g2 from the unrounded g1
        {7, 1, 5, 3},    {19, 1, 5, 9},    {23, 1, 15, 34},   {33, 1, 5, 16},   {41, 1, 15, 61},  // g1 a float
        {9, 1, 5, 5},    {13, 1, 5, 7},    {47, 1, 5, 24},                                        // f32(0.1)
        {50, 1, 255, 255}, {0, 2, 255, 0}};
    for (const Case& c : cases) {
        const std::array<float, 2> g = ref::NeonGlowGains(c.brightness);
        EXPECT_EQ(ref::GainLut(g[static_cast<size_t>(c.table - 1)])[static_cast<size_t>(c.entry)], c.value)
            << "Glow Brightness " << c.brightness << " T" << c.table << "[" << c.entry << "]";
    }
}

TEST(NeonGlowReferenceSelf, ColourBytes) {
    EXPECT_EQ(ref::NeonGlowColourBytes({0, 0, 65535}, 1)[0], 85);
    EXPECT_EQ(ref::NeonGlowColourBytes({0x1280, 0x34ff, 0xff00}, 3), (std::array<int, 3>{0x12, 0x34, 0xff}));
    // (0x100 + 0x100 + 0x1ff + 2) div 3 = 0x155 keeps the high byte 1; an 8-bit grey would round up.
    EXPECT_EQ(ref::NeonGlowColourBytes({0x100, 0x100, 0x1ff}, 1)[0], 1);
}

ref::Pixels Ramp(int w, int h, int planes) {
    ref::Pixels p(w, h, planes);
    for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<uint8_t>((i * 37) % 256);
    return p;
}

// Glow Brightness 0: m2 = m3 = 0, so a pixel is the foreground over the foreground: the
// foreground everywhere. Glow Size 0: every pixel from its own grey alone.
TEST(NeonGlowReferenceSelf, MasksDecide) {
    const ref::Pixels rgb = Ramp(26, 26, 3);
    const ref::Pixels out = ref::NeonGlowReference(rgb, 7, 0, {0, 0, 65535}, {10, 200, 30}, {255, 255, 255});
    for (size_t i = 0; i < out.bytes.size(); ++i) ASSERT_EQ(out.bytes[i], (std::array<int, 3>{10, 200, 30}[i % 3]));

    const ref::Pixels grey = Ramp(26, 26, 1);
    const ref::Pixels same = ref::NeonGlowReference(grey, 0, 31, {0, 0, 65535}, {0, 0, 0}, {255, 255, 255});
    const std::vector<uint8_t> t1 = ref::GainLut(ref::NeonGlowGains(31)[0]), t2 = ref::GainLut(ref::NeonGlowGains(31)[1]);
    for (size_t i = 0; i < grey.bytes.size(); ++i) {
        const int m1 = 255 - grey.bytes[i], m2 = t1[static_cast<size_t>(m1)], m3 = t2[static_cast<size_t>(m2)];
        const int first = (85 * m3) / 255, second = (255 * m2 + first * (255 - m2)) / 255;
        ASSERT_EQ(same.bytes[i], second * (255 - m1) / 255) << i;
    }
}

}  // namespace
