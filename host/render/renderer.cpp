/*
 * Renders audio through a plug-in offline: it loads one, feeds it sound and MIDI block by block,
 * and writes the result as an audio file with optional pictures and a preset. runCommand picks
 * between a folder scan, a batch and a single render; the latter two, like renderOne, build a
 * Render per input and call its run. That method is a fixed chain of steps in which each one
 * relies on fields set by those before it, and the first exit code other than kExitOk ends the
 * chain with its message left in a Failure. Outputs are written to temporary files and committed
 * under their own names at the very end. In a batch, worker threads take inputs from a shared
 * counter while the calling thread draws the progress bar.
 */
#include "host/render/renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
#include "host/render/resampler.h"
#include "host/render/scan.h"
#include "host/render/subprocess.h"
#include "host/render/transport.h"

namespace korvelin::render {

namespace {

// The render's rate when neither --rate nor an input file gives one, as for a synth played from
// MIDI.
constexpr int kDefaultSampleRate = 44100;
// The automatic tail ends once the output has stayed below -90 dBFS this long.
constexpr double kSilenceLevel = 3.1622776601683795e-5;  // -90 dBFS
// Counted in frames at the render's rate: 0.5 s at 44100 Hz is 22050 frames.
constexpr double kSilenceSeconds = 0.5;
// Channel pointer arrays are never shorter than this, for plug-ins that touch
// a stereo pair whatever they declare.
constexpr int kMinimumChannelSlots = 2;

// An event at an absolute frame of the render, at the render's rate. The message's own offset
// stays 0 until process() sets it relative to the block that carries the event.
struct TimedEvent {
    std::int64_t frame = 0;
    host::MidiMessage message;
};

// Keeps the exit code and message of the step that failed. The caller of run() owns it, so the
// message can still be read after the Render is gone.
class Failure {
public:
    // Returns the code it was given, so that a step can record the failure and leave in one
    // statement.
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

// Rounds to the nearest frame: 0.0001 s at 44100 Hz is 4.41, so frame 4.
std::int64_t secondsToFrames(double seconds, int rate) {
    return static_cast<std::int64_t>(std::llround(seconds * rate));
}

std::string decibels(double linear) {
    // Written as a negation so that NaN is caught along with zero and negative values, before the
    // logarithm sees them.
    if (!(linear > 0.0)) return "-inf dBFS";
    char text[32];
    // Above full scale the sign shows: "+8.6 dBFS".
    const double level = 20.0 * std::log10(linear);
    // The sign starts at 0.05 because that is where one decimal rounds up to 0.1; a lower bound
    // would print "+0.0". A linear 1.0 gives "0.0 dBFS" and 0.5 gives "-6.0 dBFS".
    std::snprintf(text, sizeof text, level >= 0.05 ? "%+.1f dBFS" : "%.1f dBFS", level);
    return text;
}

// The name serves twice: as the type passed to drawSpectrogram, and as the "format" value in the
// JSON report.
const char* soxType(FileFormat format) {
    return format == FileFormat::kWav ? "wav" : format == FileFormat::kAiff ? "aiff" : "flac";
}

// Everything one render works with, in the order it is set up.
class Render {
public:
    // Keeps references, not copies, so all five arguments must outlive run(). A temporary passed
    // for the prefix lasts long enough when run() is called in the same expression.
    Render(const RenderOptions& options, Failure* failure, RenderSummary* summary,
           const ProgressFunction& progress, const std::string& warningPrefix)
        : options_(options),
          failure_(*failure),
          summary_(*summary),
          progress_(progress),
          warningPrefix_(warningPrefix) {}

    // The order matters. openInput settles rate_ before the plug-in is loaded at that rate,
    // routeChannels needs the loaded plug-in's input count, and measure needs the scheduled
    // events. With --info the chain stops once the state is applied, so what is printed reflects
    // the presets, program and parameters asked for.
    int run() {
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

private:
    // The prefix names the input file in a batch, where several renders share standard error; a
    // single render passes an empty one.
    void warn(const std::string& text) {
        std::fprintf(stderr, "vst-render: %swarning: %s\n", warningPrefix_.c_str(), text.c_str());
    }

    // VST 2 parameters are 0 to 1; values beyond reach a plug-in only when asked for.
    int checkParameterValues() {
        if (options_.uncheckedParameters) return kExitOk;
        for (const ParameterOption& option : options_.parameters) {
            // Stated as what is accepted, so NaN, for which both comparisons are false, is refused
            // like 1.5 or -0.1.
            if (option.value >= 0.0f && option.value <= 1.0f) continue;
            char value[32];
            std::snprintf(value, sizeof value, "%g", static_cast<double>(option.value));
            const std::string given =
                option.name.empty() ? std::to_string(option.index) : option.name;
            return failure_.fail(kExitParameter,
                                 "--param " + given + "=" + value +
                                     ": VST 2 parameter values are 0 to 1 (--unchecked-params "
                                     "lets others through)");
        }
        return kExitOk;
    }

    // Each output gets its temporary file now, which proves its folder
    // writable, and the programs that draw the pictures must be there.
    int createOutputs() {
        // --info writes no files, so neither the drawing programs nor the output folders matter to
        // it.
        if (options_.info) return kExitOk;
        const struct {
            const std::string& path;
            const char* program;
            const char* package;
        } pictures[] = {{options_.spectrogramPath, "sox", "sox"},
                        {options_.waveformPath, "gnuplot", "gnuplot-nox"},
                        {options_.logSpectrogramPath, "gnuplot", "gnuplot-nox"}};
        // Programs are checked before any temporary file is made, so that a long render does not
        // end at a picture that cannot be drawn.
        for (const auto& picture : pictures) {
            if (!picture.path.empty() && !programInstalled(picture.program)) {
                return failure_.fail(
                    kExitOutput, "cannot draw " + picture.path + ": " + picture.program +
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
            // An empty path means the output was not asked for. Its PendingFile is then left
            // uncreated, which finishOutputs recognizes by the empty temporary path.
            if (!w.path.empty() && !w.file->create(w.path, &why)) {
                return failure_.fail(kExitOutput, "cannot write " + w.path + ": " + why);
            }
        }
        return kExitOk;
    }

    int openInput() {
        // Set before the early return, because loadPlugin gives rate_ to the plug-in even when
        // there is no input or only --info is wanted.
        rate_ = options_.sampleRate > 0 ? options_.sampleRate : kDefaultSampleRate;
        if (options_.inputPath.empty() || options_.info) return kExitOk;
        const std::string name = options_.inputPath == "-" ? "standard input" : options_.inputPath;
        std::string why;
        auto file = std::make_unique<AudioReader>();
        if (!file->open(options_.inputPath, &why)) {
            return failure_.fail(kExitAudioInput, name + ": " + why);
        }
        // --rate converts a file at another rate to the render's.
        if (options_.sampleRate <= 0) rate_ = file->sampleRate();
        // Takes ownership of the opened file. From here on the input is counted in frames at
        // rate_, which is what measure() and process() expect.
        reader_ = std::make_unique<ResamplingReader>();
        if (!reader_->open(std::move(file), rate_, &why)) {
            return failure_.fail(kExitAudioInput, name + ": " + why);
        }
        return kExitOk;
    }

    int readMidi() {
        if (options_.midiPath.empty() || options_.info) return kExitOk;
        std::string why;
        if (!readMidiFile(options_.midiPath, &midi_, &why)) {
            return failure_.fail(kExitMidi, options_.midiPath + ": " + why);
        }
        // A nonzero framesPerSecond marks a file timed in real time instead of by tempo. --tempo
        // cannot move that file's notes, so there it is accepted and passed on to the transport.
        if (options_.tempo > 0 && midi_.framesPerSecond == 0) {
            return failure_.fail(kExitUsage, "--tempo: " + options_.midiPath +
                                                 " has a tempo map, which places its notes and "
                                                 "sets the tempo");
        }
        haveMidiFile_ = true;
        return kExitOk;
    }

    int loadPlugin() {
        struct stat info {};
        // A folder is a plug-in only as a VST 3 bundle.
        std::string stem = options_.pluginPath;
        while (stem.size() > 1 && stem.back() == '/') stem.pop_back();
        const bool bundle = stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".vst3") == 0;
        // A path that stat cannot find is not reported here; it goes on to Plugin::load, whose
        // message becomes the error.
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
        // Without outputs there would be nothing to write. --info skips this test, so such a
        // plug-in can still be described.
        if (!options_.info && plugin_->effect()->numOutputs < 1) {
            return failure_.fail(kExitPlugin, options_.pluginPath + " has no audio outputs");
        }
        return kExitOk;
    }

    // The order a host restores a session in: banks, the program, programs,
    // then single parameters, so that each later setting wins.
    int applyState() {
        // All preset files are read before the first is applied, so an unreadable one is reported
        // while the plug-in still has its initial state.
        std::vector<std::pair<std::string, PresetFile>> presets;
        for (const std::string& path : options_.loadPresets) {
            PresetFile preset;
            std::string why;
            if (!readPresetFile(path, &preset, &why)) {
                return failure_.fail(kExitPreset, path + ": " + why);
            }
            presets.emplace_back(path, std::move(preset));
        }
        // Two passes over the same list: banks first, then single programs, whatever their order
        // on the command line. Within a pass the given order holds. For a program file P, a bank B
        // and --program 3, the sequence is B, select 3, then P.
        for (bool banks : {true, false}) {
            for (const auto& [path, preset] : presets) {
                if (isBank(preset.kind) != banks) continue;
                std::string why;
                if (!applyPreset(*plugin_, preset, &why)) {
                    return failure_.fail(kExitPreset, path + ": " + why);
                }
            }
            // The program is selected between the passes: after the banks, which bring the
            // programs to choose from, and before the program files, which are applied with that
            // selection in place.
            if (banks) {
                if (int code = selectProgram(); code != kExitOk) return code;
            }
        }
        for (const ParameterOption& option : options_.parameters) {
            int index = 0;
            std::string why;
            // Resolved after presets and program are in place, against the loaded plug-in, since
            // an option may give a name instead of an index.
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
        // A negative number means that --program was not given, and leaves the plug-in's current
        // program alone.
        if (options_.program < 0) return kExitOk;
        // Programs count from 0, so with 16 of them the highest accepted is 15. A plug-in with
        // none refuses any number, and the message then omits the range.
        if (options_.program >= count) {
            return failure_.fail(
                kExitParameter, "--program " + std::to_string(options_.program) +
                                    ": the plug-in has " + std::to_string(count) + " programs" +
                                    (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
        }
        plugin_->setProgram(options_.program);
        return kExitOk;
    }

    // Fills route_ with one entry per plug-in input: the index of the source channel that feeds
    // it, or -1. It also fixes sourceChannels_, which sizes the buffers in process() and tells
    // warnOfSilentInput whether audio goes in.
    int routeChannels() {
        const int inputs = plugin_->effect()->numInputs;
        if (reader_) {
            sourceChannels_ = reader_->channels();
        } else if (!options_.excitation.empty()) {
            // At least one channel is generated even for a plug-in without inputs, so the
            // excitation is not built with a channel count of zero.
            sourceChannels_ = options_.channels > 0 ? options_.channels : std::max(inputs, 1);
        } else {
            sourceChannels_ = 0;  // silence
        }
        // Each input starts as silent; the branches below fill in those that get a channel.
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
                // Map entries count from 1, and 0 stands for silence: a map of 2,1,0 becomes
                // routes 1, 0 and -1. When there is no audio source, sourceChannels_ is 0 and only
                // zeros pass this test.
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
            // The bound is at least 1, so a mono source with a plug-in that has no inputs draws no
            // warning. Four channels into two inputs report channels 3 to 4 as unused.
            if (sourceChannels_ > std::max(inputs, 1)) {
                warn("the plug-in has " + std::to_string(inputs) + " inputs; input channels " +
                     std::to_string(inputs + 1) + " to " + std::to_string(sourceChannels_) +
                     " are not used (--map routes them)");
            }
        }
        return kExitOk;
    }

    // Merges the MIDI file's events and the command line's notes into one list sorted by frame,
    // which process() then walks with a single index. Both sources may be given together.
    void scheduleEvents() {
        if (haveMidiFile_) {
            for (const MidiFileEvent& event : midi_.events) {
                events_.push_back(TimedEvent{tickToFrame(midi_, event.tick, rate_),
                                             {0, event.status, event.data1, event.data2}});
            }
            // The tracks may end after their last event; taking the end into account keeps a
            // closing rest in the length of the render.
            lastEventFrame_ = std::max(lastEventFrame_, tickToFrame(midi_, midi_.lastTick, rate_));
        }
        // Notes from the command line; at one frame, a note's end comes before
        // the next one's start.
        std::vector<std::pair<TimedEvent, int>> notes;
        for (const NoteOption& note : options_.notes) {
            const auto channel = static_cast<std::uint8_t>(note.channel - 1);
            const std::int64_t on = secondsToFrames(note.start, rate_);
            // The end is rounded from start plus length, not from the length alone, so notes that
            // touch share a frame: 0.5 s from 0.5 s ends at 44100, just where a note at 1.0 s
            // starts. The max gives a note too short for one frame an end one frame after its
            // start.
            const std::int64_t off =
                std::max(on + 1, secondsToFrames(note.start + note.length, rate_));
            // Status bytes carry the channel from 0 to 15 in their low half: channel 10 starts a
            // note with 0x99 and ends it with 0x89. The number beside each event is its rank
            // within a frame, 0 for ends and 1 for starts. Otherwise, when a pitch is repeated
            // without a gap, the old note's end could stop the new note.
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
        // Stability matters here: it keeps the file's own order within a frame, such as a program
        // change ahead of its note, and the ends-first order of the notes above. File events were
        // added first, so they precede command-line notes at the same frame.
        std::stable_sort(
            events_.begin(), events_.end(),
            [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
        if (!events_.empty()) lastEventFrame_ = std::max(lastEventFrame_, events_.back().frame);
    }

    // The plug-in's time requests follow the MIDI file's tempo map and meters,
    // or the command line's, from frame 0 of the render on.
    void startTransport() {
        // Must follow readMidi, for the tempo map, and precede process(), so that the transport is
        // already at frame 0 and playing when the first block asks for the time.
        host::Transport& transport = plugin_->transport();
        transport.setTempoMap(
            renderTempoMap(haveMidiFile_ ? &midi_ : nullptr,
                           {options_.tempo, options_.meterNumerator, options_.meterDenominator}));
        transport.locate(0);
        transport.play();
    }

    // Notes played into an effect that gets no audio: it hears silence.
    void warnOfSilentInput() {
        const vst2::AEffect& effect = *plugin_->effect();
        const bool midi = haveMidiFile_ || !options_.notes.empty();
        // Silence is expected in a synth, or when the plug-in has no inputs at all, so neither is
        // worth a warning.
        if (!midi || sourceChannels_ > 0 || effect.numInputs < 1 ||
            (effect.flags & vst2::kFlagIsSynth) != 0) {
            return;
        }
        warn(
            "MIDI plays, but no audio goes in: the effect hears silence (give -i FILE, or "
            "--excitation bursts,clicks with --length)");
    }

    // Settles how long the render is, in frames at the render's rate: inputFrames_ for the part
    // that is written whatever it sounds like, tailLimit_ for what may follow it, and latency_ for
    // what is cut from the front.
    int measure() {
        if (reader_) {
            // An input file sets its own length; the length option counts only when there is none.
            inputFrames_ = reader_->frames();
        } else if (options_.lengthSeconds > 0) {
            inputFrames_ = secondsToFrames(options_.lengthSeconds, rate_);
        }
        // The MIDI lasts up to its last event (or its tracks' end): an event
        // at frame N makes N frames, the frames before it.
        std::int64_t midiFrames = 0;
        if (!events_.empty() || haveMidiFile_)
            midiFrames = std::max<std::int64_t>(lastEventFrame_, 1);
        // The longer of audio and MIDI wins. If the MIDI outlasts the audio, process() feeds
        // silence for the rest.
        inputFrames_ = std::max(inputFrames_, midiFrames);
        // An empty input is still accepted with a fixed tail, since that alone gives a length. The
        // automatic tail is only an upper bound, so it does not count.
        if (inputFrames_ <= 0 && (options_.tailAuto || options_.tailSeconds <= 0)) {
            return failure_.fail(kExitUsage, "nothing to render: the input is empty");
        }
        if (options_.tailAuto) {
            tailLimit_ = secondsToFrames(options_.maxTailSeconds, rate_);
        } else {
            tailLimit_ = secondsToFrames(options_.tailSeconds, rate_);
        }
        // Read once, after presets and parameters were applied, since these can change a plug-in's
        // delay. A negative value is taken as no delay.
        latency_ = std::max(0, plugin_->effect()->initialDelay);
        return kExitOk;
    }

    int openWriter() {
        std::string why;
        fileRate_ = options_.outputRate > 0 ? options_.outputRate : rate_;
        if (!writer_.open(audioFile_.takeDescriptor(), options_.fileFormat, options_.sampleFormat,
                          plugin_->effect()->numOutputs, fileRate_, &why)) {
            return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
        }
        // The converter is set up only when the rates differ. It sits in front of write(), so the
        // envelope and written_ count frames at the file's rate in both cases.
        if (fileRate_ != rate_) {
            converter_.emplace();
            const FrameSink sink = [this](const float* x, long n, std::string* e) {
                return write(x, n, e);
            };
            if (!converter_->open(sink, plugin_->effect()->numOutputs, rate_, fileRate_, &why)) {
                return failure_.fail(kExitOutput,
                                     "cannot write " + options_.outputPath + ": " + why);
            }
        }
        return kExitOk;
    }

    // Writes frames, at the file's rate, to the file and the waveform envelope.
    bool write(const float* interleaved, long frames, std::string* why) {
        if (frames <= 0) return true;
        envelope_->add(interleaved, static_cast<int>(frames));
        written_ += frames;
        return writer_.write(interleaved, frames, why);
    }

    // Frames at the render's rate, converted to the file's on the way.
    bool emit(const float* interleaved, std::int64_t frames, std::string* why) {
        if (frames <= 0) return true;
        if (converter_) return converter_->write(interleaved, static_cast<long>(frames), why);
        return write(interleaved, static_cast<long>(frames), why);
    }

    int process() {
        using Clock = std::chrono::steady_clock;
        host::Plugin& plugin = *plugin_;
        const int block = options_.blockSize;
        const int inputs = plugin.effect()->numInputs;
        const int outputs = plugin.effect()->numOutputs;
        const auto blockSize = static_cast<std::size_t>(block);
        const auto width = static_cast<std::size_t>(outputs);

        // One buffer per source channel. Several inputs may point at the same one, as when a mono
        // source feeds them all.
        std::vector<std::vector<float>> source(static_cast<std::size_t>(sourceChannels_),
                                               std::vector<float>(blockSize));
        std::vector<float> interleavedInput(blockSize * static_cast<std::size_t>(sourceChannels_));
        std::vector<float> silence(blockSize, 0.0f);
        const int outputSlots = std::max(outputs, kMinimumChannelSlots);
        std::vector<std::vector<float>> output(static_cast<std::size_t>(outputSlots),
                                               std::vector<float>(blockSize));
        std::vector<float> interleavedOutput(blockSize * width);
        // Each slot starts at the shared silent buffer, so unrouted inputs, and the extra slots
        // beyond the declared inputs, are still valid to read. Routed inputs are redirected below.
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
        std::vector<float*> sourcePointers;
        for (auto& channel : source) sourcePointers.push_back(channel.data());

        std::optional<host::Excitation> excitation;
        if (!options_.excitation.empty())
            excitation.emplace(options_.excitation, sourceChannels_, rate_);
        // Formats that clip pass 1.0 as the limit; the others pass infinity, which no finite
        // sample exceeds.
        envelope_.emplace(outputs, clipsAtFullScale(options_.sampleFormat)
                                       ? 1.0f
                                       : std::numeric_limits<float>::infinity());

        // The automatic tail holds back quiet frames after the input: they are
        // written when sound follows, and dropped when the quiet lasts.
        const bool automatic = options_.tailAuto;
        const auto quietNeeded = static_cast<std::int64_t>(std::ceil(kSilenceSeconds * rate_));
        std::vector<float> held;
        // Room for the most that can gather: just under the needed quiet, plus one more block
        // before the loop stops.
        if (automatic) held.reserve(static_cast<std::size_t>(quietNeeded + block) * width);
        const std::int64_t outputLimit = inputFrames_ + tailLimit_;

        std::size_t nextEvent = 0;
        std::int64_t blocks = 0;
        std::int64_t kept = 0;  // frames after the latency, written or held
        std::string why;
        Clock::duration inPlugin{};
        const Clock::time_point start = Clock::now();

        // From here on each way out has to call suspend() first, the error returns included.
        plugin.resume();
        // Runs until the frames kept after the latency reach the limit. If the latency exceeds a
        // block, the first passes keep nothing and kept stays 0.
        while (kept < outputLimit) {
            const std::int64_t processed = blocks * static_cast<std::int64_t>(block);
            // The last block is cut short so that the total is exact. With blocks of 512, a
            // latency of 100 and a limit of 1000, the blocks have 512, 512 and 76 frames and keep
            // 412, 512 and 76. Only the last can be short, so blocks times the block size is a
            // true frame position.
            const int frames =
                static_cast<int>(std::min<std::int64_t>(block, outputLimit + latency_ - processed));
            // The input for these frames; silence past its end.
            const std::int64_t inputLeft = std::max<std::int64_t>(0, inputFrames_ - processed);
            const int fromInput = static_cast<int>(std::min<std::int64_t>(frames, inputLeft));
            // Cleared for each block because the reader may give fewer frames than asked for, and
            // nothing at all is filled in past the input's end; old samples would otherwise sound
            // again.
            for (auto& channel : source) std::fill(channel.begin(), channel.end(), 0.0f);
            if (reader_ && fromInput > 0) {
                const long got = reader_->read(interleavedInput.data(), fromInput, &why);
                if (got < 0) {
                    plugin.suspend();
                    const std::string name =
                        options_.inputPath == "-" ? "standard input" : options_.inputPath;
                    return failure_.fail(kExitAudioInput, name + ": " + why);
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
            const Clock::time_point before = Clock::now();
            // The list is sorted, so looking at the next event is enough, and blocks without
            // events skip processEvents altogether.
            if (nextEvent < events_.size() && events_[nextEvent].frame < processed + frames) {
                host::EventList list;
                while (nextEvent < events_.size() &&
                       events_[nextEvent].frame < processed + frames) {
                    host::MidiMessage message = events_[nextEvent].message;
                    // With blocks of 512, an event at frame 700 goes out in the second block at
                    // offset 188. The events are sent before processAudio, so that the plug-in has
                    // them when it computes the same block.
                    message.deltaFrames = static_cast<int>(events_[nextEvent].frame - processed);
                    list.add(message);
                    ++nextEvent;
                }
                plugin.processEvents(list);
            }
            plugin.processAudio(inputPointers.data(), outputPointers.data(), frames);
            // Events and audio count as the plug-in's time; reading, generating and writing do
            // not. The summary takes the plug-in's share from this.
            inPlugin += Clock::now() - before;
            ++blocks;

            // The plug-in's latency is taken off the front, so that the output
            // lines up with the input.
            const int skip =
                static_cast<int>(std::clamp<std::int64_t>(latency_ - processed, 0, frames));
            const int count = frames - skip;
            bool quietLongEnough = false;
            if (count > 0) {
                for (int c = 0; c < outputs; ++c) {
                    float* channel = output[static_cast<std::size_t>(c)].data() + skip;
                    for (int f = 0; f < count; ++f) {
                        // Replaced before anything else sees the sample, since one NaN or infinity
                        // would spoil the peak and spread through a rate converter's filter.
                        // Counted per channel, and not within the skipped latency.
                        if (!std::isfinite(channel[f])) {
                            channel[f] = 0.0f;
                            ++nonFinite_;
                        }
                        interleavedOutput[static_cast<std::size_t>(f) * width +
                                          static_cast<std::size_t>(c)] = channel[f];
                    }
                }
                // Frames within the input are written; the tail's as it goes.
                const int withinInput =
                    static_cast<int>(std::clamp<std::int64_t>(inputFrames_ - kept, 0, count));
                bool ok = emit(interleavedOutput.data(), withinInput, &why);
                if (ok && !automatic) {
                    ok = emit(interleavedOutput.data() + withinInput * width, count - withinInput,
                              &why);
                } else if (ok) {
                    // The last frame with sound in the tail part of this block.
                    int lastSound = -1;
                    for (int f = withinInput; f < count; ++f) {
                        for (std::size_t c = 0; c < width; ++c) {
                            if (std::fabs(
                                    interleavedOutput[static_cast<std::size_t>(f) * width + c]) >=
                                kSilenceLevel) {
                                lastSound = f;
                                break;
                            }
                        }
                    }
                    // Sound ends the quiet stretch, so the held frames turn out to be a pause
                    // inside the tail and are written first, then this block up to its last
                    // sounding frame. If that is frame 99 of a 512-frame tail block, frames 0 to
                    // 99 are written and the other 412 start a new stretch.
                    if (lastSound >= 0) {
                        ok = emit(held.data(), static_cast<std::int64_t>(held.size() / width),
                                  &why) &&
                             emit(interleavedOutput.data() + withinInput * width,
                                  lastSound + 1 - withinInput, &why);
                        held.clear();
                    }
                    // With no sound in the block lastSound is -1, and the whole tail part joins
                    // what is held already.
                    const int quietFrom = std::max(withinInput, lastSound + 1);
                    held.insert(held.end(), interleavedOutput.begin() + quietFrom * width,
                                interleavedOutput.begin() + count * width);
                    quietLongEnough = static_cast<std::int64_t>(held.size() / width) >= quietNeeded;
                }
                if (!ok) {
                    plugin.suspend();
                    return failure_.fail(kExitOutput,
                                         "cannot write " + options_.outputPath + ": " + why);
                }
                kept += count;
            }
            // Reports frames held back as well as written ones, so the count can run ahead of the
            // file. The function may be empty, in which case nothing is reported.
            if (progress_) progress_(kept, inputFrames_, rate_);
            // The host library records every callback; a long render need not keep them.
            if (blocks % 1024 == 0) plugin.clearCalls();
            if (quietLongEnough) break;
        }
        // What is still held is quiet: the file ends at its last sound.
        plugin.suspend();
        summary_.processingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        summary_.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
        // The converter is finished first, as its last frames still go to the writer. Closing here
        // also completes the temporary file before the pictures are drawn from it.
        if ((converter_ && !converter_->finish(&why)) || !writer_.close(&why)) {
            return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
        }
        return kExitOk;
    }

    // Draws from the finished audio and the collected envelope into temporary files, saves the
    // preset, and then commits everything. A failure before the commit loop leaves no output under
    // its final name.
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
            // The last letter decides, in either case, since setting bit 0x20 makes an ASCII
            // capital small: "x.fxb" and "x.FXB" both give a bank, "x.fxp" a single program.
            const bool bank =
                options_.savePreset.size() >= 4 && (options_.savePreset.back() | 0x20) == 'b';
            PresetFile preset;
            // Taken after the audio has run, so the preset holds the plug-in's state at the end of
            // the render.
            if (!capturePreset(*plugin_, bank, &preset, &why)) {
                return failure_.fail(kExitOutput,
                                     "cannot save " + options_.savePreset + ": " + why);
            }
            const std::vector<std::uint8_t> bytes = serializePreset(preset);
            std::FILE* out = fdopen(presetFile_.takeDescriptor(), "wb");
            const bool written =
                out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            // Writes are buffered, so a full disk may show only when the file is closed; both
            // results count.
            const bool closed = out != nullptr && std::fclose(out) == 0;
            if (!written || !closed) {
                return failure_.fail(kExitOutput, "cannot write " + options_.savePreset);
            }
        }
        // Only now does anything appear under its name.
        for (PendingFile* file :
             {&audioFile_, &spectrogramFile_, &waveformFile_, &logSpectrogramFile_, &presetFile_}) {
            if (file->temporaryPath().empty()) continue;
            if (!file->commit(&why)) {
                const std::string name = file->path() == "-" ? "standard output" : file->path();
                return failure_.fail(kExitOutput, "cannot write " + name + ": " + why);
            }
        }
        return kExitOk;
    }

    void summarize() {
        RenderSummary& s = summary_;
        s.channels = plugin_->effect()->numOutputs;
        s.sampleRate = fileRate_;
        // Brought to the file's rate so that it can be compared with written_, which decides
        // whether a tail is reported.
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
            warn(std::to_string(s.clippedSamples) +
                 " samples beyond full scale were clipped (the " + "signal reached " +
                 decibels(s.signalPeak) + ")");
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

    // The references belong to the caller. In a batch each worker has its own set, so renders on
    // different threads do not share these objects.
    const RenderOptions& options_;
    Failure& failure_;
    RenderSummary& summary_;
    const ProgressFunction& progress_;
    const std::string& warningPrefix_;
    int rate_ = kDefaultSampleRate;      // the render's
    int fileRate_ = kDefaultSampleRate;  // the output file's
    std::unique_ptr<ResamplingReader> reader_;
    // Meaningful only when haveMidiFile_ is true.
    MidiFile midi_;
    bool haveMidiFile_ = false;
    std::unique_ptr<host::Plugin> plugin_;
    int sourceChannels_ = 0;
    std::vector<int> route_;  // per plug-in input: source channel, or -1 for silence
    std::vector<TimedEvent> events_;
    std::int64_t lastEventFrame_ = 0;
    // At the render's rate, like lastEventFrame_, tailLimit_ and latency_; written_ is at the
    // file's.
    std::int64_t inputFrames_ = 0;
    std::int64_t tailLimit_ = 0;  // frames after the input: exact, or the automatic tail's bound
    std::int64_t written_ = 0;
    std::int64_t latency_ = 0;
    std::int64_t nonFinite_ = 0;
    PendingFile audioFile_;
    PendingFile spectrogramFile_;
    PendingFile waveformFile_;
    PendingFile logSpectrogramFile_;
    PendingFile presetFile_;
    AudioWriter writer_;
    std::optional<ResamplingWriter> converter_;  // when the file's rate is not the render's
    // Created in process(), once the output count is known; finishOutputs and summarize read it
    // afterwards.
    std::optional<WaveformEnvelope> envelope_;
};

// The summary of one render as text: what was written, then its figures.
void printSummary(const RenderSummary& s, std::FILE* out) {
    const std::string name = s.output == "-" ? "standard output" : s.output;
    std::fprintf(out, "wrote %s (%s, %d channel%s, %d Hz, %.3f s", name.c_str(),
                 describe(s.fileFormat, s.sampleFormat).c_str(), s.channels,
                 s.channels == 1 ? "" : "s", s.sampleRate, s.seconds());
    // Both counts are at the file's rate. An automatic tail that stayed silent adds no frames and
    // is not mentioned.
    if (s.frames > s.inputFrames) std::fprintf(out, " with a %.3f s tail", s.tailSeconds());
    std::fprintf(out, ", peak %s", decibels(s.peak).c_str());
    if (s.clippedSamples > 0) {
        std::fprintf(out, "; %lld samples clipped from %s",
                     static_cast<long long>(s.clippedSamples), decibels(s.signalPeak).c_str());
    }
    std::fprintf(out, ")\n");
    std::fprintf(out, "  %.1fx realtime (%.3f s of processing), %.0f%% of it in the plug-in\n",
                 s.realtimeFactor(), s.processingSeconds, 100.0 * s.pluginShare());
    const std::pair<const std::string&, const char*> extras[] = {
        {s.spectrogramPath, "spectrogram"},
        {s.waveformPath, "waveform"},
        {s.logSpectrogramPath, "log-frequency spectrogram"},
        {s.presetPath, "preset"}};
    for (const auto& [path, what] : extras) {
        if (!path.empty()) std::fprintf(out, "wrote %s (%s)\n", path.c_str(), what);
    }
}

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
    return "";
}

// Adds one render as an object. The names, the outcome and the error are present in each; the
// figures follow only after success, because a failed render never fills them in.
void writeJson(JsonWriter& json, const RenderSummary& s) {
    // Writes null for empty text, so that the key is there whether or not the value is.
    auto optionalText = [&](const char* key, const std::string& text) {
        json.key(key);
        if (text.empty()) {
            json.null();
        } else {
            json.value(text);
        }
    };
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
        failed += s.exitCode != kExitOk;
    }
    json.endArray();
    json.key("failed").value(failed);
    json.endObject();
    std::fprintf(out, "%s\n", json.text().c_str());
}

// Renders one input, or handles --info, and reports to the terminal. Progress arrives through a
// callback that also remembers the last figures for the bar's closing line.
int runSingle(const RenderOptions& options) {
    RenderSummary summary;
    summary.input = options.inputPath;
    summary.output = options.outputPath;
    summary.fileFormat = options.fileFormat;
    summary.sampleFormat = options.sampleFormat;
    // When the audio goes to standard output, everything else goes to standard error.
    std::FILE* report = options.outputPath == "-" ? stderr : stdout;
    // The bar appears with the first block, so that an early error stays one line.
    const bool showBar = !options.quiet && !options.info && ProgressBar::wanted(stderr);
    std::optional<ProgressBar> bar;
    std::int64_t inputFrames = 0;
    int rate = 1;
    std::int64_t done = 0;
    // The bar object is made on the first call even when it is not to be shown; showBar is passed
    // on for it to act upon.
    const ProgressFunction progress = [&](std::int64_t frames, std::int64_t input, int r) {
        if (!bar) bar.emplace(stderr, showBar);
        done = frames;
        inputFrames = input;
        rate = r;
        // The fraction is of the input, so it passes 1 during a tail. A render that is all tail
        // has no input to divide by and shows as full.
        bar->update(input > 0 ? static_cast<double>(frames) / input : 1.0,
                    ProgressBar::audioDetail(frames, input, r));
    };
    Failure failure;
    // The progress function and the empty prefix are held by reference; the prefix temporary lives
    // until this statement ends, after run() has returned.
    summary.exitCode = Render(options, &failure, &summary, progress, "").run();
    if (summary.exitCode != kExitOk) {
        summary.error = failure.message();
        if (bar) bar->abandon();
        std::fprintf(stderr, "vst-render: %s\n", summary.error.c_str());
        // --json still tells a script what happened; the error line is for people.
        if (options.json && !options.info) printJson(options, {summary}, report);
        return summary.exitCode;
    }
    if (options.info) return kExitOk;
    if (bar) bar->finish(ProgressBar::audioDetail(done, inputFrames, rate));
    if (options.json) {
        printJson(options, {summary}, report);
    } else if (!options.quiet) {
        printSummary(summary, report);
    }
    return kExitOk;
}

// Every input in parallel, one plug-in instance each, on all cores.
int runBatch(const RenderOptions& options) {
    const std::size_t count = options.inputPaths.size();
    struct stat folder {};
    // Creating files in a folder takes both write and search permission. Checking once here gives
    // a single message instead of one for each input.
    if (::stat(options.outputDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        ::access(options.outputDir.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "vst-render: cannot write into %s: %s\n", options.outputDir.c_str(),
                     ::access(options.outputDir.c_str(), F_OK) != 0 ? "no such folder"
                     : !S_ISDIR(folder.st_mode)                     ? "not a folder"
                                                                    : "not writable");
        return kExitOutput;
    }
    // Each job is a full copy of the options with its own paths, so workers read separate objects.
    // jobs and summaries are not resized once the threads start, because a Render keeps references
    // into both.
    std::vector<RenderOptions> jobs(count, options);
    std::vector<RenderSummary> summaries(count);
    for (std::size_t i = 0; i < count; ++i) {
        RenderOptions& job = jobs[i];
        job.inputPath = options.inputPaths[i];
        job.inputPaths = {job.inputPath};
        // Without an explicit format, the input's file name decides, and WAV stands in when the
        // name tells nothing.
        if (!options.formatGiven && !fileFormatFromPath(job.inputPath, &job.fileFormat)) {
            job.fileFormat = FileFormat::kWav;
        }
        job.outputPath = batchOutputPath(options.outputDir, job.inputPath, job.fileFormat);
        job.outputDir.clear();
        summaries[i].input = job.inputPath;
        summaries[i].output = job.outputPath;
        summaries[i].fileFormat = job.fileFormat;
        summaries[i].sampleFormat = job.sampleFormat;
    }

    // Each file's progress as a fraction in thousandths, for the one bar.
    std::vector<std::atomic<int>> permille(count);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable allDone;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(cores, count);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // Taking the index is atomic, so no two workers get the same input, and a quick worker
            // goes on to the next one without waiting for the others.
            for (std::size_t i = next++; i < count; i = next++) {
                const ProgressFunction progress = [&, i](std::int64_t done, std::int64_t input,
                                                         int) {
                    permille[i] =
                        input > 0
                            ? static_cast<int>(std::min<std::int64_t>(999, 1000 * done / input))
                            : 999;
                };
                Failure failure;
                // A named local, since the Render refers to it for as long as it runs.
                const std::string prefix = jobs[i].inputPath + ": ";
                summaries[i].exitCode =
                    Render(jobs[i], &failure, &summaries[i], progress, prefix).run();
                if (summaries[i].exitCode != kExitOk) summaries[i].error = failure.message();
                // Set after failures too, so that the bar reaches its end whatever the outcome.
                permille[i] = 1000;
                std::lock_guard<std::mutex> lock(mutex);
                // Counted under the mutex, so the notification cannot fall between the waiting
                // thread's test of finished and its wait.
                ++finished;
                allDone.notify_all();
            }
        });
    }
    ProgressBar bar(stderr, !options.quiet && ProgressBar::wanted(stderr));
    auto detail = [&] {
        return std::to_string(finished.load()) + " of " + std::to_string(count) + " files done";
    };
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (finished < count) {
            // The timeout redraws the bar ten times a second while files are still in progress; a
            // notification redraws it at once.
            allDone.wait_for(lock, std::chrono::milliseconds(100));
            double sum = 0;
            for (const auto& p : permille) sum += p.load();
            bar.update(sum / (1000.0 * static_cast<double>(count)), detail());
        }
    }
    // After the joins no worker is running, so the summaries are read below without a lock.
    for (std::thread& thread : threads) thread.join();
    bar.finish(detail());

    int failed = 0;
    for (const RenderSummary& s : summaries) {
        if (s.exitCode == kExitOk) continue;
        ++failed;
        // Errors are listed here, in input order, once all renders have ended, and even with
        // --quiet. Warnings, by contrast, are printed by the workers as they arise.
        std::fprintf(stderr, "vst-render: %s: %s\n", s.input.c_str(), s.error.c_str());
    }
    if (options.json) {
        printJson(options, summaries, stdout);
    } else if (!options.quiet) {
        for (const RenderSummary& s : summaries) {
            if (s.exitCode == kExitOk) {
                printSummary(s, stdout);
            } else {
                std::printf("failed %s (%s)\n", s.input.c_str(), s.error.c_str());
            }
        }
        std::printf("%zu of %zu files rendered%s\n", count - static_cast<std::size_t>(failed),
                    count, failed > 0 ? "; see the errors above" : "");
    }
    if (failed == 0) return kExitOk;
    // A batch of one returns its render's own exit code; with more inputs, any failure gives
    // kExitBatch, and the errors tell them apart.
    return count == 1 ? summaries.front().exitCode : kExitBatch;
}

// Lists the plug-ins in a folder; a file that is no plug-in, or one that
// crashes or hangs while loading, is a line of the list, not a failure.
int runScan(const RenderOptions& options) {
    constexpr double kProbeSeconds = 10.0;
    std::vector<ScanEntry> entries;
    std::string error;
    // Fails only when the scan as a whole cannot be done. The time limit of 10 seconds is passed
    // along for the probing of the files.
    if (!scanFolder(options.scanFolder, probeProgramPath(), kProbeSeconds, &entries, &error)) {
        std::fprintf(stderr, "vst-render: %s\n", error.c_str());
        return kExitUsage;
    }
    if (options.json) {
        std::fputs(scanJson(entries).c_str(), stdout);
    } else {
        printScan(entries, stdout);
    }
    return kExitOk;
}

}  // namespace

// A single render for other code to call: it prints no summary or error line, though warnings
// still go to standard error. The caller fills in the summary's names and formats if it needs
// them; the figures, exit code and error are set here.
int renderOne(const RenderOptions& options, RenderSummary* summary,
              const ProgressFunction& progress, const std::string& warningPrefix) {
    Failure failure;
    summary->exitCode = Render(options, &failure, summary, progress, warningPrefix).run();
    if (summary->exitCode != kExitOk) summary->error = failure.message();
    return summary->exitCode;
}

int runCommand(const RenderOptions& options) {
    if (!options.scanFolder.empty()) return runScan(options);
    // An output folder makes even one input a batch, since the output name must then be derived
    // from the input's. --info takes the single path however many inputs are given.
    const bool batch =
        !options.info && (options.inputPaths.size() > 1 || !options.outputDir.empty());
    return batch ? runBatch(options) : runSingle(options);
}

}  // namespace korvelin::render
