// Measurements in physical units on what the built plug-in renders: a tone's
// frequency from its phase, the energy of a band, a decay in dB per second.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {

constexpr double kTwoPi = 6.283185307179586;

inline double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

// A fresh instance at `rate`, resumed, in blocks of 512.
inline std::unique_ptr<host::Plugin> instanceAt(float rate) {
    auto plugin = loadPlugin();
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(rate);
    plugin->setBlockSize(512);
    plugin->resume();
    return plugin;
}

// Renders `frames` frames in blocks of 512 with the input `input(n, &left, &right)`,
// `beforeBlock(first frame)` called before each block (for events); a block
// also ends before each frame of `splits`, so that events can start a block.
inline StereoBuffer renderFrames(host::Plugin& plugin, int frames,
                                 const std::function<void(int, float*, float*)>& input,
                                 const std::function<void(int)>& beforeBlock = {},
                                 const std::vector<int>& splits = {}) {
    StereoBuffer out(frames);
    StereoBuffer in(512);
    StereoBuffer block(512);
    for (int start = 0, n = 0; start < frames; start += n) {
        n = std::min(512, frames - start);
        for (int split : splits) {
            if (split > start && split < start + n) n = split - start;
        }
        for (int i = 0; i < 512; ++i) {
            in.left[i] = in.right[i] = 0.0f;
            if (i < n && input) input(start + i, &in.left[i], &in.right[i]);
        }
        if (beforeBlock) beforeBlock(start);
        plugin.processReplacing(in.get(), block.get(), n);
        std::copy_n(block.left.begin(), n, out.left.begin() + start);
        std::copy_n(block.right.begin(), n, out.right.begin() + start);
    }
    return out;
}

// The complex amplitude of f cycles per sample in x over a Hann window of
// `length` samples from `start`, relative to the phase at `start`.
inline std::complex<double> phasorAt(const std::vector<double>& x, int start, int length,
                                     double f) {
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (int n = 0; n < length; ++n) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * (n + 0.5) / length);
        sum += w * x[start + n] * std::polar(1.0, -kTwoPi * f * n);
        weights += w;
    }
    return 2.0 * sum / weights;
}

// The frequency near f0 (cycles per sample) of the tone in x from `start`:
// the phase it gains between two Hann windows of 8 periods, 2 and then 16
// periods apart (the first step unwraps the second).
inline double toneFrequency(const std::vector<double>& x, int start, double f0) {
    const double period = 1.0 / f0;
    double f = f0;
    for (double apart : {2.0, 16.0}) {
        const int length = static_cast<int>(std::lround((apart < 4.0 ? 4.0 : 8.0) * period));
        const int later = start + static_cast<int>(std::lround(apart * period));
        if (later + length > static_cast<int>(x.size())) return std::nan("short");
        const std::complex<double> a = phasorAt(x, start, length, f);
        const std::complex<double> b = phasorAt(x, later, length, f);
        // The phase of b over a, against the phase f itself gains meanwhile.
        const double gained = std::arg(b / a);
        const double expected = kTwoPi * f * (later - start);
        const double wrapped = std::remainder(gained - expected, kTwoPi);
        f += wrapped / (kTwoPi * (later - start));
    }
    return f;
}

inline std::vector<double> sumOf(const StereoBuffer& b) {
    std::vector<double> x(b.left.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(b.left[i]) + b.right[i];
    return x;
}

// Radix-2 transform of x (zero-padded to n, a power of two).
inline std::vector<std::complex<double>> spectrum(const std::vector<double>& x, std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < std::min(n, x.size()); ++i) a[i] = x[i];
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -kTwoPi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t j = 0; j < len / 2; ++j, w *= step) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
    return a;
}

inline std::size_t powerOfTwoAtLeast(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace korvelin::testing
