// Processing soak: every sample rate and block size a host may choose, random
// programs, parameters and per-key values, and the signals that break feedback effects (noise,
// silence after a burst, DC, full-scale impulses). With every setting inside its
// nominal range nothing may turn into a NaN, an infinity or a subnormal number,
// in the output or in the engine's state, and the output stays bounded.
#include "tests/reliability/reliability_support.h"

namespace korvelin::testing {
namespace {

// Far above anything a stable bank of 88 combs can ring up to from full-scale
// input, and far below what a comb that lost its stability reaches.
constexpr float kOutputBound = 1.0e6f;

enum class Signal { kNoise, kSilence, kDc, kImpulses };

struct SoakFigures {
    double seconds = 0.0;
    long long blocks = 0;
};

struct Finding {
    int bad = 0;
    std::string first;
    void add(const std::string& what) {
        if (bad++ == 0) first = what;
    }
};

// wholeRings also reads every sample of every comb ring, which costs more than a block.
void checkEngine(const ObservedResonator& effect, Finding& finding, const std::string& where,
                 bool wholeRings = false) {
    const ResonatorEngine& e = effect.engine();
    auto check = [&](float x, const char* what, int index) {
        if (!std::isfinite(x) || isSubnormal(x)) {
            finding.add(where + ": " + what + " " + std::to_string(index) + " = " +
                        std::to_string(x));
        }
    };
    for (int k = 0; k < kNumKeys; ++k) {
        check(e.loopState(k), "loop state of key", k);
        check(e.combOut(k), "comb output of key", k);
        check(e.lfoValue(k), "LFO value of key", k);
        if (!wholeRings) continue;
        for (int n = 0; n < kRingSize; ++n) check(e.ringSample(k, n), "ring sample of key", k);
    }
    for (int v = 0; v < kNumVoices; ++v) {
        check(e.envLevel(v), "envelope of voice", v);
        check(e.envStep(v), "envelope step of voice", v);
    }
    check(e.glidePos(), "glide position", 0);
}

void soak(float rate, int blockSize, unsigned seed, SoakFigures& figures, Finding& finding) {
    const auto owner = std::make_unique<ObservedResonator>();
    ObservedResonator& effect = *owner;
    effect.setSampleRate(rate);
    effect.setBlockSize(blockSize);
    effect.resume();
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bank(kBankSize);
    for (int p = 0; p < 32; ++p) randomNominalProgram(rng, bank.data() + p * kRecordSize);
    ASSERT_EQ(effect.setChunk(bank.data(), static_cast<int>(bank.size()), false), 1);
    effect.setProgram(static_cast<int>(rng() % 32));

    const std::string where =
        std::to_string(static_cast<int>(rate)) + " Hz, blocks of " + std::to_string(blockSize);
    StereoBuffer in(blockSize);
    StereoBuffer out(blockSize);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const long long phaseFrames = static_cast<long long>(rate * 0.1f) * soakFactor();
    const Signal phases[] = {Signal::kNoise, Signal::kSilence, Signal::kDc, Signal::kImpulses,
                             Signal::kSilence};
    long long frame = 0;
    for (Signal signal : phases) {
        for (long long done = 0; done < phaseFrames; done += blockSize) {
            for (int i = 0; i < blockSize; ++i, ++frame) {
                float x = 0.0f;
                if (signal == Signal::kNoise) x = noise(rng);
                if (signal == Signal::kDc) x = 1.0f;
                if (signal == Signal::kImpulses)
                    x = frame % 4410 == 0 ? (frame % 8820 ? -1.0f : 1.0f) : 0.0f;
                in.left[i] = x;
                in.right[i] = signal == Signal::kNoise ? noise(rng) : x;
            }
            // Now and then a note, a program change or a parameter, as a session would.
            const unsigned roll = rng() % 64;
            if (roll == 0) {
                const std::uint8_t status =
                    rng() % 2 ? 0x91 : static_cast<std::uint8_t>(0x90 | rng() % 16);
                host::EventList events;
                events.add({static_cast<int>(rng() % blockSize), status,
                            static_cast<std::uint8_t>(rng() % 128),
                            static_cast<std::uint8_t>(1 + rng() % 127)});
                effect.processEvents(events.get());
            } else if (roll == 1) {
                host::EventList events;
                events.add({0, static_cast<std::uint8_t>(0x80 | rng() % 16),
                            static_cast<std::uint8_t>(rng() % 128), 0});
                effect.processEvents(events.get());
            } else if (roll == 2 && rng() % 8 == 0) {
                effect.setProgram(static_cast<int>(rng() % 32));
            } else if (roll == 3) {
                effect.setParameter(static_cast<int>(rng() % 41), nominal(rng));
            } else if (roll == 4) {
                const int kind = kFirstKeyKind + static_cast<int>(rng() % 13);
                const float value =
                    kind == 4 ? 0.999f * nominal(rng) : nominal(rng);  // decay below 1
                effect.setKeyParam(static_cast<int>(rng() % kNumKeys), kind, value);
            }
            if (rng() % 4 == 0) {
                effect.process(in.get(), out.get(), blockSize);
            } else {
                effect.processReplacing(in.get(), out.get(), blockSize);
            }
            for (int i = 0; i < blockSize; ++i) {
                for (float y : {out.left[i], out.right[i]}) {
                    if (!std::isfinite(y) || isSubnormal(y) || std::fabs(y) > kOutputBound) {
                        finding.add(where + ": output " + std::to_string(y) + " at frame " +
                                    std::to_string(frame - blockSize + i));
                    }
                }
            }
            ++figures.blocks;
            if (figures.blocks % 64 == 0) checkEngine(effect, finding, where);
        }
    }
    checkEngine(effect, finding, where, true);
    figures.seconds += static_cast<double>(frame) / rate;
}

TEST(Soak, EveryRateAndBlockSizeStaysFiniteNormalAndBounded) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const int blockSizes[] = {1, 17, 512, 2027, 4096};
    SoakFigures figures;
    unsigned seed = 100;
    for (float rate : rates) {
        for (int blockSize : blockSizes) {
            Finding finding;
            ASSERT_NO_FATAL_FAILURE(soak(rate, blockSize, seed++, figures, finding));
            EXPECT_EQ(finding.bad, 0) << finding.first;
        }
    }
    std::printf("soak: %.1f seconds of audio in %lld blocks\n", figures.seconds, figures.blocks);
}

}  // namespace
}  // namespace korvelin::testing
