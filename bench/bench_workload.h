// The benchmark workload, shared by the benchmark, the instruction-count
// driver and the Faust comparison: the default program in standard tuning at
// 44.1 kHz, a chosen number of keys sounding at level 1 with LFO depth on pan
// and brightness, a note held on every key and the feedback voice open, fed
// with stereo noise in blocks of 512 frames, or of any size of the block axis.
#pragma once

#include <vector>

#include "bench/faust/faust_bank.h"
#include "engine/key_params.h"

namespace korvelin::bench {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockFrames = 512;
// Frames per call as hosts choose them: live playing at 16 to 128, mixing at
// 512 and above. Every size is a whole number of 16-sample chunks, so that
// each gives the same output.
constexpr int kBlockAxis[] = {16, 32, 64, 128, 512, 2048};
constexpr int kLargestBlock = 2048;
constexpr int kWarmUpBlocks = 172;  // about 2 s: held envelopes are past their attack and decay
constexpr int kFeedbackKey = 33;    // note 45 on MIDI channel 2

// The keys that sound for a count: 29 gives the default program's keys 21 to
// 49; fewer are taken from those, more from all 88.
std::vector<int> soundingKeys(int count);

// Settings with the given keys at level 1, the others at 0. With lfoDepth the
// sounding keys move pan and brightness with their LFOs (0.1 and 0.2).
EngineSettings benchSettings(const std::vector<int>& keys, bool lfoDepth = true);

// Settings whose output does not depend on LFOs or envelopes, for comparing
// the Faust peer sample for sample: no LFO depth, envToLevel 0, the feedback
// voice at full level from its first sample.
EngineSettings comparableSettings();

// Holds a note on every key and opens the feedback voice, at the next block's
// first sample.
template <class Engine>
void holdNotes(Engine& engine) {
    for (int k = 0; k < kNumKeys; ++k) engine.scheduleNoteOn(k, 0, 100.0f / 127.0f, k);
    engine.scheduleNoteOn(kFeedbackVoice, 0, 100.0f / 127.0f, kFeedbackKey);
}

// Sets the Faust bank to the settings: envFactor is the keys' envelope factor
// and fbEnvelope the feedback voice's level, both as held.
void configureFaust(FaustBank& bank, const EngineSettings& s, float envFactor, float fbEnvelope);

// Stereo noise at a quarter of full scale, cycling through 64 blocks of 512
// frames, whatever the size of the blocks taken from it.
class NoiseInput {
public:
    NoiseInput();
    // Channel pointers of the next block of `frames` (at most kLargestBlock).
    const float* const* next(int frames = kBlockFrames);

private:
    std::vector<float> left_;
    std::vector<float> right_;
    const float* block_[2] = {nullptr, nullptr};
    int offset_ = 0;
};

// An engine (reference or fast) with its output buffers, held notes and
// warmed up for the same time whatever the block size.
template <class Engine>
class EngineRun {
public:
    EngineRun(Engine& engine, const EngineSettings& s, int frames = kBlockFrames)
        : engine_(engine), frames_(frames), out0_(frames), out1_(frames) {
        engine_.take(s);
        engine_.resume();
        holdNotes(engine_);
        const long warmUp = static_cast<long>(kWarmUpBlocks) * kBlockFrames;
        for (long done = 0; done < warmUp; done += frames_) block();
    }
    void block() { engine_.processBlock(input_.next(frames_), outputs_, frames_, true); }
    int frames() const { return frames_; }
    const float* left() const { return out0_.data(); }
    const float* right() const { return out1_.data(); }

private:
    Engine& engine_;
    int frames_;
    NoiseInput input_;
    std::vector<float> out0_;
    std::vector<float> out1_;
    float* outputs_[2] = {out0_.data(), out1_.data()};
};

}  // namespace korvelin::bench
