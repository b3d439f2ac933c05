/*
 * Builds the signal frame by frame from a running position, which persists between generate calls,
 * so splitting a render into different block sizes gives the same samples. The position within a
 * repeating period decides when the burst and the click sound, and the enabled kinds are summed.
 */
#include "host/excitation.h"

#include <cmath>

namespace korvelin::host {

namespace {
// Must not be zero: a zero xorshift state stays zero, and next() would then return -1 forever.
constexpr std::uint32_t kSeed = 0x4B6F7276u;
constexpr std::uint32_t kChannelSeedStep = 0x9E3779B9u;
}  // namespace

// At 48000 Hz the period is 24000 frames, the burst covers 2400 to 2879 and the click falls on
// 14400. The minimum of 1 prevents division by zero at very low rates.
Excitation::Excitation(const std::vector<std::string>& kinds, int channels, int sampleRate,
                       Noise noise)
    : draw_(noise),
      channels_(channels),
      period_(sampleRate / 2 > 0 ? sampleRate / 2 : 1),
      burstStart_(sampleRate / 20),
      burstLength_(sampleRate / 100 > 0 ? sampleRate / 100 : 1),
      clickAt_(sampleRate / 20 + sampleRate / 4) {
    for (const std::string& kind : kinds) {
        bursts_ = bursts_ || kind == "bursts";
        clicks_ = clicks_ || kind == "clicks";
        noise_ = noise_ || kind == "noise";
    }
    const int sources = draw_ == Noise::kShared ? 1 : channels;
    for (int c = 0; c < sources; ++c) sources_.emplace_back(kSeed + kChannelSeedStep * c);
}

void Excitation::generate(float* const* channels, int frames) {
    for (int i = 0; i < frames; ++i, ++position_) {
        const std::int64_t phase = position_ % period_;
        const bool inBurst = bursts_ && phase >= burstStart_ && phase < burstStart_ + burstLength_;
        const float age =
            static_cast<float>(phase - burstStart_) / static_cast<float>(burstLength_);
        for (int c = 0; c < channels_; ++c) {
            float white = 0.0f;
            if (draw_ == Noise::kPerChannel) {
                // Every generator advances each frame.
                white = sources_[static_cast<std::size_t>(c)].next();
            } else if (noise_ || inBurst) {
                white = sources_[0].next();
            }
            float sample = 0.0f;
            if (noise_) sample += 0.1f * white;
            // Age runs from 0 to just under 1, so the burst's gain falls from 0.5 to about 0.003.
            if (inBurst) sample += 0.5f * std::exp(-5.0f * age) * white;
            // Odd channels get the opposite sign, so a stereo click cancels in a mono sum.
            if (clicks_ && phase == clickAt_) sample += (c % 2 == 0) ? 0.8f : -0.8f;
            channels[c][i] = sample;
        }
    }
}

}  // namespace korvelin::host
