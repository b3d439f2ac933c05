// The 19 values of one key, in their fixed slot order, and the settings the
// block routine reads: what the control side hands to the audio thread.
#pragma once

#include <cstdint>

#include "engine/lagrange_tap.h"

namespace korvelin {

constexpr int kNumKeys = 88;
constexpr int kNumGlobals = 41;
constexpr int kFeedbackVoice = 88;  // envelope slot of the feedback voice
constexpr int kNumVoices = 89;
constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;
constexpr int kFeedbackDelaySize = 44100;

enum KeySlot : int {
    kSlotPitch = 0,
    kSlotDelayLength = 1,
    kSlotDecay = 2,
    kSlotBrightness = 3,
    kSlotLfoRate = 4,
    kSlotLevel = 5,
    kSlotLfoToPan = 6,
    kSlotPan = 7,
    kSlotLfoToBrightness = 8,
    kSlotReserved9 = 9,
    kSlotReserved10 = 10,
    kSlotEnvAttack = 11,
    kSlotEnvAttackSamples = 12,
    kSlotEnvDecay = 13,
    kSlotEnvDecaySamples = 14,
    kSlotEnvSustain = 15,
    kSlotEnvRelease = 16,
    kSlotEnvReleaseSamples = 17,
    kSlotEnvToLevel = 18,
    kKeySlots = 19,
};

// Global parameters the engine reads.
enum GlobalParam : int {
    kEditorPage = 1,
    kFeedbackLevel = 18,
    kFeedbackVelocity = 19,
    kFeedbackDistortion = 20,
    kFeedbackCutoff = 21,
    kPortamento = 22,
    kFeedbackAttack = 23,
    kFeedbackDecay = 24,
    kFeedbackSustain = 25,
    kFeedbackRelease = 26,
    kVolume = 27,
    kMix = 28,
};

struct KeyParams {
    float slot[kKeySlots];
};
static_assert(sizeof(KeyParams) == 76);

// Envelope stage codes.
enum EnvStage : std::int32_t {
    kStageAttack = 2,
    kStageSustain = 4,
    kStageDecay = 5,
    kStageRelease = 6,
    kStageIdle = 7,
};

// The coefficients of the wet signal's high-pass (engine/dc_blocker.h): per
// section the damping k = 1/Q and the trapezoidal integrators' factors.
constexpr int kDcSections = 3;
struct DcBlockerCoefficients {
    float k[kDcSections] = {0.0f, 0.0f, 0.0f};
    float a1[kDcSections] = {1.0f, 1.0f, 1.0f};
    float a2[kDcSections] = {0.0f, 0.0f, 0.0f};
    float a3[kDcSections] = {0.0f, 0.0f, 0.0f};
};

// Everything the block routine reads that the control side writes. The audio
// thread keeps its own copy and replaces it whole between blocks.
struct EngineSettings {
    float globals[kNumGlobals];
    KeyParams keys[kNumKeys];
    LagrangeTap comb[kNumKeys];
    std::int32_t attackSamples[kNumKeys];
    std::int32_t decaySamples[kNumKeys];
    std::int32_t releaseSamples[kNumKeys];
    std::int32_t lfoIncrement[kNumKeys];
    // The rate in force, in samples per second: the feedback voice's times and
    // glide count it, and the filters' coefficients are made for it (see
    // derive()). Every other count and length above is already in its samples.
    float sampleRate = 44100.0f;

    // Derived from the values above by derive(), which the engine runs when it
    // takes the settings: the loop filters' coefficients at the rate (the
    // brightness slots are values at 44100 Hz), the feedback filters'
    // coefficients, the wet signal's DC blocker and where the feedback line's
    // first glide starts.
    float loopCoef[kNumKeys] = {};
    float feedbackLow = 0.05f;
    float feedbackCut = 0.0f;
    DcBlockerCoefficients dcBlocker;
    float glideStart = 500.0f;
    void derive() noexcept;
};

// trunc(v × rate × v) as a sample count; saturates, and not-a-number gives 0.
std::int32_t envelopeSamples(float v, float sampleRate) noexcept;

}  // namespace korvelin
