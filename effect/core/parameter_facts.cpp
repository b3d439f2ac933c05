/*
 * Turns parameter values into text for a host and back, and names each one's unit and group. A
 * host's double goes through storedValue, which clamps it to a float in 0..1, then storedText,
 * which writes it; textToValue runs the other way through parameterFromText.
 */
#include "effect/core/parameter_facts.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "effect/parameter_text.h"

namespace korvelin::parameter_facts {

const char* unitOf(int index) { return parameterUnit(index); }

const char* modulePath(int index) {
    switch (index) {
        case kFeedbackAttack:
        case kFeedbackDecay:
        case kFeedbackSustain:
        case kFeedbackRelease:
            return "Feedback voice/Envelope";
        case kVolume:
        case kMix:
            return "Output";
        // Also answers an index outside the table, so the result is never null.
        default:
            return "Feedback voice";
    }
}

std::optional<float> storedValue(double value) {
    // NaN fails both comparisons below and would reach the cast; infinities clamp to 0 or 1.
    if (std::isnan(value)) return std::nullopt;
    if (value <= 0.0) return 0.0f;
    if (value >= 1.0) return 1.0f;
    return static_cast<float>(value);
}

bool valueToText(int index, double value, char* buffer, std::size_t capacity) {
    const std::optional<float> stored = storedValue(value);
    return stored && storedText(index, *stored, buffer, capacity);
}

bool storedText(int index, float stored, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0 || index < 0 || index >= kNumGlobals) return false;
    // A knob's value in its unit, as the editor shows it; any other value as the
    // fewest digits that read back as it.
    if (kGlobalParameters[index].isKnob()) return parameterText(index, stored, buffer, capacity);
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text - 1, stored);
    if (error != std::errc()) return false;
    const auto n = static_cast<std::size_t>(end - text);
    // The terminator needs a byte too: "0.25" fits a capacity of 5, while 4 fails with the buffer
    // untouched.
    if (n + 1 > capacity) return false;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return true;
}

bool textToValue(int index, const char* text, double* value) {
    if (value == nullptr || index < 0 || index >= kNumGlobals) return false;
    // Parsed into a local, so *value keeps its content when the text is refused.
    float v = 0.0f;
    if (!parameterFromText(index, text, &v)) return false;
    *value = static_cast<double>(v);
    return true;
}

}  // namespace korvelin::parameter_facts
