// The envelope unit on its own: the stage machine's lengths and hand-overs,
// and when a voice holds still.
#include "engine/envelope.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvelin {
namespace {

// The stages are set by name after the bytes are zeroed, so the tests do not depend on kStageIdle
// being zero.
Envelopes idle() {
    Envelopes e;
    std::memset(&e, 0, sizeof e);
    for (auto& s : e.stage) s = kStageIdle;
    return e;
}

TEST(Envelope, AttackDecaySustainReleaseTakeTheirLengthsPlusOne) {
    Envelopes e = idle();
    e.fireAttack(0, 3.0);
    // Attack: 4 steps of 1/4 reach 1, the fifth sample hands over to Decay.
    for (int i = 0; i < 4; ++i) e.advance(0, 3.0, 1.0, 7.0, 0.5f);
    EXPECT_EQ(e.level[0], 1.0f);
    EXPECT_EQ(e.stage[0], kStageAttack);
    e.advance(0, 3.0, 1.0, 7.0, 0.5f);
    EXPECT_EQ(e.stage[0], kStageDecay);
    EXPECT_EQ(e.step[0], -0.25f);  // (0.5 - 1) / (1 + 1)
    // Two steps of -0.25 take the level from 1 to 0.5 and the third sample hands over to Sustain,
    // as in Attack.
    for (int i = 0; i < 3; ++i) e.advance(0, 3.0, 1.0, 7.0, 0.5f);
    EXPECT_EQ(e.stage[0], kStageSustain);
    EXPECT_EQ(e.level[0], 0.5f);
    for (int i = 0; i < 100; ++i) e.advance(0, 3.0, 1.0, 7.0, 0.5f);
    EXPECT_EQ(e.level[0], 0.5f) << "Sustain holds without a note-off";

    e.fireRelease(0, 7.0);
    // The fall starts from the current level: 0.5 / (7 + 1). Eight samples reach zero and a ninth
    // hands over to Idle.
    EXPECT_EQ(e.step[0], -0.0625f);
    for (int i = 0; i < 8; ++i) e.advance(0, 3.0, 1.0, 7.0, 0.5f);
    EXPECT_EQ(e.level[0], 0.0f);
    e.advance(0, 3.0, 1.0, 7.0, 0.5f);
    EXPECT_EQ(e.stage[0], kStageIdle);
    EXPECT_EQ(e.count[0], 0);
}

TEST(Envelope, AReleaseBelowTheFloorEndsAtOnceAndOnlyItsVoiceMoves) {
    Envelopes e = idle();
    e.stage[5] = kStageSustain;
    // Spread over 1e6 samples this release would last very long; the level is so small that the
    // first advance ends it instead. Voice 6 is there to show that no neighbouring entry is
    // touched.
    e.level[5] = 5e-8f;
    e.level[6] = 0.75f;
    e.stage[6] = kStageSustain;
    e.fireRelease(5, 1e6);
    e.advance(5, 0.0, 0.0, 1e6, 0.0f);
    EXPECT_EQ(e.stage[5], kStageIdle);
    EXPECT_EQ(e.level[5], 0.0f);
    EXPECT_EQ(e.level[6], 0.75f);
    EXPECT_EQ(e.stage[6], kStageSustain);
}

TEST(Envelope, HoldsStillOnlyInSustainOrIdleWithNoTriggerDue) {
    // The third argument is the span looked at: with 16, a trigger at 15 still falls inside it and
    // one at 16 does not, while -1 stands for no trigger. Release is never still, however far off
    // its trigger lies.
    const struct {
        std::int32_t stage;
        std::int32_t pending;
        bool still;
    } cases[] = {
        {kStageSustain, -1, true}, {kStageIdle, -1, true},     {kStageIdle, 16, true},
        {kStageIdle, 15, false},   {kStageIdle, 0, false},     {kStageAttack, -1, false},
        {kStageDecay, -1, false},  {kStageRelease, 40, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Envelopes::holdsStill(c.stage, c.pending, 16), c.still)
            << "stage " << c.stage << " pending " << c.pending;
    }
}

}  // namespace
}  // namespace korvelin
