// The built-in test signal that vst-render's --excitation and plugin-probe feed.
#include "host/excitation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using korvelin::host::Excitation;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// `frames` frames of the signal, generated in blocks of the given sizes in turn.
std::vector<std::vector<float>> generate(const std::vector<std::string>& kinds,
                                         Excitation::Noise noise, int frames,
                                         const std::vector<int>& blocks) {
    Excitation excitation(kinds, kChannels, kRate, noise);
    std::vector<std::vector<float>> out(kChannels,
                                        std::vector<float>(static_cast<std::size_t>(frames)));
    std::size_t next = 0;
    for (int start = 0; start < frames;) {
        const int size = std::min(blocks[next++ % blocks.size()], frames - start);
        float* channels[kChannels] = {out[0].data() + start, out[1].data() + start};
        excitation.generate(channels, size);
        start += size;
    }
    return out;
}

const Excitation::Noise kBothDraws[] = {Excitation::Noise::kPerChannel, Excitation::Noise::kShared};

TEST(Excitation, DoesNotDependOnHowItIsSplitIntoBlocks) {
    const std::vector<std::string> all = {"bursts", "clicks", "noise"};
    for (const Excitation::Noise noise : kBothDraws) {
        const auto whole = generate(all, noise, kRate, {kRate});
        EXPECT_EQ(generate(all, noise, kRate, {1, 7, 512, 33, 4096}), whole);
        EXPECT_EQ(generate(all, noise, kRate, {1}), whole);
    }
}

TEST(Excitation, BurstsAndClicksComeTwiceASecondAtTheirPlaces) {
    for (const Excitation::Noise noise : kBothDraws) {
        const auto signal = generate({"bursts", "clicks"}, noise, kRate, {512});
        for (int i = 0; i < kRate; ++i) {
            const int phase = i % (kRate / 2);
            const bool inBurst = phase >= kRate / 20 && phase < kRate / 20 + kRate / 100;
            for (int c = 0; c < kChannels; ++c) {
                const float sample = signal[c][static_cast<std::size_t>(i)];
                if (phase == kRate / 20 + kRate / 4) {
                    EXPECT_EQ(sample, c == 0 ? 0.8f : -0.8f) << "frame " << i;
                } else if (!inBurst) {
                    ASSERT_EQ(sample, 0.0f) << "frame " << i << " channel " << c;
                } else {
                    // The burst's envelope decays from 0.5 over its length.
                    ASSERT_LE(std::fabs(sample), 0.5f) << "frame " << i;
                }
            }
        }
        // The two channels carry different noise.
        const std::size_t burst = kRate / 20 + 10;
        EXPECT_NE(signal[0][burst], signal[1][burst]);
    }
}

// Per channel, each generator advances every frame: the noise in a burst is
// the steady noise's, whichever kinds are mixed in. Shared, the noise is drawn
// only for the samples that take it, so adding clicks changes nothing else.
TEST(Excitation, NoiseIsDrawnAsItsModeSays) {
    const int frames = kRate;
    const auto noiseOnly = generate({"noise"}, Excitation::Noise::kPerChannel, frames, {512});
    const auto burstsOnly = generate({"bursts"}, Excitation::Noise::kPerChannel, frames, {512});
    const std::size_t inBurst = kRate / 2 + kRate / 20;  // the second burst's first frame
    for (int c = 0; c < kChannels; ++c) {
        EXPECT_FLOAT_EQ(burstsOnly[c][inBurst], 0.5f * (noiseOnly[c][inBurst] / 0.1f))
            << "channel " << c;
    }

    const auto sharedBursts = generate({"bursts"}, Excitation::Noise::kShared, frames, {512});
    const auto sharedBoth =
        generate({"bursts", "clicks"}, Excitation::Noise::kShared, frames, {512});
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < frames; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            if (i % (kRate / 2) == kRate / 20 + kRate / 4) continue;  // the clicks
            ASSERT_EQ(sharedBoth[c][at], sharedBursts[c][at]) << "frame " << i;
        }
    }
    // The shared stream's second burst starts where the first one's draws
    // ended: two channels times one burst's length of draws before it.
    korvelin::host::NoiseSource stream(0x4B6F7276u);
    for (int draw = 0; draw < kChannels * (kRate / 100); ++draw) stream.next();
    EXPECT_EQ(sharedBursts[0][inBurst], 0.5f * stream.next());
    EXPECT_EQ(sharedBursts[1][inBurst], 0.5f * stream.next());
}

}  // namespace
