// The musical time of a render, for the plug-in's time requests: the MIDI
// file's tempo map and time signatures, or one tempo and meter given on the
// command line.
#pragma once

#include "host/render/midi_file.h"
#include "host/transport.h"

namespace korvelin::render {

// The tempo and meter a render starts with when no MIDI file sets them.
struct TimeSettings {
    double tempo = 0.0;      // quarter notes a minute; 0 = 120
    int meterNumerator = 0;  // 0 = 4/4
    int meterDenominator = 0;
};

// With a MIDI file of metrical division, its tempo map rules (the notes are
// placed by it; `settings.tempo` must then be 0) and `settings`' meter holds
// until the file's first time signature. A time-code file has no tempo map:
// the given tempo holds, and its time signatures fall where their times are.
// Without a file (null), the settings hold throughout.
host::TempoMap renderTempoMap(const MidiFile* file, const TimeSettings& settings);

// "3/4", "7/8": a numerator from 1 to 99 over a power of two from 1 to 64.
bool parseMeter(const std::string& text, int* numerator, int* denominator);

}  // namespace korvelin::render
