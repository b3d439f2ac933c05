// The feedback path: the bank's shaped sum goes into a delay line of 44100
// samples whose length the feedback voice tunes to one key (gliding there over
// the portamento time); the line's output, band-limited by two one-pole filters,
// clamped, scaled by the square of the feedback level and by the voice's
// envelope, returns into the excitation of every comb. The unit owns the line,
// its filters, the glide and the feedback voice (envelope and pending trigger).
//
// It works a chunk at a time, inside the engine's chunk loop: beginChunk gives
// the chunk's returns before the combs run, endChunk takes the chunk's shaped
// sums after them. The return of a sample reads the line's tick of the sample
// before, so a chunk's returns never need its own sums (the line is longer
// than a chunk whenever the voice has tuned it; see beginChunk).
//
// Construction allocates the line; every other call is for the audio thread
// (or when no audio runs): noexcept, no allocation, no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/envelope.h"
#include "engine/key_params.h"

namespace korvelin {

class FeedbackPath {
public:
    static constexpr float kReturnClamp = 0.5f;  // the filtered line output is clamped to ±this

    FeedbackPath();  // allocates the line, then init()
    FeedbackPath(const FeedbackPath&) = delete;
    FeedbackPath& operator=(const FeedbackPath&) = delete;

    // Initial state: a silent line 22050 samples long, filters at rest, the
    // voice Idle with no trigger, the glide at 500 samples, no key.
    void init() noexcept;
    // Clears the line, the filters and the voice's level and step; keeps the
    // voice's stage and trigger, the glide and the key.
    void reset() noexcept;

    // A note event of `key` for the voice, taking effect at once, in the sample
    // about to run (before its step): a note-on (velocity above 0) of a key
    // whose delay length lies inside the line opens the voice and glides the
    // line to that length; a note-off releases the voice when `key` is the key
    // it sounds, the one of the last note-on it took. Either makes `key` the key.
    void trigger(const EngineSettings& settings, int key, float velocity) noexcept;

    // A trigger `frameOffset` samples ahead, on the key set with setKey (a
    // velocity of -1: a note-off); a later one replaces an earlier one that has
    // not fired. The engine triggers at once, at each event's sample.
    void scheduleNoteOn(std::int32_t frameOffset, float velocity) noexcept {
        pending_ = frameOffset;
        velocity_ = velocity;
    }
    // The key whose delay length a trigger reads (-1: none yet).
    void setKey(int key) noexcept { key_ = key; }

    // The shaper's amount for a distortion setting. The comb kernel shapes the
    // bank's sum with it, (1 + M) T / (1 + M |T|) + dcOffset, as it forms the sum.
    static float shapeAmount(float distortion) noexcept { return 10.0f * distortion * distortion; }

    // The returns fb[j] of up to `frames` (1 .. kChunkFrames) samples, with
    // dc[j] the sample's dcOffset, stepping the voice and the glide through
    // them; returns how many samples the chunk holds (all of them unless the
    // line is shorter than a chunk). The settings are the block's: the feedback
    // knobs, and the delay length of the key a trigger reads.
    int beginChunk(const EngineSettings& settings, const float* dc, float* fb, int frames) noexcept;
    // The chunk's shaped sums u[0 .. frames-1] go into the line, and its last
    // tick reads after them.
    void endChunk(const float* u, int frames) noexcept;

    // At the end of a block: clears what it left non-finite (the line with its
    // filters, and the voice's level and step).
    void heal() noexcept;
    // Whether the line and the filters all lie below `level` in magnitude (the
    // engine's rest); rest() then clears them, keeping the voice and the glide.
    bool quietBelow(float level) const noexcept;
    void rest() noexcept;

    const Envelope& envelope() const noexcept { return voice_; }
    std::int32_t pendingCount() const noexcept { return pending_; }
    int key() const noexcept { return key_; }
    // Whether the voice is Idle with no trigger due and no glide running.
    bool idle() const noexcept {
        return voice_.stage == kStageIdle && pending_ < 0 && glideRemaining_ == 0;
    }
    float glidePos() const noexcept { return glidePos_; }
    // The line's whole-sample delay D.
    float delayLength() const noexcept { return static_cast<float>(line_.intDelay); }

private:
    // The delay line: the arithmetic of FractionalDelay, with its positions and
    // weights open to the chunk routines, which read a chunk's returns before
    // they write the chunk's inputs. Positions 0 .. kGuard-1 are mirrored
    // after its end, so that a chunk's returns read side by side.
    struct Line {
        static constexpr int kGuard = 32;

        std::unique_ptr<float[]> buffer;
        int writePos = kFeedbackDelaySize - 1;
        int readPos = 0;
        int intDelay = 0;
        float coef[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float lastOutput = 0.0f;

        void setDelay(float d) noexcept;
        void clear() noexcept;
        // The four taps from readPos on, each wrapped once.
        void taps(int* r) const noexcept;
        float read(const int* r) const noexcept;
    };

    // The chunk's line outputs g[j] and voice levels env[j] while the voice
    // moves (or glides): sample by sample.
    int stepChunk(const EngineSettings& settings, float* g, float* env, int frames) noexcept;
    // The same while the voice holds still: all at once.
    void quietChunk(float* g, int frames) noexcept;
    // One sample of the voice: its trigger, the glide, its stage step. Inline
    // in the per-sample loop of stepChunk.
    [[gnu::always_inline]] inline void stepVoice(const EngineSettings& settings) noexcept;

    Line line_;
    // The tick that ends the current chunk, read after the chunk's writes.
    int lastTap_[4] = {0, 0, 0, 0};
    float lastCoef_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float low_ = 0.0f;    // the fixed low-pass
    float band_ = 0.0f;   // the cutoff-controlled filter, stored unclamped
    bool fault_ = false;  // a non-finite value went into the line this block

    Envelope voice_;
    std::int32_t pending_ = -1;
    float velocity_ = 0.0f;
    int key_ = -1;
    int soundingKey_ = -1;  // the key whose note-off releases the voice (-1: none)

    float glidePos_ = 500.0f;
    float glideTarget_ = 500.0f;
    float glideStep_ = 0.0f;
    std::int64_t glideRemaining_ = 0;
    float trim_ = 0.0f;    // the sounding key's period less the line's delay
    bool glided_ = false;  // whether a glide has started since init
};

}  // namespace korvelin
