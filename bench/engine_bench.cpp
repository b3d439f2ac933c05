// Realtime factors (seconds of audio per CPU second, one core, 44.1 kHz,
// 512-frame blocks) of the straightforward engine, the fast engine and the
// Faust peer builds, in one run, on the workload of bench_workload.h; the fast
// engine's cost per stereo sample at each block size of the axis (thread CPU
// time); then a table of the factors and their ratios and one of the block sizes.
//
// Before timing, the outputs are compared: the fast engine must equal the
// straightforward one, and each Faust build must stay within kFaustTolerance
// of its peak (it is not bit-exact: its Lagrange weights are computed in float
// by another formula), or its benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_workload.h"
#include "bench/block_table.h"
#include "bench/faust/faust_builds.h"
#include "engine/realtime.h"
#include "engine/reference/reference_engine.h"
#include "engine/resonator_engine.h"

namespace korvelin::bench {

namespace {

constexpr double kFaustTolerance = 1e-4;  // of the output's peak
// 172 × 512 = 88064 frames at 44.1 kHz.
constexpr int kCompareBlocks = 172;       // 2 s

// One Faust build under test. main fills in the error before any benchmark runs, and Faust() reads
// it to decide whether to time the build at all.
struct FaustBuild {
    std::string name;
    std::function<std::unique_ptr<FaustBank>()> make;
    double error = 0.0;  // largest difference from the reference, over its peak
};

// The list stays empty when KORVELIN_HAVE_FAUST is not defined, and the loops over it then do
// nothing.
std::vector<FaustBuild> faustBuilds() {
    std::vector<FaustBuild> builds;
#if defined(KORVELIN_HAVE_FAUST)
// Expanded once per entry of the generated list: the id completes the factory's name, the label
// becomes the name used in the benchmark and the tables.
#define KORVELIN_LIST_FAUST(id, label) builds.push_back({label, makeFaust_##id});
    KORVELIN_FAUST_VARIANTS(KORVELIN_LIST_FAUST)
#undef KORVELIN_LIST_FAUST
#endif
    return builds;
}

// Call it after the timing loop, when the iteration count is known. The library divides the audio
// seconds by the measured time: 1000 iterations are 512000 frames or 11.6 s of audio, so 0.1 s of
// CPU time gives a factor of about 116.
void setRealtimeFactor(benchmark::State& state) {
    const double audioSeconds =
        static_cast<double>(state.iterations()) * kBlockFrames / kSampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

bool finite(const float* x, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) return false;
    }
    return true;
}

// Times one engine in blocks of 512 frames. The EngineRun constructor loads the settings, holds
// the notes and warms up, so the loop measures the sustained state alone. The engine is held by
// reference and must outlive the run.
template <class Engine>
void runEngine(benchmark::State& state, Engine& engine, const EngineSettings& s) {
    const DenormalsOffScope denormalsOff;  // as the effect runs the engine
    EngineRun<Engine> run(engine, s);
    for (auto _ : state) {
        run.block();
        // Together these two make the compiler treat the output as read, so that it cannot drop
        // the work that produced it.
        benchmark::DoNotOptimize(run.left());
        benchmark::ClobberMemory();
    }
    // An error set here marks the whole run as failed, and CounterTable leaves failed runs out of
    // the closing tables.
    if (!finite(run.left(), kBlockFrames)) state.SkipWithError("non-finite output");
    setRealtimeFactor(state);
}

// The benchmark's argument is the number of keys at level 1. Notes are held on all keys whatever
// the count, so only the levels differ between arguments.
void Reference(benchmark::State& state) {
    auto engine = std::make_unique<ReferenceEngine>();
    runEngine(state, *engine, benchSettings(soundingKeys(static_cast<int>(state.range(0)))));
}

void Production(benchmark::State& state) {
    auto engine = std::make_unique<ResonatorEngine>();
    // The label shows in the report which kernel the engine uses by default on this machine.
    state.SetLabel(engine->kernelName());
    runEngine(state, *engine, benchSettings(soundingKeys(static_cast<int>(state.range(0)))));
}

// The 88-key workload at a block size of the axis (state.range(0) frames per call).
void ProductionBlocks(benchmark::State& state, ResonatorEngine::Kernel kernel) {
    const int frames = static_cast<int>(state.range(0));
    auto engine = std::make_unique<ResonatorEngine>();
    // Chosen before EngineRun is built, so that the warm-up and the timed blocks run on the same
    // kernel.
    engine->useKernel(kernel);
    state.SetLabel(engine->kernelName());
    const DenormalsOffScope denormalsOff;
    // The warm-up of 88064 frames is a whole number of blocks at each size of the axis, for
    // example 43 blocks of 2048, so the runs start timing at the same point of the audio.
    EngineRun<ResonatorEngine> run(*engine, benchSettings(soundingKeys(kNumKeys)), frames);
    for (auto _ : state) {
        run.block();
        benchmark::DoNotOptimize(run.left());
        benchmark::ClobberMemory();
    }
    if (!finite(run.left(), frames)) state.SkipWithError("non-finite output");
    setSampleCost(state, frames);
}

// The fast engine on a kernel of its choice (the processor runs it: see main).
void ProductionOn(benchmark::State& state, ResonatorEngine::Kernel kernel) {
    auto engine = std::make_unique<ResonatorEngine>();
    engine->useKernel(kernel);
    state.SetLabel(engine->kernelName());
    runEngine(state, *engine, benchSettings(soundingKeys(static_cast<int>(state.range(0)))));
}

// The Faust bank holds what the engine holds once the envelopes sustain: the
// keys' factor 1 + 0.5 (0.7 − 1) and the feedback voice at its sustain level.
void Faust(benchmark::State& state, const FaustBuild& build) {
    // Returning before the loop leaves this build without a realtime factor, so it gets no row in
    // the closing table.
    if (build.error > kFaustTolerance) {
        state.SkipWithError("output differs from the reference beyond the tolerance");
        return;
    }
    const DenormalsOffScope denormalsOff;
    const EngineSettings s = benchSettings(soundingKeys(kNumKeys));
    std::unique_ptr<FaustBank> bank = build.make();
    bank->init(static_cast<int>(kSampleRate));
    // The factor comes to 0.85 and the feedback sustain is 0.02. The entries must be set after
    // init, which builds the label map that set searches.
    configureFaust(*bank, s, 1.0f + 0.5f * (0.7f - 1.0f), s.globals[kFeedbackSustain]);
    NoiseInput input;
    std::vector<float> out0(kBlockFrames), out1(kBlockFrames);
    float* outputs[2] = {out0.data(), out1.data()};
    auto block = [&] {
        const float* const* in = input.next();
        // The interface takes non-const channels, but the noise is read again after 64 blocks, so
        // compute must not write to its inputs.
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        bank->compute(kBlockFrames, inputs, outputs);
    };
    // As many frames as the engines get in EngineRun, outside the timed loop.
    for (int i = 0; i < kWarmUpBlocks; ++i) block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    if (!finite(out0.data(), kBlockFrames)) state.SkipWithError("non-finite output");
    setRealtimeFactor(state);
}

// Largest output difference between the reference and another run of the same
// input, over the reference's peak.
struct Comparison {
    double largest = 0.0;
    double peak = 0.0;
    // With a silent reference the plain difference is returned, which avoids dividing by zero. A
    // difference of 0.00002 with a peak of 0.5 gives 0.00004, within the tolerance.
    double relative() const { return peak > 0.0 ? largest / peak : largest; }
};

// Runs a new reference engine and hands each input block to `other` as well, which must fill both
// outputs with kBlockFrames samples. The caller prepares the other side beforehand, at its first
// sample. There is no warm-up, so the onset of the notes is compared too.
template <class Block>
Comparison compareWithReference(const EngineSettings& s, bool held, Block&& other) {
    const DenormalsOffScope denormalsOff;
    auto reference = std::make_unique<ReferenceEngine>();
    reference->take(s);
    reference->resume();
    if (held) holdNotes(*reference);
    NoiseInput input;
    std::vector<float> r0(kBlockFrames), r1(kBlockFrames), o0(kBlockFrames), o1(kBlockFrames);
    float* refOut[2] = {r0.data(), r1.data()};
    Comparison c;
    for (int b = 0; b < kCompareBlocks; ++b) {
        const float* const* in = input.next();
        reference->processBlock(in, refOut, kBlockFrames, true);
        other(in, o0.data(), o1.data());
        for (int i = 0; i < kBlockFrames; ++i) {
            // Both maxima run over all blocks and both channels; the peak is taken from the
            // reference alone.
            c.peak = std::max({c.peak, std::fabs(double(r0[i])), std::fabs(double(r1[i]))});
            c.largest = std::max(
                {c.largest, std::fabs(double(r0[i]) - o0[i]), std::fabs(double(r1[i]) - o1[i])});
        }
    }
    return c;
}

// The engine goes through the same steps as the reference: take, resume, then the held notes. Any
// other preparation would make the two start from different states. The lambda borrows the engine,
// which lives until the comparison returns.
Comparison compareProduction(const EngineSettings& s, ResonatorEngine::Kernel kernel) {
    auto fast = std::make_unique<ResonatorEngine>();
    fast->useKernel(kernel);
    fast->take(s);
    fast->resume();
    holdNotes(*fast);
    return compareWithReference(s, true, [&](const float* const* in, float* o0, float* o1) {
        float* out[2] = {o0, o1};
        fast->processBlock(in, out, kBlockFrames, true);
    });
}

Comparison compareFaust(const FaustBuild& build) {
    const EngineSettings s = comparableSettings();
    std::unique_ptr<FaustBank> bank = build.make();
    bank->init(static_cast<int>(kSampleRate));
    // Both factors are 1 because comparableSettings switches off the envelope's effect on the keys
    // and holds the feedback voice at sustain 1.
    configureFaust(*bank, s, 1.0f, 1.0f);
    // The reference's feedback voice opens at the first sample.
    return compareWithReference(s, true, [&](const float* const* in, float* o0, float* o1) {
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* outputs[2] = {o0, o1};
        bank->compute(kBlockFrames, inputs, outputs);
    });
}

// The closing table of realtime factors, in the given order (the order of
// registration), whatever order the runs took.
void printFactorTable(const CounterTable& table, const std::vector<std::string>& order,
                      const std::vector<FaustBuild>& faust) {
    // Names have the form family/argument, as the library builds them, and must match the
    // registration in main. A run that was filtered out, skipped or failed yields 0.
    auto factor = [&](const std::string& name) { return table.get(name, "realtime_factor"); };
    const double production = factor("Production/88");
    const double reference = factor("Reference/88");
    double bestFaust = 0.0;
    std::string bestFaustName;
    // Finds the fastest build that was really timed; skipped builds count as 0 and cannot win.
    for (const FaustBuild& b : faust) {
        const double f = factor("Faust/" + b.name);
        if (f > bestFaust) {
            bestFaust = f;
            bestFaustName = b.name;
        }
    }
    std::printf("\n%-34s %16s %14s %14s\n", "benchmark", "realtime factor", "fast / this",
                "this / ref.");
    for (const std::string& name : order) {
        const double f = factor(name);
        // Leaves out rows without a result, which also keeps the divisions below from a zero
        // divisor.
        if (f <= 0.0) continue;
        // With 200 for the fast engine and 20 for the reference, the reference's row shows 10.00
        // and 1.00.
        std::printf("%-34s %16.1f %14.2f %14.2f\n", name.c_str(), f, production / f,
                    reference > 0 ? f / reference : 0.0);
    }
    if (reference > 0)
        std::printf("\nfast engine / reference, 88 keys: %.2f\n", production / reference);
    if (bestFaust > 0) {
        std::printf("fast engine / fastest Faust build (%s): %.2f\n", bestFaustName.c_str(),
                    production / bestFaust);
    }
}

}  // namespace
}  // namespace korvelin::bench

int main(int argc, char** argv) {
    using namespace korvelin;
    using namespace korvelin::bench;
    benchmark::Initialize(&argc, argv);

    std::vector<FaustBuild> faust = faustBuilds();
    {
        const EngineSettings held = benchSettings(soundingKeys(kNumKeys));
        const Comparison best = compareProduction(held, ResonatorEngine::Kernel::kBest);
        const Comparison sse2 = compareProduction(held, ResonatorEngine::Kernel::kSse2);
        std::printf(
            "fast engine against the reference, 2 s of the 88-key workload: largest difference "
            "%g (best kernel, %s), %g (sse2), peak %g\n",
            best.largest, std::make_unique<ResonatorEngine>()->kernelName(), sse2.largest,
            best.peak);
#if !defined(KORVELIN_HAVE_FAUST)
        std::printf(
            "faust was not found at build time: no Faust peer in this run "
            "(apt-get install faust, then configure again)\n");
#endif
        for (FaustBuild& b : faust) {
            const Comparison c = compareFaust(b);
            b.error = c.relative();
            std::printf(
                "Faust %-22s against the reference, 2 s: largest difference %.3g of the peak "
                "%g%s\n",
                b.name.c_str(), b.error, c.peak,
                b.error > kFaustTolerance ? " (too far: skipped)" : "");
        }
    }

    std::vector<std::string> order = {"Reference/88", "Production/1", "Production/8",
                                      "Production/29", "Production/88"};
    benchmark::RegisterBenchmark("Reference", Reference)->Arg(88);
    benchmark::RegisterBenchmark("Production", Production)->Arg(1)->Arg(8)->Arg(29)->Arg(88);
    // Every kernel the processor runs, beside the one the engine chose.
    struct KernelRows {
        ResonatorEngine::Kernel kernel;
        const char* production;
        const char* blocks;
        const char* name;
    };
    const KernelRows kernelRows[] = {
        {ResonatorEngine::Kernel::kBest, nullptr, "BlockSize", nullptr},
        {ResonatorEngine::Kernel::kSse2, "ProductionSse2", "BlockSizeSse2", "sse2"},
        {ResonatorEngine::Kernel::kAvx2, "ProductionAvx2", "BlockSizeAvx2", "avx2"},
        {ResonatorEngine::Kernel::kAvx512, "ProductionAvx512", "BlockSizeAvx512", "avx512"},
    };
    std::vector<const KernelRows*> kernelTables;
    for (const KernelRows& k : kernelRows) {
        if (!std::make_unique<ResonatorEngine>()->useKernel(k.kernel)) continue;
        const ResonatorEngine::Kernel kernel = k.kernel;
        if (k.production) {
            order.push_back(std::string(k.production) + "/88");
            benchmark::RegisterBenchmark(k.production, [kernel](benchmark::State& state) {
                ProductionOn(state, kernel);
            })->Arg(88);
        }
        auto* b = benchmark::RegisterBenchmark(
            k.blocks, [kernel](benchmark::State& state) { ProductionBlocks(state, kernel); });
        for (int frames : kBlockAxis) b->Arg(frames);
        kernelTables.push_back(&k);
    }
    for (const FaustBuild& b : faust) {
        order.push_back("Faust/" + b.name);
        benchmark::RegisterBenchmark(order.back().c_str(),
                                     [&b](benchmark::State& state) { Faust(state, b); });
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printFactorTable(reporter.table, order, faust);
    for (const KernelRows* k : kernelTables) {
        auto engine = std::make_unique<ResonatorEngine>();
        const std::string title = std::string("fast engine, 88 keys held, by frames per call (") +
                                  (k->name ? k->name : engine->kernelName()) + " kernel" +
                                  (k->name ? "" : ", the engine's choice") + "):";
        reporter.table.printBlockTable(title.c_str(), k->blocks, kBlockAxis);
    }
    benchmark::Shutdown();
    return 0;
}
