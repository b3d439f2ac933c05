// Runs one engine on the 88-key benchmark workload for a number of seconds of
// audio, after the usual warm-up, and prints a checksum of the output. Made for
// counting instructions: tools/perf_figures.sh runs it under callgrind for two
// lengths and divides the difference by the difference of seconds. The
// engines take blocks of `frames` (default 512; the Faust builds always 512).
//   engine_driver reference|fast|fast-sse2|fast-avx2|fast-avx512|faust-<build> seconds [frames]
// (fast: the kernel the engine chooses for this processor; the others ask for one)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_workload.h"
#include "bench/faust/faust_builds.h"
#include "engine/realtime.h"
#include "engine/reference/reference_engine.h"
#include "engine/resonator_engine.h"

namespace korvelin::bench {

namespace {

// The warm-up happens in the EngineRun constructor and stays out of the sum, which takes the first
// left sample of each later block. Its instructions are the same for any number of blocks, so they
// cancel out when two lengths are subtracted.
template <class Engine>
double runEngine(Engine& engine, int blocks, int frames) {
    EngineRun<Engine> run(engine, benchSettings(soundingKeys(kNumKeys)), frames);
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b) {
        run.block();
        sum += run.left()[0];
    }
    return sum;
}

// Here the warm-up blocks pass through the same loop and enter the sum, unlike in runEngine, so
// the checksums of an engine and a Faust build cover different stretches.
double runFaust(FaustBank& bank, int blocks) {
    const EngineSettings s = benchSettings(soundingKeys(kNumKeys));
    bank.init(static_cast<int>(kSampleRate));
    // The held state as numbers, an envelope factor of 0.85 and a feedback level of 0.02, set
    // after init has built the entries.
    configureFaust(bank, s, 1.0f + 0.5f * (0.7f - 1.0f), s.globals[kFeedbackSustain]);
    NoiseInput input;
    std::vector<float> out0(kBlockFrames), out1(kBlockFrames);
    float* outputs[2] = {out0.data(), out1.data()};
    double sum = 0.0;
    for (int b = 0; b < kWarmUpBlocks + blocks; ++b) {
        const float* const* in = input.next();
        float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        bank.compute(kBlockFrames, inputs, outputs);
        sum += out0[0];
    }
    return sum;
}

}  // namespace
}  // namespace korvelin::bench

int main(int argc, char** argv) {
    using namespace korvelin;
    using namespace korvelin::bench;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s reference|fast|fast-sse2|fast-avx2|fast-avx512|faust-<build> "
                     "seconds [frames]\n",
                     argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    const int frames = argc == 4 ? std::atoi(argv[3]) : kBlockFrames;
    if (frames < 1 || frames > kLargestBlock) {
        std::fprintf(stderr, "frames: 1 to %d\n", kLargestBlock);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const int blocks = static_cast<int>(seconds * kSampleRate / frames + 0.5);
    const DenormalsOffScope denormalsOff;
    double sum = 0.0;
    if (which == "reference") {
        auto engine = std::make_unique<ReferenceEngine>();
        sum = runEngine(*engine, blocks, frames);
    } else if (which == "fast" || which.rfind("fast-", 0) == 0) {
        using Kernel = ResonatorEngine::Kernel;
        const Kernel kernel = which == "fast-sse2"     ? Kernel::kSse2
                              : which == "fast-avx2"   ? Kernel::kAvx2
                              : which == "fast-avx512" ? Kernel::kAvx512
                                                       : Kernel::kBest;
        auto engine = std::make_unique<ResonatorEngine>();
        if ((kernel == Kernel::kBest) != (which == "fast") || !engine->useKernel(kernel)) {
            std::fprintf(stderr, "%s: no such kernel on this processor\n", which.c_str());
            return 2;
        }
        std::fprintf(stderr, "kernel: %s\n", engine->kernelName());
        sum = runEngine(*engine, blocks, frames);
    } else {
        bool found = false;
#if defined(KORVELIN_HAVE_FAUST)
#define KORVELIN_RUN_FAUST(id, label)                                                 \
    if (which == std::string("faust-") + label) {                                     \
        sum = runFaust(*makeFaust_##id(),                                             \
                       static_cast<int>(seconds * kSampleRate / kBlockFrames + 0.5)); \
        found = true;                                                                 \
    }
        KORVELIN_FAUST_VARIANTS(KORVELIN_RUN_FAUST)
#undef KORVELIN_RUN_FAUST
#endif
        if (!found) {
            std::fprintf(stderr, "no engine called %s\n", which.c_str());
            return 2;
        }
    }
    std::printf("%s %d blocks checksum %.9g\n", which.c_str(), blocks, sum);
    return 0;
}
