// The audio engine: 88 comb resonators with their LFOs and envelopes, the
// feedback path played by one voice (engine/feedback_path.h), and the block
// routine that plans the bank and runs both chunk by chunk. Everything here
// belongs to the audio thread except construction and init().
//
// The block routine computes exactly what the straightforward per-sample form
// computes (tests/reference holds that form and the tests compare the two bit
// for bit), in another order: chunk by chunk, the envelopes key by key, the
// combs' reads and sums with vector lanes over samples and their loop filters
// with lanes over keys (engine/comb_bank.h, engine/comb_kernel_body.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/comb_bank.h"
#include "engine/dc_blocker.h"
#include "engine/envelope.h"
#include "engine/feedback_path.h"
#include "engine/key_params.h"
#include "engine/lagrange_tap.h"
#include "engine/lfo.h"
#include "engine/note_queue.h"
#include "engine/realtime.h"

namespace korvelin {

// The longest time in samples a sounding key's ring takes to fall from full
// scale to ResonatorEngine::kRestLevel, losing its decay once per round of its
// delay length (the loop filter only shortens it); negative where a decay of
// 1 or more rings for ever. Any thread.
double ringTailSamples(const EngineSettings& settings) noexcept;

class ResonatorEngine {
public:
    struct RingDeleter {
        void operator()(float* p) const noexcept;
    };
    // The comb rings: one row per key and one for padding lanes, each
    // ringStride(size) floats. Made off the audio thread (it allocates).
    struct Rings {
        std::unique_ptr<float[], RingDeleter> data;
        int size = 0;
        // Silent rings of `size` samples, a power of two from kBankRingSize to
        // kBankLongestRing.
        static Rings make(int size);
    };

    ResonatorEngine();  // allocates rings of kRingSize and the feedback path's delay line
    ~ResonatorEngine();
    ResonatorEngine(const ResonatorEngine&) = delete;
    ResonatorEngine& operator=(const ResonatorEngine&) = delete;

    // Initial audio state: silent rings, idle voices, LFO tick rate, the
    // feedback delay at 22050 samples. Construction only.
    void init(float lfoTickRate);

    // Audio thread, between blocks: replaces the settings copy. A key whose
    // delay changed keeps its ring and write position; its read position is
    // derived again from them.
    void take(const EngineSettings& settings) noexcept KORVELIN_NONBLOCKING;

    // Audio thread, between blocks: one key's comb takes another delay of `delayLength`
    // samples (tap from lagrangeTap) from the next sample on; it keeps its ring and write
    // position, and its read position is derived again from them, as take() does.
    void retuneKey(int key, const LagrangeTap& tap,
                   float delayLength) noexcept KORVELIN_NONBLOCKING;

    // Audio thread, between blocks: the combs run on `rings` from now on (a
    // rate that needs longer or allows shorter rings); they start silent, every
    // write position 0. Returns the rings in use until now, for the control
    // side to free. Never allocates or frees.
    Rings adoptRings(Rings rings) noexcept KORVELIN_NONBLOCKING;
    int ringSize() const noexcept { return ringSize_; }

    // Audio thread: clears rings, loop states and envelope levels, keeps stages,
    // triggers, LFO phases, glide and settings.
    void resume() noexcept KORVELIN_NONBLOCKING;

    // Audio thread (from the event handler), before the block the event belongs
    // to: a note-on (velocity above 0) or note-off of `key` at `frame` of the
    // coming block, on a key's voice or on the feedback voice (kFeedbackVoice),
    // which `key` tunes. Each takes effect at its sample, in frame order and,
    // within a frame, in the order given; a frame past the block's end falls in
    // a later block, counted in processed samples, and one before its start at
    // its start. False when NoteQueue::kCapacity events are waiting: the event
    // is not taken.
    bool scheduleNoteOn(int voice, std::int32_t frame, float velocity, int key) noexcept;
    bool scheduleNoteOff(int voice, std::int32_t frame, int key) noexcept;
    // Puts every key voice to Idle at once (the stage only).
    void silenceKeyVoices() noexcept;

    // Audio thread. Replacing writes vol × (dry/wet mix); otherwise adds vol × wet.
    // A non-finite input sample counts as silence, and what a block leaves
    // non-finite in the state is cleared at its end, so that one bad sample or
    // setting does not silence the engine for good.
    void processBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                      bool replace) noexcept KORVELIN_NONBLOCKING;

    // Rest: once the input has been below kRestLevel for a ring's length, no
    // note is waiting, every key envelope and the feedback voice hold still
    // (the voice Idle), every sounding key's decay is below 1 and its ring,
    // loop filter and output lie below kRestLevel, and the feedback path's
    // line and filters hold nothing that returns at kRestLevel or above
    // (their values times twice the feedback level squared), the engine clears
    // them and rests: its blocks then
    // write exact zeros (add nothing when accumulating) and only keep time
    // (LFO phases, the dcOffset's sign). The first block with an input sample
    // at or above kRestLevel or a note event runs in full from the cleared
    // state, which differs from the state it replaced only below kRestLevel.
    static constexpr float kRestLevel = 1e-6f;  // -120 dBFS
    bool resting() const noexcept { return resting_; }
    // ringTailSamples at the engine's settings.
    double ringTailSamples() const noexcept { return korvelin::ringTailSamples(settings_); }
    // Blocks run in full since construction (a resting block does not count).
    std::uint32_t blocksRun() const noexcept { return blocksRun_; }

    // Read access, for the effect and tests (audio thread, or when no audio runs).
    // A voice is a key 0 .. 87, or the feedback voice kFeedbackVoice.
    float envLevel(int voice) const noexcept {
        return voice == kFeedbackVoice ? feedback_.envelope().level : env_.level[voice];
    }
    std::int32_t envStage(int voice) const noexcept {
        return voice == kFeedbackVoice ? feedback_.envelope().stage : env_.stage[voice];
    }
    // The key of the latest feedback-voice event that took effect (-1: none yet).
    int feedbackKey() const noexcept { return feedback_.key(); }
    float glidePos() const noexcept { return feedback_.glidePos(); }
    float feedbackDelayLength() const noexcept { return feedback_.delayLength(); }
    const EngineSettings& settings() const noexcept { return settings_; }
    // A sounding key's signal state and LFO live in the bank between blocks;
    // these read it where it is.
    Lfo lfo(int key) const noexcept;
    float loopState(int key) const noexcept;
    float combOut(int key) const noexcept;
    int writePos(int key) const noexcept;
    int readPos(int key) const noexcept;
    float ringSample(int key, int position) const noexcept {
        return rings_.get()[static_cast<std::ptrdiff_t>(key) * ringStride(ringSize_) + position];
    }
    float envStep(int voice) const noexcept {
        return voice == kFeedbackVoice ? feedback_.envelope().step : env_.step[voice];
    }
    std::int64_t envCount(int voice) const noexcept {
        return voice == kFeedbackVoice ? feedback_.envelope().count : env_.count[voice];
    }
    std::int32_t pendingCount(int voice) const noexcept {
        return voice == kFeedbackVoice ? feedback_.pendingCount() : pendingCount_[voice];
    }
    float lfoValue(int key) const noexcept;

    // The vector kernel processBlock runs: the one kernelFor picks for this
    // processor, unless a test or a benchmark asks for another it can run.
    // Not while audio runs.
    enum class Kernel { kBest, kSse2, kAvx2, kAvx512 };
    // What the choice reads of the processor: its CPUID facts, the vector
    // extensions only where the operating system saves their registers.
    struct ProcessorFacts {
        bool avx2 = false;
        bool avx512 = false;  // F, DQ, BW and VL together
        bool amd = false;
        int family = 0;  // the base family plus, where it is 0xF, the extended one
    };
    static ProcessorFacts thisProcessor() noexcept;
    // The fastest kernel on such a processor (never kBest): AVX-512 where it
    // runs 512-bit operations at full width, else AVX2 where there is AVX2,
    // else SSE2.
    static Kernel kernelFor(const ProcessorFacts& facts) noexcept;
    // Runs `kernel` from now on and returns true; false, keeping the kernel it
    // had, where this build or the processor lacks it.
    bool useKernel(Kernel kernel) noexcept;
    const char* kernelName() const noexcept;

private:
    struct KeySet {
        int count = 0;
        int key[kNumKeys];
    };

    bool scheduleNote(int voice, std::int32_t frame, float velocity, int key) noexcept;
    // The note events due at sample `at` of the block: a key's trigger fires
    // in that sample, the feedback voice's acts at once, before its step.
    void takeNotes(std::int32_t at) noexcept;
    void buildKeySets() noexcept;
    // The list of sounding keys, their state and settings by position, made
    // again after the settings or the keys' own state changed.
    void planBank() noexcept;
    // The block's envelope factors, padding lanes and moving keys.
    void planBlock(std::int32_t frames) noexcept;
    // Gives the bank's state back to the keys (take, resume).
    void settleBank() noexcept;
    // The key's list position while the bank holds its state, else -1.
    int bankPosition(int key) const noexcept;
    // Clears what the block left non-finite: a key's ring and loop filter, a
    // key envelope's level and step, and (by the feedback path) its own.
    void heal() noexcept;
    // Feedback returns and excitations for up to `frames` samples from
    // `first`; returns how many samples the chunk can hold.
    int beginChunk(const float* in0, const float* in1, std::int32_t first, int frames) noexcept;
    void stepEnvelopes(int frames) noexcept;
    void runShortKeys(int frames) noexcept;
    void endChunk(float* out0, float* out1, std::int32_t first, int frames) noexcept;
    void stepKeyEnvelope(int key) noexcept;
    int ringReadPos(int writePos, float intDelay) const noexcept;
    float* ringRow(int row) noexcept {
        return rings_.get() + static_cast<std::ptrdiff_t>(row) * ringStride(ringSize_);
    }
    // Rest: the block's watch for it, the check and clearing that start it,
    // and a resting block.
    void watchForRest(const float* in0, const float* in1, std::int32_t frames) noexcept;
    bool bankQuiet() const noexcept;
    void startRest() noexcept;
    void restBlock(float* out0, float* out1, std::int32_t frames, bool replace) noexcept;
    bool rampsThrough(int key, int frames) const noexcept;
    void stepKeyEnvelopeChunk(int key, int frames) noexcept;
    void finishRamps(std::int32_t frames) noexcept;

    EngineSettings settings_{};

    // Per key: rings (one more row for padding lanes), positions, loop states, LFOs.
    std::unique_ptr<float[], RingDeleter> rings_;
    int ringSize_ = kRingSize;
    int writePos_[kNumKeys];
    int readPos_[kNumKeys];
    float combOut_[kNumKeys];
    float loopState_[kNumKeys];
    float lfoValue_[kNumKeys];
    Lfo lfo_[kNumKeys];
    float lfoTable_[Lfo::kTablePoints + 1];  // the triangle every key's LFO holds

    // The sounding keys by list position, and the position of each key. While
    // planned_, the bank holds those keys' positions, loop states, comb outputs
    // and LFO phases and values, and the keys' own arrays are stale.
    CombBank bank_;
    std::uint8_t keyAt_[kBankSlots];
    int positionOf_[kNumKeys];
    bool planned_ = false;
    bool decaysFinite_ = true;     // every sounding key's decay, as planned
    bool refreshFactors_ = false;  // every envelope factor is taken again next block

    // The key voices; the feedback voice is the feedback path's.
    Envelopes env_;
    std::int32_t pendingCount_[kNumKeys];
    float pendingVelocity_[kNumKeys];
    NoteQueue notes_;
    int nextNote_ = 0;  // the first of notes_ that has not taken effect in this block

    FeedbackPath feedback_;

    float dcOffset_ = 1e-7f;

    DcBlocker dcBlocker_;  // the wet signal's high-pass

    KeySet lfoKeys_;
    KeySet plainKeys_;
    KeySet movingKeys_;  // the keys whose envelope may move in this block
    // The keys whose envelope ramps through the whole block, by ramp index:
    // their levels live on the bank's ramp lanes until the block ends.
    KeySet blockRamps_;
    int rampsDone_ = 0;            // samples of the block the ramps have taken
    float rampFloor_[kBankSlots];  // the level below which a ramp's release ends

    bool resting_ = false;
    std::uint32_t blocksRun_ = 0;
    std::int64_t quietSamples_ = 0;  // samples of quiet input with every voice still
    std::int64_t nextRestCheck_ = kRingSize;

    CombChunk chunk_{};  // the current chunk
    const BankKernels* kernels_;
};

}  // namespace korvelin
