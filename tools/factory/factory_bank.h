// The factory bank: 32 designed programs, each described as a name, a tuning
// map, a few global values and per-key curves, and the files made from them
// (the bank, one program file each, the LV2 presets and the README's table).
// The records are built on the effect's own record, parameter table and
// tuning reader, and each program's volume is set by rendering it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effect/program_record.h"

namespace korvelin::factory {

// What a program's curve sees of one key, and the values it sets. The values
// start as a new program's; `hz` is the key's frequency in the program's map.
struct Key {
    int index = 0;          // 0 to 87
    int note = 12;          // MIDI note, index + 12
    int pitchClass = 0;     // note % 12 (0 is C)
    double hz = 0.0;        // frequency in the program's map
    double position = 0.0;  // 0 at the lowest key, 1 at the highest

    float decay = 0.0f;
    float bright = 0.0f;
    float attack = 0.0f;
    float envDecay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
    float level = 0.0f;
    float pan = 0.0f;
    float outVel = 0.0f;  // depth of the envelope on the level: 0 rings on any input
    float lfoFreq = 0.0f;
    float brtLfo = 0.0f;
    float panLfo = 0.0f;
};

struct Program {
    const char* name;     // at most 23 characters
    const char* summary;  // one line for the README's table
    const char* tuning;   // a map file beside the bank, or "" for the standard tuning
    std::vector<std::pair<int, float>> globals;  // index, value (volume is measured)
    void (*keys)(Key&);
    std::vector<int> notes;  // channel-1 notes the checks and the demo hold
    int feedbackNote;        // channel-2 note held with them, or -1
    bool wantsNotes;         // silent without notes: its keys follow their envelopes
};

// The 32 programs in bank order.
const std::vector<Program>& programs();

// The record of program p, with its map read from `mapFolder`. The record
// names its map by file name alone (see README: tuning maps).
ProgramRecord makeRecord(int p, const std::string& mapFolder);

// The excitation every program is measured with: `seconds` of stereo white
// noise at -12 dBFS RMS (from `seed`), the notes held until `holdSeconds`.
struct Excitation {
    double noiseSeconds = 1.0;
    double holdSeconds = 3.0;
    double totalSeconds = 3.5;
    std::uint32_t seed = 1;
};
constexpr float kNoiseRms = 0.25118864f;  // -12 dBFS

// The tonal input every program is measured with as well: a phrase of plucked
// strings (a C major strum, a melody over it, an A minor strum, each string
// ringing on), the same on both channels, at `rate`; its peak is -2.8 dBFS and
// its RMS -20.9 dBFS over its 4.5 seconds.
constexpr double kPhraseSeconds = 4.5;
constexpr float kPhrasePeak = 0.72443596f;  // -2.8 dBFS
std::vector<float> pluckedPhrase(double rate);

// The loudest the calibration lets a program peak on either input.
constexpr float kCalibratedPeak = 0.5f;  // -6 dBFS

// Every file of the factory bank, by name inside examples/presets/, with the
// bytes the generator writes (README.md holds the program table). `mapFolder`
// holds the maps the programs name.
std::map<std::string, std::vector<std::uint8_t>> factoryFiles(const std::string& mapFolder);

// The README's table of the programs, in Markdown, with each one's measured
// output peaks on the noise and on the phrase.
std::string programTable(const std::vector<float>& noisePeaks,
                         const std::vector<float>& phrasePeaks);

// The file name stem of program p: "01-just-major-chord".
std::string fileStem(int p);

}  // namespace korvelin::factory
