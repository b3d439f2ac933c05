// The ADSR envelopes of the voices: one stage machine, which the 88 key voices
// hold as a structure of arrays (Envelopes) and the feedback voice as a single
// Envelope (engine/feedback_path.h). fire starts a stage from the level it has;
// advance takes one sample's step of the stage machine; holdsStill says whether
// nothing moves for a while. Every call is for the audio thread: noexcept, no
// allocation.
#pragma once

#include <cstdint>

#include "engine/key_params.h"

namespace korvelin {

// One voice's envelope, on its four fields wherever they are held.
struct EnvelopeRef {
    float& level;
    float& step;
    std::int32_t& stage;
    std::int64_t& count;

    // A note-on: Attack towards 1 over `attack` samples.
    void fireAttack(double attack) noexcept;
    // A note-off: Release towards 0 over `release` samples.
    void fireRelease(double release) noexcept;
    // One sample of the stage machine: a stage that has run its length hands
    // over to the next (Attack to Decay towards the sustain level, Decay to
    // Sustain, Release to Idle at level 0); otherwise the level takes its step.
    void advance(double attack, double decay, double release, float sustain) noexcept;
};

// The key voices' envelopes.
struct Envelopes {
    static constexpr float kReleaseFloor = 1e-7f;  // a release below this ends

    float level[kNumKeys];
    float step[kNumKeys];
    std::int32_t stage[kNumKeys];
    std::int64_t count[kNumKeys];

    // The per-sample step from one level to another over length samples.
    static float stepTo(float from, float to, double length) noexcept {
        return static_cast<float>(static_cast<double>(to - from) / (length + 1.0));
    }

    // Sustain and Idle move nothing; with no trigger due within `frames`
    // samples (pending < 0: none scheduled), the voice holds still for them.
    // Branch-free, so that a loop over all keys runs on vector lanes.
    static bool holdsStill(std::int32_t stage, std::int32_t pending, int frames) noexcept {
        const bool resting = (stage == kStageSustain) | (stage == kStageIdle);
        // As unsigned, a negative count (none scheduled) lies above every frame count.
        const bool noneDue =
            static_cast<std::uint32_t>(pending) >= static_cast<std::uint32_t>(frames);
        return resting & noneDue;
    }

    // A pending trigger's count for one sample: whether the trigger fires in
    // it (a count of 0), counting down while one is pending.
    static bool triggerFires(std::int32_t& pending) noexcept {
        if (pending < 0) return false;
        return pending-- == 0;
    }
    // A voice that holds still for `frames` samples only counts its trigger down.
    static std::int32_t countedDown(std::int32_t pending, int frames) noexcept {
        return pending - (pending >= 0 ? frames : 0);
    }

    EnvelopeRef voice(int v) noexcept { return {level[v], step[v], stage[v], count[v]}; }
    void fireAttack(int v, double attack) noexcept { voice(v).fireAttack(attack); }
    void fireRelease(int v, double release) noexcept { voice(v).fireRelease(release); }
    void advance(int v, double attack, double decay, double release, float sustain) noexcept {
        voice(v).advance(attack, decay, release, sustain);
    }
};

// A single voice's envelope, as the feedback voice holds it.
struct Envelope {
    float level = 0.0f;
    float step = 0.0f;
    std::int32_t stage = kStageIdle;
    std::int64_t count = 0;

    EnvelopeRef ref() noexcept { return {level, step, stage, count}; }
    bool holdsStill(std::int32_t pending, int frames) const noexcept {
        return Envelopes::holdsStill(stage, pending, frames);
    }
};

inline void EnvelopeRef::fireAttack(double attack) noexcept {
    count = 0;
    stage = kStageAttack;
    step = Envelopes::stepTo(level, 1.0f, attack);
}

inline void EnvelopeRef::fireRelease(double release) noexcept {
    count = 0;
    stage = kStageRelease;
    step = Envelopes::stepTo(level, 0.0f, release);
}

inline void EnvelopeRef::advance(double attack, double decay, double release,
                                 float sustain) noexcept {
    const std::int64_t m = count;
    const double md = static_cast<double>(m);
    switch (stage) {
        case kStageAttack:
            count = m + 1;
            if (md > attack) {
                stage = kStageDecay;
                step = Envelopes::stepTo(level, sustain, decay);
                count = 0;
            } else {
                level += step;
            }
            break;
        case kStageDecay:
            count = m + 1;
            if (md > decay) {
                stage = kStageSustain;
                step = 0.0f;
                count = 0;
            } else {
                level += step;
            }
            break;
        case kStageRelease:
            count = m + 1;
            if (md > release || level < Envelopes::kReleaseFloor) {
                stage = kStageIdle;
                count = 0;
                step = 0.0f;
                level = 0.0f;
            } else {
                level += step;
            }
            break;
        default:  // Idle and Sustain hold
            break;
    }
}

}  // namespace korvelin
