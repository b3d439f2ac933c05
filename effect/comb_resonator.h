// The effect the host talks to: parameters, programs, chunks, identity, MIDI,
// and the hand-over of settings from the control threads to the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "effect/editor_seam.h"
#include "effect/mts_esp_client.h"
#include "effect/parameters.h"
#include "effect/program_record.h"
#include "engine/key_params.h"
#include "engine/realtime.h"
#include "engine/resonator_engine.h"
#include "platform/os/file_dialog.h"
#include "platform/vst2/audio_effect.h"
#include "tuning/tuning_field.h"
#include "tuning/tuning_scale.h"

namespace korvelin {

using vst2::int32;

constexpr vst2::int32 kUniqueId = vst2::fourCC('Q', 'Z', 'R', 'B');

class CombResonator : public vst2::AudioEffectX, public EditorModel {
public:
    explicit CombResonator(vst2::HostCallback host);
    ~CombResonator() override;

    // Any thread. Values are stored as they come; index 43 is the tuning command.
    void setParameter(int32 index, float value) override;
    float getParameter(int32 index) override;

    // Audio thread.
    void process(float** inputs, float** outputs, int32 frames) KORVELIN_NONBLOCKING override;
    void processReplacing(float** inputs, float** outputs,
                          int32 frames) KORVELIN_NONBLOCKING override;

    void setProgram(int32 program) override;
    int32 getProgram() override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32 index, char* label) override;
    void getParameterDisplay(int32 index, char* text) override;
    void getParameterName(int32 index, char* text) override;
    int32 getChunk(void** data, bool isPreset) override;
    int32 setChunk(void* data, int32 byteSize, bool isPreset) override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32 frames) override;
    void resume() override;
    // Audio thread, before the block the events belong to.
    int32 processEvents(vst2::VstEvents* events) KORVELIN_NONBLOCKING override;
    bool getProgramNameIndexed(int32 category, int32 index, char* text) override;
    bool copyProgram(int32 destination) override;
    bool getOutputProperties(int32 index, vst2::VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32 getVendorVersion() override;
    int32 canDo(char* text) override;
    // Control side: the longest ring's time to the engine's rest level at the
    // live settings, in samples at the current rate; INT32_MAX where one rings
    // for ever. Guarded.
    int32 getGetTailSize() override;

    // Our own operations.
    // Audio thread, after a block: whether the engine rests (its blocks write
    // exact zeros until an input sample or a note wakes it), and how many
    // blocks it has run in full (unchanged over a call that rested throughout).
    bool resting() const noexcept { return engine_.resting(); }
    std::uint32_t blocksRun() const noexcept { return engine_.blocksRun(); }
    // Any thread: getGetTailSize's value as of the settings the engine took last.
    std::int32_t tailSamples() const noexcept { return tail_.load(std::memory_order_relaxed); }
    // Audio thread: replace = false adds vol × wet to the outputs, true overwrites them.
    virtual void processBlock(float** inputs, float** outputs, int32 frames,
                              bool replace) KORVELIN_NONBLOCKING;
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

    // A connected MTS-ESP master's tuning, which the keys follow (from the next block on)
    // while this instance follows it; without a master they keep the program's tuning.
    // User-interface thread: the library is installed, so following can be switched.
    bool masterAvailable() override;
    // User-interface thread: the keys follow a connected master right now.
    bool followingMaster() override;
    // Any thread: whether this instance follows a master (it does from its start on).
    bool followsMaster() override;
    void setFollowsMaster(bool follow) override;
    // User-interface thread: the master's scale name, cut to fit; empty without a master.
    void masterScaleName(char* out, std::size_t size) override;
    // User-interface thread: the live per-key values, as a copy taken now.
    virtual const KeyParams* keyParams();
    // User-interface thread: the envelope levels of the 88 keys as of the last block.
    const float* envelopeLevels() override;
    // Any thread: one key's envelope level as of the last block.
    float envelopeLevel(int key) const noexcept {
        return envelopeView_[key].load(std::memory_order_relaxed);
    }
    // Audio thread (from processEvents): a note at frameOffset of the coming block.
    virtual void noteOff(int note, int channel, int frameOffset);
    virtual void noteOn(int note, int velocity, int frameOffset, int channel);
    // Control thread: one per-key value (kinds 3 to 15) and what derives from it.
    virtual void setKeyParam(int key, int kind, float value);

    // The dialog that loadTuning shows; the platform's own unless replaced.
    void setFileDialog(platform::FileDialog* dialog);

    // Audio thread: values a host delivers beside the audio (plug-in formats
    // with control ports), stored as setParameter stores them, when the control
    // side is not busy. False when it is: nothing was stored, and the caller
    // offers them again before its next block.
    bool setParametersFromAudio(const int32* indices, const float* values,
                                int count) noexcept KORVELIN_NONBLOCKING;
    // Any thread: a copy of the 32 program records as they stand now (the bank
    // chunk's bytes); answers the current program.
    int32 copyBank(ProgramRecord* destination);
    // Control thread: replaces the 32 records and makes `program` current, as a
    // bank chunk and a program change do, with one re-tuning (from the new
    // records' map of that program).
    void restoreBank(const ProgramRecord* bank, int32 program);

    // What the editor asks for (user-interface thread).
    float parameterValue(int index) override { return getParameter(index); }
    void setParameterQuietly(int index, float value) override { setParameter(index, value); }
    void setParameterFromKnob(int index, float value) override {
        setParameterAutomated(index, value);
    }
    void keyValues(int kind, float* values) override;
    void setKeyValue(int key, int kind, float value) override { setKeyParam(key, kind, value); }
    float mapPitch(int key) override;
    void programState(std::vector<unsigned char>& bytes) override;
    int currentProgram() override { return getProgram(); }
    void currentProgramName(char* out, std::size_t size) override;
    void chooseProgram(int program) override;
    void restoreProgramState(const std::vector<unsigned char>& bytes) override;
    void loadTuningMap() override { loadTuning(true); }
    void parameterDisplay(int index, char* text) override { getParameterDisplay(index, text); }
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
    // The record's pitches from a scale; when the record is the live program, also the keys'
    // pitch, delay and comb weights, the effect's scale and the pitch page. Guarded.
    void applyTuning(ProgramRecord& record, TuningScale& scale, bool live);
    // Control side, after the sample rate changed: what the next program change
    // would derive at the new rate, without reading the tuning file again.
    void retuneAtSampleRate();
    void markChanged() { ++generation_; }
    ProgramRecord& current() { return programs_[curProgram]; }

    // Control side, guarded by control_.
    mutable HandOverLock control_;
    std::unique_ptr<ProgramRecord[]> programs_;
    EngineSettings live_{};
    // The frequency each key is tuned to, from which a new sample rate derives its delay.
    double keyFrequency_[kNumKeys] = {};
    TuningScale tuning_;
    // Tuning loads, numbered as they begin, and the latest one begun for each program.
    std::uint64_t tuningLoads_ = 0;
    std::uint64_t tuningLoadBegun_[kNumPrograms] = {};
    float lfoTickRate_ = 44100.0f / 16.0f;
    std::int8_t controllerMap_[128];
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

    // The MTS-ESP client: made at construction, read-only afterwards.
    mts::Client master_;
    std::atomic<bool> toAudioFollowMaster_{true};

    // Audio side.
    // Re-tunes the keys against the master's table, or back to the program's tuning when
    // the master went away or is no longer followed; `took` says the engine just took new
    // settings (and with them the program's delays).
    void followMaster(bool took) noexcept KORVELIN_NONBLOCKING;
    ResonatorEngine engine_;
    std::atomic<std::int32_t> tail_{1};
    void noteTail() noexcept;  // after the engine took settings
    std::uint64_t engineGeneration_ = 0;
    float audioSampleRate_ = 44100.0f;       // the control side's rate, as of the last claim
    bool onMaster_ = false;                  // the keys' delays are the master's
    double masterFrequency_[kNumKeys] = {};  // as last applied; 0: none yet
    LagrangeTap programTap_[kNumKeys] = {};  // the program's delays, as last taken
    float programLength_[kNumKeys] = {};
};

}  // namespace korvelin
