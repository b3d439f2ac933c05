// The ADSR envelopes of the 89 voices (the 88 keys and the feedback voice), as
// one unit: a structure of arrays with the three things a voice's envelope
// does. fire starts a stage from the level it has; advance takes one sample's
// step of the stage machine; holdsStill says whether nothing moves for a while.
// Every call is for the audio thread: noexcept, no allocation.
#pragma once

#include <cstdint>

#include "engine/key_params.h"

namespace korvelin {

struct Envelopes {
    static constexpr float kReleaseFloor = 1e-7f;  // a release below this ends

    float level[kNumVoices];
    float step[kNumVoices];
    std::int32_t stage[kNumVoices];
    std::int64_t count[kNumVoices];

    // The per-sample step from one level to another over length samples.
    static float stepTo(float from, float to, double length) noexcept {
        return static_cast<float>(static_cast<double>(to - from) / (length + 1.0));
    }

    // Sustain and Idle move nothing; with no trigger due within `frames`
    // samples (pending < 0: none scheduled), the voice holds still for them.
    static bool holdsStill(std::int32_t stage, std::int32_t pending, int frames) noexcept {
        return (stage == kStageSustain || stage == kStageIdle) &&
               (pending < 0 || pending >= frames);
    }

    // A note-on: Attack towards 1 over `attack` samples.
    void fireAttack(int v, double attack) noexcept {
        count[v] = 0;
        stage[v] = kStageAttack;
        step[v] = stepTo(level[v], 1.0f, attack);
    }
    // A note-off: Release towards 0 over `release` samples.
    void fireRelease(int v, double release) noexcept {
        count[v] = 0;
        stage[v] = kStageRelease;
        step[v] = stepTo(level[v], 0.0f, release);
    }

    // One sample of the stage machine: a stage that has run its length hands
    // over to the next (Attack to Decay towards the sustain level, Decay to
    // Sustain, Release to Idle at level 0); otherwise the level takes its step.
    void advance(int v, double attack, double decay, double release, float sustain) noexcept {
        const std::int64_t m = count[v];
        const double md = static_cast<double>(m);
        switch (stage[v]) {
            case kStageAttack:
                count[v] = m + 1;
                if (md > attack) {
                    stage[v] = kStageDecay;
                    step[v] = stepTo(level[v], sustain, decay);
                    count[v] = 0;
                } else {
                    level[v] += step[v];
                }
                break;
            case kStageDecay:
                count[v] = m + 1;
                if (md > decay) {
                    stage[v] = kStageSustain;
                    step[v] = 0.0f;
                    count[v] = 0;
                } else {
                    level[v] += step[v];
                }
                break;
            case kStageRelease:
                count[v] = m + 1;
                if (md > release || level[v] < kReleaseFloor) {
                    stage[v] = kStageIdle;
                    count[v] = 0;
                    step[v] = 0.0f;
                    level[v] = 0.0f;
                } else {
                    level[v] += step[v];
                }
                break;
            default:  // Idle and Sustain hold
                break;
        }
    }
};

}  // namespace korvelin
