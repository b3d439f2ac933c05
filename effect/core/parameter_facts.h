// The parameters hosts see, as the formats list them: which of the table's
// global parameters a format lists (its id is the parameter's index), their
// group, their range (the nominal 0..1), and value texts in the unit the
// engine reads the value in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "effect/parameters.h"

namespace korvelin::parameter_facts {

// The formats, as far as they list parameters differently.
enum class Format { kVst2, kLv2, kClap };

// The parameter's id is its index in the table, stable across releases.
constexpr bool actsOnSound(const GlobalParameter& p) {
    // Feedback velocity is a knob that is stored and shown only.
    return p.isKnob() && p.index != kFeedbackVelocity;
}

// Which parameters a format lists: VST 2 every one of the 41 (its indices are
// the chunk's), LV2 a control port per knob, CLAP the knobs that act on the sound.
constexpr bool listedIn(Format format, int index) {
    if (index < 0 || index >= kNumGlobals) return false;
    switch (format) {
        case Format::kVst2:
            return true;
        case Format::kLv2:
            return kGlobalParameters[index].isKnob();
        case Format::kClap:
            return actsOnSound(kGlobalParameters[index]);
    }
    return false;
}

// What CLAP lists, by its n-th parameter and by id.
constexpr int countListed() {
    int n = 0;
    for (const GlobalParameter& p : kGlobalParameters)
        n += listedIn(Format::kClap, p.index) ? 1 : 0;
    return n;
}
constexpr int kNumListed = countListed();

// The table's index of the n-th listed parameter, or -1.
constexpr int listedIndex(int n) {
    for (const GlobalParameter& p : kGlobalParameters) {
        if (!listedIn(Format::kClap, p.index)) continue;
        if (n-- == 0) return p.index;
    }
    return -1;
}

constexpr bool isListed(std::uint32_t id) {
    return id < static_cast<std::uint32_t>(kNumGlobals) &&
           listedIn(Format::kClap, static_cast<int>(id));
}

// The short name a host shows where room is scarce: the knob's label ("lev"),
// else the name.
constexpr const char* shortName(int index) {
    const GlobalParameter& p = kGlobalParameters[index];
    return p.isKnob() ? p.control : p.name;
}

// The unit a value's text is in ("samples", "% wet"); empty for a bare number.
const char* unitOf(int index);

// The group a listed parameter is shown in ("Feedback voice/Envelope", "Output").
const char* modulePath(int index);

// The stored value of a host's value: a float in [0, 1]; nothing for a value
// that is not a number.
std::optional<float> storedValue(double value);

// "0.01 gain", "4410 samples": the value in its unit, with digits enough that
// textToValue gives back the same stored value, for any of the 41 parameters.
// False when the text does not fit.
bool valueToText(int index, double value, char* buffer, std::size_t capacity);
// The same for a value as it is stored, which a format without a range (VST 2)
// may hold outside 0..1: shown as it stands.
bool storedText(int index, float stored, char* buffer, std::size_t capacity);
// Reads a text valueToText wrote, or a bare number in the unit; false for anything else.
bool textToValue(int index, const char* text, double* value);

}  // namespace korvelin::parameter_facts
