#include "effect/parameter_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace korvelin {

namespace {

bool isKnobIndex(int index) {
    return index >= 0 && index < kNumGlobals && kGlobalParameters[index].isKnob();
}

// How a value is shown: shown = factor × v, or factor × v², in a unit. The
// factors have few significant bits, so that the product of a float and the
// factor is exact in a double and the way back is exact too.
struct Display {
    double factor;
    bool squared;
    const char* unit;  // after a space; empty: a bare number
};

Display displayOf(int index) {
    switch (index) {
        case kFeedbackLevel:
            return {1.0, true, "gain"};
        case kFeedbackDistortion:
            return {10.0, true, "drive"};
        case kPortamento:
        case kFeedbackAttack:
        case kFeedbackDecay:
        case kFeedbackRelease:
            return {44100.0, false, "samples"};
        case kMix:
            return {100.0, false, "% wet"};
        case kVolume:
            return {1.0, false, "gain"};
        default:  // the cutoff's coefficient and the sustain level are read as they are
            return {1.0, false, ""};
    }
}

}  // namespace

const char* parameterUnit(int index) { return isKnobIndex(index) ? displayOf(index).unit : ""; }

bool parameterText(int index, float value, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0 || !isKnobIndex(index)) {
        return false;
    }
    if (std::isnan(value)) return false;
    const Display d = displayOf(index);
    const double v = std::clamp(value, 0.0f, 1.0f);
    const double shown = d.factor * (d.squared ? v * v : v);
    char text[64];
    // The fewest digits that read back as the stored value: those of the shown
    // value as a float when they do ("0.3", "4410 samples"), else the double's.
    std::size_t n = 0;
    for (bool asFloat : {true, false}) {
        const auto [end, error] = asFloat
                                      ? std::to_chars(text, text + 40, static_cast<float>(shown))
                                      : std::to_chars(text, text + 40, shown);
        if (error != std::errc()) return false;
        n = static_cast<std::size_t>(end - text);
        if (d.unit[0] != '\0') {
            text[n++] = ' ';
            const std::size_t u = std::strlen(d.unit);
            std::memcpy(text + n, d.unit, u);
            n += u;
        }
        text[n] = '\0';
        float back = -1.0f;
        if (parameterFromText(index, text, &back) && back == v) break;
    }
    if (n + 1 > capacity) return false;
    std::memcpy(buffer, text, n + 1);
    return true;
}

bool parameterReadout(int index, float value, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0 || !isKnobIndex(index) || std::isnan(value)) {
        return false;
    }
    const Display d = displayOf(index);
    const double v = std::clamp(value, 0.0f, 1.0f);
    const double shown = d.factor * (d.squared ? v * v : v);
    char text[64];
    const auto [end, error] = std::to_chars(text, text + 40, shown, std::chars_format::general, 4);
    if (error != std::errc()) return false;
    std::size_t n = static_cast<std::size_t>(end - text);
    if (d.unit[0] != '\0') {
        text[n++] = ' ';
        const std::size_t u = std::strlen(d.unit);
        std::memcpy(text + n, d.unit, u);
        n += u;
    }
    text[n] = '\0';
    if (n + 1 > capacity) return false;
    std::memcpy(buffer, text, n + 1);
    return true;
}

bool parameterFromText(int index, const char* text, float* value) {
    if (text == nullptr || value == nullptr || !isKnobIndex(index)) {
        return false;
    }
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    double shown = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), shown);
    if (error != std::errc() || !std::isfinite(shown)) return false;
    std::string_view rest(end, static_cast<std::size_t>(s.data() + s.size() - end));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    const Display d = displayOf(index);
    if (!rest.empty() && rest != d.unit) return false;
    double v = shown / d.factor;
    if (d.squared) v = v > 0.0 ? std::sqrt(v) : 0.0;
    *value = v <= 0.0 ? 0.0f : (v >= 1.0 ? 1.0f : static_cast<float>(v));
    return true;
}

}  // namespace korvelin
