// The resonator as every format shares it: the settings store and its hand-over
// to the audio thread, the programs and the bank, the tuning loads, the MTS-ESP
// follower, and the audio block with its notes and parameter values in the
// core's own event form. It knows its host only as HostServices and its editor
// only through the seam of effect/editor_seam.h; it includes nothing of any
// plug-in format. Each format's adapter (effect/vst2/, effect/lv2/,
// effect/clap/) translates its calls to these.
//
// Its parts live in a file each: settings_store.cpp (values, programs, bank,
// chunks, sample rate), tuning_loader.cpp, master_follower.cpp, audio_block.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "effect/core/core_event.h"
#include "effect/core/host_services.h"
#include "effect/core/plugin_identity.h"
#include "effect/editor_seam.h"
#include "effect/mts_esp_client.h"
#include "effect/parameters.h"
#include "effect/program_record.h"
#include "engine/key_params.h"
#include "engine/realtime.h"
#include "engine/resonator_engine.h"
#include "platform/os/file_dialog.h"
#include "tuning/tuning_field.h"
#include "tuning/tuning_scale.h"

namespace korvelin {

// A note's frequency in the standard tuning: where a key goes back to when its
// tuning gives no frequency a delay can follow.
inline double standardFrequency(int note) {
    return TuningScale::kStandardBase * std::pow(2.0, note / 12.0);
}

class ResonatorCore : public EditorModel {
public:
    // The host may be null (a tool with no host) and set later; it must outlive the core.
    explicit ResonatorCore(HostServices* host = nullptr);
    virtual ~ResonatorCore();
    ResonatorCore(const ResonatorCore&) = delete;
    ResonatorCore& operator=(const ResonatorCore&) = delete;

    void setHost(HostServices* host) { host_ = host; }
    HostServices* host() const { return host_; }

    // Settings store -------------------------------------------------------------

    // Any thread. Values are stored as they come; index 43 is the tuning command.
    virtual void setParameter(int index, float value);
    virtual float getParameter(int index);
    // Audio thread: a host's value, applied before the rest of the block when the
    // control side is free, else kept and applied before a later part of a block
    // (hostValue answers it meanwhile). Never waits.
    void setParameterFromAudio(int index, float value) noexcept KORVELIN_NONBLOCKING;
    // Control side: a host's value while no audio runs; it replaces a kept one.
    void setParameterFromHost(int index, float value);
    // Any thread: the host's latest value, kept or applied.
    float hostValue(int index) noexcept KORVELIN_NONBLOCKING;
    // Audio thread: the parameters controllers moved since the last call, bit i
    // for parameter i, for a format that reports such changes to its host.
    std::uint64_t takeControlledParameters() noexcept KORVELIN_NONBLOCKING {
        return controlled_.exchange(0, std::memory_order_acq_rel);
    }
    // Control side: kept values are older than a state being loaded.
    void dropKeptValues() noexcept { kept_.store(0, std::memory_order_release); }
    // Audio thread: values a host delivers beside the audio, stored as
    // setParameter stores them, when the control side is not busy. False when it
    // is: nothing was stored, and the caller offers them again later.
    bool setParametersFromAudio(const int* indices, const float* values,
                                int count) noexcept KORVELIN_NONBLOCKING;

    virtual void setProgram(int program);
    virtual int getProgram();
    void setProgramName(const char* name);
    virtual void getProgramName(char* name);
    virtual bool getProgramNameIndexed(int category, int index, char* text);
    virtual bool copyProgram(int destination);
    // Any thread: a copy of the 32 program records as they stand now (the bank
    // chunk's bytes); answers the current program.
    int copyBank(ProgramRecord* destination);
    // Control thread: replaces the 32 records and makes `program` current, as a
    // bank chunk and a program change do, with one re-tuning (from the new
    // records' map of that program).
    void restoreBank(const ProgramRecord* bank, int program);
    // The chunk is the records themselves: the current program's record, or all 32.
    virtual int getChunk(void** data, bool isPreset);
    // 1 when the bytes were a whole record (or bank) and replaced it, else 0.
    virtual int setChunk(void* data, int byteSize, bool isPreset);

    virtual void setSampleRate(float rate);
    float rate() const { return sampleRate_; }
    virtual void setBlockSize(int frames);
    // Any thread: the rings and envelopes clear before the next block.
    virtual void resume();

    // Control thread: one per-key value (kinds 3 to 15) and what derives from it.
    virtual void setKeyParam(int key, int kind, float value);
    // User-interface thread: the live per-key values, as a copy taken now.
    virtual const KeyParams* keyParams();

    // Tuning loader ------------------------------------------------------------

    // Rest ------------------------------------------------------------------

    // Audio thread, after a block: whether the engine rests (its blocks write
    // exact zeros until an input sample or a note wakes it), and how many
    // blocks it has run in full (unchanged over a call that rested throughout).
    bool resting() const noexcept { return engine_.resting(); }
    std::uint32_t blocksRun() const noexcept { return engine_.blocksRun(); }
    // Any thread: the longest ring's time to the engine's rest level, in
    // samples, as a host takes a tail (1: none; INT32_MAX: a ring that never
    // falls), at the settings the engine took last.
    std::int32_t tailSamples() const noexcept { return tail_.load(std::memory_order_relaxed); }
    // Control side: the same at the live settings. Guarded.
    std::int32_t liveTailSamples();

    // Control thread: re-reads the current program's tuning map and re-tunes the keys.
    // Holds no lock while it reads the file or the dialog is up.
    virtual void loadTuning(bool withDialog);
    const char* tuningName() override;
    // User-interface thread, from the key bars' menu: asks for a Scala scale or keyboard
    // mapping. A chosen file that reads, and fits the program's tuning field beside the other
    // file of the program's pair, becomes the current program's tuning and re-tunes the keys as
    // a map does; a cancel, or a file that does not read, changes nothing. No lock is held
    // while the user decides or the files are read.
    void chooseScalaFile(ScalaFile which) override;
    // Control thread: the current program back to the standard tuning, keys re-tuned.
    void useStandardTuning() override;
    // The dialog that loadTuning shows; the platform's own unless replaced.
    void setFileDialog(platform::FileDialog* dialog);

    // MTS-ESP follower -----------------------------------------------------------

    // A connected MTS-ESP master's tuning, which the keys follow (from the next block on)
    // while this instance follows it; without a master they keep the program's tuning.
    bool masterAvailable() override;
    bool followingMaster() override;
    bool followsMaster() override;
    void setFollowsMaster(bool follow) override;
    void masterScaleName(char* out, std::size_t size) override;

    // MIDI controllers -------------------------------------------------------------

    // The map from controller numbers to the knobs' parameters, which a user
    // fills with MIDI Learn; controller 126 is never assigned.
    void learnController(int index) override;
    void forgetController(int index) override;
    int controllerOf(int index) override;
    int learningController() override { return learning_.load(std::memory_order_acquire); }
    // The map as a format's state keeps it: per controller the parameter, -1 for none.
    static constexpr int kNumControllers = 128;
    using ControllerMap = std::array<std::int8_t, kNumControllers>;
    ControllerMap controllerMap() const;
    // Replaces the map; entries that name no knob are dropped. A learn under way ends.
    void setControllerMap(const ControllerMap& map);
    // Whether any controller is assigned.
    bool hasControllers() const;

    // Audio block ----------------------------------------------------------------

    // Audio thread: one block with its events, in frame order. Notes take effect
    // at their frame; a parameter value splits the block there, so that the
    // samples before it have the value of before. The outputs are overwritten.
    void run(const float* const* inputs, float* const* outputs, std::uint32_t frames,
             CoreEventSource* events) noexcept KORVELIN_NONBLOCKING;
    // Audio thread, before the block it belongs to: a note or controller at a
    // frame of that block (parameter values go through run or setParameterFromAudio).
    void takeEvent(const CoreEvent& event, int frameOffset) noexcept KORVELIN_NONBLOCKING;
    // Audio thread: replace = false adds vol × wet to the outputs, true overwrites them.
    virtual void processBlock(float** inputs, float** outputs, int frames,
                              bool replace) KORVELIN_NONBLOCKING;
    // User-interface thread: the envelope levels of the 88 keys as of the last block.
    const float* envelopeLevels() override;
    // Any thread: one key's envelope level as of the last block.
    float envelopeLevel(int key) const noexcept {
        return envelopeView_[key].load(std::memory_order_relaxed);
    }

    // What the editor asks for (user-interface thread) ---------------------------

    float parameterValue(int index) override { return getParameter(index); }
    void setParameterQuietly(int index, float value) override { setParameter(index, value); }
    void setParameterFromKnob(int index, float value) override;
    void keyValues(int kind, float* values) override;
    void setKeyValue(int key, int kind, float value) override { setKeyParam(key, kind, value); }
    float mapPitch(int key) override;
    void programState(std::vector<unsigned char>& bytes) override;
    int currentProgram() override { return getProgram(); }
    void currentProgramName(char* out, std::size_t size) override;
    void chooseProgram(int program) override;
    void restoreProgramState(const std::vector<unsigned char>& bytes) override;
    void loadTuningMap() override { loadTuning(true); }
    void parameterDisplay(int index, char* text) override;
    bool parameterText(int index, float value, char* text, std::size_t size) override;
    bool parameterFromText(int index, const char* text, float* value) override;

protected:
    // Guards the control side. Control threads lock it, recursively; the audio
    // thread never waits on it and makes no call into the system's locks: with
    // atomics alone it claims the settings for the moment of taking them, and
    // only when no control operation is under way.
    class HandOverLock {
    public:
        void lock();
        void unlock();
        // For a long wait (the open-file dialog, reading a tuning file): the
        // holding thread lets go of every level it holds, so that other threads
        // are not kept waiting on the user or the disk; the audio thread takes
        // nothing until it is back.
        int releaseForModal();
        void reacquireAfterModal(int depth);
        // Audio thread.
        bool tryClaim() noexcept;
        void release() noexcept;

    private:
        enum : int { kFree, kControl, kAudio };
        void claimForControl();
        std::recursive_mutex mutex_;
        int depth_ = 0;  // guarded by mutex_
        std::atomic<int> state_{kFree};
        std::atomic<int> modalWaits_{0};
    };
    using ControlLock = std::lock_guard<HandOverLock>;

    // The editor, told of every parameter change, of the tuning and of the page
    // to show; null while there is no editor.
    void setEditorView(EditorView* view) { editorView_ = view; }

    void initEngine();
    // Delay length and comb weights of a key from its frequency; control side.
    void tuneKey(int key, double frequency);
    // A key's envelope time of a page in samples at the rate in force, into the live copy.
    void setEnvelopeLength(int key, const KeyPage& page);
    // The record's pitches from a scale; when the record is the live program, also the keys'
    // pitch, delay and comb weights, the effect's scale and the pitch page. Guarded.
    void applyTuning(ProgramRecord& record, TuningScale& scale, bool live);
    // Control side, after the sample rate changed: what the next program change
    // would derive at the new rate, without reading the tuning file again.
    void retuneAtSampleRate();
    // The settings changed: their derived values are made again, and the engine
    // takes them whole before its next block.
    void markChanged() noexcept {
        live_.derive();
        ++generation_;
    }
    ProgramRecord& current() { return programs_[program_]; }

    HostServices* host_;

    // Control side, guarded by control_.
    mutable HandOverLock control_;
    std::unique_ptr<ProgramRecord[]> programs_;
    int program_ = 0;
    float sampleRate_ = 44100.0f;
    int blockSize_ = 1024;
    EngineSettings live_{};
    // The frequency each key is tuned to, from which a new sample rate derives its delay.
    double keyFrequency_[kNumKeys] = {};
    TuningScale tuning_;
    // Tuning loads, numbered as they begin, and the latest one begun for each program.
    std::uint64_t tuningLoads_ = 0;
    std::uint64_t tuningLoadBegun_[kNumPrograms] = {};
    float lfoTickRate_ = 44100.0f / 16.0f;
    // The rings the rate needs, made here and handed to the audio thread at its
    // next claim (toAudioRings_), and the ones it gave back, freed here.
    int ringSize_ = kRingSize;
    ResonatorEngine::Rings toAudioRings_;
    ResonatorEngine::Rings retiredRings_;
    // Written by the user-interface thread and by the audio thread when it
    // learns; read by the audio thread for every control change.
    std::atomic<std::int8_t> controllerMap_[kNumControllers];
    std::atomic<int> learning_{-1};
    std::atomic<std::uint64_t> controlled_{0};  // see takeControlledParameters
    std::uint64_t generation_ = 1;
    platform::FileDialog* fileDialog_;
    EditorView* editorView_ = nullptr;
    // User-interface thread's copies, taken under control_.
    KeyParams keyParamsView_[kNumKeys] = {};
    char tuningNameView_[TuningScale::kNameSize] = {};

    // Lock-free views for readers on any thread.
    std::atomic<float> parameterView_[kNumGlobals];
    std::atomic<float> envelopeView_[kNumKeys];
    std::atomic<bool> resumeRequested_{false};
    float envelopeLevels_[kNumKeys] = {};  // user-interface thread's copy

    // Host values the audio thread could not apply yet: bit i, keptValue_[i].
    std::atomic<std::uint64_t> kept_{0};
    std::atomic<float> keptValue_[kNumGlobals] = {};
    static_assert(kNumGlobals <= 64);

    // The MTS-ESP client: made at construction, read-only afterwards.
    mts::Client master_;
    std::atomic<bool> toAudioFollowMaster_{true};

    // Audio side.
    // Applies the kept host values when the control side is free.
    void applyKeptValues() noexcept KORVELIN_NONBLOCKING;
    // The voice a note plays: on the feedback channel the feedback voice.
    static int voiceOf(int channel) noexcept;
    void noteOn(int note, float velocity, int frameOffset, int channel) noexcept;
    void noteOff(int note, int channel, int frameOffset) noexcept;
    // Every sounding note of a channel (-1: of all) ends, at a frame of the block.
    void releaseAll(int channel, int frameOffset) noexcept;
    // Re-tunes the keys against the master's table, or back to the program's tuning when
    // the master went away or is no longer followed; `took` says the engine just took new
    // settings (and with them the program's delays).
    void followMaster(bool took) noexcept KORVELIN_NONBLOCKING;
    ResonatorEngine engine_;
    std::atomic<std::int32_t> tail_{1};
    void noteTail() noexcept;  // after the engine took settings
    std::uint64_t engineGeneration_ = 0;
    float audioSampleRate_ = 44100.0f;       // the control side's rate, as of the last claim
    int feedbackNote_ = 0;                   // the feedback voice's last note
    bool onMaster_ = false;                  // the keys' delays are the master's
    double masterFrequency_[kNumKeys] = {};  // as last applied; 0: none yet
    LagrangeTap programTap_[kNumKeys] = {};  // the program's delays, as last taken
    float programLength_[kNumKeys] = {};
};

}  // namespace korvelin
