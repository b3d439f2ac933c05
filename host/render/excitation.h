// A built-in test signal, so that a render needs no sample file: short
// decaying noise bursts, single-sample clicks and steady noise, alone or
// summed, the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

class Excitation {
public:
    // kinds: any of "bursts", "clicks", "noise".
    Excitation(const std::vector<std::string>& kinds, int channels, int sampleRate);
    // The next `frames` frames into planar buffers (one per channel).
    void generate(float* const* channels, int frames);

private:
    float nextNoise(int channel);

    bool bursts_ = false;
    bool clicks_ = false;
    bool noise_ = false;
    int channels_;
    std::int64_t period_;      // a burst and a click every period
    std::int64_t burstStart_;  // offsets within the period
    std::int64_t burstLength_;
    std::int64_t clickAt_;
    std::int64_t position_ = 0;
    std::vector<std::uint32_t> state_;  // one noise generator per channel
};

}  // namespace korvelin::render
