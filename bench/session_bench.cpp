// Where a played session spends its time, beside the held-notes workload of
// engine_bench: the cost of a stereo sample (thread CPU time, one core,
// 44.1 kHz, 88 keys at level 1 with LFO depth on pan and brightness) of the
// fast engine and of the straightforward one, in one run, for
//   Held       a note held on every key and the feedback voice open;
//   Played     every key struck every 0.5 s and released a quarter second
//              later, the feedback voice struck and released with them, so
//              that the envelopes are in attack, decay or release;
//   Silent     the input silent and no note held, after a second of noise and
//              five minutes of silence;
//   Instances  n fast engines side by side on the held workload, one block of
//              each in turn as a host runs its tracks, at 64 frames per call:
//              the cost per instance.
//   Faust      each Faust peer build on the held workload (its bank has no
//              envelopes and no notes, so its cost is the same in every
//              workload: the held one is what it computes).
// A table of the workloads at the block sizes musicians use closes the run,
// each as the fast engine's cost, the reference's cost over it and the
// fastest Faust build's (at the same block size) over it. engine_bench checks
// the Faust builds' output against the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_workload.h"
#include "bench/block_table.h"
#include "bench/faust/faust_builds.h"
#include "engine/realtime.h"
#include "engine/reference/reference_engine.h"
#include "engine/resonator_engine.h"

namespace korvelin::bench {
namespace {

constexpr int kSessionBlocks[] = {32, 64, 128, 512};
constexpr int kInstanceCounts[] = {1, 8, 32, 64, 128};
constexpr int kInstanceFrames = 64;
constexpr double kPlayPeriodSeconds = 0.5;
constexpr double kSilenceSeconds = 300.0;

enum class Workload { kHeld, kPlayed, kSilent };

const char* workloadName(Workload w) {
    switch (w) {
        case Workload::kHeld:
            return "Held";
        case Workload::kPlayed:
            return "Played";
        case Workload::kSilent:
            return "Silent";
    }
    return "";
}

// One engine on a workload, `frames` per call, with its own output buffers; the
// input comes from the caller so that instances side by side can share one.
template <class Engine>
class SessionRun {
public:
    SessionRun(Engine& engine, Workload workload, int frames)
        : engine_(engine),
          workload_(workload),
          frames_(frames),
          out0_(frames),
          out1_(frames),
          silence0_(frames, 0.0f),
          silence1_(frames, 0.0f) {
        engine_.take(benchSettings(soundingKeys(kNumKeys)));
        engine_.resume();
        periodBlocks_ =
            std::max(2, static_cast<int>(std::lround(kPlayPeriodSeconds * kSampleRate / frames_)));
        NoiseInput warmUpInput;
        if (workload_ == Workload::kSilent) {
            // A second of noise with every note held, then the notes go and the input stops.
            holdNotes(engine_);
            for (long done = 0; done < static_cast<long>(kSampleRate); done += frames_)
                block(warmUpInput.next(frames_));
            releaseNotes();
            const long silence = static_cast<long>(kSilenceSeconds * kSampleRate);
            for (long done = 0; done < silence; done += frames_) block(nullptr);
        } else {
            if (workload_ == Workload::kHeld) holdNotes(engine_);
            const long warmUp = static_cast<long>(kWarmUpBlocks) * kBlockFrames;
            for (long done = 0; done < warmUp; done += frames_) block(warmUpInput.next(frames_));
        }
    }

    // One call: `input` null means silence.
    void block(const float* const* input) {
        if (workload_ == Workload::kPlayed) {
            const int phase = blockIndex_ % periodBlocks_;
            if (phase == 0) {
                holdNotes(engine_);
            } else if (phase == periodBlocks_ / 2) {
                releaseNotes();
            }
        }
        ++blockIndex_;
        const float* silence[2] = {silence0_.data(), silence1_.data()};
        engine_.processBlock(input != nullptr ? input : silence, outputs_, frames_, true);
    }

    bool silentWorkload() const { return workload_ == Workload::kSilent; }
    const float* left() const { return out0_.data(); }
    int frames() const { return frames_; }

private:
    void releaseNotes() {
        for (int k = 0; k < kNumKeys; ++k) engine_.scheduleNoteOff(k, 1, k);
        engine_.scheduleNoteOff(kFeedbackVoice, 1, kFeedbackKey);
    }

    Engine& engine_;
    Workload workload_;
    int frames_;
    int periodBlocks_ = 2;
    long blockIndex_ = 0;
    std::vector<float> out0_, out1_, silence0_, silence1_;
    float* outputs_[2] = {out0_.data(), out1_.data()};
};

template <class Engine>
void runWorkload(benchmark::State& state, Workload workload) {
    const int frames = static_cast<int>(state.range(0));
    const DenormalsOffScope denormalsOff;  // as the effect runs the engine
    auto engine = std::make_unique<Engine>();
    SessionRun<Engine> run(*engine, workload, frames);
    NoiseInput input;
    for (auto _ : state) {
        run.block(run.silentWorkload() ? nullptr : input.next(frames));
        benchmark::DoNotOptimize(run.left());
        benchmark::ClobberMemory();
    }
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(run.left()[i])) state.SkipWithError("non-finite output");
    }
    setSampleCost(state, frames);
}

// n instances, each with its own engine allocated on its own, as a host loads
// them; each timed iteration is one 64-frame block of every instance in turn.
void Instances(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const DenormalsOffScope denormalsOff;
    std::vector<std::unique_ptr<ResonatorEngine>> engines;
    std::vector<std::unique_ptr<SessionRun<ResonatorEngine>>> runs;
    for (int i = 0; i < count; ++i) {
        engines.push_back(std::make_unique<ResonatorEngine>());
        runs.push_back(std::make_unique<SessionRun<ResonatorEngine>>(
            *engines.back(), Workload::kHeld, kInstanceFrames));
    }
    NoiseInput input;
    for (auto _ : state) {
        const float* const* in = input.next(kInstanceFrames);
        for (auto& run : runs) run->block(in);
        benchmark::ClobberMemory();
    }
    // The cost of one instance's stereo sample.
    setSampleCost(state, kInstanceFrames * count);
}

struct FaustBuild {
    std::string name;
    std::unique_ptr<FaustBank> (*make)();
};

std::vector<FaustBuild> faustBuilds() {
    std::vector<FaustBuild> builds;
#if defined(KORVELIN_HAVE_FAUST)
#define KORVELIN_LIST_FAUST(id, label) builds.push_back({label, makeFaust_##id});
    KORVELIN_FAUST_VARIANTS(KORVELIN_LIST_FAUST)
#undef KORVELIN_LIST_FAUST
#endif
    return builds;
}

// A Faust build on the held workload, `frames` per call: its bank holds what
// the engine holds once the envelopes sustain.
void Faust(benchmark::State& state, const FaustBuild& build) {
    const int frames = static_cast<int>(state.range(0));
    const DenormalsOffScope denormalsOff;
    const EngineSettings s = benchSettings(soundingKeys(kNumKeys));
    std::unique_ptr<FaustBank> bank = build.make();
    bank->init(static_cast<int>(kSampleRate));
    configureFaust(*bank, s, 1.0f + 0.5f * (0.7f - 1.0f), s.globals[kFeedbackSustain]);
    NoiseInput input;
    std::vector<float> out0(frames), out1(frames);
    float* outputs[2] = {out0.data(), out1.data()};
    auto block = [&] {
        const float* const* in = input.next(frames);
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        bank->compute(frames, inputs, outputs);
    };
    for (long done = 0; done < static_cast<long>(kWarmUpBlocks) * kBlockFrames; done += frames)
        block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    setSampleCost(state, frames);
}

// "<workload><variant>/<frames>", built in place (GCC 12 warns falsely of overlapping
// copies when temporaries are joined with +).
std::string runName(const char* workload, const char* variant, int frames) {
    std::string name = workload;
    name.append(variant);
    if (frames > 0) name.append("/").append(std::to_string(frames));
    return name;
}

// The fastest Faust build's cost at a block size (0 where none ran).
double bestFaust(const CounterTable& table, const std::vector<FaustBuild>& faust, int frames,
                 std::string* name) {
    double best = 0.0;
    for (const FaustBuild& b : faust) {
        const double ns = table.get(runName("Faust/", b.name.c_str(), frames), "ns_per_sample");
        if (ns > 0 && (best == 0.0 || ns < best)) {
            best = ns;
            *name = b.name;
        }
    }
    return best;
}

void printSessionTable(const CounterTable& table, const std::vector<FaustBuild>& faust) {
    std::printf(
        "\nns per stereo sample by workload and frames per call (fast engine; in brackets "
        "the reference's cost / the fast engine's, then the fastest Faust build's at that "
        "block size / the fast engine's):\n%-10s",
        "workload");
    for (int frames : kSessionBlocks) std::printf(" %24d", frames);
    std::printf("\n");
    for (Workload w : {Workload::kHeld, Workload::kPlayed, Workload::kSilent}) {
        std::printf("%-10s", workloadName(w));
        for (int frames : kSessionBlocks) {
            const double fast = table.get(runName(workloadName(w), "", frames), "ns_per_sample");
            const double ref =
                table.get(runName(workloadName(w), "Reference", frames), "ns_per_sample");
            std::string name;
            const double peer = bestFaust(table, faust, frames, &name);
            std::printf(" %7.2f (%6.1fx %6.1fx)", fast, fast > 0 ? ref / fast : 0.0,
                        fast > 0 ? peer / fast : 0.0);
        }
        std::printf("\n");
    }
    std::printf("fastest Faust build by block size:");
    for (int frames : kSessionBlocks) {
        std::string name;
        const double peer = bestFaust(table, faust, frames, &name);
        std::printf(" %d: %s %.2f ns", frames, name.c_str(), peer);
    }
    std::printf("\n");
    const double held64 = table.get("Held/64", "ns_per_sample");
    if (held64 > 0) {
        std::printf("played / held at 64 frames: %.2f; silent / held at 64 frames: %.3f\n",
                    table.get("Played/64", "ns_per_sample") / held64,
                    table.get("Silent/64", "ns_per_sample") / held64);
    }
    const double one = table.get("Instances/1", "ns_per_sample");
    if (one > 0) {
        std::printf("\ninstances side by side, 64 frames, cost per instance over one instance's:");
        for (int n : kInstanceCounts) {
            std::printf(" %d: %.2f", n,
                        table.get(runName("Instances", "", n), "ns_per_sample") / one);
        }
        std::printf("\n");
        std::string name;
        const double peer = bestFaust(table, faust, kInstanceFrames, &name);
        const double ref = table.get("HeldReference/64", "ns_per_sample");
        std::printf(
            "per instance against one reference engine's / the fastest Faust build's held "
            "cost at 64 frames:");
        for (int n : kInstanceCounts) {
            const double each = table.get(runName("Instances", "", n), "ns_per_sample");
            std::printf(" %d: %.1fx %.1fx", n, each > 0 ? ref / each : 0.0,
                        each > 0 ? peer / each : 0.0);
        }
        std::printf("\n");
    }
}

}  // namespace
}  // namespace korvelin::bench

int main(int argc, char** argv) {
    using namespace korvelin;
    using namespace korvelin::bench;
    benchmark::Initialize(&argc, argv);
    for (Workload w : {Workload::kHeld, Workload::kPlayed, Workload::kSilent}) {
        auto* fast = benchmark::RegisterBenchmark(workloadName(w), [w](benchmark::State& state) {
            runWorkload<ResonatorEngine>(state, w);
        });
        auto* ref = benchmark::RegisterBenchmark(
            runName(workloadName(w), "Reference", 0).c_str(),
            [w](benchmark::State& state) { runWorkload<ReferenceEngine>(state, w); });
        for (int frames : kSessionBlocks) {
            fast->Arg(frames);
            ref->Arg(frames);
        }
    }
    auto* instances = benchmark::RegisterBenchmark("Instances", Instances);
    for (int n : kInstanceCounts) instances->Arg(n);
    const std::vector<FaustBuild> faust = faustBuilds();
    for (const FaustBuild& b : faust) {
        auto* run =
            benchmark::RegisterBenchmark(runName("Faust/", b.name.c_str(), 0).c_str(),
                                         [&b](benchmark::State& state) { Faust(state, b); });
        for (int frames : kSessionBlocks) run->Arg(frames);
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSessionTable(reporter.table, faust);
    benchmark::Shutdown();
    return 0;
}
