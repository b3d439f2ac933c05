#include "editor/value_text.h"

#include <cmath>
#include <cstdio>

#include "effect/parameters.h"

namespace korvelin {

namespace {

// A time in seconds: milliseconds below one second.
void timeText(double seconds, char* out, std::size_t size) {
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
            char note[8];
            noteName(key + 12, note, sizeof note);
            const double cents =
                1200.0 * std::log2(pitchFrequency(value) / pitchFrequency(context.mapPitch));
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
                std::snprintf(out, size, "no ring");
            } else if (v >= 1.0) {
                std::snprintf(out, size, "rings on (%.3f)", v);
            } else {
                char time[32];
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
            if (!(v > 0.0)) {
                std::snprintf(out, size, "off");
            } else {
                std::snprintf(out, size, "%+.1f dB", 20.0 * std::log10(v));
            }
            return;
        case kSlotPan: {
            // The value is the left channel's share, the right's the rest.
            const double balance = 200.0 * (v - 0.5);
            if (std::fabs(balance) < 0.5) {
                std::snprintf(out, size, "centre");
            } else {
                std::snprintf(out, size, "%.0f %% %s", std::fabs(balance),
                              balance > 0.0 ? "left" : "right");
            }
            return;
        }
        case kSlotLfoRate:
            std::snprintf(out, size, "%.3f Hz", 20.0 * v * v * v);
            return;
        default:
            std::snprintf(out, size, "%.3f", v);
            return;
    }
}

}  // namespace

void keyReadout(int kind, int key, float value, const KeyValueContext& context, char* out,
                std::size_t size) {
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
    const int octave = note >= 0 ? note / 12 - 1 : (note - 11) / 12 - 1;
    const int pitchClass = ((note % 12) + 12) % 12;
    std::snprintf(out, size, "%s%d", kNames[pitchClass], octave);
}

}  // namespace korvelin
