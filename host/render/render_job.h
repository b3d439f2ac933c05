// One render of the command, as its parts share it: the set-up pipeline
// (render_setup.cpp), the block loop (block_loop.cpp, with the automatic tail
// of automatic_tail.h), the report (render_report.cpp) and the batch runner
// (batch_runner.cpp).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "host/render/audio_file.h"
#include "host/render/midi_file.h"
#include "host/render/pending_file.h"
#include "host/render/pictures.h"
#include "host/render/renderer.h"
#include "host/render/resampler.h"

namespace korvelin::render {

constexpr int kDefaultSampleRate = 44100;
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

inline std::int64_t secondsToFrames(double seconds, int rate) {
    return static_cast<std::int64_t>(std::llround(seconds * rate));
}

inline std::string decibels(double linear) {
    if (!(linear > 0.0)) return "-inf dBFS";
    char text[32];
    // Above full scale the sign shows: "+8.6 dBFS".
    const double level = 20.0 * std::log10(linear);
    std::snprintf(text, sizeof text, level >= 0.05 ? "%+.1f dBFS" : "%.1f dBFS", level);
    return text;
}

inline const char* soxType(FileFormat format) {
    return format == FileFormat::kWav ? "wav" : format == FileFormat::kAiff ? "aiff" : "flac";
}

// The folder a file lies in, "." for a bare name.
inline std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Runs `work` with `folder` as this thread's working folder, then returns to
// the one before, however the work ends. A VST 2 plug-in is never told where a
// state it is handed came from; the working folder is what every plug-in sees,
// with no variable and no call of its own, so a program that names a file by
// its bare name finds it beside the preset file. The thread takes a working
// folder of its own first, so that the other renders of a batch keep theirs.
// A folder that cannot be entered leaves the work where it is.
template <typename Work>
void inFolder(const std::string& folder, Work&& work) {
    struct Return {
        int back = -1;
        bool entered = false;
        ~Return() {
            if (entered && ::fchdir(back) != 0) std::abort();  // relative names would mislead
            if (back >= 0) ::close(back);
        }
    } place;
    if (folder != ".") {
        static thread_local const bool ownFolder = ::unshare(CLONE_FS) == 0;
        place.back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        place.entered = ownFolder && place.back >= 0 && ::chdir(folder.c_str()) == 0;
    }
    work();
}

// Everything one render works with, in the order it is set up.
class Render {
public:
    Render(const RenderOptions& options, Failure* failure, RenderSummary* summary,
           const ProgressFunction& progress, const std::string& warningPrefix)
        : options_(options),
          failure_(*failure),
          summary_(*summary),
          progress_(progress),
          warningPrefix_(warningPrefix) {}

    // Whatever goes wrong, even an exception from a library or an allocation
    // that fails, ends as one failure with its line, and the files not yet
    // complete are removed with this object.
    int run();

private:
    // The set-up pipeline (render_setup.cpp), in the order stages() takes it.
    int stages();

    void warn(const std::string& text);

    // VST 2 parameters are 0 to 1; values beyond reach a plug-in only when asked for.
    int checkParameterValues();

    // Each output gets its temporary file now, which proves its folder
    // writable, and the programs that draw the pictures must be there.
    int createOutputs();

    int openInput();

    int readMidi();

    double fileSecondsLimit() const { return options_.allowLong ? kMaxSeconds : kFileSeconds; }

    // Why a file that lasts `seconds` is refused.
    std::string tooLong(double seconds) const;

    int loadPlugin();

    // The order a host restores a session in: banks, the program, programs,
    // then single parameters, so that each later setting wins.
    int applyState();

    // Korvelin's programs name their tuning files, by bare name in the factory
    // bank. The plug-in looks for such a name in the working folder it was handed
    // the state in, then where findMap looks; the render looks in its own
    // working folder last, and says where it looked for a file found nowhere.
    // The program keeps the name either way.
    void reportMissingTuning();

    int selectProgram();

    int routeChannels();

    void scheduleEvents();

    // The plug-in's time requests follow the MIDI file's tempo map and meters,
    // or the command line's, from frame 0 of the render on.
    void startTransport();

    // Notes played into an effect that gets no audio: it hears silence.
    void warnOfSilentInput();

    int measure();

    int openWriter();

    // Writes frames, at the file's rate, to the file and the waveform envelope.
    bool write(const float* interleaved, long frames, std::string* why);

    // Frames at the render's rate, converted to the file's on the way.
    bool emit(const float* interleaved, std::int64_t frames, std::string* why);

    // The block loop (block_loop.cpp).
    int process();

    // The report (render_report.cpp).
    int finishOutputs();

    void summarize();

    const RenderOptions& options_;
    Failure& failure_;
    RenderSummary& summary_;
    const ProgressFunction& progress_;
    const std::string& warningPrefix_;
    int rate_ = kDefaultSampleRate;      // the render's
    int fileRate_ = kDefaultSampleRate;  // the output file's
    std::unique_ptr<ResamplingReader> reader_;
    std::string stateFolder_ = ".";  // where the plug-in was last handed a program's state
    MidiFile midi_;
    MidiPlan midiPlan_;
    bool haveMidiFile_ = false;
    std::unique_ptr<host::Plugin> plugin_;
    int sourceChannels_ = 0;
    std::vector<int> route_;  // per plug-in input: source channel, or -1 for silence
    std::vector<TimedEvent> events_;
    std::int64_t lastEventFrame_ = 0;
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
    std::optional<WaveformEnvelope> envelope_;
};

// The summary of one render as text, and a batch's as JSON (render_report.cpp).
void printSummary(const RenderSummary& s, std::FILE* out);
void printJson(const RenderOptions& options, const std::vector<RenderSummary>& renders,
               std::FILE* out);

}  // namespace korvelin::render
