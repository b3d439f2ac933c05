// Cost of processReplacing in the built plug-in, loaded through the host
// library: 44.1 kHz, 512-frame blocks of stereo noise. Two loads:
//   DefaultProgram  program 0 as constructed (29 keys sounding, no notes held);
//   AllKeysHeld     all 88 keys at level 1 with LFO depth on pan and brightness,
//                   a note held on every key and the feedback voice open.
// realtime_factor is seconds of audio processed per CPU second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

using korvelin::host::MidiMessage;
using korvelin::host::Plugin;

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockFrames = 512;
constexpr int kNoiseBlocks = 64;    // input cycles through this many distinct blocks
constexpr int kWarmUpBlocks = 172;  // about 2 s: held envelopes are past their attack and decay

// Program record layout: per-key floats start after the 41 global floats.
constexpr std::size_t kProgramChunkSize = 7076;
constexpr std::size_t kKeysOffset = 164;
constexpr std::size_t kKeyStride = 76;
constexpr int kKeyCount = 88;
constexpr int kLevelSlot = 5;
constexpr int kLfoToPanSlot = 6;
constexpr int kLfoToBrightnessSlot = 8;

void setKeyFloat(std::vector<std::uint8_t>& chunk, int key, int slot, float value) {
    const std::size_t offset = kKeysOffset + kKeyStride * static_cast<std::size_t>(key) +
                               4 * static_cast<std::size_t>(slot);
    std::memcpy(chunk.data() + offset, &value, sizeof value);
}

// One loaded, resumed plug-in with its input noise and output buffers.
class Session {
  public:
    bool open(benchmark::State& state) {
        std::string error;
        plugin_ = Plugin::load(KORVELIN_PLUGIN_PATH, &error);
        if (!plugin_) {
            state.SkipWithError(error.c_str());
            return false;
        }
        std::uint32_t seed = 0x2545F491u;
        noise_.resize(2, std::vector<float>(kBlockFrames * kNoiseBlocks));
        for (auto& channel : noise_) {
            for (float& sample : channel) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                sample = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
        }
        output_.resize(2, std::vector<float>(kBlockFrames));
        plugin_->setSampleRate(kSampleRate);
        plugin_->setBlockSize(kBlockFrames);
        return true;
    }

    Plugin& plugin() { return *plugin_; }

    void processBlock() {
        const std::size_t offset = static_cast<std::size_t>(block_ % kNoiseBlocks) * kBlockFrames;
        float* inputs[2] = {noise_[0].data() + offset, noise_[1].data() + offset};
        float* outputs[2] = {output_[0].data(), output_[1].data()};
        plugin_->processReplacing(inputs, outputs, kBlockFrames);
        benchmark::DoNotOptimize(output_[0].data());
        benchmark::DoNotOptimize(output_[1].data());
        benchmark::ClobberMemory();
        ++block_;
    }

    void run(benchmark::State& state) {
        for (int i = 0; i < kWarmUpBlocks; ++i) processBlock();
        for (auto _ : state) processBlock();
        // Timing a blown-up engine would measure the wrong thing.
        for (const auto& channel : output_) {
            for (float sample : channel) {
                if (!std::isfinite(sample)) {
                    state.SkipWithError("the plug-in produced non-finite output");
                    return;
                }
            }
        }
        const double audioSeconds =
            static_cast<double>(state.iterations()) * kBlockFrames / kSampleRate;
        state.counters["realtime_factor"] =
            benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed(state.iterations() * kBlockFrames);  // frames per second
    }

  private:
    std::unique_ptr<Plugin> plugin_;
    std::vector<std::vector<float>> noise_;
    std::vector<std::vector<float>> output_;
    long block_ = 0;
};

void DefaultProgram(benchmark::State& state) {
    Session session;
    if (!session.open(state)) return;
    session.plugin().resume();
    session.run(state);
}

void AllKeysHeld(benchmark::State& state) {
    Session session;
    if (!session.open(state)) return;
    Plugin& plugin = session.plugin();

    std::vector<std::uint8_t> chunk = plugin.getChunk(true);
    if (chunk.size() != kProgramChunkSize) {
        state.SkipWithError("the program chunk does not have 7076 bytes");
        return;
    }
    for (int key = 0; key < kKeyCount; ++key) {
        setKeyFloat(chunk, key, kLevelSlot, 1.0f);
        setKeyFloat(chunk, key, kLfoToPanSlot, 0.1f);
        setKeyFloat(chunk, key, kLfoToBrightnessSlot, 0.2f);
    }
    if (plugin.setChunk(chunk, true) != 1) {
        state.SkipWithError("the plug-in refused the edited program chunk");
        return;
    }
    plugin.resume();

    // A note on every key (notes 12 to 99, MIDI channel 1), and note 45 on
    // MIDI channel 2 opens the feedback voice.
    std::vector<MidiMessage> notes;
    for (int note = 12; note <= 99; ++note) {
        notes.push_back(MidiMessage{0, 0x90, static_cast<std::uint8_t>(note), 100});
    }
    notes.push_back(MidiMessage{0, 0x91, 45, 100});
    plugin.processEvents(notes);
    session.run(state);
}

BENCHMARK(DefaultProgram);
BENCHMARK(AllKeysHeld);

}  // namespace

BENCHMARK_MAIN();
