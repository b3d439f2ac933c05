// The parameters a CLAP host sees: the global parameters of the table that act
// on the sound, each with its id (the effect's parameter index), its range
// (the nominal 0..1), and value texts in the unit the engine reads the value in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "effect/parameters.h"

namespace korvelin::clap_params {

// The parameter's id is its index in the table, stable across releases.
constexpr bool actsOnSound(const GlobalParameter& p) {
    // Feedback velocity is a knob that is stored and shown only.
    return p.isKnob() && p.index != kFeedbackVelocity;
}

constexpr int countListed() {
    int n = 0;
    for (const GlobalParameter& p : kGlobalParameters) n += actsOnSound(p) ? 1 : 0;
    return n;
}
constexpr int kNumListed = countListed();

// The table's index of the n-th listed parameter, or -1.
constexpr int listedIndex(int n) {
    for (const GlobalParameter& p : kGlobalParameters) {
        if (!actsOnSound(p)) continue;
        if (n-- == 0) return p.index;
    }
    return -1;
}

constexpr bool isListed(std::uint32_t id) {
    return id < static_cast<std::uint32_t>(kNumGlobals) && actsOnSound(kGlobalParameters[id]);
}

// The group a listed parameter is shown in ("Feedback voice/Envelope", "Output").
const char* modulePath(int index);

// The stored value of a host's value: a float in [0, 1]; nothing for a value
// that is not a number.
std::optional<float> storedValue(double value);

// "0.01 gain", "4410 samples": the value in its unit, with digits enough that
// textToValue gives back the same stored value. False when the text does not fit.
bool valueToText(int index, double value, char* buffer, std::size_t capacity);
// Reads a text valueToText wrote, or a bare number in the unit; false for anything else.
bool textToValue(int index, const char* text, double* value);

}  // namespace korvelin::clap_params
