// The engine's rest: an engine left silent clears what rings below the rest
// level and writes exact zeros, and the first block after a note or an input
// sample equals what the straightforward engine, which never rests, computes
// for the same session, within the rest level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/reference/reference_engine.h"
#include "engine/resonator_engine.h"

namespace korvelin {
namespace {

constexpr float kSampleRate = 44100.0f;

EngineSettings restSettings() {
    EngineSettings s{};
    float* g = s.globals;
    g[kFeedbackLevel] = 0.3f;
    g[kFeedbackDistortion] = 0.5f;
    g[kFeedbackCutoff] = 0.3f;
    g[kFeedbackAttack] = 0.01f;
    g[kFeedbackDecay] = 0.05f;
    g[kFeedbackSustain] = 0.5f;
    g[kFeedbackRelease] = 0.01f;
    g[kVolume] = 1.0f;
    g[kMix] = 1.0f;
    for (int k = 0; k < kNumKeys; ++k) {
        float* p = s.keys[k].slot;
        const float d = static_cast<float>(kSampleRate / (440.0 * std::pow(2.0, (k - 45) / 12.0)));
        p[kSlotDelayLength] = d;
        s.comb[k] = lagrangeTap(d, kRingSize);
        p[kSlotDecay] = 0.9f;
        p[kSlotBrightness] = 0.7f;
        p[kSlotLevel] = k % 3 == 0 ? 0.8f : 0.0f;
        p[kSlotPan] = 0.3f;
        p[kSlotLfoToPan] = k % 2 == 0 ? 0.4f : 0.0f;
        p[kSlotEnvSustain] = 0.6f;
        p[kSlotEnvToLevel] = 0.5f;
        s.attackSamples[k] = 300;
        s.decaySamples[k] = 500;
        s.releaseSamples[k] = 700;
        p[kSlotEnvAttackSamples] = 300.0f;
        p[kSlotEnvDecaySamples] = 500.0f;
        p[kSlotEnvReleaseSamples] = 700.0f;
        s.lfoIncrement[k] = 1000003 * (k + 1);
    }
    return s;
}

// The fast engine and the straightforward one on one session.
class RestRig {
public:
    explicit RestRig(int frames) : frames_(frames), in0_(frames), in1_(frames) {
        fast_.take(restSettings());
        reference_.take(restSettings());
    }

    void noteOn(int voice, int key) {
        fast_.scheduleNoteOn(voice, 1, 0.8f, key);
        reference_.scheduleNoteOn(voice, 1, 0.8f, key);
    }
    void noteOff(int voice, int key) {
        fast_.scheduleNoteOff(voice, 1, key);
        reference_.scheduleNoteOff(voice, 1, key);
    }
    // One block of noise (or silence, or a single sample at `impulseAt`) into both.
    void block(bool noise, int impulseAt = -1) {
        for (int j = 0; j < frames_; ++j) {
            seed_ = seed_ * 1664525u + 1013904223u;
            const float x = noise ? static_cast<float>(seed_ >> 8) / 16777216.0f - 0.5f : 0.0f;
            in0_[j] = x;
            in1_[j] = 0.5f * x;
        }
        if (impulseAt >= 0) in0_[impulseAt] = 0.5f;
        fastOut_.assign(2 * frames_, 123.0f);  // replaced: nothing of this stays
        refOut_.assign(2 * frames_, 0.0f);
        const float* in[2] = {in0_.data(), in1_.data()};
        float* f[2] = {fastOut_.data(), fastOut_.data() + frames_};
        float* r[2] = {refOut_.data(), refOut_.data() + frames_};
        fast_.processBlock(in, f, frames_, true);
        reference_.processBlock(in, r, frames_, true);
    }
    float largestDifference() const {
        float d = 0.0f;
        for (std::size_t i = 0; i < fastOut_.size(); ++i) {
            d = std::max(d, std::fabs(fastOut_[i] - refOut_[i]));
        }
        return d;
    }
    float largestReference() const {
        float d = 0.0f;
        for (float x : refOut_) d = std::max(d, std::fabs(x));
        return d;
    }
    bool fastIsZero() const {
        return std::all_of(fastOut_.begin(), fastOut_.end(), [](float x) { return x == 0.0f; });
    }
    // Silent blocks until the fast engine rests; false if it does not within 30 s.
    bool silenceUntilRest() {
        for (long done = 0; done < 30L * 44100; done += frames_) {
            block(false);
            if (fast_.resting()) return true;
        }
        return false;
    }
    void accumulateSilence(std::vector<float>& out) {
        const float* in[2] = {in0_.data(), in1_.data()};
        std::fill(in0_.begin(), in0_.end(), 0.0f);
        std::fill(in1_.begin(), in1_.end(), 0.0f);
        float* o[2] = {out.data(), out.data() + frames_};
        fast_.processBlock(in, o, frames_, false);
        std::vector<float> other(out.size(), 0.0f);
        float* r[2] = {other.data(), other.data() + frames_};
        reference_.processBlock(in, r, frames_, false);
    }

    ResonatorEngine fast_;
    ReferenceEngine reference_;

private:
    int frames_;
    std::uint32_t seed_ = 1;
    std::vector<float> in0_, in1_, fastOut_, refOut_;
};

// A played session that ends in silence: notes on the keys and the feedback
// voice over noise, released, then silence.
void playThenRest(RestRig& rig, int frames) {
    for (int k = 0; k < kNumKeys; k += 3) rig.noteOn(k, k);
    rig.noteOn(kFeedbackVoice, 40);
    for (int n = 0; n < 8192 / frames; ++n) rig.block(true);
    for (int k = 0; k < kNumKeys; k += 3) rig.noteOff(k, k);
    rig.noteOff(kFeedbackVoice, 40);
    ASSERT_TRUE(rig.silenceUntilRest());
}

class EngineRest : public ::testing::TestWithParam<int> {};

TEST_P(EngineRest, ASilentEngineRestsWithExactZerosAndWakesAsOneThatNeverRested) {
    const int frames = GetParam();
    for (const char* wake : {"note", "input", "feedback note"}) {
        SCOPED_TRACE(wake);
        RestRig rig(frames);
        playThenRest(rig, frames);
        // Resting: exact zeros replaced, nothing added, for any number of blocks.
        for (int n = 0; n < 40; ++n) {
            rig.block(false);
            ASSERT_TRUE(rig.fast_.resting());
            ASSERT_TRUE(rig.fastIsZero());
        }
        std::vector<float> kept(2 * frames, 0.25f);
        rig.accumulateSilence(kept);
        EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](float x) { return x == 0.25f; }));
        // The first block after waking, and the ones after it.
        if (std::string(wake) == "note") rig.noteOn(3, 3);
        if (std::string(wake) == "feedback note") rig.noteOn(kFeedbackVoice, 30);
        const bool input = std::string(wake) == "input";
        for (int k = 0; k < kNumKeys; ++k) {
            EXPECT_EQ(rig.fast_.lfo(k).phase, rig.reference_.lfo(k).phase);
        }
        float sounds = 0.0f;
        for (int n = 0; n < std::max(4, 512 / frames); ++n) {
            // After a note, the input follows in the next block.
            rig.block(input || n > 0, input && n == 0 ? frames / 2 : -1);
            EXPECT_FALSE(rig.fast_.resting());
            EXPECT_LE(rig.largestDifference(), ResonatorEngine::kRestLevel) << "block " << n;
            sounds = std::max(sounds, rig.largestReference());
        }
        EXPECT_GT(sounds, 1e-3f);  // the engine sounds again
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, EngineRest, ::testing::Values(1, 64, 333));

TEST(EngineRest, AKeyStillInSustainDoesNotKeepItAwakeButAHeldInputDoes) {
    RestRig rig(64);
    rig.noteOn(0, 0);
    for (int n = 0; n < 100; ++n) rig.block(true);
    EXPECT_EQ(rig.fast_.envStage(0), kStageSustain);
    ASSERT_TRUE(rig.silenceUntilRest());
    // An input just at the rest level keeps it awake once woken.
    for (int n = 0; n < 200; ++n) {
        rig.block(false, 0);
        EXPECT_FALSE(rig.fast_.resting());
    }
}

TEST(EngineRest, ARingThatNeverFallsKeepsTheEngineAwakeAndHasNoEnd) {
    EngineSettings s = restSettings();
    s.keys[0].slot[kSlotLevel] = 0.5f;
    s.keys[0].slot[kSlotDecay] = 1.0f;
    ResonatorEngine engine;
    engine.take(s);
    EXPECT_LT(engine.ringTailSamples(), 0.0);
    s.keys[0].slot[kSlotDecay] = 0.5f;
    engine.take(s);
    // The longest ring: 0.9 per round of the delay of key 3, the lowest
    // sounding key that keeps it.
    const double d = s.keys[3].slot[kSlotDelayLength];
    EXPECT_NEAR(engine.ringTailSamples(), d * std::log(1e-6) / std::log(0.9), 1.0);
}

}  // namespace
}  // namespace korvelin
