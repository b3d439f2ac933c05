// The tests' deterministic noise: the same samples on every run and every
// system, so that renders compare sample for sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvelin::testing {

// A linear congruential generator: next() in [-0.5, 0.5), below(n) in [0, n).
class Noise {
public:
    explicit Noise(std::uint32_t seed = 1) : state_(seed) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / 16777216.0f - 0.5f;
    }
    std::uint32_t below(std::uint32_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

private:
    std::uint32_t state_;
};

// One channel of noise in [-0.25, 0.25) from the same generator's full state.
inline std::vector<float> noise(int frames, std::uint32_t seed) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f * 0.5f;
    }
    return out;
}

}  // namespace korvelin::testing
