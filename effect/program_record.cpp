#include "effect/program_record.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tuning/tuning_scale.h"

namespace korvelin {

namespace {

struct GlobalDefault {
    int index;
    float value;
};

// Parameters 2, 11, 14, 16, 17 and 29 to 40 have no default and stay 0.
constexpr GlobalDefault kGlobalDefaults[] = {
    {0, 0.0f},    {1, 0.0f},     {3, 0.0f},  {4, 0.95f},  {5, 0.95f},  {6, 0.98f},
    {7, 0.01144f}, {8, 0.003f},  {10, 1.0f}, {12, 0.98f}, {13, 0.0f},  {15, 0.5f},
    {18, 0.1f},   {19, 0.5f},    {20, 0.5f}, {21, 0.3f},  {22, 0.1f},  {23, 0.0f},
    {24, 0.05f},  {25, 0.02f},   {26, 0.1f}, {27, 1.0f},  {28, 1.0f},
};
constexpr std::uint32_t kParam9Bits = 0x3D72830Au;

}  // namespace

void makeDefaultProgram(ProgramRecord& record) {
    std::memset(&record, 0, sizeof record);
    for (const GlobalDefault& d : kGlobalDefaults) record.globals[d.index] = d.value;
    record.globals[9] = std::bit_cast<float>(kParam9Bits);

    TuningScale standard;
    for (int k = 0; k < kNumKeys; ++k) {
        const int note = k + 12;
        const double f = standard.noteFrequency(note);
        float* s = record.keys[k].slot;
        s[kSlotPitch] = static_cast<float>(std::log(f / 12.0) / std::log(682.0));
        s[kSlotDelayLength] = static_cast<float>(44100.0 / f);
        s[kSlotDecay] = 0.96f;
        s[kSlotBrightness] = 0.85f;
        s[kSlotLfoRate] = static_cast<float>(0.15 + 0.002 * k);
        s[kSlotLevel] = (3200 < 100 * note && 100 * note < 6200) ? 1.0f : 0.0f;
        s[kSlotLfoToPan] = 0.1f;
        s[kSlotPan] = 0.5f;
        s[kSlotLfoToBrightness] = 0.0f;
        s[kSlotEnvAttack] = 0.4f;
        s[kSlotEnvDecay] = 0.4f;
        s[kSlotEnvSustain] = 0.7f;
        s[kSlotEnvRelease] = 0.5f;
        s[kSlotEnvToLevel] = 0.5f;
    }
    std::memcpy(record.programName, "Init", 4);
}

}  // namespace korvelin
