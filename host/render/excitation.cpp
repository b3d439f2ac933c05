/*
 * Builds the test signal frame by frame from a running position, so successive generate() calls
 * join without a seam whatever their sizes. The constructor turns the sample rate into offsets
 * within a half-second period and seeds the noise; generate() finds the phase and sums the chosen
 * kinds.
 */
#include "host/render/excitation.h"

#include <cmath>

namespace korvelin::render {

// At 48000 Hz the period is 24000 frames, a burst covers 2400 to 2879 and the click falls at
// 14400. The minimum of 1 keeps tiny rates from dividing by zero.
Excitation::Excitation(const std::vector<std::string>& kinds, int channels, int sampleRate)
    : channels_(channels),
      period_(sampleRate / 2 > 0 ? sampleRate / 2 : 1),
      burstStart_(sampleRate / 20),
      burstLength_(sampleRate / 100 > 0 ? sampleRate / 100 : 1),
      clickAt_(sampleRate / 20 + sampleRate / 4) {
    for (const std::string& kind : kinds) {
        bursts_ = bursts_ || kind == "bursts";
        clicks_ = clicks_ || kind == "clicks";
        noise_ = noise_ || kind == "noise";
    }
    // Distinct seeds give each channel its own noise; the unsigned arithmetic wraps.
    for (int c = 0; c < channels; ++c) state_.push_back(0x4B6F7276u + 0x9E3779B9u * c);
}

float Excitation::nextNoise(int channel) {
    // xorshift32: small, fast and the same everywhere; uniform in [-1, 1).
    std::uint32_t& s = state_[static_cast<std::size_t>(channel)];
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The upper 24 bits fit a float exactly: 0 gives -1, 0xFFFFFF just under 1.
    return static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
}

void Excitation::generate(float* const* channels, int frames) {
    for (int i = 0; i < frames; ++i, ++position_) {
        const std::int64_t phase = position_ % period_;
        const bool inBurst = bursts_ && phase >= burstStart_ && phase < burstStart_ + burstLength_;
        const float age =
            static_cast<float>(phase - burstStart_) / static_cast<float>(burstLength_);
        for (int c = 0; c < channels_; ++c) {
            // Every generator advances each frame, so the noise does not depend
            // on which kinds are mixed in.
            const float white = nextNoise(c);
            float sample = 0.0f;
            if (noise_) sample += 0.1f * white;
            if (inBurst) sample += 0.5f * std::exp(-5.0f * age) * white;
            if (clicks_ && phase == clickAt_) sample += (c % 2 == 0) ? 0.8f : -0.8f;
            channels[c][i] = sample;
        }
    }
}

}  // namespace korvelin::render
