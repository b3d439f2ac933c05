#include "tools/factory/factory_bank.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "effect/parameters.h"
#include "effect/vst2/comb_resonator.h"
#include "host/render/preset_file.h"
#include "tuning/tuning_scale.h"

namespace korvelin::factory {

namespace {

// ---------------------------------------------------------------------------
// Words the curves are written in

bool in(const Key& k, std::initializer_list<int> pitchClasses) {
    return std::find(pitchClasses.begin(), pitchClasses.end(), k.pitchClass) != pitchClasses.end();
}
bool notes(const Key& k, int low, int high) { return k.note >= low && k.note <= high; }
bool hz(const Key& k, double low, double high) { return k.hz >= low && k.hz <= high; }
// Keys counted from the lowest: every n-th one, starting at `first`.
bool every(const Key& k, int n, int first = 0) { return (k.index - first) % n == 0; }
// A steady fall from `low` at the lowest key to `high` at the highest.
float across(const Key& k, float low, float high) {
    return static_cast<float>(low + (high - low) * k.position);
}
// Left and right in turn, `width` from the centre.
float alternate(const Key& k, float width) {
    return k.index % 2 == 0 ? 0.5f - width : 0.5f + width;
}
// A key that rings on whatever comes in, at `level`.
void rings(Key& k, float level, float decay, float bright) {
    k.level = level;
    k.decay = decay;
    k.bright = bright;
    k.outVel = 0.0f;
}
// A key that sounds only while its note's envelope is open.
void played(Key& k, float level, float attack, float envDecay, float sustain, float release) {
    k.level = level;
    k.outVel = 1.0f;
    k.attack = attack;
    k.envDecay = envDecay;
    k.sustain = sustain;
    k.release = release;
}

// Global parameter indices, by the names the table uses.
constexpr int kLev = kFeedbackLevel;
constexpr int kDst = kFeedbackDistortion;
constexpr int kCut = kFeedbackCutoff;
constexpr int kPrt = kPortamento;
constexpr int kFbA = kFeedbackAttack;
constexpr int kFbD = kFeedbackDecay;
constexpr int kFbS = kFeedbackSustain;
constexpr int kFbR = kFeedbackRelease;

// MIDI note numbers.
constexpr int C2 = 36, D2 = 38, G2 = 43, A2 = 45, C3 = 48, D3 = 50, E3 = 52, G3 = 55, A3 = 57,
              C4 = 60, D4 = 62, E4 = 64, G4 = 67, A4 = 69, C5 = 72, E5 = 76, G5 = 79, C6 = 84;

// ---------------------------------------------------------------------------
// The bank

const std::vector<Program> kPrograms = {
    {"Just Major Chord",
     "C major in seven-limit just intonation, rings on any input",
     "just-7-limit.tun",
     {},
     [](Key& k) {
         rings(k, in(k, {0, 4, 7}) && notes(k, C2, C5) ? 1.0f : 0.0f, 0.995f, 0.7f);
         k.pan = across(k, 0.3f, 0.7f);
     },
     {},
     -1,
     false},
    {"Harmonic Seventh",
     "C E G Bb as harmonics 4:5:6:7 of one series, rings on any input",
     "overtone.tun",
     {},
     [](Key& k) {
         rings(k, in(k, {0, 4, 7, 10}) && notes(k, C2, C6) ? across(k, 1.0f, 0.4f) : 0.0f, 0.996f,
               0.75f);
         k.pan = alternate(k, 0.2f);
     },
     {},
     -1,
     false},
    {"Septimal Minor",
     "C, the septimal minor third 7/6 and G: a dark pure chord",
     "just-7-limit.tun",
     {},
     [](Key& k) {
         rings(k, in(k, {0, 3, 7}) && notes(k, C2, C5) ? 1.0f : 0.0f, 0.994f, 0.6f);
     },
     {},
     -1,
     false},
    {"Overtone Column",
     "harmonics 8 to 14 of a low C, the 7th and 11th loudest",
     "overtone.tun",
     {},
     [](Key& k) {
         const float loud = in(k, {6, 10}) ? 1.0f : in(k, {0, 2, 4, 7}) ? 0.4f : 0.0f;
         rings(k, notes(k, C3, C5) ? loud : 0.0f, 0.993f, across(k, 0.5f, 0.95f));
         k.pan = across(k, 0.2f, 0.8f);
     },
     {},
     -1,
     false},
    {"Open Fifths",
     "C and G through five octaves in the standard tuning",
     "",
     {},
     [](Key& k) {
         rings(k, in(k, {0, 7}) && notes(k, C2 - 12, C6) ? 0.9f : 0.0f, 0.995f, 0.8f);
         k.pan = alternate(k, 0.25f);
     },
     {},
     -1,
     false},
    {"Metallic Plate",
     "all upper keys, bright and long: a struck metal sheet",
     "",
     {},
     [](Key& k) {
         rings(k, notes(k, C4, 99) ? 0.35f : 0.0f, 0.99f, 1.0f);
         k.pan = alternate(k, 0.4f);
         k.panLfo = 0.2f;
     },
     {},
     -1,
     false},
    {"Nineteen Bells",
     "every third upper key of nineteen-tone equal temperament",
     "equal-19.tun",
     {},
     [](Key& k) {
         rings(k, k.index >= 50 && every(k, 3) ? 0.7f : 0.0f, 0.995f, 0.95f);
         k.pan = alternate(k, 0.35f);
     },
     {},
     -1,
     false},
    {"Tritave Gamelan",
     "thirteen steps to the twelfth, 150 Hz to 2.5 kHz: bronze without octaves",
     "tritave-13.tun",
     {},
     [](Key& k) {
         rings(k, hz(k, 150.0, 2500.0) && every(k, 2) ? 0.6f : 0.0f, 0.993f, 0.92f);
         k.pan = alternate(k, 0.3f);
     },
     {},
     -1,
     false},
    {"Channel-2 Drone",
     "a C drone held by the feedback voice",
     "",
     {{kLev, 0.2f},
      {kDst, 0.3f},
      {kCut, 0.45f},
      {kFbA, 0.3f},
      {kFbD, 0.2f},
      {kFbS, 1.0f},
      {kFbR, 0.8f}},
     [](Key& k) {
         rings(k, in(k, {0, 7}) && notes(k, C2 - 12, C5) ? 0.8f : 0.0f, 0.99f, 0.7f);
     },
     {},
     C2,
     false},
    {"Tritave Drone",
     "the feedback voice sustains a drone in thirteen steps to the twelfth",
     "tritave-13.tun",
     {{kLev, 0.2f},
      {kDst, 0.4f},
      {kCut, 0.5f},
      {kFbA, 0.2f},
      {kFbD, 0.2f},
      {kFbS, 0.9f},
      {kFbR, 0.7f}},
     [](Key& k) { rings(k, hz(k, 60.0, 1200.0) && every(k, 3) ? 0.6f : 0.0f, 0.99f, 0.75f); },
     {},
     60,
     false},
    {"Sitar Buzz",
     "short decays at full brightness on D and A, played by notes",
     "",
     {{kLev, 0.3f}, {kDst, 0.9f}, {kCut, 0.8f}},
     [](Key& k) {
         k.decay = 0.95f;
         k.bright = 1.0f;
         played(k, in(k, {2, 9}) && notes(k, D2, D4 + 12) ? 1.0f : 0.5f, 0.0f, 0.35f, 0.5f, 0.4f);
     },
     {D3, A3, D4},
     -1,
     true},
    {"Tanpura Buzz",
     "buzzing D and A strings kept going by the feedback voice",
     "",
     {{kLev, 0.2f},
      {kDst, 0.95f},
      {kCut, 0.7f},
      {kFbA, 0.1f},
      {kFbD, 0.3f},
      {kFbS, 0.8f},
      {kFbR, 0.6f}},
     [](Key& k) {
         rings(k, in(k, {2, 9}) && notes(k, D2, D4) ? 0.8f : 0.0f, 0.95f, 1.0f);
     },
     {},
     D2,
     false},
    {"Swelling Pad",
     "long attacks over the middle keys: chords swell in",
     "",
     {},
     [](Key& k) {
         played(k, notes(k, C2, C6) ? 1.0f : 0.0f, across(k, 0.9f, 1.0f), 0.8f, 0.9f, 1.0f);
         k.decay = 0.997f;
         k.bright = 0.6f;
         k.brtLfo = 0.2f;
         k.pan = alternate(k, 0.3f);
     },
     {C3, E3, G3, C4},
     -1,
     true},
    {"Septimal Swell",
     "a slow pad in seven-limit just intonation",
     "just-7-limit.tun",
     {},
     [](Key& k) {
         played(k, notes(k, C2, C6) ? 1.0f : 0.0f, 0.95f, 0.7f, 0.85f, 1.0f);
         k.decay = 0.996f;
         k.bright = 0.55f;
         k.pan = across(k, 0.25f, 0.75f);
     },
     {C3, 51, G3, 58},
     -1,
     true},
    {"Glass Harmonica",
     "upper keys that fade in and ring nearly pure",
     "",
     {},
     [](Key& k) {
         played(k, notes(k, C4, 96) ? 1.0f : 0.0f, 0.6f, 0.6f, 0.9f, 0.9f);
         k.decay = 0.998f;
         k.bright = 0.98f;
     },
     {C5, E5, G5},
     -1,
     true},
    {"Deep Strings",
     "the lowest three octaves, dark and long",
     "",
     {},
     [](Key& k) {
         rings(k, notes(k, 12, C3) ? 0.5f : 0.0f, 0.996f, 0.5f);
         k.pan = alternate(k, 0.2f);
     },
     {},
     -1,
     false},
    {"Nineteen Harp",
     "most keys of nineteen-tone equal temperament, spread left to right",
     "equal-19.tun",
     {},
     [](Key& k) {
         rings(k, k.index >= 10 && k.index <= 80 ? 0.35f : 0.0f, 0.992f, 0.8f);
         k.pan = across(k, 0.1f, 0.9f);
     },
     {},
     -1,
     false},
    {"Wide Stereo Comb",
     "every key at a low level, left and right in turn, panned by LFOs",
     "",
     {},
     [](Key& k) {
         rings(k, notes(k, C2, C6) ? 0.25f : 0.0f, 0.985f, 0.8f);
         k.pan = alternate(k, 0.45f);
         k.panLfo = 0.6f;
         k.lfoFreq = across(k, 0.25f, 0.45f);
     },
     {},
     -1,
     false},
    {"Shimmer Wash",
     "upper keys whose brightness the LFOs sweep, each at its own rate",
     "",
     {},
     [](Key& k) {
         rings(k, notes(k, G4, 99) ? 0.35f : 0.0f, 0.992f, 0.7f);
         k.brtLfo = 0.5f;
         k.lfoFreq = 0.3f + 0.1f * static_cast<float>(k.index % 5);
         k.pan = alternate(k, 0.3f);
     },
     {},
     -1,
     false},
    {"Played Bells",
     "silent until notes strike their keys, then long fading bell tones",
     "",
     {},
     [](Key& k) {
         played(k, notes(k, C3, 96) ? 1.0f : 0.0f, 0.0f, 0.9f, 0.3f, 1.0f);
         k.decay = 0.999f;
         k.bright = 0.95f;
     },
     {C4, E4, G4, C5},
     -1,
     true},
    {"Dark Room",
     "the middle keys heavily filtered: a muffled resonant space",
     "",
     {},
     [](Key& k) {
         rings(k, notes(k, C2, C5) ? 0.8f : 0.0f, 0.985f, 0.3f);
         k.pan = alternate(k, 0.35f);
     },
     {},
     -1,
     false},
    {"Whole Tone Haze",
     "the whole-tone scale with slowly wandering pan",
     "",
     {},
     [](Key& k) {
         rings(k, in(k, {0, 2, 4, 6, 8, 10}) && notes(k, C3, C6) ? 0.5f : 0.0f, 0.993f, 0.8f);
         k.panLfo = 0.7f;
         k.lfoFreq = 0.2f;
     },
     {},
     -1,
     false},
    {"Pentatonic Chimes",
     "C D E G A in the upper octaves, long and bright",
     "",
     {},
     [](Key& k) {
         rings(k, in(k, {0, 2, 4, 7, 9}) && notes(k, C4, 99) ? 0.6f : 0.0f, 0.996f, 0.95f);
         k.pan = alternate(k, 0.4f);
     },
     {},
     -1,
     false},
    {"Minor Ninth Cloud",
     "A minor ninth spread over four octaves",
     "",
     {},
     [](Key& k) {
         rings(k, in(k, {9, 0, 4, 7, 11}) && notes(k, A2, A4 + 12) ? 0.5f : 0.0f, 0.994f, 0.7f);
         k.pan = across(k, 0.2f, 0.8f);
     },
     {},
     -1,
     false},
    {"Octave Tonic",
     "C in every octave, nearly undamped",
     "",
     {},
     [](Key& k) { rings(k, in(k, {0}) ? 0.8f : 0.0f, 0.998f, 0.85f); },
     {},
     -1,
     false},
    {"Overtone Pad",
     "a swelling harmonic-seventh chord on the overtone map",
     "overtone.tun",
     {},
     [](Key& k) {
         played(k, notes(k, C2, C6) ? 1.0f : 0.0f, 0.85f, 0.8f, 0.9f, 0.95f);
         k.decay = 0.996f;
         k.bright = 0.65f;
         k.brtLfo = 0.15f;
     },
     {C3, E3, G3, 58},
     -1,
     true},
    {"Feedback Howl",
     "strong, distorted feedback on a channel-2 note over a sparse chord",
     "",
     {{kLev, 0.3f},
      {kDst, 0.8f},
      {kCut, 0.35f},
      {kFbA, 0.05f},
      {kFbD, 0.3f},
      {kFbS, 0.7f},
      {kFbR, 0.5f}},
     [](Key& k) {
         rings(k, in(k, {9, 4}) && notes(k, A2, A4) ? 0.7f : 0.0f, 0.985f, 0.6f);
     },
     {},
     A2,
     false},
    {"Tritave Triad",
     "the 3:5:7 chord of thirteen steps to the twelfth",
     "tritave-13.tun",
     {},
     [](Key& k) {
         const int step = ((k.note - 60) % 13 + 13) % 13;
         rings(k, (step == 0 || step == 6 || step == 10) && hz(k, 80.0, 2000.0) ? 0.8f : 0.0f,
               0.995f, 0.75f);
         k.pan = alternate(k, 0.25f);
     },
     {},
     -1,
     false},
    {"Nineteen Triad",
     "a major triad of nineteen-tone equal temperament",
     "equal-19.tun",
     {},
     [](Key& k) {
         const int step = ((k.note - 69) % 19 + 19) % 19;
         rings(k, step == 0 || step == 6 || step == 11 ? 0.8f : 0.0f, 0.995f, 0.75f);
     },
     {},
     -1,
     false},
    {"Breathing Comb",
     "every middle key with a slow, deep sweep of brightness",
     "",
     {},
     [](Key& k) {
         rings(k, notes(k, C2, C5) ? 0.6f : 0.0f, 0.99f, 0.55f);
         k.brtLfo = 0.9f;
         k.lfoFreq = 0.12f;
         k.pan = alternate(k, 0.2f);
     },
     {},
     -1,
     false},
    {"Gliding Drone",
     "a channel-2 drone that glides between the notes that play it",
     "",
     {{kLev, 0.2f},
      {kDst, 0.5f},
      {kCut, 0.5f},
      {kPrt, 0.6f},
      {kFbA, 0.3f},
      {kFbD, 0.2f},
      {kFbS, 0.9f},
      {kFbR, 0.8f}},
     [](Key& k) {
         rings(k, in(k, {2, 7, 9}) && notes(k, D2, D4 + 12) ? 0.6f : 0.0f, 0.99f, 0.7f);
     },
     {},
     G2,
     false},
    {"Default Comb Bank",
     "a new program's values, as a start of one's own: A1 to C#4 ring",
     "",
     {},
     [](Key&) {},
     {},
     -1,
     false},
};

// ---------------------------------------------------------------------------
// Records

void setSlots(const Key& key, float* s) {
    s[kSlotDecay] = key.decay;
    s[kSlotBrightness] = key.bright;
    s[kSlotEnvAttack] = key.attack;
    s[kSlotEnvDecay] = key.envDecay;
    s[kSlotEnvSustain] = key.sustain;
    s[kSlotEnvRelease] = key.release;
    s[kSlotLevel] = key.level;
    s[kSlotPan] = key.pan;
    s[kSlotEnvToLevel] = key.outVel;
    s[kSlotLfoRate] = key.lfoFreq;
    s[kSlotLfoToBrightness] = key.brtLfo;
    s[kSlotLfoToPan] = key.panLfo;
}

Key keyOf(const float* s, int k, double frequency) {
    Key key;
    key.index = k;
    key.note = noteOfKey(k);
    key.pitchClass = key.note % 12;
    key.hz = frequency;
    key.position = k / static_cast<double>(kNumKeys - 1);
    key.decay = s[kSlotDecay];
    key.bright = s[kSlotBrightness];
    key.attack = s[kSlotEnvAttack];
    key.envDecay = s[kSlotEnvDecay];
    key.sustain = s[kSlotEnvSustain];
    key.release = s[kSlotEnvRelease];
    key.level = s[kSlotLevel];
    key.pan = s[kSlotPan];
    key.outVel = s[kSlotEnvToLevel];
    key.lfoFreq = s[kSlotLfoRate];
    key.brtLfo = s[kSlotLfoToBrightness];
    key.panLfo = s[kSlotLfoToPan];
    return key;
}

// A program names its map by file name alone: no folder, nothing that climbs out.
bool bareFileName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." &&
           name != ".." && name.size() < kTuningPathBytes;
}

// Renders the record with the measuring excitation and gives its output peak.
float peakOf(const ProgramRecord& record, const Program& program, const Excitation& excitation) {
    constexpr float kRate = 44100.0f;
    constexpr int kBlock = 512;
    auto effect = std::make_unique<CombResonator>(nullptr);
    effect->setSampleRate(kRate);
    effect->setBlockSize(kBlock);
    effect->resume();
    ProgramRecord copy = record;
    effect->setChunk(&copy, static_cast<vst2::int32>(sizeof copy), true);

    std::mt19937 random(excitation.seed);
    const float half = kNoiseRms * std::sqrt(3.0f);  // uniform noise of that RMS
    std::uniform_real_distribution<float> noise(-half, half);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    const long noiseEnd = std::lround(excitation.noiseSeconds * kRate);
    const long holdEnd = std::lround(excitation.holdSeconds * kRate);
    const long total = std::lround(excitation.totalSeconds * kRate);
    float peak = 0.0f;
    for (long start = 0; start < total; start += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            const bool on = start + i < noiseEnd;
            inL[i] = on ? noise(random) : 0.0f;
            inR[i] = on ? noise(random) : 0.0f;
        }
        if (start == 0) {
            for (int note : program.notes) effect->noteOn(note, 100, 0, 0);
            if (program.feedbackNote >= 0) effect->noteOn(program.feedbackNote, 100, 0, 1);
        }
        if (start <= holdEnd && holdEnd < start + kBlock) {
            const int at = static_cast<int>(holdEnd - start);
            for (int note : program.notes) effect->noteOff(note, 0, at);
            if (program.feedbackNote >= 0) effect->noteOff(program.feedbackNote, 1, at);
        }
        effect->processReplacing(in, out, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            peak = std::max({peak, std::fabs(outL[i]), std::fabs(outR[i])});
        }
    }
    return peak;
}

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return bytesOf(text.data(), text.size());
}

std::string base64(const void* data, std::size_t size) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t n = (std::uint32_t{p[i]} << 16) |
                                (i + 1 < size ? std::uint32_t{p[i + 1]} << 8 : 0u) |
                                (i + 2 < size ? std::uint32_t{p[i + 2]} : 0u);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < size ? kDigits[n & 63] : '=';
    }
    return out;
}

std::string fileContents(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The LV2 preset bundle: each program as a preset whose state brings its
// record and the contents of its map, which the plug-in puts into that
// program's slot and makes current.
constexpr const char* kLv2Plugin = "urn:korvelin:comb-resonator";
constexpr const char* kLv2State = "urn:korvelin:comb-resonator#";
constexpr const char* kLv2Prefixes =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

std::string lv2PresetUri(int p) { return "urn:korvelin:factory#" + fileStem(p); }

std::string lv2Manifest() {
    std::ostringstream out;
    out << kLv2Prefixes;
    for (int p = 0; p < kNumPrograms; ++p) {
        out << "<" << lv2PresetUri(p) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kLv2Plugin
            << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    }
    return out.str();
}

std::string lv2Presets(const std::vector<ProgramRecord>& bank, const std::string& mapFolder) {
    std::ostringstream out;
    out << kLv2Prefixes;
    for (int p = 0; p < kNumPrograms; ++p) {
        out << "<" << lv2PresetUri(p) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kLv2Plugin
            << "> ;\n\trdfs:label \"" << programs()[p].name << "\" ;\n\tstate:state [\n"
            << "\t\t<" << kLv2State << "program> \"" << p << "\"^^xsd:int ;\n"
            << "\t\t<" << kLv2State << "record> \"" << base64(&bank[p], sizeof bank[p])
            << "\"^^xsd:base64Binary";
        if (programs()[p].tuning[0] != '\0') {
            const std::string map = fileContents(mapFolder + "/" + programs()[p].tuning);
            out << " ;\n\t\t<" << kLv2State << "tuning-map-" << p << "> \""
                << base64(map.data(), map.size()) << "\"^^xsd:base64Binary";
        }
        out << "\n\t] .\n\n";
    }
    return out.str();
}

std::string presetsReadme(const std::string& table) {
    return "# The factory bank\n\n"
           "Written by `tools/make_factory_bank.sh` from the description in\n"
           "`tools/factory/factory_bank.cpp`; do not edit these files by hand.\n\n"
           "- `korvelin-factory.fxb`: the 32 programs as one bank. Load it into the plug-in as a\n"
           "  bank; the plug-in's own default bank stays as it is until you do.\n"
           "- `NN-name.fxp`: each program on its own, to load into one program slot.\n"
           "- `*.tun`: the tuning maps the programs name.\n"
           "- `lv2/korvelin-factory.lv2/`: the programs as LV2 presets, a bundle of its own: copy\n"
           "  the folder into `~/.lv2/` (or a folder on `LV2_PATH`). A preset brings its program\n"
           "  and its map's contents along; choosing one puts the program into its own slot of\n"
           "  the bank (1 to 32) and makes it current.\n\n"
           "## Tuning maps\n\n"
           "A program names its map by file name alone (`just-7-limit.tun`), never by a\n"
           "folder: the files ship beside the bank, and a name without a folder cannot point\n"
           "anywhere else. The plug-in opens that name from the host's working folder. A host\n"
           "started elsewhere does not find it, and the plug-in then asks for the map with its\n"
           "open-file dialog: choose the file of that name in this folder, once, and the\n"
           "program keeps its full path from then on (save the bank again to keep it).\n\n"
           "## The programs\n\n"
           "Each program's volume is set so that its peak, on one second of white noise at\n"
           "-12 dBFS RMS with its notes held, is at most -6 dBFS; the last column gives that\n"
           "peak. A program that peaks lower wants that much more input gain to reach -6 "
           "dBFS.\n\n" +
           table;
}

}  // namespace

const std::vector<Program>& programs() {
    static_assert(kNumPrograms == 32);
    if (kPrograms.size() != static_cast<std::size_t>(kNumPrograms)) {
        throw std::logic_error("the factory bank needs 32 programs");
    }
    return kPrograms;
}

std::string fileStem(int p) {
    std::string stem;
    for (const char* c = programs()[p].name; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u)) {
            stem += static_cast<char>(std::tolower(u));
        } else if (!stem.empty() && stem.back() != '-') {
            stem += '-';
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", p + 1);
    return number + stem;
}

ProgramRecord makeRecord(int p, const std::string& mapFolder) {
    const Program& program = programs()[p];
    if (std::strlen(program.name) >= kProgramNameBytes) {
        throw std::invalid_argument(std::string("program name too long: ") + program.name);
    }
    ProgramRecord record;
    makeDefaultProgram(record);
    std::memset(record.programName, 0, sizeof record.programName);
    std::memcpy(record.programName, program.name, std::strlen(program.name));

    TuningScale scale;
    const std::string map = program.tuning;
    if (!map.empty()) {
        if (!bareFileName(map)) throw std::invalid_argument("a map is named by file name: " + map);
        if (!scale.readTunFile((mapFolder + "/" + map).c_str())) {
            throw std::runtime_error("cannot read " + mapFolder + "/" + map + ": " +
                                     scale.errorText());
        }
        std::memcpy(record.tuningPath, map.data(), map.size());
    }
    for (const auto& [index, value] : program.globals) record.globals[index] = value;
    for (int k = 0; k < kNumKeys; ++k) {
        float* s = record.keys[k].slot;
        const double f = scale.noteFrequency(noteOfKey(k));
        Key key = keyOf(s, k, f);
        program.keys(key);
        setSlots(key, s);
        // Pitch and delay as a program change at 44100 Hz leaves them.
        s[kSlotPitch] = pitchValue(f);
        s[kSlotDelayLength] = static_cast<float>(44100.0 / f);
    }
    return record;
}

std::map<std::string, std::vector<std::uint8_t>> factoryFiles(const std::string& mapFolder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<ProgramRecord> bank(kNumPrograms);
    std::vector<float> peaks;
    for (int p = 0; p < kNumPrograms; ++p) {
        ProgramRecord record = makeRecord(p, mapFolder);
        // The volume that brings the measured peak to -6 dBFS, at most 1, in hundredths.
        ProgramRecord measured = record;
        measured.globals[kVolume] = 1.0f;
        if (measured.tuningPath[0] != '\0') {
            const std::string full = mapFolder + "/" + record.tuningPath;
            std::memset(measured.tuningPath, 0, sizeof measured.tuningPath);
            std::memcpy(measured.tuningPath, full.data(),
                        std::min<std::size_t>(full.size(), kTuningPathBytes - 1));
        }
        const float peak = peakOf(measured, programs()[p], Excitation{});
        if (!(peak > 0.0f) || !std::isfinite(peak)) {
            throw std::runtime_error(std::string("program renders no sound: ") +
                                     programs()[p].name);
        }
        record.globals[kVolume] = std::min(1.0f, std::floor(50.0f / peak) / 100.0f);
        peaks.push_back(peak * record.globals[kVolume]);
        bank[p] = record;

        render::PresetFile program;
        program.kind = render::PresetKind::kProgramChunk;
        program.fxId = kUniqueId;
        program.fxVersion = 1;
        program.numParams = kNumGlobals;
        program.programs.push_back({programs()[p].name, {}});
        program.chunk = bytesOf(&record, sizeof record);
        files[fileStem(p) + ".fxp"] = render::serializePreset(program);
    }
    render::PresetFile whole;
    whole.kind = render::PresetKind::kBankChunk;
    whole.fxId = kUniqueId;
    whole.fxVersion = 1;
    whole.bankVersion = 2;
    whole.currentProgram = 0;
    whole.numPrograms = kNumPrograms;
    whole.chunk = bytesOf(bank.data(), kBankChunkSize);
    files["korvelin-factory.fxb"] = render::serializePreset(whole);
    files["README.md"] = bytesOf(presetsReadme(programTable(peaks)));
    files["lv2/korvelin-factory.lv2/manifest.ttl"] = bytesOf(lv2Manifest());
    files["lv2/korvelin-factory.lv2/presets.ttl"] = bytesOf(lv2Presets(bank, mapFolder));
    return files;
}

std::string programTable(const std::vector<float>& peaks) {
    std::ostringstream out;
    out << "| # | Program | Tuning map | What it is | Peak |\n"
        << "|--:|---|---|---|--:|\n";
    for (int p = 0; p < kNumPrograms; ++p) {
        const Program& program = programs()[p];
        std::string how = program.summary;
        if (program.feedbackNote >= 0) how += " (hold a channel-2 note)";
        if (program.wantsNotes) how += " (play notes)";
        out << "| " << p + 1 << " | " << program.name << " | "
            << (program.tuning[0] != '\0' ? program.tuning : "standard") << " | " << how << " | ";
        char peak[32];
        std::snprintf(peak, sizeof peak, "%.1f dBFS", 20.0 * std::log10(peaks.at(p)));
        out << peak << " |\n";
    }
    return out.str();
}

}  // namespace korvelin::factory
