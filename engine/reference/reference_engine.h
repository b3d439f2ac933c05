// The straightforward engine, per sample and key by key, the oracle that the
// equality tests and benchmarks hold the fast engine (engine/resonator_engine.h)
// against. Same public operations and accessors; the per-key state is one
// record of arrays, the rings plain 4096-sample arrays.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/key_params.h"
#include "engine/lfo.h"
#include "engine/note_queue.h"
#include "engine/realtime.h"
#include "engine/reference/fractional_delay.h"

namespace korvelin {

class ReferenceEngine {
public:
    ReferenceEngine();  // allocates the feedback delay line
    ~ReferenceEngine();
    ReferenceEngine(const ReferenceEngine&) = delete;
    ReferenceEngine& operator=(const ReferenceEngine&) = delete;

    // Initial audio state: silent rings, idle voices, LFO tick rate, the
    // feedback delay at 22050 samples. Construction only.
    void init(float lfoTickRate);

    // Audio thread, between blocks: replaces the settings copy. A key whose
    // delay changed keeps its ring and write position; its read position is
    // derived again from them.
    void take(const EngineSettings& settings) noexcept KORVELIN_NONBLOCKING;

    // Audio thread: clears rings, loop states and envelope levels, keeps stages,
    // triggers, LFO phases, glide and settings.
    void resume() noexcept KORVELIN_NONBLOCKING;

    // Audio thread (from the event handler): a note event at `frame` of the
    // coming block, as ResonatorEngine takes it.
    bool scheduleNoteOn(int voice, std::int32_t frame, float velocity, int key) noexcept;
    bool scheduleNoteOff(int voice, std::int32_t frame, int key) noexcept;
    // Puts every key voice to Idle at once (the stage only).
    void silenceKeyVoices() noexcept;

    // Audio thread. Replacing writes vol × (dry/wet mix); otherwise adds vol × wet.
    // A non-finite input sample counts as silence, and what a block leaves
    // non-finite in the state is cleared at its end.
    void processBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                      bool replace) noexcept KORVELIN_NONBLOCKING;

    // Read access, for the effect and tests (audio thread, or when no audio runs).
    float envLevel(int voice) const noexcept { return envLevel_[voice]; }
    std::int32_t envStage(int voice) const noexcept { return envStage_[voice]; }
    int feedbackKey() const noexcept { return feedbackKey_; }
    float glidePos() const noexcept { return glidePos_; }
    float feedbackDelayLength() const noexcept;
    const EngineSettings& settings() const noexcept { return settings_; }
    const Lfo& lfo(int key) const noexcept { return lfo_[key]; }
    float loopState(int key) const noexcept { return loopState_[key]; }
    float combOut(int key) const noexcept { return combOut_[key]; }
    int writePos(int key) const noexcept { return writePos_[key]; }
    int readPos(int key) const noexcept { return readPos_[key]; }
    float ringSample(int key, int position) const noexcept { return ring_[key][position]; }
    float envStep(int voice) const noexcept { return envStep_[voice]; }
    std::int64_t envCount(int voice) const noexcept { return envCount_[voice]; }
    std::int32_t pendingCount(int voice) const noexcept { return pendingCount_[voice]; }
    float lfoValue(int key) const noexcept { return lfoValue_[key]; }

private:
    struct KeySet {
        int count = 0;
        int key[kNumKeys];
    };

    bool scheduleNote(int voice, std::int32_t frame, float velocity, int key) noexcept;
    void buildKeySets(std::int32_t frames) noexcept;
    // A note event of `key` for the feedback voice, at once.
    void triggerFeedbackVoice(int key, float velocity) noexcept;
    float feedbackReturn() noexcept;
    // Clears what the block left non-finite.
    void heal(bool feedbackFault) noexcept;
    void stepKeyEnvelope(int key) noexcept;
    void stepFeedbackVoice() noexcept;
    // One sample of a voice's stage machine; lengths in samples, compared as reals.
    void advanceStage(int voice, double attack, double decay, double release,
                      float sustain) noexcept;

    EngineSettings settings_{};

    // Per key.
    float ring_[kNumKeys][kRingSize];
    int writePos_[kNumKeys];
    int readPos_[kNumKeys];
    float combOut_[kNumKeys];
    float loopState_[kNumKeys];
    float lfoValue_[kNumKeys];
    Lfo lfo_[kNumKeys];

    // Per voice: keys 0..87, the feedback voice 88.
    float envLevel_[kNumVoices];
    float envStep_[kNumVoices];
    std::int32_t envStage_[kNumVoices];
    std::int64_t envCount_[kNumVoices];
    std::int32_t pendingCount_[kNumVoices];
    float pendingVelocity_[kNumVoices];
    NoteQueue notes_;

    // Feedback path.
    std::unique_ptr<FractionalDelay> feedbackDelay_;
    int feedbackKey_ = -1;  // none until a second-channel note names one
    int soundingKey_ = -1;  // the key whose note-off releases the feedback voice
    float glidePos_ = 500.0f;
    float glideTarget_ = 500.0f;
    float glideStep_ = 0.0f;
    std::int64_t glideRemaining_ = 0;
    float fbLow_ = 0.0f;
    float fbBand_ = 0.0f;

    float dcOffset_ = 1e-7f;

    KeySet activeKeys_;
    KeySet lfoKeys_;
    KeySet plainKeys_;
};

}  // namespace korvelin
