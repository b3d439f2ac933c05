// The one declaration of every setting: the 41 global parameters and the 13
// pages of per-key values. The default program, the per-key setter, the
// editor's knobs and tabs, the bitmap artwork, the tests and the README's
// parameter table all read these two tables; nothing else states an index, a
// label or a default.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "effect/core/plugin_identity.h"
#include "engine/key_params.h"

namespace korvelin {

// Index 43 reaches setParameter only: 0 asks for a tuning map, -1 reloads it.
// The host sees 41 parameters; nothing is stored for this one.
constexpr int kTuningCommand = 43;
constexpr int kProgramParams = 29;  // a program change applies parameters 0 to 28

// ---------------------------------------------------------------------------
// Global parameters

struct GlobalParameter {
    int index;
    const char* control;  // the editor's control: a knob's label, "page tabs", or null
    const char* name;     // descriptive name, for formats that show names
    const char* symbol;   // identifier, for formats that want one
    bool hasDefault;      // false: a new program leaves the value 0
    float defaultValue;
    const char* unit;    // how the engine reads the nominal 0..1 value
    const char* drives;  // what the value does
    constexpr bool isKnob() const {
        return control != nullptr && std::string_view(control) != "page tabs";
    }
    constexpr bool inUse() const { return control != nullptr; }
};

namespace detail {
constexpr GlobalParameter reserved(int index, float value) {
    return {index, nullptr, "Reserved", "reserved",
            true,  value,   "",         "nothing: stored and saved only"};
}
constexpr GlobalParameter unset(int index) {
    return {index, nullptr, "Reserved", "reserved",
            false, 0.0f,    "",         "nothing: stored and saved only"};
}
}  // namespace detail

inline constexpr GlobalParameter kGlobalParameters[kNumGlobals] = {
    detail::reserved(0, 0.0f),
    {kEditorPage, "page tabs", "Editor page", "editor_page", true, 0.0f, "page / 12",
     "the editor page shown (13 pages)"},
    detail::unset(2),
    detail::reserved(3, 0.0f),
    detail::reserved(4, 0.95f),
    detail::reserved(5, 0.95f),
    detail::reserved(6, 0.98f),
    detail::reserved(7, 0.01144f),
    detail::reserved(8, 0.003f),
    detail::reserved(9, std::bit_cast<float>(std::uint32_t{0x3D72830Au})),
    detail::reserved(10, 1.0f),
    detail::unset(11),
    detail::reserved(12, 0.98f),
    detail::reserved(13, 0.0f),
    detail::unset(14),
    detail::reserved(15, 0.5f),
    detail::unset(16),
    detail::unset(17),
    {kFeedbackLevel, "lev", "Feedback level", "feedback_level", true, 0.1f, "gain, squared",
     "feedback level (used squared)"},
    {kFeedbackVelocity, "vel", "Feedback velocity", "feedback_velocity", true, 0.5f, "",
     "stored and shown only"},
    {kFeedbackDistortion, "dst", "Feedback distortion", "feedback_distortion", true, 0.5f,
     "10 × v² clipper drive", "distortion of the soft clipper before the feedback delay"},
    {kFeedbackCutoff, "cut", "Feedback cutoff", "feedback_cutoff", true, 0.3f, "filter coefficient",
     "upper edge of the feedback band-pass"},
    {kPortamento, "prt", "Portamento", "portamento", true, 0.1f, "v × 44100 samples",
     "portamento: glide time of the feedback delay"},
    {kFeedbackAttack, "A", "Feedback attack", "feedback_attack", true, 0.0f, "v × 44100 samples",
     "attack of the feedback voice's envelope"},
    {kFeedbackDecay, "D", "Feedback decay", "feedback_decay", true, 0.05f, "v × 44100 samples",
     "decay of the feedback voice's envelope"},
    {kFeedbackSustain, "S", "Feedback sustain", "feedback_sustain", true, 0.02f, "level",
     "sustain level of the feedback voice's envelope"},
    {kFeedbackRelease, "R", "Feedback release", "feedback_release", true, 0.1f, "v × 44100 samples",
     "release of the feedback voice's envelope"},
    {kVolume, "vol", "Volume", "volume", true, 1.0f, "gain", "output volume"},
    {kMix, "mix", "Mix", "mix", true, 1.0f, "wet share",
     "share of the wet signal in the replacing output"},
    detail::unset(29),
    detail::unset(30),
    detail::unset(31),
    detail::unset(32),
    detail::unset(33),
    detail::unset(34),
    detail::unset(35),
    detail::unset(36),
    detail::unset(37),
    detail::unset(38),
    detail::unset(39),
    detail::unset(40),
};

constexpr bool globalsInIndexOrder() {
    for (int i = 0; i < kNumGlobals; ++i) {
        if (kGlobalParameters[i].index != i) return false;
    }
    return true;
}
static_assert(globalsInIndexOrder(), "the table is indexed by parameter number");

constexpr int countKnobs() {
    int n = 0;
    for (const GlobalParameter& p : kGlobalParameters) n += p.isKnob() ? 1 : 0;
    return n;
}
constexpr int kNumKnobs = countKnobs();
static_assert(kNumKnobs == 11);

// ---------------------------------------------------------------------------
// Pages of per-key values

// A key's pitch value v is its frequency 12 × 682^v Hz.
inline float pitchValue(double frequency) {
    return static_cast<float>(std::log(frequency / 12.0) / std::log(682.0));
}
inline double pitchFrequency(float value) {
    return std::exp(value * std::log(682.0) + std::log(12.0));
}

// How a page's value is read, and so what a new value re-derives.
enum class KeyScale {
    kPlain,    // read as it is
    kPitch,    // the key's pitch: re-tunes the comb delay
    kSamples,  // an envelope time: trunc(v² × sampleRate) samples, kept in samplesSlot
    kLfoRate,  // the LFO's frequency, 20 × v³ Hz: a new phase increment
};

struct KeyPage {
    const char* label;  // the tab's text
    KeySlot slot;       // the value's place in KeyParams
    KeyScale scale;
    KeySlot samplesSlot;           // kSamples: where the live copy keeps the count
    float (*defaultFor)(int key);  // the value of a new program; key k is MIDI note noteOfKey(k)
    // Every value is nominally 0..1 (the bars' range); only a clamped page
    // holds the setter to it, a value that is not a number becoming the low end.
    bool clamped = false;
    float low = 0.0f;
    float high = 1.0f;
};

// In page order; a page's kind, the number setKeyParam takes, is page + 3.
inline constexpr KeyPage kKeyPages[] = {
    // A new program's pitches are those of the standard tuning scale.
    {"pitch", kSlotPitch, KeyScale::kPitch, kSlotPitch, nullptr, true},
    {"decay", kSlotDecay, KeyScale::kPlain, kSlotDecay, [](int) { return 0.96f; }},
    {"bright", kSlotBrightness, KeyScale::kPlain, kSlotBrightness, [](int) { return 0.85f; }},
    {"A", kSlotEnvAttack, KeyScale::kSamples, kSlotEnvAttackSamples, [](int) { return 0.4f; }},
    {"D", kSlotEnvDecay, KeyScale::kSamples, kSlotEnvDecaySamples, [](int) { return 0.4f; }},
    {"S", kSlotEnvSustain, KeyScale::kPlain, kSlotEnvSustain, [](int) { return 0.7f; }},
    {"R", kSlotEnvRelease, KeyScale::kSamples, kSlotEnvReleaseSamples, [](int) { return 0.5f; }},
    {"out", kSlotLevel, KeyScale::kPlain, kSlotLevel,
     // Keys 21 to 49, MIDI notes 33 to 61, sound in a new program.
     [](int k) { return (3200 < 100 * noteOfKey(k) && 100 * noteOfKey(k) < 6200) ? 1.0f : 0.0f; }},
    {"pan", kSlotPan, KeyScale::kPlain, kSlotPan, [](int) { return 0.5f; }},
    {"out(vel)", kSlotEnvToLevel, KeyScale::kPlain, kSlotEnvToLevel, [](int) { return 0.5f; }},
    {"lfo freq", kSlotLfoRate, KeyScale::kLfoRate, kSlotLfoRate,
     [](int k) { return static_cast<float>(0.15 + 0.002 * k); }},
    {"brt(lfo)", kSlotLfoToBrightness, KeyScale::kPlain, kSlotLfoToBrightness,
     [](int) { return 0.0f; }},
    {"pan(lfo)", kSlotLfoToPan, KeyScale::kPlain, kSlotLfoToPan, [](int) { return 0.1f; }},
};
constexpr int kNumKeyPages = static_cast<int>(std::size(kKeyPages));
static_assert(kNumKeyPages == 13);

constexpr int kFirstKeyKind = 3;
constexpr int kLastKeyKind = kFirstKeyKind + kNumKeyPages - 1;
constexpr int kindOfPage(int page) { return page + kFirstKeyKind; }
constexpr int pageOfKind(int kind) { return kind - kFirstKeyKind; }
constexpr bool validKind(int kind) { return kind >= kFirstKeyKind && kind <= kLastKeyKind; }

// The kind that edits a slot, or 0 when no page shows it.
constexpr int kindOfSlot(KeySlot slot) {
    for (int page = 0; page < kNumKeyPages; ++page) {
        if (kKeyPages[page].slot == slot) return kindOfPage(page);
    }
    return 0;
}
constexpr int kPitchKind = kindOfSlot(kSlotPitch);
static_assert(kPitchKind == kFirstKeyKind, "the first page is the pitch page");

// The page of a page-tab value (parameter 1): floor(12.5 × v). Out of 0..12 for
// values out of 0..1, which the callers refuse.
inline int pageOfTabValue(float value) { return static_cast<int>(std::floor(value * 12.5f)); }

}  // namespace korvelin
