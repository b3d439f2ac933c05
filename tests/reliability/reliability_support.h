// Shared pieces of the reliability checks: an effect linked in directly, whose
// audio-side state the tests may inspect, a checksum of the settings the engine
// works with, random programs, and the scale of the long runs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect/vst2/comb_resonator_edit.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/quiet_host.h"

namespace korvelin::testing {

// How much longer than the short run a check runs: tools/soak.sh sets it.
inline int soakFactor() {
    const char* text = std::getenv("KORVELIN_SOAK_FACTOR");
    const int factor = text != nullptr ? std::atoi(text) : 1;
    return factor > 0 ? factor : 1;
}

// FNV-1a over the bytes of a value that has no padding.
template <typename T>
std::uint64_t byteChecksum(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < sizeof value; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}
static_assert(sizeof(EngineSettings) ==
              4 * (kNumGlobals + kNumKeys * kKeySlots + kNumKeys * 6 + 4 * kNumKeys));

// The effect as the entry function builds it, created directly with a host of our
// own, so that a test can set per-key values and look at what the engine took.
// It holds every ring: create it on the heap, never on a thread's stack.
class ObservedResonator : public CombResonatorEdit {
public:
    ObservedResonator() : CombResonatorEdit(&quietHost) {}

    struct Snapshot {
        std::uint64_t generation;
        std::uint64_t checksum;
    };

    // Any control thread: the settings the control side holds now, and their generation.
    Snapshot controlSnapshot() {
        ControlLock lock(control_);
        return {generation_, byteChecksum(live_)};
    }
    // Audio thread, or while no audio runs: what the engine took last.
    Snapshot engineSnapshot() const {
        return {engineGeneration_, byteChecksum(engine_.settings())};
    }
    const ResonatorEngine& engine() const { return engine_; }
    std::uint64_t takenGeneration() const { return engineGeneration_; }
};

// Values for one key or global that a user can set: nominal 0..1, decay below 1.
inline float nominal(std::mt19937& rng) {
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

// A record with every setting inside its nominal range and a random name.
inline void randomNominalProgram(std::mt19937& rng, std::uint8_t* record) {
    Chunk c(std::vector<std::uint8_t>(kRecordSize, 0));
    for (int i = 0; i < 41; ++i) c.setGlobal(i, nominal(rng));
    for (int k = 0; k < 88; ++k) {
        for (int s = 0; s < 19; ++s) c.setKey(k, s, nominal(rng));
        c.setKey(k, kDecay, 0.999f * nominal(rng));
    }
    const std::string name = "R" + std::to_string(rng() % 100000);
    std::memcpy(c.bytes().data() + kNameOffset, name.c_str(), name.size() + 1);
    std::memcpy(record, c.bytes().data(), kRecordSize);
}

// Arbitrary bytes, except that the two texts end in a zero: what the effect reads
// back out of a record is then the record itself.
inline void randomBytesProgram(std::mt19937& rng, std::uint8_t* record) {
    for (std::size_t i = 0; i < kRecordSize; ++i) record[i] = static_cast<std::uint8_t>(rng());
    record[kNameOffset + 23] = 0;
    record[kPathOffset] = 0;  // standard tuning: no file to look for
}

inline bool isSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

}  // namespace korvelin::testing
