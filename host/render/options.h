// The command line of vst-render, read into one record; no plug-in is loaded
// here, so every check that needs only the text is made before any work.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/render/audio_file.h"

namespace korvelin::render {

// Exit status of the command, one per kind of failure.
enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,     // anything not listed below
    kExitUsage = 2,       // the command line itself
    kExitPlugin = 3,      // the plug-in does not load, has no entry or no effect
    kExitAudioInput = 4,  // the input audio file
    kExitMidi = 5,        // the MIDI file
    kExitPreset = 6,      // a preset file to load
    kExitParameter = 7,   // a parameter or program the plug-in does not have
    kExitOutput = 8,      // an output file cannot be written
};

// A note given on the command line, in seconds.
struct NoteOption {
    int note = 60;
    double start = 0.0;
    double length = 0.0;
    int velocity = 100;
    int channel = 1;  // 1 to 16
};

// A parameter setting: by index, or by the name the plug-in gives it.
struct ParameterOption {
    std::string name;  // empty when given by index
    int index = -1;
    float value = 0.0f;
};

struct RenderOptions {
    std::string pluginPath;
    bool info = false;
    bool quiet = false;

    // What goes into the plug-in: a file, a generated excitation, or silence.
    std::string inputPath;
    std::vector<std::string> excitation;  // "bursts", "clicks", "noise"
    double lengthSeconds = 0.0;           // generated or silent input; 0 = from the MIDI
    int channels = 0;                     // generated input; 0 = the plug-in's input count
    std::vector<int> channelMap;          // per plug-in input: input channel from 1, or 0 (silence)

    std::string midiPath;
    std::vector<NoteOption> notes;

    int program = -1;
    std::vector<std::string> loadPresets;
    std::string savePreset;
    std::vector<ParameterOption> parameters;

    int sampleRate = 0;  // 0 = the input file's, or 44100
    int blockSize = 512;
    double tailSeconds = 0.0;

    std::string outputPath;
    FileFormat fileFormat = FileFormat::kWav;
    SampleFormat sampleFormat = SampleFormat::kPcm24;
    std::string spectrogramPath;
    std::string waveformPath;
};

enum class ParseResult { kRun, kHelp, kError };

// Reads argv; on kError, *error is the one-line reason.
ParseResult parseOptions(int argc, char** argv, RenderOptions* options, std::string* error);

void printUsage(std::FILE* out);

// A MIDI note number from "60", "C4", "F#2" or "Bb-1" (C4 is 60); false if not one.
bool parseNoteName(const std::string& text, int* note);

}  // namespace korvelin::render
