// Standard MIDI File reader: formats 0 and 1, metrical (ticks per quarter note)
// and time-code division, running status, the tempo map. Gives the channel
// messages of all tracks merged in time order and places them on sample frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

// One channel message (note, controller, program, pressure, pitch bend).
struct MidiFileEvent {
    std::int64_t tick = 0;
    int track = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;  // 0 for the one-data-byte messages
};

// A tempo change: from `tick` on, a quarter note lasts `microsPerQuarter`.
struct TempoChange {
    std::int64_t tick = 0;
    std::uint32_t microsPerQuarter = 500000;
};

// A time signature: from `tick` on, `numerator` notes of 1/`denominator` a bar.
struct MeterChange {
    std::int64_t tick = 0;
    int numerator = 4;
    int denominator = 4;
};

struct MidiFile {
    int format = 0;
    int trackCount = 0;
    // Metrical division: ticks per quarter note (framesPerSecond is 0).
    // Time-code division: framesPerSecond is 24, 25, 29 (30 drop-frame, that is
    // 29.97) or 30, and ticksPerFrame is set; the tempo map does not apply.
    int ticksPerQuarter = 0;
    int framesPerSecond = 0;
    int ticksPerFrame = 0;
    std::vector<MidiFileEvent> events;  // by tick; at one tick, by track, then file order
    std::vector<TempoChange> tempos;    // by tick; all tracks' tempo events
    std::vector<MeterChange> meters;    // by tick; all tracks' time signatures
    std::int64_t lastTick = 0;          // the latest event of any kind, end of track included
};

// Parses the bytes of a file. Returns false with *error set to one short
// sentence (no file name) when the data is not a well-formed MIDI file.
bool parseMidiFile(const std::vector<std::uint8_t>& bytes, MidiFile* file, std::string* error);

// Reads and parses a file; *error names what is wrong, without the path.
bool readMidiFile(const std::string& path, MidiFile* file, std::string* error);

// The sample frame at which a tick falls, at a sample rate from 1 to 768000,
// rounded to the nearest frame; exact integer arithmetic through every tempo
// segment. The largest std::int64_t when the time does not fit in 63 bits.
std::int64_t tickToFrame(const MidiFile& file, std::int64_t tick, int sampleRate);

// A file placed on sample frames: the frame of each of its events, in the
// order of `events`, and the frame of its end (its last event of any kind).
struct MidiPlan {
    std::vector<std::int64_t> eventFrames;
    std::int64_t endFrame = 0;
};

// Places every event in one walk through the tempo map (events and tempo
// changes are both in tick order): linear in the file's size. False, with only
// endFrame set (the largest std::int64_t when it does not fit), when the file
// ends beyond maxFrames.
bool planMidiFile(const MidiFile& file, int sampleRate, std::int64_t maxFrames, MidiPlan* plan);

}  // namespace korvelin::render
