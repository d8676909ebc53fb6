// Glass through its real module against the plain whole-image reference: every Distortion and
// Smoothness end, the four built-in surfaces at several scales, inverted and not, a texture file of
// odd size, selections, the smallest area and both sample photographs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/glass/glass_reference.h"

namespace {

using namespace window_ref;

const char* const kTextureFiles[4] = {"blocks.tif", "canvas.tif", "frosted.tif", "tinylens.tif"};

Texture BuiltIn(int kind) {
    return ReadGreyTiff(std::string(OV_SAMPLES_DIR) + "/../resources/textures/" + kTextureFiles[kind]);
}

// The built-in textures as the module carries them, read by the plain reader.
TEST(GlassReference, BuiltInTextures) {
    const int sizes[4] = {128, 128, 128, 111};
    for (int kind = 0; kind < 4; ++kind) {
        const Texture t = BuiltIn(kind);
        EXPECT_EQ(t.w, sizes[kind]);
        EXPECT_EQ(t.h, sizes[kind]);
        EXPECT_EQ(t.px.size(), static_cast<size_t>(sizes[kind] * sizes[kind]));
    }
}

TEST(GlassReference, RefractionTable) {
    const std::vector<float> t = RefractionTable(0.75f);
    EXPECT_EQ(t[255], 0.0f);
    for (int d = 1; d <= 255; ++d) EXPECT_EQ(t[static_cast<size_t>(255 - d)], -t[static_cast<size_t>(255 + d)]);
    const std::pair<int, double> examples[] = {{1, 0.2304}, {2, 0.3900}, {10, 0.7271}, {128, 0.8682}, {255, 0.8750}};
    for (const auto& [d, value] : examples) EXPECT_NEAR(t[static_cast<size_t>(255 + d)], value, 5e-5) << d;
    const std::vector<float> least = RefractionTable(0.9999f);
    EXPECT_NEAR(*std::max_element(least.begin(), least.end()), 0.01076, 5e-6);
}

TEST(GlassReference, RescaleSizesAndSteps) {
    EXPECT_EQ(ScaledSize(128, 150), 191);
    EXPECT_EQ(ScaledSize(128, 200), 255);
    EXPECT_EQ(ScaledSize(128, 50), 63);
    EXPECT_EQ(ScaledSize(111, 150), 166);
    EXPECT_EQ(ScaledSize(111, 200), 221);
    EXPECT_EQ(ScaledSize(111, 50), 55);
    EXPECT_EQ(ResampleStep(128, 191), 43919u);
    EXPECT_EQ(ResampleStep(128, 255), 32896u);
    EXPECT_EQ(ResampleStep(128, 63), 133152u);
    // The weights of a uniform area add up to 253..255.
    const Texture white{4, 4, std::vector<uint8_t>(16, 255)};
    const Texture scaled = Resample(white, 8, 8);
    EXPECT_EQ(*std::min_element(scaled.px.begin(), scaled.px.end()), 253);
    EXPECT_EQ(*std::max_element(scaled.px.begin(), scaled.px.end()), 255);
}

TEST(GlassReference, Fold) {
    const std::pair<int, int> cases[] = {{9, 9}, {10, 8}, {18, 0}, {19, 1}, {27, 9}, {-5, 0}, {4, 4}};
    for (const auto& [in, out] : cases) EXPECT_EQ(FoldInto(in, 10), out) << in;
}

// A flat surface: Smoothness 1 leaves the image as it is; with Smoothness 2 the coordinate means,
// through truncation and the mirrored edges, take an inner pixel from two columns further left.
TEST(GlassReference, FlatSurface) {
    const Image image = Random(20, 16, 3, false, 41);
    const Texture flat{5, 5, std::vector<uint8_t>(25, 77)};
    EXPECT_EQ(GlassReference(image, Whole(image), 20, 1, flat, false).pixels, image.pixels);
    const Image shifted = GlassReference(image, Whole(image), 20, 2, flat, false);
    for (int y = 1; y < 15; ++y)
        for (int x = 3; x < 19; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(shifted.Row(y)[3 * x + c], image.Row(y)[3 * (x - 2) + c]);
}

struct Surface {
    int kind, scale, invert;
};

struct Case {
    int distortion, smoothness;
    Surface surface;
};

EffectParamRecord Record(const Case& c, const std::string& path) {
    EffectParamRecord record = SliderRecord(static_cast<int16_t>(c.distortion), static_cast<int16_t>(c.smoothness), 0);
    record.TextureKind = static_cast<int16_t>(c.surface.kind);
    record.TextureScale = static_cast<int16_t>(c.surface.scale);
    record.TextureInvert = static_cast<int16_t>(c.surface.invert);
    std::snprintf(record.TexturePath, sizeof record.TexturePath, "%s", path.c_str());
    return record;
}

void CompareCases(const std::vector<Case>& cases, const std::vector<Subject>& subjects, const std::string& path = "",
                  const Texture& file = {}) {
    ModuleRun module("OV Glass.q7f");
    ASSERT_TRUE(module.Loaded());
    for (const Subject& subject : subjects)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(subject.what) + ", distortion " + std::to_string(c.distortion) + " smoothness " +
                         std::to_string(c.smoothness) + " surface " + std::to_string(c.surface.kind) + " at " +
                         std::to_string(c.surface.scale) + " % invert " + std::to_string(c.surface.invert));
            const Rect16 area = subject.selection.value_or(Whole(subject.image));
            Image actual = subject.image;
            module.Run(actual, area, Record(c, path));
            const Texture texture = ScaledTexture(c.surface.kind == 4 ? file : BuiltIn(c.surface.kind), c.surface.scale);
            EXPECT_TRUE(SameImage(actual, GlassReference(subject.image, area, c.distortion, c.smoothness, texture,
                                                         c.surface.invert != 0)));
        }
}

std::vector<Subject> Subjects() {
    std::vector<Subject> s;
    s.push_back({"8x8 grey noise", Random(8, 8, 1, false, 42), std::nullopt});
    s.push_back({"8x8 RGB levels", Random(8, 8, 3, true, 43), std::nullopt});
    s.push_back({"45x33 RGB noise", Random(45, 33, 3, false, 44), std::nullopt});
    s.push_back({"selection with an odd top in 70x60 grey", Random(70, 60, 1, true, 45), Rect16{11, 6, 52, 61}});
    const std::vector<Subject> crops = PhotographCrops(Rect16{100, 120, 221, 251}, Rect16{201, 333, 330, 481});
    s.insert(s.end(), crops.begin(), crops.end());
    return s;
}

// Distortion, Smoothness, surface: every kind, scales 50 to 200, inverted and not.
TEST(GlassReference, BuiltInSurfaces) {
    CompareCases({{5, 3, {2, 100, 0}},     // defaults: Frosted
                  {0, 1, {0, 100, 0}},     // Blocks, least distortion, no smoothing
                  {20, 15, {1, 200, 1}},   // Canvas at 200 %, inverted
                  {20, 1, {3, 150, 0}},    // Tiny Lens at 150 %
                  {0, 15, {2, 50, 1}},     // Frosted at 50 %, inverted
                  {12, 2, {0, 75, 1}},     {16, 4, {3, 100, 1}},  {9, 7, {1, 133, 0}}, {18, 6, {2, 181, 0}},
                  {25, 0, {3, 50, 0}}},    // clamped to 20, 1
                 Subjects());
}

// A texture file of odd size, taken as it is and rescaled.
TEST(GlassReference, TextureFile) {
    Texture t{37, 23, {}};
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) t.px.push_back(static_cast<uint8_t>((x * 29 + y * y * 7 + (x * y) % 13 * 11) % 256));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ov-glass-reference-" + std::to_string(::getpid()) + ".tif")).string();
    WriteGreyTiff(path, t);
    ASSERT_EQ(ReadGreyTiff(path).px, t.px);
    CompareCases({{5, 3, {4, 100, 0}}, {20, 5, {4, 100, 1}}, {11, 2, {4, 73, 0}}, {14, 8, {4, 200, 1}}}, Subjects(),
                 path, t);
    std::filesystem::remove(path);
}

TEST(GlassReference, Photographs) {
    CompareCases({{5, 3, {2, 100, 0}}, {17, 9, {0, 150, 1}}}, Photographs());
}

}  // namespace
