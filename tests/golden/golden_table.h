// Checksums of every module's output: each module at its defaults and at one other setting, over both
// sample photographs. Keep the lines sorted by module; `golden_test --print` prints them.
#pragma once

#include <cstdint>

// One row of the registry: golden_test.cpp turns each row into its own parameterized test, named
// module_setting_image with every non-alphanumeric byte turned into '_'.
// EveryBuiltModuleHasItsLines wants, for each built module and each of the two images, a
// "defaults" row and at least one other row.
struct GoldenLine {
    // The test first checks that this module's file is in the build's modules folder, and fails
    // with a hint to remove its rows if it is not.
    const char* module;   // the effect's name: "Emboss" for "OV Emboss.q7f"
    // Slider values are read as three integers, each within int16 range, joined by two commas with
    // nothing after them; any other text makes the row fail. For the other controls, a fresh copy
    // of the module first runs over a 32x32 image of plain 128s, and the record it leaves is used.
    const char* setting;  // "defaults", or the slider values "S1,S2,S3" (other controls at their defaults)
    // This is looked up by name in kImages and cropped before the run: camera to rows 96 to 288
    // and columns 128 to 416, which gives 288 by 192 pixels.
    const char* image;    // "camera" (grey) or "coffee" (RGB)
    // RowChecksum is taken over the cropped output's pixel bytes after the run, and it is printed
    // with 0x and sixteen hex digits. A crop or sample change alters every value.
    uint64_t checksum;    // FNV-1a 64 of the output pixel bytes
};

// Each entry becomes a test through ValuesIn. golden_test --print prints rows in this exact format
// for every built module, at its existing settings plus any given as NAME=S1,S2,S3, ready to
// paste.
inline constexpr GoldenLine kGoldenTable[] = {
    {"Chrome", "defaults", "camera", 0x94b75f727e506429},
    {"Chrome", "defaults", "coffee", 0xf0fd7b5bb5233ba3},
    {"Chrome", "0,10,5", "camera", 0x745c4e95d44276fd},
    {"Chrome", "0,10,5", "coffee", 0xf866c21f1f6f535a},
    {"Dark Strokes", "defaults", "camera", 0x35fc0f18bbb332f7},
    {"Dark Strokes", "defaults", "coffee", 0x7aa21bff64eb7556},
    {"Dark Strokes", "10,2,3", "camera", 0x501a730703afdcc6},
    {"Dark Strokes", "10,2,3", "coffee", 0x713a96a8bf179218},
    {"Dry Brush", "defaults", "camera", 0x5a6136c8da011166},
    {"Dry Brush", "defaults", "coffee", 0x33561656e90a8bb3},
    {"Dry Brush", "10,0,3", "camera", 0x98221b1d041e5f28},
    {"Dry Brush", "10,0,3", "coffee", 0x87dfe86102aeb552},
    {"Emboss", "defaults", "camera", 0xf0348f7dcd7ffa58},
    {"Emboss", "defaults", "coffee", 0x0023304bdc8c2848},
    {"Emboss", "25,2,9", "camera", 0x1f340bfe30d9dbee},
    {"Emboss", "25,2,9", "coffee", 0xd1ea2ec4e89102a9},
    {"Film Grain", "defaults", "camera", 0xd0b028c41b11a390},
    {"Film Grain", "defaults", "coffee", 0x88870f7913b5e968},
    {"Film Grain", "11,20,7", "camera", 0x877b6819cd60721f},
    {"Film Grain", "11,20,7", "coffee", 0xb29cb3630a689a96},
    {"Fresco", "defaults", "camera", 0x735480ec739665f4},
    {"Fresco", "defaults", "coffee", 0xf28c3a7c5bc5fcb2},
    {"Fresco", "10,0,3", "camera", 0xed9a325aff3a2ec1},
    {"Fresco", "10,0,3", "coffee", 0x6298122ce722611f},
    {"Glass", "defaults", "camera", 0xcee679a56c096fbf},
    {"Glass", "defaults", "coffee", 0x7597fa1b244be22f},
    {"Glass", "20,15,0", "camera", 0x935505026e3e3c8c},
    {"Glass", "20,15,0", "coffee", 0xdb9b61b8b7633687},
    {"Halftone Screen", "defaults", "camera", 0x53747bb9f6559b3b},
    {"Halftone Screen", "defaults", "coffee", 0x54b9f528d6279169},
    {"Halftone Screen", "12,0,50", "camera", 0x8ae61b1ca1f7c769},
    {"Halftone Screen", "12,0,50", "coffee", 0xa09b1ae61f505c09},
    {"Ink Outlines", "defaults", "camera", 0xaea78af69aa039e3},
    {"Ink Outlines", "defaults", "coffee", 0x9c0a8823c31b95b7},
    {"Ink Outlines", "12,35,5", "camera", 0x06d193d79ae23a2e},
    {"Ink Outlines", "12,35,5", "coffee", 0x9d09d0b6fbcf18e5},
    {"Plaster", "defaults", "camera", 0x9660fd5c1b952eed},
    {"Plaster", "defaults", "coffee", 0x70fd8330c93151b4},
    {"Plaster", "35,6,9", "camera", 0x6639f08d4564d465},
    {"Plaster", "35,6,9", "coffee", 0x6bf83bf4ee932c5c},
    {"Plastic Wrap", "defaults", "camera", 0x7262371eff92595e},
    {"Plastic Wrap", "defaults", "coffee", 0xa68da7ddb34c8ec4},
    {"Plastic Wrap", "20,1,15", "camera", 0xdf69a28a95292f26},
    {"Plastic Wrap", "20,1,15", "coffee", 0xac2ce7bf41aaebd0},
    {"Ripple", "defaults", "camera", 0xceb5905ff75780e0},
    {"Ripple", "defaults", "coffee", 0x1608f2cdcc95b861},
    {"Ripple", "15,20,50", "camera", 0x632e088eb3ff695f},
    {"Ripple", "15,20,50", "coffee", 0x69c031288b1d8a75},
    {"Spatter", "defaults", "camera", 0x09b9a08f9594808e},
    {"Spatter", "defaults", "coffee", 0x8c420d6a534da79c},
    {"Spatter", "25,1,5", "camera", 0xbfe1c851359372d3},
    {"Spatter", "25,1,5", "coffee", 0xd3814a3fd5eb935f},
    {"Stained Glass", "defaults", "camera", 0xc465e6fa88ee3ed7},
    {"Stained Glass", "defaults", "coffee", 0x83ca356423d313c0},
    {"Stained Glass", "1,1,10", "camera", 0x9c4eff16adb49b05},
    {"Stained Glass", "1,1,10", "coffee", 0xd6d9f5ada9de6204},
    {"Sponge", "defaults", "camera", 0xe62cca11a292ff6f},
    {"Sponge", "defaults", "coffee", 0xa8f2d589a1eadfc8},
    {"Sponge", "10,25,15", "camera", 0x15cd9280e9649634},
    {"Sponge", "10,25,15", "coffee", 0xf474754c0b7ff2f3},
    {"Watercolor", "defaults", "camera", 0x7108a195fa52a3b5},
    {"Watercolor", "defaults", "coffee", 0x11b535c7e22db842},
    {"Watercolor", "1,10,3", "camera", 0x6f85d52473a3302e},
    {"Watercolor", "1,10,3", "coffee", 0x54e12b94c4388b1e},
};
