// The per-key setter and what derives from it, seen from inside the effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "effect/vst2/comb_resonator_edit.h"
#include "tests/support/quiet_host.h"

namespace korvelin {
namespace {

using testing::quietHost;

// Reads the control side's live copy, which the audio thread takes whole.
class Inspected : public CombResonatorEdit {
public:
    // live() hands out a reference that follows every later call. A test that needs an earlier
    // state has to copy it by value.
    Inspected() : CombResonatorEdit(quietHost) {}
    const EngineSettings& live() const { return live_; }
    const ProgramRecord& program() { return current(); }
};

TEST(KeyParams, PitchIsClampedAndRetunesTheComb) {
    Inspected effect;
    // The value maps to 12 × 682^value Hz. A stored 1 is 8184 Hz, or 5.3886 samples at 44100, and
    // a stored 0 is 12 Hz, or 3675 samples. At 96000 that becomes 8000 samples, and the integer
    // delay stops at 4095 while the length slot keeps 8000.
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
        effect.setKeyParam(10, kPitchKind, c.value);
        EXPECT_EQ(effect.program().keys[10].slot[kSlotPitch], c.stored);
        EXPECT_EQ(effect.keyParams()[10].slot[kSlotPitch], c.stored);
        // The tolerance is relative: about 0.005 samples for the shortest period and 8 for the
        // longest.
        EXPECT_NEAR(effect.live().keys[10].slot[kSlotDelayLength], c.length, 1e-3 * c.length);
        EXPECT_EQ(effect.live().comb[10].intDelay, c.intDelay) << c.rate << " " << c.value;
    }
    // The effect still holds the last row here, the one limited to 4095.
    EXPECT_EQ(effect.live().comb[10].fraction, 0.0f) << "clamped delays keep no fraction";
}

TEST(KeyParams, TimesAndLfoRates) {
    Inspected effect;
    const int attack = kindOfSlot(kSlotEnvAttack);
    const int decay = kindOfSlot(kSlotEnvDecay);
    const int release = kindOfSlot(kSlotEnvRelease);
    const int lfoRate = kindOfSlot(kSlotLfoRate);
    // At 44100 Hz the envelope times follow the square of the value: 0.5 gives 0.25 × 44100 =
    // 11025. The LFO increment follows the cube, cut to an integer: 31165295 / 8 gives 3895661.
    // Times are not limited to 1 as pitch is, so 1e30 saturates at the largest 32-bit integer, and
    // NaN becomes 0.
    const struct {
        int kind;
        float value;
        std::int32_t expected;
    } cases[] = {
        {attack, 0.5f, 11025},     {attack, 1.0f, 44100},  {attack, 0.0f, 0},
        {decay, 0.5f, 11025},      {release, 1.0f, 44100}, {lfoRate, 0.5f, 3895661},
        {lfoRate, 1.0f, 31165295}, {lfoRate, 0.0f, 0},     {attack, 1e30f, 2147483647},
        {release, NAN, 0},
    };
    for (const auto& c : cases) {
        effect.setKeyParam(3, c.kind, c.value);
        const EngineSettings& s = effect.live();
        // The last branch stands for the LFO rate, so a row of any further kind would need its own
        // branch.
        const std::int32_t got = c.kind == attack    ? s.attackSamples[3]
                                 : c.kind == decay   ? s.decaySamples[3]
                                 : c.kind == release ? s.releaseSamples[3]
                                                     : s.lfoIncrement[3];
        EXPECT_EQ(got, c.expected) << "kind " << c.kind << " value " << c.value;
    }
    // A program change applies the program's rate: 0.15 + 0.002 × 3 in a new program.
    effect.setProgram(1);
    // The LFO steps at a sixteenth of the sample rate, 2756.25 times a second. The last LFO row
    // left this key at 0, so a stale increment would show.
    EXPECT_EQ(effect.live().lfoIncrement[3], rateIncrement(0.156f, 44100.0f / 16.0f));
}

TEST(KeyParams, EveryKindWritesItsSlotAndNothingOutsideTheRangesDoes) {
    Inspected effect;
    // The pages in tab order, each with the slot it edits: kind = page + 3.
    const struct {
        const char* tab;
        KeySlot slot;
    } pages[] = {
        {"pitch", kSlotPitch},       {"decay", kSlotDecay},
        {"bright", kSlotBrightness}, {"A", kSlotEnvAttack},
        {"D", kSlotEnvDecay},        {"S", kSlotEnvSustain},
        {"R", kSlotEnvRelease},      {"out", kSlotLevel},
        {"pan", kSlotPan},           {"out(vel)", kSlotEnvToLevel},
        {"lfo freq", kSlotLfoRate},  {"brt(lfo)", kSlotLfoToBrightness},
        {"pan(lfo)", kSlotLfoToPan},
    };
    // The loop indexes the table by page, so a missing row must stop the test before it reads past
    // the end.
    ASSERT_EQ(std::size(pages), static_cast<std::size_t>(kNumKeyPages));
    for (int page = 0; page < kNumKeyPages; ++page) {
        const int kind = page + 3;
        EXPECT_STREQ(kKeyPages[page].label, pages[page].tab);
        // 0.625 is exact in binary, so the stored values can be compared without a tolerance.
        effect.setKeyParam(42, kind, 0.625f);
        EXPECT_EQ(effect.program().keys[42].slot[pages[page].slot], 0.625f) << pages[page].tab;
        EXPECT_EQ(effect.keyParams()[42].slot[pages[page].slot], 0.625f) << pages[page].tab;
    }
    ProgramRecord before;
    // Copies the raw bytes, padding included, so that memcmp below compares like with like.
    std::memcpy(&before, &effect.program(), sizeof before);
    // The kind is valid here and the key is valid in the next loop, so each refusal has a single
    // cause. Keys -1 and 88, like kinds 2 and 16, lie just outside the accepted ranges.
    for (int key : {-1, 88, 1000}) effect.setKeyParam(key, kindOfSlot(kSlotDecay), 0.1f);
    for (int kind : {2, 16, -3}) effect.setKeyParam(0, kind, 0.1f);
    EXPECT_EQ(std::memcmp(&before, &effect.program(), sizeof before), 0);
}

// A new rate re-derives, at once, what the next program change would: every
// delay length and envelope length, bit for bit; the program records stay.
TEST(KeyParams, SampleRateRetunesAsTheNextProgramChangeWould) {
    for (float rate : {48000.0f, 96000.0f, 22050.0f, 44100.0f}) {
        // A fresh effect for each rate, so no row builds on what an earlier rate derived.
        Inspected effect;
        effect.setKeyParam(20, kindOfSlot(kSlotEnvAttack), 0.3f);
        effect.setKeyParam(20, kindOfSlot(kSlotEnvRelease), 0.7f);
        ProgramRecord before;
        std::memcpy(&before, &effect.program(), sizeof before);
        effect.setSampleRate(rate);
        // A copy, because the program change below rewrites the live settings; a reference would
        // compare them with themselves.
        const EngineSettings retuned = effect.live();
        EXPECT_EQ(std::memcmp(&before, &effect.program(), sizeof before), 0) << rate;
        // Key 57 sounds at 440 Hz, so its period at 48000 is about 109.09 samples.
        EXPECT_NEAR(retuned.keys[57].slot[kSlotDelayLength], rate / 440.0f, 1e-3) << rate;

        effect.setProgram(0);
        const EngineSettings& changed = effect.live();
        for (int k = 0; k < kNumKeys; ++k) {
            // Compares bits, not values, so even a rounding difference between the two paths
            // fails. The assert stops at the first key that differs.
            ASSERT_EQ(std::memcmp(&retuned.keys[k], &changed.keys[k], sizeof(KeyParams)), 0)
                << rate << " key " << k;
            ASSERT_EQ(std::memcmp(&retuned.comb[k], &changed.comb[k], sizeof(LagrangeTap)), 0)
                << rate << " key " << k;
            ASSERT_EQ(retuned.attackSamples[k], changed.attackSamples[k]) << rate << " key " << k;
            ASSERT_EQ(retuned.decaySamples[k], changed.decaySamples[k]) << rate << " key " << k;
            ASSERT_EQ(retuned.releaseSamples[k], changed.releaseSamples[k]) << rate << " key " << k;
            ASSERT_EQ(retuned.lfoIncrement[k], changed.lfoIncrement[k]) << rate << " key " << k;
        }
        // Shows that the edit itself was carried to the new rate, which two equally wrong paths
        // would not reveal.
        EXPECT_EQ(retuned.attackSamples[20], envelopeSamples(0.3f, rate));
    }
}

// A pitch set on a key's bar keeps its frequency at the new rate.
TEST(KeyParams, SampleRateKeepsAnEditedPitchInHertz) {
    Inspected effect;
    effect.setKeyParam(30, kPitchKind, 0.5f);
    // The pitch mapping in double precision: 12 × √682 is about 313.4 Hz, or some 306.3 samples at
    // 96000. Rounding to float only once, at the end, is what allows the exact comparison.
    const double f = std::exp(0.5 * std::log(682.0) + std::log(12.0));
    effect.setSampleRate(96000.0f);
    EXPECT_EQ(effect.live().keys[30].slot[kSlotDelayLength], static_cast<float>(96000.0 / f));
    // The record holds the bar's position, which does not depend on the rate; only the derived
    // length moves.
    EXPECT_EQ(effect.program().keys[30].slot[kSlotPitch], 0.5f);
}

// Rates that are not positive and finite, and the rate in force, change nothing
// derived, now or at the next program change.
TEST(KeyParams, UnusableOrUnchangedRatesChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison, so a plain test for rate <= 0 would let it through. The
    // last entry is the rate already in force.
    for (float rate : {0.0f, -0.0f, -48000.0f, nan, inf, -inf, 44100.0f}) {
        Inspected effect;
        const EngineSettings before = effect.live();
        effect.setSampleRate(rate);
        EXPECT_EQ(std::memcmp(&before, &effect.live(), sizeof before), 0) << rate;
        EXPECT_EQ(effect.getSampleRate(), 44100.0f) << rate;
        // A program change derives the delays again from the stored rate, so a refused rate that
        // had been kept anyway would show up here.
        effect.setProgram(0);
        EXPECT_EQ(std::memcmp(&before.comb, &effect.live().comb, sizeof before.comb), 0) << rate;
    }
}

}  // namespace
}  // namespace korvelin
