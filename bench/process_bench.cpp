// Cost of processReplacing in the built plug-in, loaded through the host
// library: 44.1 kHz, stereo noise. Two loads:
//   DefaultProgram    program 0 as constructed (29 keys sounding, no notes
//                     held), 512 frames per call;
//   AllKeysHeld/<n>   all 88 keys at level 1 with LFO depth on pan and
//                     brightness, a note held on every key and the feedback
//                     voice open, n frames per call for each size of the axis.
// realtime_factor is seconds of audio processed per CPU second, ns_per_sample
// the thread CPU time of one stereo sample; a table of the block sizes closes
// the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_workload.h"
#include "bench/block_table.h"
#include "host/plugin_host.h"

namespace {

using korvelin::host::MidiMessage;
using korvelin::host::Plugin;

using korvelin::bench::kBlockAxis;
using korvelin::bench::kBlockFrames;
using korvelin::bench::kSampleRate;
using korvelin::bench::kWarmUpBlocks;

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
    explicit Session(int frames) : frames_(frames), output_(2, std::vector<float>(frames)) {}

    bool open(benchmark::State& state) {
        std::string error;
        plugin_ = Plugin::load(KORVELIN_PLUGIN_PATH, &error);
        if (!plugin_) {
            state.SkipWithError(error.c_str());
            return false;
        }
        plugin_->setSampleRate(kSampleRate);
        plugin_->setBlockSize(frames_);
        return true;
    }

    Plugin& plugin() { return *plugin_; }

    void processBlock() {
        const float* const* in = noise_.next(frames_);
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outputs[2] = {output_[0].data(), output_[1].data()};
        plugin_->processReplacing(inputs, outputs, frames_);
        benchmark::DoNotOptimize(output_[0].data());
        benchmark::DoNotOptimize(output_[1].data());
        benchmark::ClobberMemory();
    }

    void run(benchmark::State& state) {
        const long warmUp = static_cast<long>(kWarmUpBlocks) * kBlockFrames;
        for (long done = 0; done < warmUp; done += frames_) processBlock();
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
        const double audioSeconds = static_cast<double>(state.iterations()) * frames_ / kSampleRate;
        state.counters["realtime_factor"] =
            benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
        korvelin::bench::setSampleCost(state, frames_);
        state.SetItemsProcessed(state.iterations() * frames_);  // frames per second
    }

private:
    int frames_;
    std::unique_ptr<Plugin> plugin_;
    korvelin::bench::NoiseInput noise_;  // the engine benchmark's noise
    std::vector<std::vector<float>> output_;
};

void DefaultProgram(benchmark::State& state) {
    Session session(kBlockFrames);
    if (!session.open(state)) return;
    session.plugin().resume();
    session.run(state);
}

void AllKeysHeld(benchmark::State& state) {
    Session session(static_cast<int>(state.range(0)));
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DefaultProgram", DefaultProgram);
    auto* held = benchmark::RegisterBenchmark("AllKeysHeld", AllKeysHeld);
    for (int frames : kBlockAxis) held->Arg(frames);
    korvelin::bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.table.printBlockTable(
        "Korvelin.so through the host library, processReplacing, 88 keys held:", "AllKeysHeld",
        kBlockAxis);
    benchmark::Shutdown();
    return 0;
}
