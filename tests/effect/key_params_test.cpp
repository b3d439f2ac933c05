// The per-key setter and what derives from it, seen from inside the effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "effect/comb_resonator_edit.h"

namespace korvelin {
namespace {

vst2::intptr VST2_CALL quietHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr,
                                 void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Reads the control side's live copy, which the audio thread takes whole.
class Inspected : public CombResonatorEdit {
public:
    Inspected() : CombResonatorEdit(quietHost) {}
    const EngineSettings& live() const { return live_; }
    const ProgramRecord& program() { return current(); }
};

TEST(KeyParams, PitchIsClampedAndRetunesTheComb) {
    Inspected effect;
    const struct {
        float rate;
        float value;
        float stored;
        float length;
        float intDelay;
    } cases[] = {
        {44100.0f, 1.5f, 1.0f, 5.3886f, 7.0f},
        {44100.0f, -0.2f, 0.0f, 3675.0f, 3676.0f},
        {96000.0f, -0.2f, 0.0f, 8000.0f, 4095.0f},
    };
    for (const auto& c : cases) {
        effect.setSampleRate(c.rate);
        effect.setKeyParam(10, 3, c.value);
        EXPECT_EQ(effect.program().keys[10].slot[kSlotPitch], c.stored);
        EXPECT_EQ(effect.keyParams()[10].slot[kSlotPitch], c.stored);
        EXPECT_NEAR(effect.live().keys[10].slot[kSlotDelayLength], c.length, 1e-3 * c.length);
        EXPECT_EQ(effect.live().comb[10].intDelay, c.intDelay) << c.rate << " " << c.value;
    }
    EXPECT_EQ(effect.live().comb[10].fraction, 0.0f) << "clamped delays keep no fraction";
}

TEST(KeyParams, TimesAndLfoRates) {
    Inspected effect;
    const struct {
        int kind;
        float value;
        std::int32_t expected;
    } cases[] = {
        {6, 0.5f, 11025},       {6, 1.0f, 44100},    {6, 0.0f, 0},         {7, 0.5f, 11025},
        {9, 1.0f, 44100},       {13, 0.5f, 3895661}, {13, 1.0f, 31165295}, {13, 0.0f, 0},
        {6, 1e30f, 2147483647}, {9, NAN, 0},
    };
    for (const auto& c : cases) {
        effect.setKeyParam(3, c.kind, c.value);
        const EngineSettings& s = effect.live();
        const std::int32_t got = c.kind == 6   ? s.attackSamples[3]
                                 : c.kind == 7 ? s.decaySamples[3]
                                 : c.kind == 9 ? s.releaseSamples[3]
                                               : s.lfoIncrement[3];
        EXPECT_EQ(got, c.expected) << "kind " << c.kind << " value " << c.value;
    }
    // A program change leaves the LFO rates as they were.
    const std::int32_t before = effect.live().lfoIncrement[3];
    effect.setProgram(1);
    EXPECT_EQ(effect.live().lfoIncrement[3], before);
}

TEST(KeyParams, EveryKindWritesItsSlotAndNothingOutsideTheRangesDoes) {
    Inspected effect;
    const int slots[] = {0, 2, 3, 11, 13, 15, 16, 5, 7, 18, 4, 8, 6};
    for (int kind = 3; kind <= 15; ++kind) {
        effect.setKeyParam(42, kind, 0.625f);
        EXPECT_EQ(effect.program().keys[42].slot[slots[kind - 3]], 0.625f) << kind;
        EXPECT_EQ(effect.keyParams()[42].slot[slots[kind - 3]], 0.625f) << kind;
    }
    ProgramRecord before;
    std::memcpy(&before, &effect.program(), sizeof before);
    for (int key : {-1, 88, 1000}) effect.setKeyParam(key, 4, 0.1f);
    for (int kind : {2, 16, -3}) effect.setKeyParam(0, kind, 0.1f);
    EXPECT_EQ(std::memcmp(&before, &effect.program(), sizeof before), 0);
}

// A new rate re-derives, at once, what the next program change would: every
// delay length and envelope length, bit for bit; the program records stay.
TEST(KeyParams, SampleRateRetunesAsTheNextProgramChangeWould) {
    for (float rate : {48000.0f, 96000.0f, 22050.0f, 44100.0f}) {
        Inspected effect;
        effect.setKeyParam(20, 6, 0.3f);
        effect.setKeyParam(20, 9, 0.7f);
        ProgramRecord before;
        std::memcpy(&before, &effect.program(), sizeof before);
        effect.setSampleRate(rate);
        const EngineSettings retuned = effect.live();
        EXPECT_EQ(std::memcmp(&before, &effect.program(), sizeof before), 0) << rate;
        EXPECT_NEAR(retuned.keys[57].slot[kSlotDelayLength], rate / 440.0f, 1e-3) << rate;

        effect.setProgram(0);
        const EngineSettings& changed = effect.live();
        for (int k = 0; k < kNumKeys; ++k) {
            ASSERT_EQ(std::memcmp(&retuned.keys[k], &changed.keys[k], sizeof(KeyParams)), 0)
                << rate << " key " << k;
            ASSERT_EQ(std::memcmp(&retuned.comb[k], &changed.comb[k], sizeof(LagrangeTap)), 0)
                << rate << " key " << k;
            ASSERT_EQ(retuned.attackSamples[k], changed.attackSamples[k]) << rate << " key " << k;
            ASSERT_EQ(retuned.decaySamples[k], changed.decaySamples[k]) << rate << " key " << k;
            ASSERT_EQ(retuned.releaseSamples[k], changed.releaseSamples[k]) << rate << " key " << k;
            ASSERT_EQ(retuned.lfoIncrement[k], changed.lfoIncrement[k]) << rate << " key " << k;
        }
        EXPECT_EQ(retuned.attackSamples[20], envelopeSamples(0.3f, rate));
    }
}

// A pitch set on a key's bar keeps its frequency at the new rate.
TEST(KeyParams, SampleRateKeepsAnEditedPitchInHertz) {
    Inspected effect;
    effect.setKeyParam(30, 3, 0.5f);
    const double f = std::exp(0.5 * std::log(682.0) + std::log(12.0));
    effect.setSampleRate(96000.0f);
    EXPECT_EQ(effect.live().keys[30].slot[kSlotDelayLength], static_cast<float>(96000.0 / f));
    EXPECT_EQ(effect.program().keys[30].slot[kSlotPitch], 0.5f);
}

// Rates that are not positive and finite, and the rate in force, change nothing
// derived, now or at the next program change.
TEST(KeyParams, UnusableOrUnchangedRatesChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float rate : {0.0f, -0.0f, -48000.0f, nan, inf, -inf, 44100.0f}) {
        Inspected effect;
        const EngineSettings before = effect.live();
        effect.setSampleRate(rate);
        EXPECT_EQ(std::memcmp(&before, &effect.live(), sizeof before), 0) << rate;
        EXPECT_EQ(effect.getSampleRate(), 44100.0f) << rate;
        effect.setProgram(0);
        EXPECT_EQ(std::memcmp(&before.comb, &effect.live().comb, sizeof before.comb), 0) << rate;
    }
}

}  // namespace
}  // namespace korvelin
