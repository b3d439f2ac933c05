// The fast engine against the straightforward one: the same settings, notes,
// inputs and block sizes go into both, and every output sample, every ring
// sample, loop state and envelope must come out with the same bits. Each run
// goes through every vector kernel the processor runs (SSE2, AVX2, AVX-512);
// those it lacks are skipped and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/realtime.h"
#include "engine/reference/reference_engine.h"
#include "engine/resonator_engine.h"

namespace korvelin {
namespace {

using Rng = std::mt19937;

float uniform(Rng& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}
int between(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// A comb delay for key k: mostly where real pitches put them, some shorter than
// a chunk (these keys run sample by sample), some beyond the ring (clamped).
float randomDelay(Rng& rng) {
    const int kind = between(rng, 0, 9);
    if (kind == 0) return uniform(rng, 0.5f, 24.0f);
    if (kind == 1) return uniform(rng, 4000.0f, 5000.0f);
    if (kind == 2) return static_cast<float>(between(rng, 19, 200));  // whole samples
    return std::exp(uniform(rng, std::log(16.0f), std::log(3700.0f)));
}

void setDelay(EngineSettings& s, int k, float d) {
    s.keys[k].slot[kSlotDelayLength] = d;
    s.comb[k] = lagrangeTap(d, kRingSize);
}

// Settings inside the nominal ranges (so that nothing grows without bound),
// with the per-key values drawn key by key; many keys silent or without LFO.
EngineSettings randomSettings(Rng& rng) {
    EngineSettings s{};
    float* g = s.globals;
    g[kFeedbackLevel] = chance(rng, 0.2) ? 0.0f : uniform(rng, 0.0f, 1.0f);
    g[kFeedbackDistortion] = uniform(rng, 0.0f, 1.0f);
    g[kFeedbackCutoff] = uniform(rng, 0.0f, 1.0f);
    g[kPortamento] = chance(rng, 0.5) ? 0.0f : uniform(rng, 0.0f, 0.05f);
    g[kFeedbackAttack] = uniform(rng, 0.0f, 0.03f);
    g[kFeedbackDecay] = uniform(rng, 0.0f, 0.03f);
    g[kFeedbackSustain] = uniform(rng, 0.0f, 1.0f);
    g[kFeedbackRelease] = uniform(rng, 0.0f, 0.03f);
    g[kVolume] = uniform(rng, 0.0f, 1.0f);
    g[kMix] = uniform(rng, 0.0f, 1.0f);
    const double silent = uniform(rng, 0.0f, 0.7f);
    for (int k = 0; k < kNumKeys; ++k) {
        float* p = s.keys[k].slot;
        setDelay(s, k, randomDelay(rng));
        p[kSlotDecay] = uniform(rng, 0.0f, 0.995f);
        p[kSlotBrightness] = uniform(rng, 0.0f, 1.0f);
        p[kSlotLevel] =
            chance(rng, silent) ? (chance(rng, 0.5) ? 0.0f : -0.5f) : uniform(rng, 0.0f, 1.0f);
        p[kSlotLfoToPan] = chance(rng, 0.5) ? 0.0f : uniform(rng, 0.0f, 1.0f);
        p[kSlotLfoToBrightness] = chance(rng, 0.5) ? 0.0f : uniform(rng, 0.0f, 1.0f);
        p[kSlotPan] = uniform(rng, -0.3f, 1.3f);
        p[kSlotEnvSustain] = uniform(rng, 0.0f, 1.0f);
        p[kSlotEnvToLevel] = uniform(rng, 0.0f, 1.0f);
        s.attackSamples[k] = chance(rng, 0.2) ? 0 : between(rng, 0, 3000);
        s.decaySamples[k] = chance(rng, 0.2) ? 0 : between(rng, 0, 3000);
        s.releaseSamples[k] = chance(rng, 0.2) ? 0 : between(rng, 0, 3000);
        s.lfoIncrement[k] = between(rng, -40000000, 40000000);
    }
    return s;
}

// The two engines side by side, driven by the same calls.
class EnginePair {
public:
    explicit EnginePair(ResonatorEngine::Kernel kernel)
        : reference_(std::make_unique<ReferenceEngine>()),
          fast_(std::make_unique<ResonatorEngine>()) {
        EXPECT_TRUE(fast_->useKernel(kernel));
        reference_->init(44100.0f / 16.0f);
        fast_->init(44100.0f / 16.0f);
    }

    void take(const EngineSettings& s) {
        reference_->take(s);
        fast_->take(s);
    }
    void resume() {
        reference_->resume();
        fast_->resume();
    }
    // The fast engine retunes one key; the straightforward one takes settings
    // with that key's new delay, which leaves the other keys as they are.
    void retune(EngineSettings& s, int key, float length) {
        s.comb[key] = lagrangeTap(length, kRingSize);
        s.keys[key].slot[kSlotDelayLength] = length;
        reference_->take(s);
        fast_->retuneKey(key, s.comb[key], length);
    }
    void silenceKeyVoices() {
        reference_->silenceKeyVoices();
        fast_->silenceKeyVoices();
    }
    // A note of the voice's own key, or of `feedbackKey` on the feedback voice.
    void noteOn(int voice, int offset, float velocity, int feedbackKey = -1) {
        const int key = voice == kFeedbackVoice ? feedbackKey : voice;
        EXPECT_EQ(reference_->scheduleNoteOn(voice, offset, velocity, key),
                  fast_->scheduleNoteOn(voice, offset, velocity, key));
    }
    void noteOff(int voice, int offset, int feedbackKey = -1) {
        const int key = voice == kFeedbackVoice ? feedbackKey : voice;
        EXPECT_EQ(reference_->scheduleNoteOff(voice, offset, key),
                  fast_->scheduleNoteOff(voice, offset, key));
    }

    // One block through both; in place, the input buffers are the output buffers.
    // Returns false at the first output sample that differs.
    bool process(const std::vector<float>& left, const std::vector<float>& right, int frames,
                 bool replace, bool inPlace, Rng& rng, std::string* what) {
        const std::size_t size = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        for (Buffers* b : {&a_, &b_}) {
            b->in0.assign(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(size));
            b->in1.assign(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(size));
            b->out0.resize(size);
            b->out1.resize(size);
        }
        for (std::size_t i = 0; i < size; ++i) {  // what an accumulating host's buffers hold
            a_.out0[i] = b_.out0[i] = uniform(rng, -1.0f, 1.0f);
            a_.out1[i] = b_.out1[i] = uniform(rng, -1.0f, 1.0f);
        }
        run(*reference_, a_, frames, replace, inPlace);
        run(*fast_, b_, frames, replace, inPlace);
        const std::vector<float>& r0 = inPlace ? a_.in0 : a_.out0;
        const std::vector<float>& r1 = inPlace ? a_.in1 : a_.out1;
        const std::vector<float>& f0 = inPlace ? b_.in0 : b_.out0;
        const std::vector<float>& f1 = inPlace ? b_.in1 : b_.out1;
        lastLeft_ = f0;
        for (std::size_t i = 0; i < size; ++i) {
            if (!sameBits(r0[i], f0[i]) || !sameBits(r1[i], f1[i])) {
                std::ostringstream o;
                o << "output sample " << i << " of " << frames << ": " << r0[i] << " " << r1[i]
                  << " against " << f0[i] << " " << f1[i];
                *what = o.str();
                return false;
            }
        }
        return true;
    }

    // Every piece of state both engines show, bit for bit.
    bool sameState(std::string* what) const {
        const ReferenceEngine& r = *reference_;
        const ResonatorEngine& f = *fast_;
        std::ostringstream o;
        for (int k = 0; k < kNumKeys; ++k) {
            if (r.writePos(k) != f.writePos(k) || r.readPos(k) != f.readPos(k)) {
                o << "ring positions of key " << k;
            } else if (!sameBits(r.loopState(k), f.loopState(k))) {
                o << "loop state of key " << k << ": " << r.loopState(k) << " against "
                  << f.loopState(k);
            } else if (!sameBits(r.combOut(k), f.combOut(k))) {
                o << "comb output of key " << k;
            } else if (r.lfo(k).phase != f.lfo(k).phase ||
                       !sameBits(r.lfoValue(k), f.lfoValue(k))) {
                o << "LFO of key " << k;
            } else {
                for (int i = 0; i < kRingSize; ++i) {
                    if (!sameBits(r.ringSample(k, i), f.ringSample(k, i))) {
                        o << "ring sample " << i << " of key " << k << ": " << r.ringSample(k, i)
                          << " against " << f.ringSample(k, i);
                        break;
                    }
                }
            }
            if (!o.str().empty()) break;
        }
        for (int v = 0; v < kNumVoices && o.str().empty(); ++v) {
            if (!sameBits(r.envLevel(v), f.envLevel(v)) || !sameBits(r.envStep(v), f.envStep(v)) ||
                r.envStage(v) != f.envStage(v) || r.envCount(v) != f.envCount(v) ||
                r.pendingCount(v) != f.pendingCount(v)) {
                o << "envelope of voice " << v << ": level " << r.envLevel(v) << " against "
                  << f.envLevel(v) << ", stage " << r.envStage(v) << " against " << f.envStage(v);
            }
        }
        if (o.str().empty() && (!sameBits(r.glidePos(), f.glidePos()) ||
                                r.feedbackDelayLength() != f.feedbackDelayLength() ||
                                r.feedbackKey() != f.feedbackKey())) {
            o << "feedback voice: glide " << r.glidePos() << " against " << f.glidePos();
        }
        *what = o.str();
        return what->empty();
    }

    const ResonatorEngine& fast() const { return *fast_; }
    // The left output of the fast engine's last block.
    const std::vector<float>& lastOutput() const { return lastLeft_; }

private:
    struct Buffers {
        std::vector<float> in0, in1, out0, out1;
    };

    template <class Engine>
    static void run(Engine& engine, Buffers& b, int frames, bool replace, bool inPlace) {
        const float* in[2] = {b.in0.data(), b.in1.data()};
        float* out[2] = {inPlace ? b.in0.data() : b.out0.data(),
                         inPlace ? b.in1.data() : b.out1.data()};
        engine.processBlock(in, out, frames, replace);
    }

    std::unique_ptr<ReferenceEngine> reference_;
    std::unique_ptr<ResonatorEngine> fast_;
    Buffers a_, b_;
    std::vector<float> lastLeft_;
};

int randomBlockSize(Rng& rng) {
    const int kind = between(rng, 0, 19);
    if (kind < 6) return between(rng, 1, 17);
    if (kind < 12) return between(rng, 18, 700);
    if (kind < 16) return 1 << between(rng, 4, 10);
    if (kind < 19) return between(rng, 701, 4096);
    return between(rng, -3, 0);  // no samples: only the key sets are built
}

// The block's input: noise, silence, an impulse or DC.
void randomInput(Rng& rng, std::vector<float>& left, std::vector<float>& right, int frames) {
    const int kind = between(rng, 0, 5);
    const float level = uniform(rng, 0.0f, 1.0f);
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f;
        float r = 0.0f;
        if (kind <= 2) {
            l = level * uniform(rng, -1.0f, 1.0f);
            r = level * uniform(rng, -1.0f, 1.0f);
        } else if (kind == 3 && i == 0) {
            l = level;
        } else if (kind == 4) {
            l = r = level;
        }
        left[static_cast<std::size_t>(i)] = l;
        right[static_cast<std::size_t>(i)] = r;
    }
}

struct Run {
    unsigned seed;
    ResonatorEngine::Kernel kernel;
    bool flushDenormals;  // as the effect runs the engine
    long frames;          // samples of audio in the run
};

std::string describe(const Run& run, long blocks) {
    std::ostringstream o;
    o << "seed " << run.seed << ", " << ::testing::PrintToString(run.kernel) << " kernel, "
      << (run.flushDenormals ? "flushing" : "keeping") << " denormals, block " << blocks;
    return o.str();
}

// A session: programs change, notes come on both channels at any offset, the
// feedback voice opens and glides, the host resumes now and then, blocks of any
// size, replacing and accumulating, in place and not.
void randomSession(const Run& run) {
    Rng rng(run.seed);
    EnginePair pair(run.kernel);
    pair.take(randomSettings(rng));
    std::vector<float> left(4096), right(4096);
    long done = 0;
    for (long block = 0; done < run.frames; ++block) {
        const int frames = randomBlockSize(rng);
        // Now and then a burst on a few keys, so that one voice gets several
        // events in a block, some of them at one frame or past the block.
        const bool burst = chance(rng, 0.05);
        const int events = burst ? between(rng, 8, 60) : chance(rng, 0.3) ? between(rng, 1, 6) : 0;
        for (int e = 0; e < events; ++e) {
            const bool second = chance(rng, 0.25);  // MIDI channel 2: the feedback voice
            const int key = burst ? between(rng, 40, 43) : between(rng, 0, kNumKeys - 1);
            const int voice = second ? kFeedbackVoice : key;
            const int last = frames > 1 ? frames - 1 : 0;
            const int offset = chance(rng, 0.1) ? between(rng, -2, 3 * last + 50)
                                                : between(rng, 0, burst ? last / 4 : last);
            if (chance(rng, 0.6)) {
                pair.noteOn(voice, offset, static_cast<float>(between(rng, 1, 127)) / 127.0f,
                            second ? key : -1);
            } else {
                pair.noteOff(voice, offset, second ? key : -1);
            }
        }
        if (chance(rng, 0.02)) pair.take(randomSettings(rng));
        if (chance(rng, 0.005)) pair.resume();
        if (chance(rng, 0.003)) pair.silenceKeyVoices();
        randomInput(rng, left, right, frames);

        std::string what;
        bool same = false;
        {
            std::unique_ptr<DenormalsOffScope> scope;
            if (run.flushDenormals) scope = std::make_unique<DenormalsOffScope>();
            same =
                pair.process(left, right, frames, chance(rng, 0.7), chance(rng, 0.2), rng, &what);
        }
        ASSERT_TRUE(same) << describe(run, block) << ": " << what;
        if (block % 16 == 0) {
            ASSERT_TRUE(pair.sameState(&what)) << describe(run, block) << ": " << what;
        }
        if (frames > 0) done += frames;
    }
    std::string what;
    EXPECT_TRUE(pair.sameState(&what)) << describe(run, -1) << ": " << what;
}

const char* kernelLabel(ResonatorEngine::Kernel kernel) {
    switch (kernel) {
        case ResonatorEngine::Kernel::kSse2:
            return "sse2";
        case ResonatorEngine::Kernel::kAvx2:
            return "avx2";
        case ResonatorEngine::Kernel::kAvx512:
            return "avx512";
        default:
            return "best";
    }
}

// Each test of these suites runs once per kernel, and skips the kernels that
// this processor (or this build) does not run.
class EachKernel : public ::testing::TestWithParam<ResonatorEngine::Kernel> {
protected:
    void SetUp() override {
        if (!std::make_unique<ResonatorEngine>()->useKernel(GetParam())) {
            GTEST_SKIP() << "this processor or build has no " << kernelLabel(GetParam())
                         << " kernel";
        }
    }
};

class RandomSessions : public EachKernel {};
class HostileSessions : public EachKernel {};
class DirectedSessions : public EachKernel {};

}  // namespace

void PrintTo(ResonatorEngine::Kernel kernel, std::ostream* os) { *os << kernelLabel(kernel); }

namespace {

TEST_P(RandomSessions, EqualTheStraightforwardEngineBitForBit) {
    RecordProperty("kernel", EnginePair(GetParam()).fast().kernelName());
    for (unsigned seed = 1; seed <= 6; ++seed) {
        randomSession({seed, GetParam(), seed % 2 == 0, 3 * 44100});
        if (HasFatalFailure()) return;
    }
}

// The best kernel is chosen once, from the processor's CPUID facts, in every
// build of the library (the 32-bit and 64-bit Windows ones included).
TEST(Kernels, TheBestIsTheOneChosenForThisProcessor) {
    using Kernel = ResonatorEngine::Kernel;
    const ResonatorEngine::ProcessorFacts facts = ResonatorEngine::thisProcessor();
    const Kernel chosen = ResonatorEngine::kernelFor(facts);
    RecordProperty("kernel", kernelLabel(chosen));
    auto engine = std::make_unique<ResonatorEngine>();
    EXPECT_STREQ(engine->kernelName(), kernelLabel(chosen));
    EXPECT_TRUE(engine->useKernel(Kernel::kSse2));
    EXPECT_STREQ(engine->kernelName(), "sse2");
    // A kernel the processor lacks is refused, and the engine keeps its own.
    for (Kernel k : {Kernel::kAvx2, Kernel::kAvx512}) {
        const bool has = k == Kernel::kAvx2 ? facts.avx2 : facts.avx512;
        EXPECT_EQ(engine->useKernel(k), has) << kernelLabel(k);
        if (!has) {
            EXPECT_STREQ(engine->kernelName(), "sse2");
        }
        engine->useKernel(Kernel::kSse2);
    }
    EXPECT_TRUE(engine->useKernel(Kernel::kBest));
    EXPECT_STREQ(engine->kernelName(), kernelLabel(chosen));
}

// The rule: AVX-512 (F, DQ, BW, VL) except on the AMD family that runs a
// 512-bit operation as two halves, else AVX2, else SSE2.
TEST(Kernels, TheChoiceFollowsTheProcessorsFacts) {
    using Kernel = ResonatorEngine::Kernel;
    struct Case {
        const char* processor;
        ResonatorEngine::ProcessorFacts facts;
        Kernel kernel;
    };
#if defined(__x86_64__) || defined(__i386__)
    const Case cases[] = {
        {"no AVX2", {false, false, false, 6}, Kernel::kSse2},
        {"Intel, AVX2", {true, false, false, 6}, Kernel::kAvx2},
        {"Intel, AVX-512", {true, true, false, 6}, Kernel::kAvx512},
        {"AMD family 0x17", {true, false, true, 0x17}, Kernel::kAvx2},
        {"AMD family 0x19, AVX-512 split in halves", {true, true, true, 0x19}, Kernel::kAvx2},
        {"AMD family 0x1A, AVX-512 at full width", {true, true, true, 0x1A}, Kernel::kAvx512},
        {"another vendor, family 0x19", {true, true, false, 0x19}, Kernel::kAvx512},
    };
#else
    const Case cases[] = {{"any", {true, true, false, 6}, Kernel::kSse2}};
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(ResonatorEngine::kernelFor(c.facts), c.kernel) << c.processor;
    }
}

constexpr ResonatorEngine::Kernel kKernels[] = {ResonatorEngine::Kernel::kSse2,
                                                ResonatorEngine::Kernel::kAvx2,
                                                ResonatorEngine::Kernel::kAvx512};

std::string kernelParamName(const ::testing::TestParamInfo<ResonatorEngine::Kernel>& info) {
    return kernelLabel(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kernels, RandomSessions, ::testing::ValuesIn(kKernels), kernelParamName);
INSTANTIATE_TEST_SUITE_P(Kernels, HostileSessions, ::testing::ValuesIn(kKernels), kernelParamName);
INSTANTIATE_TEST_SUITE_P(Kernels, DirectedSessions, ::testing::ValuesIn(kKernels), kernelParamName);

// Hostile sessions: input samples that are not finite or are huge, and settings
// spoiled for a block and then put back. Both engines must treat the input as
// silence and clear the same state in the same block, bit for bit, and sound
// again once the settings are back.
float hostileValue(Rng& rng, bool finiteToo) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f};
    return values[between(rng, 0, finiteToo ? 4 : 2)];
}

EngineSettings spoiled(Rng& rng, EngineSettings s) {
    const int globals[] = {
        kFeedbackLevel, kFeedbackDistortion, kFeedbackCutoff,  kPortamento, kFeedbackAttack,
        kFeedbackDecay, kFeedbackSustain,    kFeedbackRelease, kVolume,     kMix};
    const int slots[] = {kSlotDecay,      kSlotBrightness, kSlotLevel,           kSlotPan,
                         kSlotEnvSustain, kSlotEnvToLevel, kSlotLfoToBrightness, kSlotLfoToPan};
    for (int n = between(rng, 1, 3); n > 0; --n) {
        if (chance(rng, 0.5)) {
            s.globals[globals[between(rng, 0, 9)]] = hostileValue(rng, true);
        } else {
            // Huge finite per-key values only grow the rings: those are caught
            // once they overflow, not in the block that set them.
            s.keys[between(rng, 0, kNumKeys - 1)].slot[slots[between(rng, 0, 7)]] =
                hostileValue(rng, false);
        }
    }
    return s;
}

void hostileSession(unsigned seed, ResonatorEngine::Kernel kernel) {
    Rng rng(seed);
    EnginePair pair(kernel);
    EngineSettings clean = randomSettings(rng);
    for (int k = 0; k < kNumKeys; ++k) pair.noteOn(k, between(rng, 0, 300), 1.0f);
    pair.take(clean);
    std::vector<float> left(4096), right(4096);
    int nonFiniteBlocks = 0;
    bool spoilt = false;
    for (int block = 0; block < 240; ++block) {
        const bool clearTail = block >= 230;
        const int frames = between(rng, 1, 600);
        if (!clearTail && chance(rng, 0.1)) {
            pair.noteOn(kFeedbackVoice, between(rng, 0, frames - 1), 1.0f,
                        between(rng, 0, kNumKeys - 1));
        }
        if (spoilt) {
            pair.take(clean);
            spoilt = false;
        } else if (!clearTail && chance(rng, 0.15)) {
            pair.take(spoiled(rng, clean));
            spoilt = true;
        }
        randomInput(rng, left, right, frames);
        if (!clearTail && chance(rng, 0.15)) {
            std::vector<float>& channel = chance(rng, 0.5) ? left : right;
            channel[static_cast<std::size_t>(between(rng, 0, frames - 1))] =
                hostileValue(rng, false);
        }
        std::string what;
        bool same = false;
        {
            const DenormalsOffScope scope;
            same =
                pair.process(left, right, frames, chance(rng, 0.7), chance(rng, 0.2), rng, &what);
        }
        ASSERT_TRUE(same) << "seed " << seed << ", block " << block << ": " << what;
        if (block % 8 == 0) {
            ASSERT_TRUE(pair.sameState(&what))
                << "seed " << seed << ", block " << block << ": " << what;
        }
        const std::vector<float>& out = pair.lastOutput();
        bool finiteBlock = true;
        for (int i = 0; i < frames; ++i)
            finiteBlock = finiteBlock && std::isfinite(out[static_cast<std::size_t>(i)]);
        if (!finiteBlock) ++nonFiniteBlocks;
        if (block == 239) {
            EXPECT_TRUE(finiteBlock) << "seed " << seed << ": no sound after the faults";
        }
    }
    EXPECT_GT(nonFiniteBlocks, 0) << "seed " << seed << ": the session met no fault";
}

TEST_P(HostileSessions, HealTheSameStateInTheSameBlock) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        hostileSession(seed, GetParam());
        if (HasFatalFailure()) return;
    }
}

// Directed sessions for the paths a random one rarely takes.
struct Directed {
    const char* name;
    int blockSize;
    void (*prepare)(EngineSettings& s);
};

void allKeysHeld(EngineSettings& s) {
    for (int k = 0; k < kNumKeys; ++k) {
        setDelay(s, k, static_cast<float>(44100.0 / (440.0 * std::pow(2.0, (k + 12 - 69) / 12.0))));
        s.keys[k].slot[kSlotLevel] = 1.0f;
        s.keys[k].slot[kSlotLfoToPan] = 0.1f;
        s.keys[k].slot[kSlotLfoToBrightness] = 0.2f;
    }
}

void allKeysShort(EngineSettings& s) {
    for (int k = 0; k < kNumKeys; ++k) {
        setDelay(s, k, 0.25f * static_cast<float>(k % 80));  // D from 1 to 21
        s.keys[k].slot[kSlotLevel] = 0.5f;
    }
}

const Directed kDirected[] = {
    {"every key sounding, 512-sample blocks", 512, allKeysHeld},
    {"every key sounding, one sample per block", 1, allKeysHeld},
    {"delays within a chunk, 100-sample blocks", 100, allKeysShort},
};

TEST_P(DirectedSessions, EqualTheStraightforwardEngineBitForBit) {
    for (const Directed& d : kDirected) {
        const ResonatorEngine::Kernel kernel = GetParam();
        SCOPED_TRACE(d.name);
        Rng rng(99);
        EngineSettings s = randomSettings(rng);
        s.globals[kFeedbackLevel] = 0.6f;
        d.prepare(s);
        EnginePair pair(kernel);
        pair.take(s);
        for (int k = 0; k < kNumKeys; ++k) pair.noteOn(k, k % 7, 0.8f);
        pair.noteOn(kFeedbackVoice, 3, 1.0f, 40);
        std::vector<float> left(4096), right(4096);
        std::string what;
        for (int done = 0; done < 22050; done += d.blockSize) {
            randomInput(rng, left, right, d.blockSize);
            ASSERT_TRUE(pair.process(left, right, d.blockSize, true, false, rng, &what)) << what;
        }
        ASSERT_TRUE(pair.sameState(&what)) << what;
    }
}

// The block sizes hosts play at, each a whole number of LFO chunks: every one
// equals the straightforward engine, and all give the same output, through
// triggers inside blocks, releases, a program whose sounding keys differ, a
// resume and silenced voices (each at a time where every size starts a block).
TEST_P(DirectedSessions, EveryBlockSizeOfTheAxisGivesTheSameOutput) {
    constexpr int kAxis[] = {16, 32, 64, 128, 512, 2048};
    constexpr int kSpan = 2048;  // events fall on multiples of this
    constexpr int kSpans = 14;
    Rng settingsRng(5);
    EngineSettings first = randomSettings(settingsRng);
    first.globals[kFeedbackLevel] = 0.6f;
    allKeysHeld(first);
    EngineSettings second = first;
    for (int k = 0; k < kNumKeys; k += 3) second.keys[k].slot[kSlotLevel] = 0.0f;
    for (int k = 1; k < kNumKeys; k += 4) second.keys[k].slot[kSlotLfoToPan] = 0.0f;
    for (int k = 1; k < kNumKeys; k += 8) second.keys[k].slot[kSlotLfoToBrightness] = 0.0f;
    std::vector<float> noiseLeft(kSpan * kSpans), noiseRight(kSpan * kSpans);
    Rng noiseRng(11);
    for (std::size_t i = 0; i < noiseLeft.size(); ++i) {
        noiseLeft[i] = 0.5f * uniform(noiseRng, -1.0f, 1.0f);
        noiseRight[i] = 0.5f * uniform(noiseRng, -1.0f, 1.0f);
    }

    const ResonatorEngine::Kernel kernel = GetParam();
    std::vector<float> expected;
    for (int frames : kAxis) {
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(kernel) << " kernel, "
                                          << frames << " frames per block");
        EnginePair pair(kernel);
        pair.take(first);
        std::vector<float> output;
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        Rng rng(3);
        std::string what;
        for (int span = 0; span < kSpans; ++span) {
            for (int at = 0; at < kSpan; at += frames) {
                if (at == 0) {
                    switch (span) {
                        case 0:
                            for (int k = 0; k < kNumKeys; ++k) pair.noteOn(k, k % 7, 0.8f);
                            pair.noteOn(kFeedbackVoice, 3, 1.0f, 40);
                            break;
                        case 4:
                            for (int k = 0; k < kNumKeys / 2; ++k) pair.noteOff(k, k % 11);
                            for (int k = kNumKeys / 2; k < kNumKeys; ++k) pair.noteOn(k, 5, 0.5f);
                            break;
                        case 6:
                            pair.take(second);
                            break;
                        case 8:
                            for (int k = 0; k < kNumKeys / 2; ++k) pair.noteOn(k, 9, 1.0f);
                            pair.noteOff(kFeedbackVoice, 1, 40);
                            break;
                        case 10:
                            pair.resume();
                            break;
                        case 11:
                            pair.silenceKeyVoices();
                            break;
                        case 12:
                            pair.take(first);
                            for (int k = 0; k < kNumKeys; ++k) pair.noteOn(k, 2, 0.9f);
                            break;
                        default:
                            break;
                    }
                }
                const auto from = static_cast<std::ptrdiff_t>(span * kSpan + at);
                std::copy_n(noiseLeft.begin() + from, frames, left.begin());
                std::copy_n(noiseRight.begin() + from, frames, right.begin());
                ASSERT_TRUE(pair.process(left, right, frames, true, false, rng, &what))
                    << "span " << span << ", sample " << at << ": " << what;
                output.insert(output.end(), pair.lastOutput().begin(), pair.lastOutput().end());
            }
            ASSERT_TRUE(pair.sameState(&what)) << "after span " << span << ": " << what;
        }
        if (expected.empty()) {
            expected = output;
            continue;
        }
        ASSERT_EQ(output.size(), expected.size());
        for (std::size_t i = 0; i < output.size(); ++i) {
            ASSERT_TRUE(sameBits(output[i], expected[i]))
                << "sample " << i << ": " << output[i] << " against " << expected[i]
                << " at 16 frames per block";
        }
    }
}

// Keys retuned between blocks while they sound (as a tuning master does), on
// either side of the shortest delay a chunk reads whole, across it both ways,
// and a key that does not sound: the same output and state as the
// straightforward engine taking the new delays.
TEST_P(DirectedSessions, RetunedKeysEqualTheStraightforwardEngine) {
    struct Retune {
        int block;
        int key;
        float length;
    };
    const Retune kRetunes[] = {
        {20, 10, 700.3f},  // long to long
        {20, 70, 23.6f},   // long to long, just above the short ones
        {35, 70, 9.2f},    // long to short
        {35, 87, 14.7f},   // short to short
        {50, 87, 41.0f},   // short to long
        {50, 3, 1201.9f},  // not sounding
        {51, 10, 700.3f},  // the same again
    };
    const ResonatorEngine::Kernel kernel = GetParam();
    SCOPED_TRACE(::testing::PrintToString(kernel));
    Rng rng(21);
    EngineSettings s = randomSettings(rng);
    allKeysHeld(s);
    s.keys[3].slot[kSlotLevel] = 0.0f;
    EnginePair pair(kernel);
    pair.take(s);
    for (int k = 0; k < kNumKeys; ++k) pair.noteOn(k, k % 5, 0.7f);
    std::vector<float> left(64), right(64);
    std::string what;
    for (int block = 0; block < 80; ++block) {
        for (const Retune& r : kRetunes) {
            if (r.block == block) pair.retune(s, r.key, r.length);
        }
        randomInput(rng, left, right, 64);
        ASSERT_TRUE(pair.process(left, right, 64, true, false, rng, &what))
            << "block " << block << ": " << what;
        ASSERT_TRUE(pair.sameState(&what)) << "block " << block << ": " << what;
    }
}

// A long glide accumulates its steps in float and may overshoot a target just
// above 20 samples: near its end the feedback delay drops below a chunk, and
// the returns of a chunk then depend on its own samples.
TEST_P(DirectedSessions, FeedbackDelayShorterThanAChunkDuringAGlide) {
    const ResonatorEngine::Kernel kernel = GetParam();
    Rng rng(7);
    EngineSettings s = randomSettings(rng);
    allKeysHeld(s);
    s.globals[kFeedbackLevel] = 1.0f;
    s.globals[kFeedbackAttack] = 0.0f;
    s.globals[kFeedbackSustain] = 1.0f;
    s.keys[10].slot[kSlotDelayLength] = 42889.391f;  // feedback lengths only
    s.keys[11].slot[kSlotDelayLength] = 20.0001f;
    EnginePair pair(kernel);
    s.globals[kPortamento] = 0.0f;
    pair.take(s);
    pair.noteOn(kFeedbackVoice, 0, 1.0f, 10);  // jumps to 42889 samples
    std::vector<float> left(4096), right(4096);
    std::string what;
    randomInput(rng, left, right, 64);
    ASSERT_TRUE(pair.process(left, right, 64, true, false, rng, &what)) << what;
    s.globals[kPortamento] = 0.8678f;
    pair.take(s);
    pair.noteOn(kFeedbackVoice, 0, 1.0f, 11);
    float shortest = 1e9f;
    for (int done = 0; done < 36000; done += 256) {
        randomInput(rng, left, right, 256);
        ASSERT_TRUE(pair.process(left, right, 256, true, false, rng, &what)) << what;
    }
    for (int done = 0; done < 600; ++done) {  // the end of the glide, in short blocks
        randomInput(rng, left, right, 7);
        ASSERT_TRUE(pair.process(left, right, 7, true, false, rng, &what)) << what;
        shortest = std::fmin(shortest, pair.fast().feedbackDelayLength());
    }
    EXPECT_LT(shortest, static_cast<float>(kChunkFrames)) << "the glide never came below a chunk";
    ASSERT_TRUE(pair.sameState(&what)) << what;
}

}  // namespace
}  // namespace korvelin
