// The block routine in its straightforward form: every sample runs the feedback
// return, the envelopes, every comb in key order, the feedback voice, the
// shaper and the output. Kept as the oracle of the fast engine.
#include "engine/reference/reference_engine.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace korvelin {

namespace {

constexpr float kInputGain = 0.1f;
constexpr float kFeedbackSeconds = 44100.0f;  // the feedback voice's times ignore the sample rate
constexpr float kReleaseFloor = 1e-7f;
constexpr float kReturnClamp = 0.5f;
constexpr int kChunk = 16;  // LFOs tick once per chunk

// Read position of a ring for a delay: (write − D) modulo the ring.
int ringReadPos(int writePos, float intDelay) noexcept {
    const auto d = static_cast<std::int64_t>(intDelay);  // lagrangeTap keeps D in 0..4095
    // The mask is a modulo because the ring size is a power of two, and it also folds negative
    // differences: write 10 with D = 102 gives -92, which becomes 4004.
    return static_cast<int>((static_cast<std::int64_t>(writePos) - d) & kRingMask);
}

bool finite(float x) noexcept { return std::isfinite(x); }

float silentIfNotFinite(float x) noexcept { return finite(x) ? x : 0.0f; }

// The divisor is length + 1 because advanceStage moves the level on counts 0 to length inclusive:
// from 0 to 1 with length 99, a step of 0.01 is taken 100 times.
float step(float from, float to, double length) noexcept {
    return static_cast<float>(static_cast<double>(to - from) / (length + 1.0));
}

// Number of samples a glide of prt seconds spans: the counts m with m < prt × 44100 + 1,
// at least one so that every glide lands on its target.
std::int64_t glideSamples(float prt) noexcept {
    // Half a second gives 0.5 × 44100 + 1 = 22051 samples.
    const double x = static_cast<double>(prt * kFeedbackSeconds + 1.0f);
    // Written as a negation so that a NaN time, like zero or a negative one, gives a single-sample
    // glide.
    if (!(x > 1.0)) return 1;
    // Bounds x before the cast, which is undefined for values an int64 cannot hold.
    if (x > 4.0e18) return std::numeric_limits<std::int64_t>::max() / 2;
    return static_cast<std::int64_t>(std::ceil(x));
}

}  // namespace

ReferenceEngine::ReferenceEngine()
    : feedbackDelay_(std::make_unique<FractionalDelay>(kFeedbackDelaySize)) {
    init(44100.0f / kChunk);
}

ReferenceEngine::~ReferenceEngine() = default;

void ReferenceEngine::init(float lfoTickRate) {
    std::memset(ring_, 0, sizeof ring_);
    for (int k = 0; k < kNumKeys; ++k) {
        writePos_[k] = 0;
        readPos_[k] = ringReadPos(0, settings_.comb[k].intDelay);
        combOut_[k] = 0.0f;
        loopState_[k] = 0.0f;
        lfoValue_[k] = 0.0f;
        lfo_[k].tickRate = lfoTickRate;
        lfo_[k].phase = 0;
        lfo_[k].fillTable(Lfo::kTriangle);
    }
    for (int v = 0; v < kNumVoices; ++v) {
        envLevel_[v] = 0.0f;
        envStep_[v] = 0.0f;
        envStage_[v] = kStageIdle;
        envCount_[v] = 0;
        pendingCount_[v] = -1;
        pendingVelocity_[v] = 0.0f;
    }
    fbLow_ = 0.0f;
    fbBand_ = 0.0f;
    feedbackDelay_->clear();
    feedbackDelay_->setDelay(22050.0f);
    glideStep_ = 0.0f;
    glidePos_ = 500.0f;
    glideTarget_ = 500.0f;
    glideRemaining_ = 0;
    feedbackKey_ = -1;
    soundingKey_ = -1;
    notes_.clear();
    dcOffset_ = 1e-7f;
}

// Replaces the settings whole, then refreshes what is derived from them. Read positions are
// measured from the current write positions, so the rings keep their contents, and LFO phases run
// on without a jump.
void ReferenceEngine::take(const EngineSettings& settings) noexcept {
    settings_ = settings;
    for (int k = 0; k < kNumKeys; ++k) {
        readPos_[k] = ringReadPos(writePos_[k], settings_.comb[k].intDelay);
        lfo_[k].increment = settings_.lfoIncrement[k];
    }
}

// Empties the rings, filters and envelope levels. Stages, stage counts, pending triggers, the
// glide and the LFO phases keep their values.
void ReferenceEngine::resume() noexcept {
    std::memset(ring_, 0, sizeof ring_);
    for (int k = 0; k < kNumKeys; ++k) {
        combOut_[k] = 0.0f;
        writePos_[k] = 0;
        readPos_[k] = ringReadPos(0, settings_.comb[k].intDelay);
        loopState_[k] = 0.0f;
        envLevel_[k] = 0.0f;
        envStep_[k] = 0.0f;
    }
    feedbackDelay_->clear();
    envLevel_[kFeedbackVoice] = 0.0f;
    envStep_[kFeedbackVoice] = 0.0f;
    fbLow_ = 0.0f;
    fbBand_ = 0.0f;
}

bool ReferenceEngine::scheduleNoteOn(int voice, std::int32_t frame, float velocity,
                                     int key) noexcept {
    return scheduleNote(voice, frame, velocity, key);
}

bool ReferenceEngine::scheduleNoteOff(int voice, std::int32_t frame, int key) noexcept {
    return scheduleNote(voice, frame, -1.0f, key);
}

bool ReferenceEngine::scheduleNote(int voice, std::int32_t frame, float velocity,
                                   int key) noexcept {
    if (voice < 0 || voice > kFeedbackVoice || key < 0 || key >= kNumKeys) return false;
    return notes_.push({frame > 0 ? frame : 0, voice, key, velocity});
}

// Changes the stages alone: levels freeze where they are, pending triggers still fire, and the
// feedback voice is untouched.
void ReferenceEngine::silenceKeyVoices() noexcept {
    for (int k = 0; k < kNumKeys; ++k) envStage_[k] = kStageIdle;
}

// This is the integer part D = ceil(d) + 1, not the requested delay d.
float ReferenceEngine::feedbackDelayLength() const noexcept {
    return static_cast<float>(feedbackDelay_->intDelay());
}

// A key takes part in the envelope work when a trigger is pending for it, a
// note is due for it in the block, or it is not Idle.
void ReferenceEngine::buildKeySets(std::int32_t frames) noexcept {
    activeKeys_.count = 0;
    lfoKeys_.count = 0;
    plainKeys_.count = 0;
    bool noteDue[kNumKeys] = {};
    for (int i = 0; i < notes_.size(); ++i) {
        const NoteEvent& e = notes_[i];
        if (e.frame < frames && e.voice != kFeedbackVoice) noteDue[e.voice] = true;
    }
    for (int k = 0; k < kNumKeys; ++k) {
        if (noteDue[k] || pendingCount_[k] >= 0 || envStage_[k] != kStageIdle) {
            activeKeys_.key[activeKeys_.count++] = k;
        }
        const float* p = settings_.keys[k].slot;
        if (p[kSlotLevel] > 0.0f) {
            if (p[kSlotLfoToBrightness] > 0.0f || p[kSlotLfoToPan] > 0.0f) {
                lfoKeys_.key[lfoKeys_.count++] = k;
            } else {
                plainKeys_.key[plainKeys_.count++] = k;
            }
        }
    }
}

// Filters the delay line's previous output into the feedback signal. lastOutput comes from the
// tick at the end of the preceding sample, which is what lets the loop close without a circular
// dependency.
float ReferenceEngine::feedbackReturn() noexcept {
    const float g = feedbackDelay_->lastOutput();
    const float cut = settings_.globals[kFeedbackCutoff];
    const float lev = settings_.globals[kFeedbackLevel];
    // fbLow_ follows the slow part of g, and the next line subtracts it: for a constant g it
    // settles near g, so fbBand_ falls towards 0 and no steady offset circulates.
    fbLow_ = 0.05f * g + 0.95f * fbLow_ + dcOffset_;
    fbBand_ = cut * (g - fbLow_) + (1.0f - cut) * fbBand_ + dcOffset_;
    float c = fbBand_;
    // A NaN fails both comparisons and passes through; processBlock catches it when it forms the
    // excitation.
    if (c > kReturnClamp) c = kReturnClamp;
    if (c < -kReturnClamp) c = -kReturnClamp;
    return c * lev * lev * envLevel_[kFeedbackVoice];
}

// Fires a due trigger, then advances the stage machine in the same sample, so a new attack takes
// its first step at once.
void ReferenceEngine::stepKeyEnvelope(int key) noexcept {
    const int v = key;
    if (pendingCount_[v] >= 0) {
        const bool fires = pendingCount_[v] == 0;
        // Counting down past 0 leaves -1, which frees the slot after the trigger has fired.
        --pendingCount_[v];
        if (fires) {
            envCount_[v] = 0;
            // The sign of the velocity picks attack or release; its size does not affect the
            // envelope.
            if (pendingVelocity_[v] > 0.0f) {
                envStage_[v] = kStageAttack;
                // Starting from the current level avoids a jump on a retrigger: from 0.4 with 59
                // samples, the step is 0.6 / 60 = 0.01.
                envStep_[v] = step(envLevel_[v], 1.0f, settings_.attackSamples[key]);
            } else {
                envStage_[v] = kStageRelease;
                envStep_[v] = step(envLevel_[v], 0.0f, settings_.releaseSamples[key]);
            }
        }
    }
    advanceStage(v, settings_.attackSamples[key], settings_.decaySamples[key],
                 settings_.releaseSamples[key], settings_.keys[key].slot[kSlotEnvSustain]);
}

void ReferenceEngine::stepFeedbackVoice() noexcept {
    constexpr int v = kFeedbackVoice;
    const float* g = settings_.globals;
    const double attack = g[kFeedbackAttack] * kFeedbackSeconds;
    const double decay = g[kFeedbackDecay] * kFeedbackSeconds;
    const double release = g[kFeedbackRelease] * kFeedbackSeconds;

    if (pendingCount_[v] >= 0) {
        const bool fires = pendingCount_[v] == 0;
        --pendingCount_[v];
        if (fires && feedbackKey_ >= 0) triggerFeedbackVoice(feedbackKey_, pendingVelocity_[v]);
    }

    // The glide runs its full length once started, whatever the envelope does meanwhile.
    if (glideRemaining_ > 0) {
        feedbackDelay_->setDelay(glidePos_);
        --glideRemaining_;
        if (glideRemaining_ == 1) {
            glidePos_ = glideTarget_;
        } else if (glideRemaining_ > 1) {
            glidePos_ += glideStep_;
        }
    }

    advanceStage(v, attack, decay, release, g[kFeedbackSustain]);
}

// A note-on opens the voice on a key whose delay length lies inside the line
// and glides there; a note-off releases it when its key is the one it sounds.
void ReferenceEngine::triggerFeedbackVoice(int key, float velocity) noexcept {
    constexpr int v = kFeedbackVoice;
    const float* g = settings_.globals;
    feedbackKey_ = key;
    if (velocity > 0.0f) {
        const float d = settings_.keys[key].slot[kSlotDelayLength];
        if (!(d > 20.0f && d < static_cast<float>(kFeedbackDelaySize))) return;
        envStage_[v] = kStageAttack;
        envCount_[v] = 0;
        envStep_[v] = step(envLevel_[v], 1.0f, g[kFeedbackAttack] * kFeedbackSeconds);
        soundingKey_ = key;
        // A linear glide from the length in use to d, landing exactly on d.
        glideTarget_ = d;
        glideRemaining_ = glideSamples(g[kPortamento]);
        if (glideRemaining_ == 1) {
            glidePos_ = d;
            glideStep_ = 0.0f;
        } else {
            glideStep_ = static_cast<float>(static_cast<double>(d - glidePos_) /
                                            static_cast<double>(glideRemaining_ - 1));
        }
    } else if (key == soundingKey_) {
        envStage_[v] = kStageRelease;
        envCount_[v] = 0;
        envStep_[v] = step(envLevel_[v], 0.0f, g[kFeedbackRelease] * kFeedbackSeconds);
        soundingKey_ = -1;
    }
}

// One sample of the stage machine. The count is tested before its increment, and the sample that
// changes stage leaves the level alone: with attack = 2, counts 0, 1 and 2 move the level and
// count 3 switches to Decay.
void ReferenceEngine::advanceStage(int v, double attack, double decay, double release,
                                   float sustain) noexcept {
    const std::int64_t m = envCount_[v];
    const double md = static_cast<double>(m);
    switch (envStage_[v]) {
        case kStageAttack:
            envCount_[v] = m + 1;
            if (md > attack) {
                envStage_[v] = kStageDecay;
                // Decay starts from the level actually reached, which may differ slightly from 1
                // through rounding or a fractional attack length.
                envStep_[v] = step(envLevel_[v], sustain, decay);
                envCount_[v] = 0;
            } else {
                envLevel_[v] += envStep_[v];
            }
            break;
        case kStageDecay:
            envCount_[v] = m + 1;
            if (md > decay) {
                // The level is not snapped to the sustain setting, so Sustain holds what the decay
                // steps reached, and later changes of the setting do not move it.
                envStage_[v] = kStageSustain;
                envStep_[v] = 0.0f;
                envCount_[v] = 0;
            } else {
                envLevel_[v] += envStep_[v];
            }
            break;
        case kStageRelease:
            envCount_[v] = m + 1;
            // The floor ends a release early once nothing audible is left; a note-off at level 0
            // goes idle on its first sample.
            if (md > release || envLevel_[v] < kReleaseFloor) {
                envStage_[v] = kStageIdle;
                envCount_[v] = 0;
                envStep_[v] = 0.0f;
                envLevel_[v] = 0.0f;
            } else {
                envLevel_[v] += envStep_[v];
            }
            break;
        default:  // Idle and Sustain hold
            break;
    }
}

void ReferenceEngine::processBlock(const float* const* inputs, float* const* outputs,
                                   std::int32_t frames, bool replace) noexcept {
    buildKeySets(frames);
    if (frames <= 0) return;

    const float vol = settings_.globals[kVolume];
    const float mix = settings_.globals[kMix];
    const float dst = settings_.globals[kFeedbackDistortion];
    const float shape = 10.0f * dst * dst;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    bool feedbackFault = false;
    int next = 0;  // the first note event still to take effect

    for (std::int32_t start = 0; start < frames; start += kChunk) {
        const std::int32_t end = frames - start > kChunk ? start + kChunk : frames;

        for (int i = 0; i < lfoKeys_.count; ++i) {
            const int k = lfoKeys_.key[i];
            lfoValue_[k] = lfo_[k].step();
        }

        for (std::int32_t n = start; n < end; ++n) {
            // The note events of this sample, in their order: a key's trigger
            // fires in it, the feedback voice's acts at once.
            for (; next < notes_.size() && notes_[next].frame <= n; ++next) {
                const NoteEvent& e = notes_[next];
                if (e.voice == kFeedbackVoice) {
                    triggerFeedbackVoice(e.key, e.velocity);
                } else {
                    pendingCount_[e.voice] = 0;
                    pendingVelocity_[e.voice] = e.velocity;
                }
            }

            // A non-finite input sample is silence, and so is a feedback return
            // that would make an excitation non-finite.
            const float x0 = silentIfNotFinite(in0[n]);
            const float x1 = silentIfNotFinite(in1[n]);

            const float fb = feedbackReturn();
            float e0 = kInputGain * x0 + fb;
            float e1 = kInputGain * x1 + fb;
            if (!finite(e0) || !finite(e1)) {
                e0 = kInputGain * x0;
                e1 = kInputGain * x1;
            }

            for (int i = 0; i < activeKeys_.count; ++i) stepKeyEnvelope(activeKeys_.key[i]);

            float w0 = 0.0f;
            float w1 = 0.0f;
            for (int pass = 0; pass < 2; ++pass) {
                const KeySet& set = pass == 0 ? lfoKeys_ : plainKeys_;
                for (int i = 0; i < set.count; ++i) {
                    const int k = set.key[i];
                    const float* p = settings_.keys[k].slot;
                    float b = p[kSlotBrightness];
                    float pan = p[kSlotPan];
                    if (pass == 0) {
                        const float lv = lfoValue_[k];
                        b = p[kSlotBrightness] *
                            (1.0f + 0.5f * p[kSlotLfoToBrightness] * (lv - 1.0f));
                        pan = p[kSlotPan] + 0.5f * p[kSlotLfoToPan] * lv;
                    }
                    loopState_[k] = loopState_[k] + b * (combOut_[k] - loopState_[k]) + dcOffset_;
                    float* ring = ring_[k];
                    ring[writePos_[k]] = p[kSlotDecay] * loopState_[k] + e1 + e0;
                    const LagrangeTap& tap = settings_.comb[k];
                    const int r = readPos_[k];
                    combOut_[k] = tap.coef[3] * ring[r] + tap.coef[2] * ring[(r + 1) & kRingMask] +
                                  tap.coef[1] * ring[(r + 2) & kRingMask] +
                                  tap.coef[0] * ring[(r + 3) & kRingMask];
                    writePos_[k] = (writePos_[k] + 1) & kRingMask;
                    readPos_[k] = (r + 1) & kRingMask;
                    const float yk = combOut_[k] * p[kSlotLevel] *
                                     (1.0f + p[kSlotEnvToLevel] * (envLevel_[k] - 1.0f));
                    w0 += pan * yk;
                    w1 += (1.0f - pan) * yk;
                }
            }

            stepFeedbackVoice();

            const float t = w0 + w1;
            const float u = (1.0f + shape) * t / (1.0f + shape * std::fabs(t)) + dcOffset_;
            feedbackDelay_->tick(u);
            if (!finite(u)) feedbackFault = true;

            dcOffset_ = -dcOffset_;

            if (replace) {
                out0[n] = vol * ((1.0f - mix) * x0 + mix * w0);
                out1[n] = vol * ((1.0f - mix) * x1 + mix * w1);
            } else {
                out0[n] += vol * w0;
                out1[n] += vol * w1;
            }
        }
    }
    notes_.advance(next, frames);
    heal(feedbackFault);
}

// At the end of a block: a key that ran with a non-finite loop filter state,
// comb output or decay (a decay that is not finite makes every ring input
// non-finite) gets a silent ring and filter; the feedback filters and delay
// line are cleared when one of them, or a value written into the line, is not
// finite; an envelope whose level or step is not finite gets level and step 0.
void ReferenceEngine::heal(bool feedbackFault) noexcept {
    // Checks just the keys whose combs ran in this block.
    for (int pass = 0; pass < 2; ++pass) {
        const KeySet& set = pass == 0 ? lfoKeys_ : plainKeys_;
        for (int i = 0; i < set.count; ++i) {
            const int k = set.key[i];
            if (finite(loopState_[k]) && finite(combOut_[k]) &&
                finite(settings_.keys[k].slot[kSlotDecay])) {
                continue;
            }
            // Positions are kept, so the emptied ring continues in step with its delay.
            std::memset(ring_[k], 0, sizeof ring_[k]);
            loopState_[k] = 0.0f;
            combOut_[k] = 0.0f;
        }
    }
    if (feedbackFault || !finite(fbLow_) || !finite(fbBand_) ||
        !finite(feedbackDelay_->lastOutput())) {
        feedbackDelay_->clear();
        fbLow_ = 0.0f;
        fbBand_ = 0.0f;
    }
    for (int v = 0; v < kNumVoices; ++v) {
        // The stage and count are left alone; a voice reset in Attack stays at 0 until its next
        // stage computes a new step.
        if (finite(envLevel_[v]) && finite(envStep_[v])) continue;
        envLevel_[v] = 0.0f;
        envStep_[v] = 0.0f;
    }
}

}  // namespace korvelin
