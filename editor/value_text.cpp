/*
 * Converts a key's stored value into display text with a unit, and typed text back into a stored
 * value. In both directions the kind picks a slot from kKeyPages, and the slot picks the formula,
 * so a formula changed in pageText needs its inverse changed in keyValueFromText. Pitch and decay
 * also depend on the KeyValueContext, since their text is relative to a pitch. The functions keep
 * no state between calls; results go to the caller's buffer or pointer.
 */
#include "editor/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "effect/parameters.h"

namespace korvelin {

namespace {

// A time in seconds: milliseconds below one second.
void timeText(double seconds, char* out, std::size_t size) {
    // The unit is chosen before rounding: 0.25 gives "250 ms" and 1.5 gives "1.50 s".
    if (seconds < 1.0) {
        std::snprintf(out, size, "%.0f ms", seconds * 1000.0);
    } else {
        std::snprintf(out, size, "%.2f s", seconds);
    }
}

// The value's meaning on a page, after "key N: ".
void pageText(int kind, int key, float value, const KeyValueContext& context, char* out,
              std::size_t size) {
    const double v = value;
    switch (kKeyPages[pageOfKind(kind)].slot) {
        case kSlotPitch: {
            char note[16];
            // Keys are numbered 12 below the notes noteName takes, so key 48 is note 60, "C4".
            noteName(key + 12, note, sizeof note);
            const double cents =
                1200.0 * std::log2(pitchFrequency(value) / pitchFrequency(context.mapPitch));
            // Under half a cent the offset would round to zero, so it is left out.
            if (std::fabs(cents) < 0.5) {
                std::snprintf(out, size, "%s, %.1f Hz", note, pitchFrequency(value));
            } else {
                std::snprintf(out, size, "%s %+.0f c, %.1f Hz", note, cents, pitchFrequency(value));
            }
            return;
        }
        case kSlotDecay: {
            // The loop gain once per period of the key's pitch: the time to fall by 60 dB.
            if (!(v > 0.0)) {
                // Zero and below are taken out here, and 1 and above next, because the formula
                // further down needs a logarithm that is finite and negative.
                std::snprintf(out, size, "no ring");
            } else if (v >= 1.0) {
                std::snprintf(out, size, "rings on (%.3f)", v);
            } else {
                char time[32];
                // After n periods the gain is v to the power n, which reaches 1/1000 at n = ln
                // 1000 / -ln v; dividing by the pitch gives seconds. With v = 0.99 at 440 Hz that
                // is about 687 periods, "1.56 s".
                timeText(std::log(1000.0) / (-std::log(v) * pitchFrequency(context.pitch)), time,
                         sizeof time);
                std::snprintf(out, size, "%s to -60 dB", time);
            }
            return;
        }
        case kSlotEnvAttack:
        case kSlotEnvDecay:
        case kSlotEnvRelease:
            // v² seconds: v² × the rate in samples.
            timeText(v * v, out, size);
            return;
        case kSlotEnvSustain:
        case kSlotEnvToLevel:
            std::snprintf(out, size, "%.0f %%", 100.0 * v);
            return;
        case kSlotLevel:
            // Zero has no finite decibel value, so it gets a word; 0.5 reads "-6.0 dB".
            if (!(v > 0.0)) {
                std::snprintf(out, size, "off");
            } else {
                std::snprintf(out, size, "%+.1f dB", 20.0 * std::log10(v));
            }
            return;
        case kSlotPan: {
            // The value is the left channel's share, the right's the rest.
            const double balance = 200.0 * (v - 0.5);
            // Balance runs from -100 to 100 for shares from 0 to 1: 0.75 reads "50 % left", 0.25
            // "50 % right".
            if (std::fabs(balance) < 0.5) {
                std::snprintf(out, size, "centre");
            } else {
                std::snprintf(out, size, "%.0f %% %s", std::fabs(balance),
                              balance > 0.0 ? "left" : "right");
            }
            return;
        }
        case kSlotLfoRate:
            // The cube gives slow rates more of the travel: 0.5 is 2.5 Hz, 1 is 20 Hz.
            std::snprintf(out, size, "%.3f Hz", 20.0 * v * v * v);
            return;
        default:
            std::snprintf(out, size, "%.3f", v);
            return;
    }
}

// A number and the word after it, read the same in every locale.
struct Typed {
    double number = 0.0;
    // A view into the text passed to readTyped, valid only while that text lives.
    std::string_view word;
};
std::optional<Typed> readTyped(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    // from_chars accepts no leading plus sign, yet the read-out prints one for positive decibels.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    Typed typed;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), typed.number);
    // from_chars also parses "inf" and "nan", hence the finite check.
    if (error != std::errc() || !std::isfinite(typed.number)) return std::nullopt;
    std::string_view rest(end, static_cast<std::size_t>(s.data() + s.size() - end));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    // Only outer spaces are trimmed, so "50 % left" leaves "% left", with its inner space.
    typed.word = rest;
    return typed;
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (word == w) return true;
    }
    return false;
}

// Seconds, or milliseconds with "ms".
std::optional<double> secondsOf(const Typed& t) {
    // A bare number means seconds even though short times are shown in milliseconds: "250" is 250
    // s, "250 ms" is 0.25 s.
    if (oneOf(t.word, {"", "s", "sec"})) return t.number;
    if (t.word == "ms") return t.number / 1000.0;
    return std::nullopt;
}

}  // namespace

// Returns false and leaves *value untouched when the kind, number or unit is not accepted. No
// range is applied to the result: "150 %" on a sustain page gives 1.5.
bool keyValueFromText(int kind, const char* text, const KeyValueContext& context, float* value) {
    if (!validKind(kind) || value == nullptr) return false;
    const std::optional<Typed> typed = readTyped(text);
    if (!typed) return false;
    const Typed& t = *typed;
    double v = 0.0;
    switch (kKeyPages[pageOfKind(kind)].slot) {
        case kSlotPitch:
            if (!oneOf(t.word, {"", "Hz", "hz"}) || !(t.number > 0.0)) return false;
            v = pitchValue(t.number);
            break;
        case kSlotDecay: {
            // The loop gain that falls by 60 dB in that time at the key's pitch.
            const std::optional<double> seconds = secondsOf(t);
            if (!seconds || !(*seconds > 0.0)) return false;
            // Solves pageText's decay formula for the gain: 1.56 s at 440 Hz gives about 0.99.
            v = std::exp(-std::log(1000.0) / (*seconds * pitchFrequency(context.pitch)));
            break;
        }
        case kSlotEnvAttack:
        case kSlotEnvDecay:
        case kSlotEnvRelease: {
            const std::optional<double> seconds = secondsOf(t);
            // Zero is allowed and gives 0; a negative time has no real square root.
            if (!seconds || *seconds < 0.0) return false;
            v = std::sqrt(*seconds);
            break;
        }
        case kSlotEnvSustain:
        case kSlotEnvToLevel:
            if (!oneOf(t.word, {"", "%"})) return false;
            v = t.number / 100.0;
            break;
        case kSlotLevel:
            if (!oneOf(t.word, {"", "dB", "db"})) return false;
            v = std::pow(10.0, t.number / 20.0);
            break;
        case kSlotPan: {
            // The left share: 0.5 in the middle, 1 all left.
            double balance = 0.0;
            if (oneOf(t.word, {"% left", "left", "L", "l"})) {
                balance = t.number;
            } else if (oneOf(t.word, {"% right", "right", "R", "r"})) {
                balance = -t.number;
            } else if (oneOf(t.word, {"", "%"})) {
                // The sign is opposite to the "left" case: -50 gives balance 50 and a share of
                // 0.75, the same as "50 left".
                balance = -t.number;  // a bare number: negative is left
            } else {
                return false;
            }
            v = 0.5 + balance / 200.0;
            break;
        }
        case kSlotLfoRate:
            if (!oneOf(t.word, {"", "Hz", "hz"}) || t.number < 0.0) return false;
            // Inverse of the cubic read-out: 2.5 Hz gives the cube root of 0.125, which is 0.5.
            v = std::cbrt(t.number / 20.0);
            break;
        default:
            if (!t.word.empty()) return false;
            v = t.number;
            break;
    }
    // A finite typed number can still overflow in conversion, as 10000 dB does in the power of
    // ten.
    if (!std::isfinite(v)) return false;
    *value = static_cast<float>(v);
    return true;
}

void keyReadout(int kind, int key, float value, const KeyValueContext& context, char* out,
                std::size_t size) {
    // pageText looks up kKeyPages by kind without a check, so an invalid kind must stop here.
    if (!validKind(kind)) {
        std::snprintf(out, size, "key %d: %.4f", key, static_cast<double>(value));
        return;
    }
    char text[96];
    pageText(kind, key, value, context, text, sizeof text);
    std::snprintf(out, size, "key %d: %s", key, text);
}

void noteName(int note, char* out, std::size_t size) {
    static constexpr const char* kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                             "F#", "G",  "G#", "A",  "A#", "B"};
    // Integer division truncates toward zero, so negative notes are shifted by 11 to round down:
    // note 0 is "C-1", note -1 is "B-2".
    const int octave = note >= 0 ? note / 12 - 1 : (note - 11) / 12 - 1;
    // The remainder of a negative note is negative; adding 12 brings the index into 0 to 11, so -1
    // becomes 11.
    const int pitchClass = ((note % 12) + 12) % 12;
    std::snprintf(out, size, "%s%d", kNames[pitchClass], octave);
}

}  // namespace korvelin
