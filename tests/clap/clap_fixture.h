// Loads the built Korvelin.clap through the host library's CLAP loader, as a
// host would, with the buffers and renders the tests share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/clap_host.h"
#include "tests/support/test_noise.h"

namespace korvelin::testing {

inline std::unique_ptr<host::ClapPlugin> loadClap() {
    std::string error;
    auto plugin = host::ClapPlugin::load(KORVELIN_CLAP_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Two planar channels.
struct Stereo {
    explicit Stereo(std::size_t frames, float fill = 0.0f)
        : left(frames, fill), right(frames, fill) {}
    std::vector<float> left, right;
    float* ptr[2] = {nullptr, nullptr};
    float* const* channels() {
        ptr[0] = left.data();
        ptr[1] = right.data();
        return ptr;
    }
    float* const* at(std::size_t offset) {
        ptr[0] = left.data() + offset;
        ptr[1] = right.data() + offset;
        return ptr;
    }
    void fillNoise(Noise& noise, float gain = 1.0f) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = gain * noise.next();
            right[i] = gain * noise.next();
        }
    }
};

// Every sample a number and none subnormal: where the first fault is, or -1.
inline long firstBadSample(const std::vector<float>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int c = std::fpclassify(samples[i]);
        if (c == FP_NAN || c == FP_INFINITE || c == FP_SUBNORMAL) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace korvelin::testing
