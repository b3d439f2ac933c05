// A built-in test signal, so that a render or a probe needs no sample file:
// short decaying noise bursts, single-sample clicks and steady noise, alone or
// summed, the same on every run. vst-render's --excitation and plugin-probe's
// input both come from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::host {

// xorshift32: small, fast and the same everywhere.
class NoiseSource {
public:
    explicit NoiseSource(std::uint32_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state_;
};

class Excitation {
public:
    // How the noise is drawn. kPerChannel: one generator per channel, each
    // advanced every frame, so that the noise does not depend on which kinds
    // are mixed in (vst-render). kShared: one generator, drawn by the channels
    // in turn only for the samples that take noise (plugin-probe).
    enum class Noise { kPerChannel, kShared };

    // kinds: any of "bursts", "clicks", "noise".
    Excitation(const std::vector<std::string>& kinds, int channels, int sampleRate,
               Noise noise = Noise::kPerChannel);
    // The next `frames` frames into planar buffers (one per channel).
    void generate(float* const* channels, int frames);

private:
    bool bursts_ = false;
    bool clicks_ = false;
    bool noise_ = false;
    Noise draw_;
    int channels_;
    std::int64_t period_;      // a burst and a click every period
    std::int64_t burstStart_;  // offsets within the period
    std::int64_t burstLength_;
    std::int64_t clickAt_;
    std::int64_t position_ = 0;
    std::vector<NoiseSource> sources_;  // one per channel, or the one shared
};

}  // namespace korvelin::host
