// The report of one render: the pictures and preset it drew, the outputs
// committed under their names, and its summary as text and JSON.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "effect/program_record.h"
#include "host/excitation.h"
#include "host/plugin_host.h"
#include "host/render/audio_file.h"
#include "host/render/json.h"
#include "host/render/midi_file.h"
#include "host/render/pending_file.h"
#include "host/render/pictures.h"
#include "host/render/pitch_picture.h"
#include "host/render/plugin_state.h"
#include "host/render/preset_file.h"
#include "host/render/progress.h"
#include "host/render/render_job.h"
#include "host/render/resampler.h"
#include "host/render/scan.h"
#include "host/render/subprocess.h"
#include "host/render/transport.h"
#include "tuning/map_search.h"
#include "tuning/tuning_field.h"

namespace korvelin::render {

// Runs after process() and before summarize(). The work comes in two phases: first each picture
// and the preset is completed in its temporary file, then the loop at the end commits them. Any
// failure in the first phase returns before a single commit, so no output has yet taken its name.
// The steps share `why`, which the failing call fills for the message.
int Render::finishOutputs() {
    std::string why;
    // A plug-in that reports no name is titled by its path, so the pictures are not left without a
    // title.
    const std::string title =
        plugin_->effectName().empty() ? options_.pluginPath : plugin_->effectName();
    // The audio is read back from its temporary file, because it has no final name until the
    // commit below. The drawing must therefore come after the last frame is written.
    if (!options_.spectrogramPath.empty() &&
        !drawSpectrogram(audioFile_.temporaryPath(), soxType(options_.fileFormat),
                         spectrogramFile_.temporaryPath(), title, &why)) {
        return failure_.fail(kExitOutput, "cannot draw " + options_.spectrogramPath + ": " + why);
    }
    // Unlike the two spectrograms, this one does not read the audio file: write() fed the envelope
    // as the frames went out. Those frames were already at the file's rate, hence fileRate_ and
    // not rate_.
    if (!options_.waveformPath.empty() &&
        !drawWaveform(*envelope_, fileRate_, waveformFile_.temporaryPath(), title, &why)) {
        return failure_.fail(kExitOutput, "cannot draw " + options_.waveformPath + ": " + why);
    }
    if (!options_.logSpectrogramPath.empty() &&
        !drawLogSpectrogramOf(audioFile_.temporaryPath(),
                              {options_.frequencyLow, options_.frequencyHigh},
                              logSpectrogramFile_.temporaryPath(), title, &why)) {
        return failure_.fail(kExitOutput,
                             "cannot draw " + options_.logSpectrogramPath + ": " + why);
    }
    if (!options_.savePreset.empty()) {
        // The last letter alone chooses the kind, in either case: OR with 0x20 turns 'B' (0x42)
        // into 'b' (0x62). So "a.FXB" saves a bank and "a.fxp" does not. A path shorter than four
        // characters never counts as a bank.
        const bool bank =
            options_.savePreset.size() >= 4 && (options_.savePreset.back() | 0x20) == 'b';
        PresetFile preset;
        // The state is taken after the whole render, so it includes whatever the events and the
        // processing changed in the plug-in, not just what applyState() set.
        if (!capturePreset(*plugin_, bank, &preset, &why)) {
            return failure_.fail(kExitOutput, "cannot save " + options_.savePreset + ": " + why);
        }
        const std::vector<std::uint8_t> bytes = serializePreset(preset);
        std::FILE* out = fdopen(presetFile_.takeDescriptor(), "wb");
        const bool written =
            out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // The stream is closed even after a short write, and the result of closing counts: fwrite
        // may only have filled the buffer, so a full disk can first show when fclose flushes it.
        const bool closed = out != nullptr && std::fclose(out) == 0;
        if (!written || !closed) {
            return failure_.fail(kExitOutput, "cannot write " + options_.savePreset);
        }
    }
    // Only now does anything appear under its name.
    for (PendingFile* file :
         {&audioFile_, &spectrogramFile_, &waveformFile_, &logSpectrogramFile_, &presetFile_}) {
        // createOutputs() calls create() only for outputs that were asked for; the others have no
        // temporary file and are passed over.
        if (file->temporaryPath().empty()) continue;
        // Commits run in list order, the audio first, and stop at the first failure; those already
        // made are not undone here.
        if (!file->commit(&why)) {
            const std::string name = file->path() == "-" ? "standard output" : file->path();
            return failure_.fail(kExitOutput, "cannot write " + name + ": " + why);
        }
    }
    return kExitOk;
}

// stages() gets here only once finishOutputs() has succeeded, so these figures describe outputs
// that were committed.
void Render::summarize() {
    RenderSummary& s = summary_;
    s.channels = plugin_->effect()->numOutputs;
    s.sampleRate = fileRate_;
    // inputFrames_ counts at the render's rate but written_ at the file's, so the input is
    // converted before the two are compared for the tail. One second rendered at 48000 Hz into a
    // 44100 Hz file is 48000 frames before and 44100 after.
    s.inputFrames = convertedFrames(inputFrames_, rate_, fileRate_);
    s.frames = written_;
    s.peak = envelope_->peak();
    s.signalPeak = envelope_->signalPeak();
    s.clippedSamples = envelope_->clippedSamples();
    s.beyondFullScale = envelope_->beyondFullScale();
    s.nonFiniteSamples = nonFinite_;
    s.spectrogramPath = options_.spectrogramPath;
    s.waveformPath = options_.waveformPath;
    s.logSpectrogramPath = options_.logSpectrogramPath;
    s.presetPath = options_.savePreset;
    // Warnings are for the listener whatever -q says.
    if (s.clippedSamples > 0) {
        // Clipping takes precedence: when both counts are above zero, only this warning appears.
        warn(std::to_string(s.clippedSamples) + " samples beyond full scale were clipped (the " +
             "signal reached " + decibels(s.signalPeak) + ")");
    } else if (s.beyondFullScale > 0) {
        warn(std::to_string(s.beyondFullScale) +
             " samples are beyond full scale (kept in the float file; up to " +
             decibels(s.signalPeak) + ")");
    }
    if (nonFinite_ > 0) {
        warn("the plug-in gave " + std::to_string(nonFinite_) +
             " samples that are not finite numbers; they were written as silence");
    }
}

// The summary of one render as text: what was written, then its figures.
void printSummary(const RenderSummary& s, std::FILE* out) {
    const std::string name = s.output == "-" ? "standard output" : s.output;
    // The parenthesis opened here stays open while the optional parts are added, and is closed
    // with the line's end further down.
    std::fprintf(out, "wrote %s (%s, %d channel%s, %d Hz, %.3f s", name.c_str(),
                 describe(s.fileFormat, s.sampleFormat).c_str(), s.channels,
                 s.channels == 1 ? "" : "s", s.sampleRate, s.seconds());
    if (s.frames > s.inputFrames) std::fprintf(out, " with a %.3f s tail", s.tailSeconds());
    std::fprintf(out, ", peak %s", decibels(s.peak).c_str());
    if (s.clippedSamples > 0) {
        std::fprintf(out, "; %lld samples clipped from %s",
                     static_cast<long long>(s.clippedSamples), decibels(s.signalPeak).c_str());
    }
    std::fprintf(out, ")\n");
    std::fprintf(out, "  %.1fx realtime (%.3f s of processing), %.0f%% of it in the plug-in\n",
                 s.realtimeFactor(), s.processingSeconds, 100.0 * s.pluginShare());
    // The pairs refer to the strings in `s` without copying them, which is fine as the array does
    // not outlive this call.
    const std::pair<const std::string&, const char*> extras[] = {
        {s.spectrogramPath, "spectrogram"},
        {s.waveformPath, "waveform"},
        {s.logSpectrogramPath, "log-frequency spectrogram"},
        {s.presetPath, "preset"}};
    for (const auto& [path, what] : extras) {
        if (!path.empty()) std::fprintf(out, "wrote %s (%s)\n", path.c_str(), what);
    }
}

namespace {

const char* sampleFormatName(SampleFormat format) {
    switch (format) {
        case SampleFormat::kPcm16:
            return "16";
        case SampleFormat::kPcm24:
            return "24";
        case SampleFormat::kPcm32:
            return "32";
        case SampleFormat::kFloat:
            return "float";
    }
    // Reached only by a value outside the four enumerators. With no default case, a compiler can
    // warn when a new format is not handled above.
    return "";
}

// A failed render gets only the five keys from "input" to "error". Its figures are left out
// because summarize() does not run after a failure.
void writeJson(JsonWriter& json, const RenderSummary& s) {
    // The key is written even when there is no text, with null as its value, so a reader can tell
    // "not asked for" from a path.
    auto optionalText = [&](const char* key, const std::string& text) {
        json.key(key);
        if (text.empty()) {
            json.null();
        } else {
            json.value(text);
        }
    };
    // Converts a linear level to decibels, with 1.0 as 0 dB: 0.5 gives about -6.02 and 2.0 about
    // +6.02. Zero would give minus infinity, which JSON cannot express; a NaN also fails the
    // comparison and becomes null.
    auto level = [&](const char* key, double linear) {
        json.key(key);
        if (linear > 0.0) {
            json.value(20.0 * std::log10(linear));
        } else {
            json.null();  // silence has no level in decibels
        }
    };
    json.beginObject();
    optionalText("input", s.input);
    optionalText("output", s.output);
    json.key("ok").value(s.exitCode == kExitOk);
    json.key("exit_code").value(s.exitCode);
    optionalText("error", s.error);
    if (s.exitCode == kExitOk) {
        json.key("format").value(soxType(s.fileFormat));
        json.key("sample_format").value(sampleFormatName(s.sampleFormat));
        json.key("channels").value(s.channels);
        json.key("sample_rate").value(s.sampleRate);
        json.key("frames").value(s.frames);
        json.key("seconds").value(s.seconds());
        json.key("tail_seconds").value(s.tailSeconds());
        json.key("peak").value(s.peak);
        level("peak_dbfs", s.peak);
        json.key("signal_peak").value(s.signalPeak);
        level("signal_peak_dbfs", s.signalPeak);
        json.key("clipped_samples").value(s.clippedSamples);
        json.key("beyond_full_scale_samples").value(s.beyondFullScale);
        json.key("non_finite_samples").value(s.nonFiniteSamples);
        json.key("processing_seconds").value(s.processingSeconds);
        json.key("plugin_seconds").value(s.pluginSeconds);
        json.key("realtime_factor").value(s.realtimeFactor());
        json.key("plugin_share").value(s.pluginShare());
        optionalText("spectrogram", s.spectrogramPath);
        optionalText("waveform", s.waveformPath);
        optionalText("log_spectrogram", s.logSpectrogramPath);
        optionalText("preset", s.presetPath);
    }
    json.endObject();
}

}  // namespace

// Builds the whole document in memory and prints it once at the end, as a single object.
void printJson(const RenderOptions& options, const std::vector<RenderSummary>& renders,
               std::FILE* out) {
    JsonWriter json;
    json.beginObject();
    json.key("version").value(versionText());
    json.key("plugin").value(options.pluginPath);
    json.key("renders").beginArray();
    int failed = 0;
    for (const RenderSummary& s : renders) {
        writeJson(json, s);
        // The comparison adds 0 or 1, so renders are counted, not exit codes summed: three renders
        // of which two fail give 2. The total is known only after the loop, which is why "failed"
        // follows the array.
        failed += s.exitCode != kExitOk;
    }
    json.endArray();
    json.key("failed").value(failed);
    json.endObject();
    // The text is passed as an argument, not as the format, so a percent sign in a path prints as
    // it is.
    std::fprintf(out, "%s\n", json.text().c_str());
}

}  // namespace korvelin::render
