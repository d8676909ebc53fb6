// A module run against its whole-area reference, case by case from a table: each case names the
// picture, the selection, the control values, the host colours and, where an effect has one, the
// chosen colour. The module filters the selection of a copy of the picture; the reference gets the
// selection's pixels and the case, and its result is placed in the untouched rest of the picture.
// The two must agree byte for byte; a failure names the case and the first differing pixel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/image.h"
#include "tests/common/effect_check.h"
#include "tests/toolkit/coordinate_reference.h"

using Colour = std::array<uint8_t, 3>;

struct ReferenceCase {
    std::string picture;         // a name ReferenceCheck::Picture knows
    std::optional<Rect16> area;  // the selection; the whole picture when absent
    std::array<int16_t, 3> controls;
    // The values the reference is given, where the case states what the module must clamp the
    // controls to; the controls themselves when absent.
    std::optional<std::array<int, 3>> settings = std::nullopt;
    Colour fore = {0, 0, 0};
    Colour back = {255, 255, 255};
    std::optional<std::array<uint16_t, 3>> chosen = std::nullopt;  // the parameter record's colour

    std::array<int, 3> Settings() const {
        return settings.value_or(std::array<int, 3>{controls[0], controls[1], controls[2]});
    }
};

// Where a case runs: a picture and the selection (the whole picture when absent).
struct Place {
    const char* picture;
    std::optional<Rect16> area = std::nullopt;
};

inline const std::vector<Place> kPhotographs = {{"coffee.png"}, {"camera.png"}};
inline const std::vector<Place> kCrops = {{"coffee crop"}, {"camera crop"}};
inline const std::vector<Place> kSynthetic = {{"synthetic planes 1"}, {"synthetic planes 3"}};

// Each control setting at each place in turn, with the host's default colours.
inline std::vector<ReferenceCase> Cases(std::initializer_list<std::array<int16_t, 3>> controls,
                                        const std::vector<Place>& places) {
    std::vector<ReferenceCase> cases;
    for (const std::array<int16_t, 3>& c : controls)
        for (const Place& place : places) cases.push_back({place.picture, place.area, c});
    return cases;
}

// "x X, y Y, channel C: A instead of B" for the first byte in which `got` differs from `want`, after
// the count of differing bytes; empty when they agree. Sizes are compared first.
inline std::string FirstDifference(const ovhost::Image& got, const ovhost::Image& want) {
    if (got.width != want.width || got.height != want.height || got.planes != want.planes ||
        got.pixels.size() != want.pixels.size())
        return "the images differ in size";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i)
        if (got.pixels[i] != want.pixels[i] && differing++ == 0) first = i;
    if (differing == 0) return {};
    const size_t row = first / got.RowBytes(), inRow = first % got.RowBytes();
    const size_t planes = static_cast<size_t>(got.planes);
    return std::to_string(differing) + " bytes differ; the first at x " + std::to_string(inRow / planes) + ", y " +
           std::to_string(row) + ", channel " + std::to_string(inRow % planes) + ": " +
           std::to_string(got.pixels[first]) + " instead of " + std::to_string(want.pixels[first]);
}

// The fixture of one effect's reference test: loads the module fresh for each test, so that its
// generator starts where a loaded module starts it, as does `random_`, the generator that the
// reference draws from.
class ReferenceCheck : public EffectCheck {
protected:
    using AreaReference = std::function<ref::Pixels(const ref::Pixels&, const ReferenceCase&)>;

    ReferenceCheck(std::string moduleFile, AreaReference reference)
        : moduleFile_(std::move(moduleFile)), reference_(std::move(reference)) {}

    void SetUp() override { Load(moduleFile_); }

    // The pictures a case can name: the sample photographs, their crops (EffectCheck::CoffeeCrop and
    // CameraCrop) and the 67 x 43 synthetic picture of flat fields, steps and ramps, grey or RGB.
    const ovhost::Image& Picture(const std::string& name) {
        auto found = pictures_.find(name);
        if (found != pictures_.end()) return found->second;
        ovhost::Image image;
        if (name == "coffee crop") image = CoffeeCrop();
        else if (name == "camera crop") image = CameraCrop();
        else if (name == "synthetic planes 1") image = Synthetic(67, 43, 1, syntheticSeed_);
        else if (name == "synthetic planes 3") image = Synthetic(67, 43, 3, syntheticSeed_);
        else image = Sample(name);
        return pictures_.emplace(name, std::move(image)).first->second;
    }

    // Runs every case in order (so that the module's generator and the reference's follow each other
    // from case to case) and stops at the first case that differs.
    void Check(const std::vector<ReferenceCase>& cases) {
        for (const ReferenceCase& c : cases) {
            const ovhost::Image& source = Picture(c.picture);
            const Rect16 sel = c.area.value_or(Whole(source));
            chosenColour_ = c.chosen;
            const ovhost::Image got = Run(source, sel, c.controls, c.fore, c.back);
            const ovhost::Image want = Paste(source, sel, reference_(Cut(source, sel), c));
            const std::string difference = FirstDifference(got, want);
            if (!difference.empty()) {
                ADD_FAILURE() << Describe(c, sel) << ": " << difference;
                return;
            }
        }
    }

    static std::string Describe(const ReferenceCase& c, const Rect16& sel) {
        std::string text = EffectCheck::Describe(c.picture, sel, c.controls);
        const auto colour = [](const auto& rgb) {
            return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
        };
        if (c.settings) text += " settings " + colour(*c.settings);
        if (c.fore != Colour{0, 0, 0} || c.back != Colour{255, 255, 255})
            text += " colours " + colour(c.fore) + " on " + colour(c.back);
        if (c.chosen) text += " chosen colour " + colour(*c.chosen);
        return text;
    }

    ref::ModuleRandom random_;
    unsigned syntheticSeed_ = 1;  // the seed of the synthetic pictures

private:
    std::string moduleFile_;
    AreaReference reference_;
    std::map<std::string, ovhost::Image> pictures_;
};
