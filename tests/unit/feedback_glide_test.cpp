// The feedback voice's glide: every note-on ends the delay exactly on the new
// key's length, and a note-off of the sounding key always releases the voice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/resonator_engine.h"

namespace korvelin {
namespace {

class FeedbackRig {
public:
    FeedbackRig(float portamento, float attack) {
        settings_.globals[kFeedbackLevel] = 0.1f;
        settings_.globals[kPortamento] = portamento;
        settings_.globals[kFeedbackAttack] = attack;
        settings_.globals[kFeedbackDecay] = 0.05f;
        settings_.globals[kFeedbackSustain] = 0.02f;
        settings_.globals[kFeedbackRelease] = 0.1f;
        settings_.globals[kVolume] = 1.0f;
        settings_.globals[kMix] = 1.0f;
        for (int k = 0; k < kNumKeys; ++k) {
            const float d = 10.0f + 37.3f * k;  // keys 0 and 1 fall below 20 samples
            settings_.keys[k].slot[kSlotDelayLength] = d;
            settings_.comb[k] = lagrangeTap(d, kRingSize);
        }
        // Comes after the loop, which would otherwise overwrite it with an ordinary length.
        settings_.keys[87].slot[kSlotDelayLength] = 44100.0f;
        engine_.take(settings_);
    }

    float length(int key) const { return settings_.keys[key].slot[kSlotDelayLength]; }

    void noteOn(int key, int frame = 0) {
        engine_.scheduleNoteOn(kFeedbackVoice, frame, 1.0f, key);
    }
    void noteOff(int key, int frame = 0) { engine_.scheduleNoteOff(kFeedbackVoice, frame, key); }
    // The sounding key's delay length changes (as a tuning change or a master's retuning does).
    void retune(int key, float d) {
        settings_.keys[key].slot[kSlotDelayLength] = d;
        settings_.comb[key] = lagrangeTap(d, kRingSize);
        engine_.take(settings_);
    }
    void run(int frames) {
        while (frames > 0) {
            const int n = frames < 512 ? frames : 512;
            const float* in[2] = {silence_.data(), silence_.data()};
            float* out[2] = {left_.data(), right_.data()};
            engine_.processBlock(in, out, n, true);
            frames -= n;
        }
    }
    int stage() const { return engine_.envStage(kFeedbackVoice); }
    float glidePos() const { return engine_.glidePos(); }
    float delayLength() const { return engine_.feedbackDelayLength(); }

private:
    EngineSettings settings_{};
    ResonatorEngine engine_;
    std::vector<float> silence_ = std::vector<float>(512, 0.0f);
    std::vector<float> left_ = std::vector<float>(512, 0.0f);
    std::vector<float> right_ = std::vector<float>(512, 0.0f);
};

// The whole-sample delay that belongs to a length: 500 samples give 501, the value a fresh engine
// reports.
int expectedIntDelay(float d) { return static_cast<int>(std::ceil(d)) + 1; }

TEST(FeedbackGlide, DefaultKnobsLandOnTheKeyAndReleaseOnItsNoteOff) {
    FeedbackRig rig(0.1f, 0.0f);  // the default program's prt and A
    rig.noteOn(40);
    rig.run(1);
    EXPECT_EQ(rig.stage(), kStageAttack);
    EXPECT_EQ(rig.delayLength(), 501) << "the glide starts from the length in use";
    // A portamento of 0.1 s is 4410 samples, and the glide takes one more; the other 10 are
    // margin.
    rig.run(4411 + 10);
    EXPECT_EQ(rig.glidePos(), rig.length(40));
    EXPECT_EQ(rig.delayLength(), expectedIntDelay(rig.length(40)));
    rig.noteOff(40);
    rig.run(2);
    EXPECT_EQ(rig.stage(), kStageRelease);
    rig.run(static_cast<int>(0.1f * 44100) + 10);
    EXPECT_EQ(rig.stage(), kStageIdle);
}

TEST(FeedbackGlide, NoteOffDuringALongGlideReleasesAndTheGlideStillLands) {
    FeedbackRig rig(1.0f, 0.0f);  // 44101 glide samples
    rig.noteOn(60);
    // About halfway, so the position must lie strictly between the starting 500 and the length of
    // key 60, which is about 2248.
    rig.run(22050);
    EXPECT_GT(rig.glidePos(), 500.0f);
    EXPECT_LT(rig.glidePos(), rig.length(60));
    rig.noteOff(60);
    rig.run(2);
    EXPECT_EQ(rig.stage(), kStageRelease);
    // Long enough for both the release of about 4410 samples and the rest of the glide, which has
    // to go on after the envelope has become idle.
    rig.run(44101);
    EXPECT_EQ(rig.stage(), kStageIdle);
    EXPECT_EQ(rig.glidePos(), rig.length(60));
    EXPECT_EQ(rig.delayLength(), expectedIntDelay(rig.length(60)));
}

TEST(FeedbackGlide, EveryPortamentoAndAttackLandsExactly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float portamentos[] = {0.0f, 1e-5f, 0.003f, 0.1f, 0.25f, -1.0f, nan};
    const float attacks[] = {0.0f, 0.01f, 0.5f};
    for (float prt : portamentos) {
        for (float attack : attacks) {
            FeedbackRig rig(prt, attack);
            rig.noteOn(20);
            // With a portamento of 0.25 s the first glide needs about 11025 samples, so it is cut
            // short here and the second one starts from a length between two keys.
            rig.run(512);
            rig.noteOn(70);  // glide on from wherever the first one got to
            // A zero, negative or NaN portamento must land within 8 samples. The test for a finite
            // value also keeps NaN out of the cast to int, which would be undefined.
            rig.run(std::isfinite(prt) && prt > 0 ? static_cast<int>(prt * 44100) + 8 : 8);
            EXPECT_EQ(rig.glidePos(), rig.length(70)) << prt << " " << attack;
            // With an attack of 0.5 s and a short glide this note-off arrives while the envelope
            // is still in Attack, and it must release all the same.
            rig.noteOff(70);
            rig.run(2);
            EXPECT_EQ(rig.stage(), kStageRelease) << prt << " " << attack;
        }
    }
}

TEST(FeedbackGlide, OnlyTheSoundingKeysNoteOffReleases) {
    FeedbackRig rig(0.0f, 0.0f);
    rig.noteOn(30);
    rig.run(64);
    rig.noteOn(50);
    rig.run(64);
    rig.noteOff(30);
    rig.run(64);
    EXPECT_NE(rig.stage(), kStageRelease) << "the note-off of the earlier key is dropped";
    EXPECT_NE(rig.stage(), kStageIdle);
    rig.noteOff(50);
    rig.run(2);
    EXPECT_EQ(rig.stage(), kStageRelease);
}

// The key, not its delay length, tells the sounding note: retuned while it
// holds, its note-off still releases the voice; notes at one frame act in order.
TEST(FeedbackGlide, TheSoundingKeysNoteOffReleasesAfterARetuneAndInOrderWithinAFrame) {
    FeedbackRig rig(0.5f, 0.0f);
    rig.noteOn(60);
    rig.run(1000);
    rig.retune(60, 0.5f * rig.length(60));
    rig.noteOff(60, 17);
    rig.run(17);
    EXPECT_NE(rig.stage(), kStageRelease);
    rig.run(1);
    EXPECT_EQ(rig.stage(), kStageRelease);

    FeedbackRig legato(0.0f, 0.0f);
    legato.noteOn(30);
    legato.run(64);
    legato.noteOn(50, 5);  // the next key, then the earlier key's note-off, at one frame
    legato.noteOff(30, 5);
    legato.run(64);
    EXPECT_EQ(legato.glidePos(), legato.length(50));
    EXPECT_NE(legato.stage(), kStageRelease);
    legato.noteOff(50, 5);
    legato.noteOn(50, 5);  // a note-off, then a note-on again: it sounds on
    legato.run(64);
    EXPECT_NE(legato.stage(), kStageRelease);
    EXPECT_NE(legato.stage(), kStageIdle);
}

TEST(FeedbackGlide, KeysOutsideTheLineAreIgnored) {
    // With no portamento an accepted key would have landed well within the 64 frames, so a
    // position still at 500 shows that the note-on was dropped.
    for (int key : {0, 87}) {  // 10 samples, and 44100 samples
        FeedbackRig rig(0.0f, 0.0f);
        rig.noteOn(key);
        rig.run(64);
        EXPECT_EQ(rig.stage(), kStageIdle) << key;
        EXPECT_EQ(rig.glidePos(), 500.0f) << key;
    }
}

}  // namespace
}  // namespace korvelin
