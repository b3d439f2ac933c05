// The set-up pipeline of one render: what the command line alone decides, the
// outputs, the input, the MIDI, the plug-in and its state, the routing, the
// events and the writer, each before the first frame.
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

// Whatever goes wrong, even an exception from a library or an allocation
// that fails, ends as one failure with its line, and the files not yet
// complete are removed with this object.
int Render::run() {
    try {
        return stages();
    } catch (const std::bad_alloc&) {
        return failure_.fail(kExitFailure, "out of memory");
    } catch (const std::exception& exception) {
        return failure_.fail(kExitFailure, exception.what());
    } catch (...) {
        return failure_.fail(kExitFailure, "an unknown exception ended the render");
    }
}

int Render::stages() {
    // What the command line alone decides, then every output's needs,
    // before the first frame.
    if (int code = checkParameterValues(); code != kExitOk) return code;
    if (int code = createOutputs(); code != kExitOk) return code;
    if (int code = openInput(); code != kExitOk) return code;
    if (int code = readMidi(); code != kExitOk) return code;
    if (int code = loadPlugin(); code != kExitOk) return code;
    if (int code = applyState(); code != kExitOk) return code;
    if (options_.info) {
        if (options_.json) {
            printInfoJson(*plugin_, options_.pluginPath, stdout);
        } else {
            printInfo(*plugin_, options_.pluginPath, stdout);
        }
        return kExitOk;
    }
    if (int code = routeChannels(); code != kExitOk) return code;
    scheduleEvents();
    startTransport();
    warnOfSilentInput();
    if (int code = measure(); code != kExitOk) return code;
    if (int code = openWriter(); code != kExitOk) return code;
    if (int code = process(); code != kExitOk) return code;
    if (int code = finishOutputs(); code != kExitOk) return code;
    summarize();
    return kExitOk;
}

void Render::warn(const std::string& text) {
    std::fprintf(stderr, "vst-render: %swarning: %s\n", warningPrefix_.c_str(), text.c_str());
}

// VST 2 parameters are 0 to 1; values beyond reach a plug-in only when asked for.
int Render::checkParameterValues() {
    if (options_.uncheckedParameters) return kExitOk;
    for (const ParameterOption& option : options_.parameters) {
        if (option.value >= 0.0f && option.value <= 1.0f) continue;
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(option.value));
        const std::string given = option.name.empty() ? std::to_string(option.index) : option.name;
        return failure_.fail(kExitParameter,
                             "--param " + given + "=" + value +
                                 ": VST 2 parameter values are 0 to 1 (--unchecked-params "
                                 "lets others through)");
    }
    return kExitOk;
}

// Each output gets its temporary file now, which proves its folder
// writable, and the programs that draw the pictures must be there.
int Render::createOutputs() {
    if (options_.info) return kExitOk;
    const struct {
        const std::string& path;
        const char* program;
        const char* package;
    } pictures[] = {{options_.spectrogramPath, "sox", "sox"},
                    {options_.waveformPath, "gnuplot", "gnuplot-nox"},
                    {options_.logSpectrogramPath, "gnuplot", "gnuplot-nox"}};
    for (const auto& picture : pictures) {
        if (!picture.path.empty() && !programInstalled(picture.program)) {
            return failure_.fail(kExitOutput,
                                 "cannot draw " + picture.path + ": " + picture.program +
                                     " is not installed (Debian package " + picture.package + ")");
        }
    }
    struct Wanted {
        const std::string& path;
        PendingFile* file;
    };
    const Wanted wanted[] = {{options_.outputPath, &audioFile_},
                             {options_.spectrogramPath, &spectrogramFile_},
                             {options_.waveformPath, &waveformFile_},
                             {options_.logSpectrogramPath, &logSpectrogramFile_},
                             {options_.savePreset, &presetFile_}};
    std::string why;
    for (const Wanted& w : wanted) {
        if (!w.path.empty() && !w.file->create(w.path, &why)) {
            return failure_.fail(kExitOutput, "cannot write " + w.path + ": " + why);
        }
    }
    return kExitOk;
}

int Render::openInput() {
    rate_ = options_.sampleRate > 0 ? options_.sampleRate : kDefaultSampleRate;
    if (options_.inputPath.empty() || options_.info) return kExitOk;
    const std::string name = options_.inputPath == "-" ? "standard input" : options_.inputPath;
    std::string why;
    auto file = std::make_unique<AudioReader>();
    if (!file->open(options_.inputPath, &why)) {
        return failure_.fail(kExitAudioInput, name + ": " + why);
    }
    if (file->frames() > static_cast<double>(file->sampleRate()) * fileSecondsLimit()) {
        return failure_.fail(
            kExitAudioInput,
            name + ": " + tooLong(file->frames() / static_cast<double>(file->sampleRate())));
    }
    // --rate converts a file at another rate to the render's.
    if (options_.sampleRate <= 0) rate_ = file->sampleRate();
    reader_ = std::make_unique<ResamplingReader>();
    if (!reader_->open(std::move(file), rate_, &why)) {
        return failure_.fail(kExitAudioInput, name + ": " + why);
    }
    return kExitOk;
}

int Render::readMidi() {
    if (options_.midiPath.empty() || options_.info) return kExitOk;
    std::string why;
    if (!readMidiFile(options_.midiPath, &midi_, &why)) {
        return failure_.fail(kExitMidi, options_.midiPath + ": " + why);
    }
    // The file is placed on frames now, before any plug-in loads: one that
    // would last beyond the bound is refused whole.
    const auto limit = static_cast<std::int64_t>(fileSecondsLimit() * rate_);
    if (!planMidiFile(midi_, rate_, limit, &midiPlan_)) {
        const double seconds = midiPlan_.endFrame == std::numeric_limits<std::int64_t>::max()
                                   ? std::numeric_limits<double>::infinity()
                                   : static_cast<double>(midiPlan_.endFrame) / rate_;
        return failure_.fail(kExitMidi, options_.midiPath + ": " + tooLong(seconds));
    }
    if (options_.tempo > 0 && midi_.framesPerSecond == 0) {
        return failure_.fail(kExitUsage, "--tempo: " + options_.midiPath +
                                             " has a tempo map, which places its notes and "
                                             "sets the tempo");
    }
    haveMidiFile_ = true;
    return kExitOk;
}

// Why a file that lasts `seconds` is refused.
std::string Render::tooLong(double seconds) const {
    char text[200];
    if (std::isfinite(seconds)) {
        std::snprintf(text, sizeof text, "lasts %.0f s (%.1f hours)", seconds, seconds / 3600.0);
    } else {
        std::snprintf(text, sizeof text, "lasts longer than any time this tool counts");
    }
    return std::string(text) + (options_.allowLong
                                    ? ", more than the 24 hours an input file may last"
                                    : ", more than the hour an input file may last "
                                      "(--allow-long lets it last up to 24 hours)");
}

int Render::loadPlugin() {
    struct stat info {};
    // A folder is a plug-in only as a VST 3 bundle.
    std::string stem = options_.pluginPath;
    while (stem.size() > 1 && stem.back() == '/') stem.pop_back();
    const bool bundle = stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".vst3") == 0;
    if (::stat(options_.pluginPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !bundle) {
        return failure_.fail(kExitPlugin, options_.pluginPath +
                                              " is a folder; a plug-in binary (a .so "
                                              "file) or a .vst3 bundle is expected");
    }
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
int Render::applyState() {
    std::vector<std::pair<std::string, PresetFile>> presets;
    for (const std::string& path : options_.loadPresets) {
        PresetFile preset;
        std::string why;
        if (!readPresetFile(path, &preset, &why)) {
            return failure_.fail(kExitPreset, path + ": " + why);
        }
        presets.emplace_back(path, std::move(preset));
    }
    // Each file's state is handed over in its own folder; a program chosen from a bank
    // is chosen in the bank's.
    std::string bankFolder = ".";
    for (bool banks : {true, false}) {
        for (const auto& entry : presets) {
            const std::string& path = entry.first;
            const PresetFile& preset = entry.second;  // a binding no lambda may take
            if (isBank(preset.kind) != banks) continue;
            std::string why;
            bool applied = false;
            stateFolder_ = folderOf(path);
            inFolder(stateFolder_, [&] { applied = applyPreset(*plugin_, preset, &why); });
            if (!applied) return failure_.fail(kExitPreset, path + ": " + why);
            if (banks) bankFolder = stateFolder_;
        }
        if (banks) {
            int code = kExitOk;
            if (options_.program >= 0) stateFolder_ = bankFolder;
            inFolder(bankFolder, [&] { code = selectProgram(); });
            if (code != kExitOk) return code;
        }
    }
    reportMissingTuning();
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

// Korvelin's programs name their tuning files, by bare name in the factory
// bank. The plug-in looks for such a name in the working folder it was handed
// the state in, then where findMap looks; the render looks in its own
// working folder last, and says where it looked for a file found nowhere.
// The program keeps the name either way.
void Render::reportMissingTuning() {
    constexpr std::int32_t kKorvelinId = 0x515A5242;  // 'QZRB'
    if (plugin_->effect()->uniqueID != kKorvelinId) return;
    const std::vector<std::uint8_t> program = plugin_->getChunk(true);
    if (program.size() != sizeof(ProgramRecord)) return;
    const TuningFiles files = decodeTuningField(reinterpret_cast<const char*>(program.data()) +
                                                offsetof(ProgramRecord, tuningPath));
    // A mapping beside a scale is found with the scale.
    const std::string name = !files.path.empty() ? files.path : files.mapping;
    if (files.kind == TuningFiles::Kind::kStandard || name.empty()) return;
    MapSearch search;
    inFolder(stateFolder_, [&] { search = findMap(name); });
    if (search.found) return;
    const MapSearch here = findMap(name);
    if (here.found) {
        plugin_->setProgram(plugin_->getProgram());  // read again, from here
        return;
    }
    std::string places;
    for (const std::string& folder : search.looked) places += (places.empty() ? "" : ", ") + folder;
    if (!here.looked.empty() && here.looked.front() != search.looked.front()) {
        places += ", " + here.looked.front();
    }
    warn("program " + std::to_string(plugin_->getProgram()) + " (\"" + plugin_->programName() +
         "\") names the tuning file " + name + ", which is in none of " + places +
         ": it plays the standard tuning, and the program keeps the name");
}

int Render::selectProgram() {
    const int count = plugin_->effect()->numPrograms;
    if (options_.program < 0) return kExitOk;
    if (options_.program >= count) {
        return failure_.fail(
            kExitParameter, "--program " + std::to_string(options_.program) + ": the plug-in has " +
                                std::to_string(count) + " programs" +
                                (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
    }
    plugin_->setProgram(options_.program);
    return kExitOk;
}

int Render::routeChannels() {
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
                return failure_.fail(kExitUsage,
                                     "--map names input channel " + std::to_string(channel) +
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
        if (sourceChannels_ > std::max(inputs, 1)) {
            warn("the plug-in has " + std::to_string(inputs) + " inputs; input channels " +
                 std::to_string(inputs + 1) + " to " + std::to_string(sourceChannels_) +
                 " are not used (--map routes them)");
        }
    }
    return kExitOk;
}

void Render::scheduleEvents() {
    if (haveMidiFile_) {
        events_.reserve(midi_.events.size() + 2 * options_.notes.size());
        for (std::size_t i = 0; i < midi_.events.size(); ++i) {
            const MidiFileEvent& event = midi_.events[i];
            events_.push_back(
                TimedEvent{midiPlan_.eventFrames[i], {0, event.status, event.data1, event.data2}});
        }
        lastEventFrame_ = std::max(lastEventFrame_, midiPlan_.endFrame);
    }
    // Notes from the command line; at one frame, a note's end comes before
    // the next one's start.
    std::vector<std::pair<TimedEvent, int>> notes;
    for (const NoteOption& note : options_.notes) {
        const auto channel = static_cast<std::uint8_t>(note.channel - 1);
        const std::int64_t on = secondsToFrames(note.start, rate_);
        const std::int64_t off = std::max(on + 1, secondsToFrames(note.start + note.length, rate_));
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
        return a.first.frame != b.first.frame ? a.first.frame < b.first.frame : a.second < b.second;
    });
    for (const auto& [event, order] : notes) events_.push_back(event);
    std::stable_sort(events_.begin(), events_.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    if (!events_.empty()) lastEventFrame_ = std::max(lastEventFrame_, events_.back().frame);
}

// The plug-in's time requests follow the MIDI file's tempo map and meters,
// or the command line's, from frame 0 of the render on.
void Render::startTransport() {
    host::Transport& transport = plugin_->transport();
    transport.setTempoMap(
        renderTempoMap(haveMidiFile_ ? &midi_ : nullptr,
                       {options_.tempo, options_.meterNumerator, options_.meterDenominator}));
    transport.locate(0);
    transport.play();
}

// Notes played into an effect that gets no audio: it hears silence.
void Render::warnOfSilentInput() {
    const vst2::AEffect& effect = *plugin_->effect();
    const bool midi = haveMidiFile_ || !options_.notes.empty();
    if (!midi || sourceChannels_ > 0 || effect.numInputs < 1 ||
        (effect.flags & vst2::kFlagIsSynth) != 0) {
        return;
    }
    warn(
        "MIDI plays, but no audio goes in: the effect hears silence (give -i FILE, or "
        "--excitation bursts,clicks with --length)");
}

int Render::measure() {
    if (reader_) {
        inputFrames_ = reader_->frames();
    } else if (options_.lengthSeconds > 0) {
        inputFrames_ = secondsToFrames(options_.lengthSeconds, rate_);
    }
    // The MIDI lasts up to its last event (or its tracks' end): an event
    // at frame N makes N frames, the frames before it.
    std::int64_t midiFrames = 0;
    if (!events_.empty() || haveMidiFile_) midiFrames = std::max<std::int64_t>(lastEventFrame_, 1);
    inputFrames_ = std::max(inputFrames_, midiFrames);
    if (inputFrames_ <= 0 && (options_.tailAuto || options_.tailSeconds <= 0)) {
        return failure_.fail(kExitUsage, "nothing to render: the input is empty");
    }
    if (options_.tailAuto) {
        tailLimit_ = secondsToFrames(options_.maxTailSeconds, rate_);
    } else {
        tailLimit_ = secondsToFrames(options_.tailSeconds, rate_);
    }
    latency_ = std::max(0, plugin_->effect()->initialDelay);
    return kExitOk;
}

int Render::openWriter() {
    std::string why;
    fileRate_ = options_.outputRate > 0 ? options_.outputRate : rate_;
    if (!writer_.open(audioFile_.takeDescriptor(), options_.fileFormat, options_.sampleFormat,
                      plugin_->effect()->numOutputs, fileRate_, &why, options_.dither)) {
        return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
    }
    if (fileRate_ != rate_) {
        converter_.emplace();
        const FrameSink sink = [this](const float* x, long n, std::string* e) {
            return write(x, n, e);
        };
        if (!converter_->open(sink, plugin_->effect()->numOutputs, rate_, fileRate_, &why)) {
            return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
        }
    }
    return kExitOk;
}

// Writes frames, at the file's rate, to the file and the waveform envelope.
bool Render::write(const float* interleaved, long frames, std::string* why) {
    if (frames <= 0) return true;
    envelope_->add(interleaved, static_cast<int>(frames));
    written_ += frames;
    return writer_.write(interleaved, frames, why);
}

// Frames at the render's rate, converted to the file's on the way.
bool Render::emit(const float* interleaved, std::int64_t frames, std::string* why) {
    if (frames <= 0) return true;
    if (converter_) return converter_->write(interleaved, static_cast<long>(frames), why);
    return write(interleaved, static_cast<long>(frames), why);
}

}  // namespace korvelin::render
