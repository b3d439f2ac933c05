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
    kExitBatch = 9,       // some files of a batch failed; each one's line says why
};

// The longest time any option gives (--length, --note, --tail, --max-tail).
constexpr double kMaxSeconds = 24 * 3600.0;
// How long an input file (audio, or MIDI to its last event) may last: an hour,
// or kMaxSeconds with --allow-long. A render lasts the input plus its tail.
constexpr double kFileSeconds = 3600.0;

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
    bool quiet = false;  // no progress bar and no summary; warnings and errors still show
    bool json = false;   // the summary (or --info) as one JSON document on standard output

    // What goes into the plug-in: a file, a generated excitation, or silence.
    // "-" is standard input. With several input files, each render gets one
    // of them as inputPath and its own outputPath in outputDir.
    std::vector<std::string> inputPaths;
    std::string inputPath;
    std::vector<std::string> excitation;  // "bursts", "clicks", "noise"
    double lengthSeconds = 0.0;           // generated or silent input; 0 = from the MIDI
    int channels = 0;                     // generated input; 0 = the plug-in's input count
    std::vector<int> channelMap;          // per plug-in input: input channel from 1, or 0 (silence)

    bool allowLong = false;  // input files up to kMaxSeconds, not kFileSeconds

    std::string midiPath;
    std::vector<NoteOption> notes;
    // What the plug-in's time requests are told where no MIDI file says.
    double tempo = 0.0;      // quarter notes a minute; 0 = 120
    int meterNumerator = 0;  // 0 = 4/4
    int meterDenominator = 0;

    int program = -1;
    std::vector<std::string> loadPresets;
    std::string savePreset;
    std::vector<ParameterOption> parameters;
    bool uncheckedParameters = false;  // let --param values outside 0 to 1 through

    int sampleRate = 0;  // 0 = the input file's, or 44100; an input at another rate is converted
    int outputRate = 0;  // the output file's rate, converted from the render's; 0 = the same
    int blockSize = 512;
    bool tailAuto = true;        // render on until the output has died away
    double tailSeconds = 0.0;    // a fixed tail, when not tailAuto
    double maxTailSeconds = 30;  // the longest automatic tail

    std::string outputPath;  // "-" is standard output
    std::string outputDir;   // where a batch's outputs go, one per input; made when missing
    bool formatGiven = false;
    FileFormat fileFormat = FileFormat::kWav;
    SampleFormat sampleFormat = SampleFormat::kPcm24;
    bool dither = true;  // 16-bit samples get TPDF dither before they are rounded
    std::string spectrogramPath;
    std::string waveformPath;
    std::string logSpectrogramPath;
    double frequencyLow = 20.0;  // the log spectrogram's range, Hz
    double frequencyHigh = 20000.0;

    std::string scanFolder;  // --scan: list the plug-ins there instead of rendering
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

// Reads argv; on kError, *error is the one-line reason.
ParseResult parseOptions(int argc, char** argv, RenderOptions* options, std::string* error);

// The usage text and the README's table of options, both made from the one
// table of options that the parser reads.
void printUsage(std::FILE* out);
std::string usageText();
std::string optionsMarkdown();

// "vst-render 1.2.0"
std::string versionText();

// The output a batch writes for `input` in `folder`: the input's name with
// the extension of `format`.
std::string batchOutputPath(const std::string& folder, const std::string& input, FileFormat format);

// A MIDI note number from "60", "C4", "F#2" or "Bb-1" (C4 is 60); false if not one.
bool parseNoteName(const std::string& text, int* note);

}  // namespace korvelin::render
