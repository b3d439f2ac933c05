// One run of the command: loads the plug-in, sets its state, streams the input
// through it block by block with the MIDI events at their frames, and writes
// the output, pictures and preset, each only when complete. A batch runs one
// such render per input file, in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/render/options.h"

namespace korvelin::render {

// What one render did, for the summary line and --json.
struct RenderSummary {
    std::string input;  // empty for generated input or silence
    std::string output;
    int exitCode = kExitOk;
    std::string error;  // the one-line reason, when exitCode says failure

    FileFormat fileFormat = FileFormat::kWav;
    SampleFormat sampleFormat = SampleFormat::kPcm24;
    int channels = 0;
    int sampleRate = 0;
    std::int64_t inputFrames = 0;  // the input's (or the MIDI's) length
    std::int64_t frames = 0;       // written, tail included
    double peak = 0.0;             // of what was written
    double signalPeak = 0.0;       // of what the plug-in gave, before any clipping
    std::int64_t clippedSamples = 0;
    std::int64_t beyondFullScale = 0;  // samples above 1 in magnitude (clipped or kept as floats)
    std::int64_t nonFiniteSamples = 0;
    double processingSeconds = 0.0;  // the whole block loop
    double pluginSeconds = 0.0;      // inside the plug-in's event and process calls
    std::string spectrogramPath;
    std::string waveformPath;
    std::string logSpectrogramPath;
    std::string presetPath;

    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
    double tailSeconds() const {
        return sampleRate > 0 ? static_cast<double>(frames - inputFrames) / sampleRate : 0;
    }
    // Seconds of audio per second of processing.
    double realtimeFactor() const {
        return processingSeconds > 0 ? seconds() / processingSeconds : 0.0;
    }
    double pluginShare() const {
        return processingSeconds > 0 ? pluginSeconds / processingSeconds : 0.0;
    }
};

// Hears, after every block, how many frames are written or held and how long
// the input is (the render's thread).
using ProgressFunction = std::function<void(std::int64_t done, std::int64_t inputFrames, int rate)>;

// One render of options.inputPath (or generated input) to options.outputPath.
// Warnings go to standard error at once, after `warningPrefix`; the rest is in
// *summary. Returns the exit status.
int renderOne(const RenderOptions& options, RenderSummary* summary,
              const ProgressFunction& progress, const std::string& warningPrefix);

// The whole command as parsed: --info, one render, or a batch, with the
// progress bar, the summary (or JSON) and the error lines. Returns the exit status.
int runCommand(const RenderOptions& options);

}  // namespace korvelin::render
