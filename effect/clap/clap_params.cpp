/*
 * Converts listed parameters' values to text and back, refusing unlisted indices first, and names
 * each parameter's display group; values bound for text pass through storedValue.
 */
#include "effect/clap/clap_params.h"

#include <cmath>

#include "effect/parameter_text.h"

namespace korvelin::clap_params {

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
        default:
            return "Feedback voice";
    }
}

std::optional<float> storedValue(double value) {
    // NaN fails both comparisons below, so without this test it would reach the final cast.
    if (std::isnan(value)) return std::nullopt;
    if (value <= 0.0) return 0.0f;
    if (value >= 1.0) return 1.0f;
    return static_cast<float>(value);
}

bool valueToText(int index, double value, char* buffer, std::size_t capacity) {
    // The cast turns a negative index into a huge id, -1 into 4294967295, which isListed refuses.
    if (!isListed(static_cast<std::uint32_t>(index))) return false;
    const std::optional<float> stored = storedValue(value);
    return stored && parameterText(index, *stored, buffer, capacity);
}

bool textToValue(int index, const char* text, double* value) {
    if (value == nullptr || !isListed(static_cast<std::uint32_t>(index))) return false;
    float v = 0.0f;
    // Parsing into a local leaves *value untouched when the text is refused.
    if (!parameterFromText(index, text, &v)) return false;
    *value = static_cast<double>(v);
    return true;
}

}  // namespace korvelin::clap_params
