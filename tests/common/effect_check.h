// A module loaded from a test's own copy and driven through the host stand-in without the dialog,
// with the helpers that compare its output with a whole-area reference byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/image.h"
#include "tests/toolkit/coordinate_reference.h"
#include "tests/common/module_run.h"
#include "tests/common/private_modules.h"

class EffectCheck : public ::testing::Test {
protected:
    // Loads "OV <name>.q7f" from a private copy, so the module and its random generator are fresh.
    void Load(const std::string& moduleFile) {
        modules_ = std::make_unique<PrivateModules>(OV_MODULE_DIR, std::vector<std::string>{moduleFile});
        std::string error;
        module_ = ovhost::Module::Load(modules_->File(moduleFile), error);
        ASSERT_TRUE(module_) << error;
    }

    static ovhost::Image Sample(const std::string& name) {
        ovhost::Image image;
        std::string error;
        EXPECT_TRUE(ovhost::ReadImageFile(std::string(OV_SAMPLES_DIR) + "/" + name, image, error)) << error;
        return image;
    }

    // The part of `source` under `r` as a new image.
    static ovhost::Image Crop(const ovhost::Image& source, const Rect16& r) {
        ovhost::Image out;
        out.width = r.right - r.left;
        out.height = r.bottom - r.top;
        out.planes = source.planes;
        out.pixels.resize(out.RowBytes() * static_cast<size_t>(out.height));
        for (int y = 0; y < out.height; ++y)
            std::copy_n(source.Row(r.top + y) + static_cast<size_t>(r.left) * source.planes, out.RowBytes(), out.Row(y));
        return out;
    }

    // Crops of the sample photographs, 151 x 103 RGB and 99 x 127 grey: quick to check against a
    // plain reference, and sizes of 3 mod 4, where slope tables built from the size round on a tie.
    static ovhost::Image CoffeeCrop() { return Crop(Sample("coffee.png"), Rect16{150, 200, 253, 351}); }
    static ovhost::Image CameraCrop() { return Crop(Sample("camera.png"), Rect16{200, 180, 327, 279}); }

    static Rect16 Whole(const ovhost::Image& image) {
        return Rect16{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
    }

    // A picture with flat fields, hard steps and ramps, deterministic for a seed.
    static ovhost::Image Synthetic(int w, int h, int planes, unsigned seed) {
        ovhost::Image image;
        image.width = w;
        image.height = h;
        image.planes = static_cast<int16_t>(planes);
        image.pixels.resize(image.RowBytes() * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < planes; ++c) {
                    const unsigned cell = (static_cast<unsigned>(x) / 9 + static_cast<unsigned>(y) / 7 + seed) % 4;
                    const unsigned v = cell == 0   ? 0
                                       : cell == 1 ? 255
                                       : cell == 2 ? (static_cast<unsigned>(x * 13 + y * 7 + c * 71) + seed * 31) % 256
                                                   : 90 + 40 * static_cast<unsigned>(c);
                    image.Row(y)[x * planes + c] = static_cast<uint8_t>(v);
                }
        return image;
    }

    // Filters a copy of `source` (the selection) without the dialog, with the three slider values.
    ovhost::Image Run(const ovhost::Image& source, const Rect16& selection, std::array<int16_t, 3> sliders,
                      std::array<uint8_t, 3> fore = {0, 0, 0}, std::array<uint8_t, 3> back = {255, 255, 255}) {
        ovhost::Image image = source;
        ovhost::HostSession session(module_->Entry());
        EffectParamRecord record = SliderRecord(sliders[0], sliders[1], sliders[2]);
        if (chosenColour_) std::copy(chosenColour_->begin(), chosenColour_->end(), record.ChosenColor);
        session.SetRecord(record);
        ovhost::RunOptions options;
        options.showDialog = false;
        options.selection = selection;
        std::copy(fore.begin(), fore.end(), options.foreground);
        std::copy(back.begin(), back.end(), options.background);
        const ovhost::RunResult result = session.Run(image, options);
        EXPECT_TRUE(result.Ok()) << "result " << result.result << " " << result.protocolError;
        return image;
    }

    // The pixels under `r`, for the reference.
    static ref::Pixels Cut(const ovhost::Image& image, const Rect16& r) {
        ref::Pixels p(r.right - r.left, r.bottom - r.top, image.planes);
        for (int y = 0; y < p.h; ++y)
            std::copy_n(image.Row(r.top + y) + static_cast<size_t>(r.left) * image.planes,
                        static_cast<size_t>(p.w) * p.planes, p.At(0, y));
        return p;
    }

    // `source` with `area` written under `r`; the pixels outside stay.
    static ovhost::Image Paste(const ovhost::Image& source, const Rect16& r, const ref::Pixels& area) {
        ovhost::Image out = source;
        for (int y = 0; y < area.h; ++y)
            std::copy_n(area.At(0, y), static_cast<size_t>(area.w) * area.planes,
                        out.Row(r.top + y) + static_cast<size_t>(r.left) * out.planes);
        return out;
    }

    // Runs the module over `sel` of `source` and compares every byte with `reference`(the area's
    // pixels) placed in the untouched rest of the image.
    template <class Reference>
    void CheckAgainst(const std::string& name, const ovhost::Image& source, const Rect16& sel,
                      std::array<int16_t, 3> sliders, Reference reference, std::array<uint8_t, 3> fore = {0, 0, 0},
                      std::array<uint8_t, 3> back = {255, 255, 255}) {
        const ovhost::Image want = Paste(source, sel, reference(Cut(source, sel)));
        ExpectSame(Run(source, sel, sliders, fore, back), want, Describe(name, sel, sliders));
    }

    static void ExpectSame(const ovhost::Image& got, const ovhost::Image& want, const std::string& what) {
        ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;
        for (size_t i = 0; i < got.pixels.size(); ++i)
            if (got.pixels[i] != want.pixels[i]) {
                const size_t row = i / got.RowBytes();
                FAIL() << what << ": first difference at row " << row << " byte " << i - row * got.RowBytes() << ": "
                       << int(got.pixels[i]) << " instead of " << int(want.pixels[i]);
            }
    }

    static std::string Describe(const std::string& image, const Rect16& r, std::array<int16_t, 3> sliders) {
        return image + " area " + std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) +
               "," + std::to_string(r.right) + " controls " + std::to_string(sliders[0]) + "," +
               std::to_string(sliders[1]) + "," + std::to_string(sliders[2]);
    }

    std::unique_ptr<PrivateModules> modules_;
    std::unique_ptr<ovhost::Module> module_;
    // The colour a run's parameter record carries for an effect with a chosen colour, when set.
    std::optional<std::array<uint16_t, 3>> chosenColour_;
};
