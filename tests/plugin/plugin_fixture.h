// Loads the built plug-in through the host library, as a host would, and
// offers the record layout of its chunks to the tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect/parameters.h"
#include "host/plugin_host.h"

namespace korvelin::testing {

constexpr std::size_t kRecordSize = 7076;
constexpr std::size_t kBankSize = 226432;
constexpr std::size_t kKeysOffset = 164;
constexpr std::size_t kNameOffset = 6852;
constexpr std::size_t kPathOffset = 6876;

// The record's per-key slots under the tests' short names; the numbers are the
// engine's own (engine/key_params.h), the global indices those of effect/parameters.h.
constexpr KeySlot kPitch = kSlotPitch;
constexpr KeySlot kDelayLength = kSlotDelayLength;
constexpr KeySlot kDecay = kSlotDecay;
constexpr KeySlot kBrightness = kSlotBrightness;
constexpr KeySlot kLfoRate = kSlotLfoRate;
constexpr KeySlot kLevel = kSlotLevel;
constexpr KeySlot kLfoToPan = kSlotLfoToPan;
constexpr KeySlot kPan = kSlotPan;
constexpr KeySlot kLfoToBrightness = kSlotLfoToBrightness;
constexpr KeySlot kEnvAttack = kSlotEnvAttack;
constexpr KeySlot kEnvDecay = kSlotEnvDecay;
constexpr KeySlot kEnvSustain = kSlotEnvSustain;
constexpr KeySlot kEnvRelease = kSlotEnvRelease;
constexpr KeySlot kEnvToLevel = kSlotEnvToLevel;

inline std::unique_ptr<host::Plugin> loadPlugin(const host::LoadOptions& options = {}) {
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error, options);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// A byte image of records (one program or the bank) with typed access.
class Chunk {
public:
    explicit Chunk(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

    float floatAt(std::size_t offset) const {
        float v;
        std::memcpy(&v, bytes_.data() + offset, 4);
        return v;
    }
    void setFloatAt(std::size_t offset, float v) { std::memcpy(bytes_.data() + offset, &v, 4); }

    static std::size_t globalOffset(int program, int index) {
        return program * kRecordSize + 4 * index;
    }
    static std::size_t keyOffset(int program, int key, int slot) {
        return program * kRecordSize + kKeysOffset + 76 * key + 4 * slot;
    }
    float global(int index, int program = 0) const { return floatAt(globalOffset(program, index)); }
    void setGlobal(int index, float v, int program = 0) {
        setFloatAt(globalOffset(program, index), v);
    }
    float key(int key, int slot, int program = 0) const {
        return floatAt(keyOffset(program, key, slot));
    }
    void setKey(int key, int slot, float v, int program = 0) {
        setFloatAt(keyOffset(program, key, slot), v);
    }
    void setAllKeys(int slot, float v, int program = 0) {
        for (int k = 0; k < 88; ++k) setKey(k, slot, v, program);
    }
    // Only `key` sounds, with the loop gain `decay`: no filtering, no envelope,
    // centre pan, no LFO.
    void soloKey(int key, float decay = 0.0f, int program = 0) {
        setAllKeys(kLevel, 0.0f, program);
        setKey(key, kLevel, 1.0f, program);
        setKey(key, kDecay, decay, program);
        setKey(key, kBrightness, 1.0f, program);
        setKey(key, kEnvToLevel, 0.0f, program);
        setKey(key, kPan, 0.5f, program);
        setKey(key, kLfoToPan, 0.0f, program);
        setKey(key, kLfoToBrightness, 0.0f, program);
    }
    std::string text(std::size_t offset, std::size_t size, int program = 0) const {
        const char* p =
            reinterpret_cast<const char*>(bytes_.data() + program * kRecordSize + offset);
        return std::string(p, ::strnlen(p, size));
    }
    std::string programName(int program = 0) const { return text(kNameOffset, 24, program); }
    std::string tuningPath(int program = 0) const { return text(kPathOffset, 200, program); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Stereo planar buffers for one block.
struct StereoBuffer {
    explicit StereoBuffer(int frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::vector<float> left;
    std::vector<float> right;
    float* channels[2];
    float** get() {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
    int frames() const { return static_cast<int>(left.size()); }
};

// Standard-tuning frequency of a key, as the plug-in computes it.
inline double standardFrequency(int key) {
    return 8.175798915643707 * std::pow(2.0, (100.0 * (key + 12)) / 1200.0);
}

// Period of a solo key's ring in samples. The impulse comes back once per round of the
// loop: the lag at which the response best matches itself gives the period roughly; the phase
// its fundamental gains between two windows of eight periods, as far apart as the
// response allows, gives it exactly (the output's high-pass shifts every return's
// phase alike, so that the gain between returns is the loop's alone).
inline double ringPeriod(const std::vector<float>& out) {
    const int size = static_cast<int>(out.size());
    int first = 1;
    while (first < size && std::fabs(out[first]) < 1e-3f) ++first;
    // The shortest lag at which the response after the first return matches
    // itself nearly as well as at the best one (a period that falls between
    // samples matches less well than two of them that fall on one).
    std::vector<double> match(static_cast<std::size_t>(std::max(0, (size - first) / 3)), 0.0);
    double best = 0.0;
    for (int lag = 4; lag < static_cast<int>(match.size()); ++lag) {
        for (int n = first; n + lag < size; ++n) match[lag] += double(out[n]) * out[n + lag];
        best = std::max(best, match[lag]);
    }
    double period = 0.0;
    for (int lag = 4; lag < static_cast<int>(match.size()) && period == 0.0; ++lag) {
        if (match[lag] >= 0.4 * best) period = lag;
    }
    const auto phasor = [&](int start, int length, double f) {
        double re = 0.0;
        double im = 0.0;
        for (int n = 0; n < length; ++n) {
            const double w = 0.5 - 0.5 * std::cos(6.283185307179586 * (n + 0.5) / length);
            re += w * out[start + n] * std::cos(6.283185307179586 * f * n);
            im -= w * out[start + n] * std::sin(6.283185307179586 * f * n);
        }
        return std::atan2(im, re);
    };
    const int start = first + static_cast<int>(period / 2);
    for (int apart : {1, 0}) {  // one period apart, then as far as the response allows
        const int length = static_cast<int>(std::lround(8.0 * period));
        int rounds = apart;
        if (rounds == 0) rounds = static_cast<int>((size - start - length) / period);
        if (rounds < 1) break;
        const int later = start + static_cast<int>(std::lround(rounds * period));
        if (later + length > size) break;
        const double f = 1.0 / period;
        const double gained = phasor(later, length, f) - phasor(start, length, f);
        const double expected = 6.283185307179586 * f * (later - start);
        const double wrapped = std::remainder(gained - expected, 6.283185307179586);
        period = 1.0 / (f + wrapped / (6.283185307179586 * (later - start)));
    }
    return period;
}

// Makes one key the only one that sounds, ringing long and plainly (no LFO, no envelope
// depth), and the output wet only at full volume.
inline void ringingSoloKey(Chunk& bank, int key, int program = 0) {
    bank.setAllKeys(kLevel, 0.0f, program);
    bank.setKey(key, kLevel, 1.0f, program);
    bank.setKey(key, kDecay, 0.99f, program);
    bank.setKey(key, kBrightness, 1.0f, program);
    bank.setKey(key, kEnvToLevel, 0.0f, program);
    bank.setKey(key, kLfoToPan, 0.0f, program);
    bank.setKey(key, kLfoToBrightness, 0.0f, program);
    bank.setGlobal(27, 1.0f, program);  // vol
    bank.setGlobal(28, 1.0f, program);  // mix: wet only
}

}  // namespace korvelin::testing
