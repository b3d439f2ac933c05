/*
 * Builds the settings and the noise input that the benchmark runs share. A base program with the
 * keys silent is filled first; then the chosen keys are raised to level 1, or the influence of
 * LFOs and envelopes is taken out for the sample comparison. The same settings can be translated
 * into the labelled entries of a Faust bank. The noise starts from a fixed seed, so two fresh
 * sources deliver identical samples.
 */
#include "bench/bench_workload.h"

#include <cmath>
#include <cstdint>

#include "effect/parameters.h"
#include "engine/lagrange_tap.h"
#include "engine/lfo.h"

namespace korvelin::bench {

namespace {

constexpr int kNoiseBlocks = 64;
// 64 × 512 = 32768 frames, a whole multiple of each size in kBlockAxis, such as 16 × 2048.
constexpr int kNoiseFrames = kBlockFrames * kNoiseBlocks;

// The default program's values (its per-key defaults and global knobs).
void defaultProgram(EngineSettings& s) {
    float* g = s.globals;
    g[kFeedbackLevel] = 0.1f;
    g[kFeedbackVelocity] = 0.5f;
    g[kFeedbackDistortion] = 0.5f;
    g[kFeedbackCutoff] = 0.3f;
    g[kPortamento] = 0.1f;
    g[kFeedbackAttack] = 0.0f;
    g[kFeedbackDecay] = 0.05f;
    g[kFeedbackSustain] = 0.02f;
    g[kFeedbackRelease] = 0.1f;
    g[kVolume] = 1.0f;
    g[kMix] = 1.0f;
    const float tickRate = kSampleRate / 16.0f;
    for (int k = 0; k < kNumKeys; ++k) {
        float* p = s.keys[k].slot;
        // Key k is note k + 12 in equal temperament: key 57 gives 440 Hz and a delay of 44100 /
        // 440 = 100.2 samples.
        const double f = 440.0 * std::pow(2.0, (k + 12 - 69) / 12.0);
        const float d = static_cast<float>(kSampleRate / f);
        p[kSlotPitch] = pitchValue(f);
        p[kSlotDelayLength] = d;
        s.comb[k] = lagrangeTap(d, kRingSize);
        p[kSlotDecay] = 0.96f;
        p[kSlotBrightness] = 0.85f;
        p[kSlotLfoRate] = static_cast<float>(0.15 + 0.002 * k);
        p[kSlotLevel] = 0.0f;
        p[kSlotLfoToPan] = 0.0f;
        p[kSlotPan] = 0.5f;
        p[kSlotLfoToBrightness] = 0.0f;
        p[kSlotEnvAttack] = 0.4f;
        p[kSlotEnvDecay] = 0.4f;
        p[kSlotEnvSustain] = 0.7f;
        p[kSlotEnvRelease] = 0.5f;
        p[kSlotEnvToLevel] = 0.5f;
        // The lengths are derived from the slots above and kept twice, as integers and as slot
        // values; a changed envelope time needs both again.
        s.attackSamples[k] = envelopeSamples(p[kSlotEnvAttack], kSampleRate);
        s.decaySamples[k] = envelopeSamples(p[kSlotEnvDecay], kSampleRate);
        s.releaseSamples[k] = envelopeSamples(p[kSlotEnvRelease], kSampleRate);
        p[kSlotEnvAttackSamples] = static_cast<float>(s.attackSamples[k]);
        p[kSlotEnvDecaySamples] = static_cast<float>(s.decaySamples[k]);
        p[kSlotEnvReleaseSamples] = static_cast<float>(s.releaseSamples[k]);
        // The initial LFO rates, 0.05 to 5 Hz, from a fixed sequence.
        const double hz = 0.05 * (1 + (37 * k + 11) % 100);
        // A full cycle is 2^32 (256 × 16777216) and advances once per 16 samples: key 0 at 0.6 Hz
        // steps by about 934959.
        s.lfoIncrement[k] = wrapToInt32(hz / tickRate * 256.0 * 16777216.0);
    }
}

}  // namespace

std::vector<int> soundingKeys(int count) {
    std::vector<int> keys;
    if (count >= kNumKeys) {
        for (int k = 0; k < kNumKeys; ++k) keys.push_back(k);
    } else if (count > 29) {
        // The step exceeds 1 here, so no key comes twice: 30 keys begin 0, 2, 5, 8.
        for (int k = 0; k < count; ++k) keys.push_back(k * kNumKeys / count);
    } else {
        // Multiplying before dividing spreads the keys evenly: 8 keys give 21, 24, 28, 31, 35, 39,
        // 42 and 46. A count of 0 gives none.
        for (int i = 0; i < count; ++i) keys.push_back(21 + i * 29 / count);
    }
    return keys;
}

EngineSettings benchSettings(const std::vector<int>& keys, bool lfoDepth) {
    EngineSettings s{};
    defaultProgram(s);
    for (int k : keys) {
        float* p = s.keys[k].slot;
        p[kSlotLevel] = 1.0f;
        p[kSlotLfoToPan] = lfoDepth ? 0.1f : 0.0f;
        p[kSlotLfoToBrightness] = lfoDepth ? 0.2f : 0.0f;
    }
    return s;
}

EngineSettings comparableSettings() {
    std::vector<int> all = soundingKeys(kNumKeys);
    EngineSettings s = benchSettings(all, false);
    for (int k = 0; k < kNumKeys; ++k) s.keys[k].slot[kSlotEnvToLevel] = 0.0f;
    s.globals[kFeedbackLevel] = 0.1f;  // the default: a loop that stays linear
    s.globals[kPortamento] = 0.0f;
    s.globals[kFeedbackAttack] = 0.0f;
    s.globals[kFeedbackDecay] = 0.0f;
    s.globals[kFeedbackSustain] = 1.0f;
    return s;
}

void configureFaust(FaustBank& bank, const EngineSettings& s, float envFactor, float fbEnvelope) {
    for (int k = 0; k < kNumKeys; ++k) {
        const float* p = s.keys[k].slot;
        const std::string n = " " + std::to_string(k);
        bank.set("d" + n, p[kSlotDelayLength]);
        bank.set("b" + n, p[kSlotBrightness]);
        bank.set("g" + n, p[kSlotDecay]);
        // The bank gets no envelope of its own, so the held envelope is folded into the level.
        bank.set("l" + n, p[kSlotLevel] * envFactor);
        bank.set("p" + n, p[kSlotPan]);
    }
    const float* g = s.globals;
    bank.set("fbd", s.keys[kFeedbackKey].slot[kSlotDelayLength]);
    // The level acts squared: 0.1 with an envelope of 0.02 gives 0.0002.
    bank.set("fbg", g[kFeedbackLevel] * g[kFeedbackLevel] * fbEnvelope);
    bank.set("dst", g[kFeedbackDistortion]);
    bank.set("cut", g[kFeedbackCutoff]);
    bank.set("vol", g[kVolume]);
    bank.set("mix", g[kMix]);
}

NoiseInput::NoiseInput()
    : left_(static_cast<std::size_t>(kNoiseFrames + kLargestBlock)),
      right_(static_cast<std::size_t>(kNoiseFrames + kLargestBlock)) {
    // Must not be 0, from which the shifts below would never leave. The right channel continues
    // the sequence where the left one ends.
    std::uint32_t seed = 0x2545F491u;
    for (std::vector<float>* channel : {&left_, &right_}) {
        for (int i = 0; i < kNoiseFrames; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            (*channel)[static_cast<std::size_t>(i)] =
                0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        // The cycle's start once more, so that a block across its end lies in one piece.
        for (int i = 0; i < kLargestBlock; ++i) {
            (*channel)[static_cast<std::size_t>(kNoiseFrames + i)] =
                (*channel)[static_cast<std::size_t>(i)];
        }
    }
}

const float* const* NoiseInput::next(int frames) {
    block_[0] = left_.data() + offset_;
    block_[1] = right_.data() + offset_;
    // The offset stays below 32768, so a block of up to kLargestBlock frames ends inside the
    // repeated start: 1000 frames from 32000 read on to 33000, and the next block starts at 232.
    offset_ = (offset_ + frames) % kNoiseFrames;
    return block_;
}

}  // namespace korvelin::bench
