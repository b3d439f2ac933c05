#include "host/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/plugin_host.h"
#include "host/render/audio_file.h"
#include "host/render/excitation.h"
#include "host/render/midi_file.h"
#include "host/render/pending_file.h"
#include "host/render/pictures.h"
#include "host/render/plugin_state.h"
#include "host/render/preset_file.h"
#include "host/render/progress.h"

namespace korvelin::render {

namespace {

constexpr int kDefaultSampleRate = 44100;
constexpr int kWaveformColumns = 1100;
// Channel pointer arrays are never shorter than this, for plug-ins that touch
// a stereo pair whatever they declare.
constexpr int kMinimumChannelSlots = 2;

struct TimedEvent {
    std::int64_t frame = 0;
    host::MidiMessage message;
};

class Failure {
public:
    int fail(int code, std::string message) {
        code_ = code;
        message_ = std::move(message);
        return code;
    }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    int code_ = kExitOk;
    std::string message_;
};

std::int64_t secondsToFrames(double seconds, int rate) {
    return static_cast<std::int64_t>(std::llround(seconds * rate));
}

std::string decibels(double linear) {
    if (!(linear > 0.0)) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(linear));
    return text;
}

const char* soxType(FileFormat format) {
    return format == FileFormat::kWav ? "wav" : format == FileFormat::kAiff ? "aiff" : "flac";
}

// Everything one render works with, in the order it is set up.
class Render {
public:
    Render(const RenderOptions& options, Failure* failure)
        : options_(options), failure_(*failure) {}

    int run() {
        if (int code = openInput(); code != kExitOk) return code;
        if (int code = readMidi(); code != kExitOk) return code;
        if (int code = loadPlugin(); code != kExitOk) return code;
        if (int code = applyState(); code != kExitOk) return code;
        if (options_.info) {
            printInfo(*plugin_, options_.pluginPath, stdout);
            return kExitOk;
        }
        if (int code = routeChannels(); code != kExitOk) return code;
        scheduleEvents();
        if (int code = measure(); code != kExitOk) return code;
        if (int code = createOutputs(); code != kExitOk) return code;
        if (int code = process(); code != kExitOk) return code;
        if (int code = finishOutputs(); code != kExitOk) return code;
        report();
        return kExitOk;
    }

private:
    int openInput() {
        rate_ = options_.sampleRate > 0 ? options_.sampleRate : kDefaultSampleRate;
        if (options_.inputPath.empty() || options_.info) return kExitOk;
        std::string why;
        reader_ = std::make_unique<AudioReader>();
        if (!reader_->open(options_.inputPath, &why)) {
            return failure_.fail(kExitAudioInput, options_.inputPath + ": " + why);
        }
        if (options_.sampleRate > 0 && options_.sampleRate != reader_->sampleRate()) {
            return failure_.fail(
                kExitUsage, options_.inputPath + " is " + std::to_string(reader_->sampleRate()) +
                                " Hz; --rate " + std::to_string(options_.sampleRate) +
                                " would need resampling, which vst-render does not do");
        }
        rate_ = reader_->sampleRate();
        return kExitOk;
    }

    int readMidi() {
        if (options_.midiPath.empty() || options_.info) return kExitOk;
        std::string why;
        if (!readMidiFile(options_.midiPath, &midi_, &why)) {
            return failure_.fail(kExitMidi, options_.midiPath + ": " + why);
        }
        haveMidiFile_ = true;
        return kExitOk;
    }

    int loadPlugin() {
        host::LoadOptions load;
        load.sampleRate = static_cast<float>(rate_);
        load.blockSize = options_.blockSize;
        std::string why;
        // A bare file name means the file here, not a search of the library path.
        const std::string path = options_.pluginPath.find('/') == std::string::npos
                                     ? "./" + options_.pluginPath
                                     : options_.pluginPath;
        plugin_ = host::Plugin::load(path, &why, load);
        if (!plugin_) return failure_.fail(kExitPlugin, why);
        // The order real hosts keep: open, rate and block size, then state.
        plugin_->open();
        plugin_->setSampleRate(static_cast<float>(rate_));
        plugin_->setBlockSize(options_.blockSize);
        if (!options_.info && plugin_->effect()->numOutputs < 1) {
            return failure_.fail(kExitPlugin, options_.pluginPath + " has no audio outputs");
        }
        return kExitOk;
    }

    // The order a host restores a session in: banks, the program, programs,
    // then single parameters, so that each later setting wins.
    int applyState() {
        std::vector<std::pair<std::string, PresetFile>> presets;
        for (const std::string& path : options_.loadPresets) {
            PresetFile preset;
            std::string why;
            if (!readPresetFile(path, &preset, &why)) {
                return failure_.fail(kExitPreset, path + ": " + why);
            }
            presets.emplace_back(path, std::move(preset));
        }
        for (bool banks : {true, false}) {
            for (const auto& [path, preset] : presets) {
                if (isBank(preset.kind) != banks) continue;
                std::string why;
                if (!applyPreset(*plugin_, preset, &why)) {
                    return failure_.fail(kExitPreset, path + ": " + why);
                }
            }
            if (banks) {
                if (int code = selectProgram(); code != kExitOk) return code;
            }
        }
        for (const ParameterOption& option : options_.parameters) {
            int index = 0;
            std::string why;
            if (!resolveParameter(*plugin_, option, &index, &why)) {
                const std::string given =
                    option.name.empty() ? std::to_string(option.index) : option.name;
                return failure_.fail(kExitParameter, "--param " + given + ": " + why);
            }
            plugin_->setParameter(index, option.value);
        }
        return kExitOk;
    }

    int selectProgram() {
        const int count = plugin_->effect()->numPrograms;
        if (options_.program < 0) return kExitOk;
        if (options_.program >= count) {
            return failure_.fail(
                kExitParameter, "--program " + std::to_string(options_.program) +
                                    ": the plug-in has " + std::to_string(count) + " programs" +
                                    (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
        }
        plugin_->setProgram(options_.program);
        return kExitOk;
    }

    int routeChannels() {
        const int inputs = plugin_->effect()->numInputs;
        if (reader_) {
            sourceChannels_ = reader_->channels();
        } else if (!options_.excitation.empty()) {
            sourceChannels_ = options_.channels > 0 ? options_.channels : std::max(inputs, 1);
        } else {
            sourceChannels_ = 0;  // silence
        }
        route_.assign(static_cast<std::size_t>(std::max(inputs, 0)), -1);
        if (!options_.channelMap.empty()) {
            if (static_cast<int>(options_.channelMap.size()) != inputs) {
                return failure_.fail(kExitUsage, "--map gives " +
                                                     std::to_string(options_.channelMap.size()) +
                                                     " channels, but the plug-in has " +
                                                     std::to_string(inputs) + " inputs");
            }
            for (int i = 0; i < inputs; ++i) {
                const int channel = options_.channelMap[static_cast<std::size_t>(i)];
                if (channel > sourceChannels_) {
                    return failure_.fail(
                        kExitUsage, "--map names input channel " + std::to_string(channel) +
                                        ", but the input has " + std::to_string(sourceChannels_));
                }
                route_[static_cast<std::size_t>(i)] = channel - 1;
            }
        } else if (sourceChannels_ > 0) {
            // Channel i feeds input i; a mono source feeds every input.
            for (int i = 0; i < inputs; ++i) {
                route_[static_cast<std::size_t>(i)] =
                    sourceChannels_ == 1 ? 0 : (i < sourceChannels_ ? i : -1);
            }
            if (sourceChannels_ > std::max(inputs, 1) && !options_.quiet) {
                std::fprintf(stderr,
                             "vst-render: warning: the plug-in has %d inputs; input channels %d to "
                             "%d are not used (--map routes them)\n",
                             inputs, inputs + 1, sourceChannels_);
            }
        }
        return kExitOk;
    }

    void scheduleEvents() {
        if (haveMidiFile_) {
            for (const MidiFileEvent& event : midi_.events) {
                events_.push_back(TimedEvent{tickToFrame(midi_, event.tick, rate_),
                                             {0, event.status, event.data1, event.data2}});
            }
            lastEventFrame_ = std::max(lastEventFrame_, tickToFrame(midi_, midi_.lastTick, rate_));
        }
        // Notes from the command line; at one frame, a note's end comes before
        // the next one's start.
        std::vector<std::pair<TimedEvent, int>> notes;
        for (const NoteOption& note : options_.notes) {
            const auto channel = static_cast<std::uint8_t>(note.channel - 1);
            const std::int64_t on = secondsToFrames(note.start, rate_);
            const std::int64_t off =
                std::max(on + 1, secondsToFrames(note.start + note.length, rate_));
            notes.push_back({TimedEvent{on,
                                        {0, static_cast<std::uint8_t>(0x90 | channel),
                                         static_cast<std::uint8_t>(note.note),
                                         static_cast<std::uint8_t>(note.velocity)}},
                             1});
            notes.push_back({TimedEvent{off,
                                        {0, static_cast<std::uint8_t>(0x80 | channel),
                                         static_cast<std::uint8_t>(note.note), 0}},
                             0});
        }
        std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
            return a.first.frame != b.first.frame ? a.first.frame < b.first.frame
                                                  : a.second < b.second;
        });
        for (const auto& [event, order] : notes) events_.push_back(event);
        std::stable_sort(
            events_.begin(), events_.end(),
            [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
        if (!events_.empty()) lastEventFrame_ = std::max(lastEventFrame_, events_.back().frame);
    }

    int measure() {
        if (reader_) {
            inputFrames_ = reader_->frames();
        } else if (options_.lengthSeconds > 0) {
            inputFrames_ = secondsToFrames(options_.lengthSeconds, rate_);
        }
        const std::int64_t events = events_.empty() && !haveMidiFile_ ? 0 : lastEventFrame_ + 1;
        outputFrames_ =
            std::max(inputFrames_, events) + secondsToFrames(options_.tailSeconds, rate_);
        if (outputFrames_ <= 0) {
            return failure_.fail(kExitUsage, "nothing to render: the input is empty");
        }
        latency_ = std::max(0, plugin_->effect()->initialDelay);
        return kExitOk;
    }

    int createOutputs() {
        std::string why;
        struct Wanted {
            const std::string& path;
            PendingFile* file;
        };
        const Wanted wanted[] = {{options_.outputPath, &audioFile_},
                                 {options_.spectrogramPath, &spectrogramFile_},
                                 {options_.waveformPath, &waveformFile_},
                                 {options_.savePreset, &presetFile_}};
        for (const Wanted& w : wanted) {
            if (!w.path.empty() && !w.file->create(w.path, &why)) {
                return failure_.fail(kExitOutput, "cannot write " + w.path + ": " + why);
            }
        }
        if (!writer_.open(audioFile_.takeDescriptor(), options_.fileFormat, options_.sampleFormat,
                          plugin_->effect()->numOutputs, rate_, &why)) {
            return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
        }
        return kExitOk;
    }

    int process() {
        host::Plugin& plugin = *plugin_;
        const int block = options_.blockSize;
        const int inputs = plugin.effect()->numInputs;
        const int outputs = plugin.effect()->numOutputs;
        const auto blockSize = static_cast<std::size_t>(block);

        std::vector<std::vector<float>> source(static_cast<std::size_t>(sourceChannels_),
                                               std::vector<float>(blockSize));
        std::vector<float> interleavedInput(blockSize * static_cast<std::size_t>(sourceChannels_));
        std::vector<float> silence(blockSize, 0.0f);
        const int outputSlots = std::max(outputs, kMinimumChannelSlots);
        std::vector<std::vector<float>> output(static_cast<std::size_t>(outputSlots),
                                               std::vector<float>(blockSize));
        std::vector<float> interleavedOutput(blockSize * static_cast<std::size_t>(outputs));
        std::vector<float*> inputPointers(
            static_cast<std::size_t>(std::max(inputs, kMinimumChannelSlots)), silence.data());
        for (int i = 0; i < inputs; ++i) {
            const int from = route_[static_cast<std::size_t>(i)];
            if (from >= 0)
                inputPointers[static_cast<std::size_t>(i)] =
                    source[static_cast<std::size_t>(from)].data();
        }
        std::vector<float*> outputPointers;
        for (auto& channel : output) outputPointers.push_back(channel.data());
        std::vector<const float*> kept(static_cast<std::size_t>(outputs));
        std::vector<float*> sourcePointers;
        for (auto& channel : source) sourcePointers.push_back(channel.data());

        std::optional<Excitation> excitation;
        if (!options_.excitation.empty())
            excitation.emplace(options_.excitation, sourceChannels_, rate_);
        envelope_.emplace(outputs, outputFrames_, kWaveformColumns);

        ProgressBar progress(stderr, !options_.quiet && ProgressBar::wanted(stderr), outputFrames_,
                             rate_);
        const std::int64_t total = outputFrames_ + latency_;
        std::size_t nextEvent = 0;
        std::int64_t blocks = 0;
        std::string why;

        plugin.resume();
        for (std::int64_t done = 0; done < total;) {
            const int frames = static_cast<int>(std::min<std::int64_t>(block, total - done));
            // The input for these frames; silence past its end.
            const std::int64_t inputLeft = std::max<std::int64_t>(0, inputFrames_ - done);
            const int fromInput = static_cast<int>(std::min<std::int64_t>(frames, inputLeft));
            for (auto& channel : source) std::fill(channel.begin(), channel.end(), 0.0f);
            if (reader_ && fromInput > 0) {
                const long got = reader_->read(interleavedInput.data(), fromInput, &why);
                if (got < 0) {
                    plugin.suspend();
                    return failure_.fail(kExitAudioInput, options_.inputPath + ": " + why);
                }
                for (long f = 0; f < got; ++f) {
                    for (int c = 0; c < sourceChannels_; ++c) {
                        source[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] =
                            interleavedInput[static_cast<std::size_t>(f * sourceChannels_ + c)];
                    }
                }
            } else if (excitation && fromInput > 0) {
                excitation->generate(sourcePointers.data(), fromInput);
            }

            // This block's events, each at its offset within the block.
            if (nextEvent < events_.size() && events_[nextEvent].frame < done + frames) {
                host::EventList list;
                while (nextEvent < events_.size() && events_[nextEvent].frame < done + frames) {
                    host::MidiMessage message = events_[nextEvent].message;
                    message.deltaFrames = static_cast<int>(events_[nextEvent].frame - done);
                    list.add(message);
                    ++nextEvent;
                }
                plugin.processEvents(list);
            }

            plugin.processAudio(inputPointers.data(), outputPointers.data(), frames);

            // The plug-in's latency is taken off the front, so that the output
            // lines up with the input.
            const int skip = static_cast<int>(std::clamp<std::int64_t>(latency_ - done, 0, frames));
            const int keep = frames - skip;
            if (keep > 0) {
                for (int c = 0; c < outputs; ++c) {
                    float* channel = output[static_cast<std::size_t>(c)].data() + skip;
                    for (int f = 0; f < keep; ++f) {
                        if (!std::isfinite(channel[f])) {
                            channel[f] = 0.0f;
                            ++nonFinite_;
                        }
                        interleavedOutput[static_cast<std::size_t>(f * outputs + c)] = channel[f];
                    }
                    kept[static_cast<std::size_t>(c)] = channel;
                }
                envelope_->add(kept.data(), keep);
                if (!writer_.write(interleavedOutput.data(), keep, &why)) {
                    plugin.suspend();
                    return failure_.fail(kExitOutput,
                                         "cannot write " + options_.outputPath + ": " + why);
                }
            }
            done += frames;
            progress.update(std::max<std::int64_t>(0, done - latency_));
            // The host library records every callback; a long render need not keep them.
            if (++blocks % 1024 == 0) plugin.clearCalls();
        }
        plugin.suspend();
        progress.finish();
        if (!writer_.close(&why)) {
            return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
        }
        return kExitOk;
    }

    int finishOutputs() {
        std::string why;
        const std::string title =
            plugin_->effectName().empty() ? options_.pluginPath : plugin_->effectName();
        if (!options_.spectrogramPath.empty() &&
            !drawSpectrogram(audioFile_.temporaryPath(), soxType(options_.fileFormat),
                             spectrogramFile_.temporaryPath(), title, &why)) {
            return failure_.fail(kExitOutput,
                                 "cannot draw " + options_.spectrogramPath + ": " + why);
        }
        if (!options_.waveformPath.empty() &&
            !drawWaveform(*envelope_, rate_, waveformFile_.temporaryPath(), title, &why)) {
            return failure_.fail(kExitOutput, "cannot draw " + options_.waveformPath + ": " + why);
        }
        if (!options_.savePreset.empty()) {
            const bool bank =
                options_.savePreset.size() >= 4 && (options_.savePreset.back() | 0x20) == 'b';
            PresetFile preset;
            if (!capturePreset(*plugin_, bank, &preset, &why)) {
                return failure_.fail(kExitOutput,
                                     "cannot save " + options_.savePreset + ": " + why);
            }
            const std::vector<std::uint8_t> bytes = serializePreset(preset);
            std::FILE* out = fdopen(presetFile_.takeDescriptor(), "wb");
            const bool written =
                out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            const bool closed = out != nullptr && std::fclose(out) == 0;
            if (!written || !closed) {
                return failure_.fail(kExitOutput, "cannot write " + options_.savePreset);
            }
        }
        // Only now does anything appear under its name.
        for (PendingFile* file : {&audioFile_, &spectrogramFile_, &waveformFile_, &presetFile_}) {
            if (file->temporaryPath().empty()) continue;
            if (!file->commit(&why)) {
                return failure_.fail(kExitOutput, "cannot write " + file->path() + ": " + why);
            }
        }
        return kExitOk;
    }

    void report() {
        if (options_.quiet) return;
        const int outputs = plugin_->effect()->numOutputs;
        std::printf("wrote %s (%s, %d channel%s, %d Hz, %.3f s, peak %s)\n",
                    options_.outputPath.c_str(),
                    describe(options_.fileFormat, options_.sampleFormat).c_str(), outputs,
                    outputs == 1 ? "" : "s", rate_, static_cast<double>(outputFrames_) / rate_,
                    decibels(envelope_->peak()).c_str());
        if (!options_.spectrogramPath.empty()) {
            std::printf("wrote %s (spectrogram)\n", options_.spectrogramPath.c_str());
        }
        if (!options_.waveformPath.empty()) {
            std::printf("wrote %s (waveform)\n", options_.waveformPath.c_str());
        }
        if (!options_.savePreset.empty()) {
            std::printf("wrote %s (preset)\n", options_.savePreset.c_str());
        }
        if (writer_.clippedSamples() > 0) {
            std::fprintf(stderr,
                         "vst-render: warning: %lld samples beyond full scale were clipped\n",
                         static_cast<long long>(writer_.clippedSamples()));
        }
        if (nonFinite_ > 0) {
            std::fprintf(stderr,
                         "vst-render: warning: the plug-in gave %lld samples that are not finite "
                         "numbers; they were written as silence\n",
                         static_cast<long long>(nonFinite_));
        }
    }

    const RenderOptions& options_;
    Failure& failure_;
    int rate_ = kDefaultSampleRate;
    std::unique_ptr<AudioReader> reader_;
    MidiFile midi_;
    bool haveMidiFile_ = false;
    std::unique_ptr<host::Plugin> plugin_;
    int sourceChannels_ = 0;
    std::vector<int> route_;  // per plug-in input: source channel, or -1 for silence
    std::vector<TimedEvent> events_;
    std::int64_t lastEventFrame_ = 0;
    std::int64_t inputFrames_ = 0;
    std::int64_t outputFrames_ = 0;
    std::int64_t latency_ = 0;
    std::int64_t nonFinite_ = 0;
    PendingFile audioFile_;
    PendingFile spectrogramFile_;
    PendingFile waveformFile_;
    PendingFile presetFile_;
    AudioWriter writer_;
    std::optional<WaveformEnvelope> envelope_;
};

}  // namespace

int runRender(const RenderOptions& options, std::string* error) {
    Failure failure;
    const int code = Render(options, &failure).run();
    if (code != kExitOk) *error = failure.message();
    return code;
}

}  // namespace korvelin::render
