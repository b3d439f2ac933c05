#include "engine/resonator_engine.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace korvelin {

static_assert(kBankKeys == kNumKeys && kBankRingSize == kRingSize && kBankRingMask == kRingMask);
static_assert(kNumKeys <= CombBank::kNoKey);

namespace {

constexpr float kInputGain = 0.1f;
constexpr float kFeedbackSeconds = 44100.0f;  // the feedback voice's times ignore the sample rate
constexpr float kReleaseFloor = 1e-7f;
constexpr float kReturnClamp = 0.5f;
constexpr std::size_t kRingFloats = static_cast<std::size_t>(kNumKeys) * kRingStride;
constexpr std::align_val_t kRingAlignment{64};

// Read position of a ring for a delay: (write − D) modulo the ring.
int ringReadPos(int writePos, float intDelay) noexcept {
    const auto d = static_cast<std::int64_t>(intDelay);  // lagrangeTap keeps D in 0..4095
    return static_cast<int>((static_cast<std::int64_t>(writePos) - d) & kRingMask);
}

float step(float from, float to, double length) noexcept {
    return static_cast<float>(static_cast<double>(to - from) / (length + 1.0));
}

// Number of samples a glide of prt seconds spans: the counts m with m < prt × 44100 + 1,
// at least one so that every glide lands on its target.
std::int64_t glideSamples(float prt) noexcept {
    const double x = static_cast<double>(prt * kFeedbackSeconds + 1.0f);
    if (!(x > 1.0)) return 1;
    if (x > 4.0e18) return std::numeric_limits<std::int64_t>::max() / 2;
    return static_cast<std::int64_t>(std::ceil(x));
}

bool cpuHasAvx2() noexcept {
#if defined(KORVELIN_HAS_AVX2_KERNEL)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Chosen once per process.
CombKernel bestKernel() noexcept {
#if defined(KORVELIN_HAS_AVX2_KERNEL)
    static const CombKernel kernel = cpuHasAvx2() ? runCombChunkAvx2 : runCombChunkSse2;
    return kernel;
#else
    return runCombChunkSse2;
#endif
}

}  // namespace

std::int32_t envelopeSamples(float v, float sampleRate) noexcept {
    const double x = static_cast<double>(v) * sampleRate * v;
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

void ResonatorEngine::RingDeleter::operator()(float* p) const noexcept {
    ::operator delete[](p, kRingAlignment);
}

void ResonatorEngine::FeedbackLine::setDelay(float d) noexcept {
    const LagrangeTap tap = lagrangeTap(d, kFeedbackDelaySize);
    intDelay = static_cast<int>(tap.intDelay);  // already inside 0 .. size - 1
    for (int k = 0; k < 4; ++k) coef[k] = tap.coef[k];
    readPos = writePos - intDelay;
    while (readPos < 0) readPos += kFeedbackDelaySize;
}

void ResonatorEngine::FeedbackLine::clear() noexcept {
    std::memset(buffer.get(), 0, sizeof(float) * kFeedbackDelaySize);
    lastOutput = 0.0f;
}

void ResonatorEngine::FeedbackLine::taps(int* r) const noexcept {
    r[0] = readPos;
    for (int t = 1; t < 4; ++t) {
        r[t] = r[t - 1] + 1;
        if (r[t] >= kFeedbackDelaySize) r[t] -= kFeedbackDelaySize;
    }
}

float ResonatorEngine::FeedbackLine::read(const int* r) const noexcept {
    const float* b = buffer.get();
    // Oldest tap (age D) first, as FractionalDelay sums.
    return coef[3] * b[r[0]] + coef[2] * b[r[1]] + coef[1] * b[r[2]] + coef[0] * b[r[3]];
}

ResonatorEngine::ResonatorEngine()
    : rings_(static_cast<float*>(::operator new[](sizeof(float) * kRingFloats, kRingAlignment))),
      kernel_(bestKernel()) {
    feedbackDelay_.buffer = std::make_unique<float[]>(kFeedbackDelaySize);
    bank_.rings = rings_.get();
    copyKeySettings();
    init(44100.0f / kChunkFrames);
}

ResonatorEngine::~ResonatorEngine() = default;

void ResonatorEngine::useKernel(Kernel kernel) noexcept {
    kernel_ = kernel == Kernel::kSse2 ? runCombChunkSse2 : bestKernel();
}

const char* ResonatorEngine::kernelName() const noexcept {
#if defined(KORVELIN_HAS_AVX2_KERNEL)
    if (kernel_ == runCombChunkAvx2) return "avx2";
#endif
    return "sse2";
}

void ResonatorEngine::init(float lfoTickRate) {
    std::memset(bank_.rings, 0, sizeof(float) * kRingFloats);
    for (int k = 0; k < kNumKeys; ++k) {
        bank_.writePos[k] = 0;
        bank_.readPos[k] = ringReadPos(0, settings_.comb[k].intDelay);
        bank_.combOut[k] = 0.0f;
        bank_.loopState[k] = 0.0f;
        lfoValue_[k] = 0.0f;
        lfo_[k].tickRate = lfoTickRate;
        lfo_[k].phase = 0;
        lfo_[k].fillTable(Lfo::kTriangle);
    }
    for (int v = 0; v < kNumVoices; ++v) {
        envLevel_[v] = 0.0f;
        envStep_[v] = 0.0f;
        envStage_[v] = kStageIdle;
        envCount_[v] = 0;
        pendingCount_[v] = -1;
        pendingVelocity_[v] = 0.0f;
    }
    fbLow_ = 0.0f;
    fbBand_ = 0.0f;
    feedbackDelay_.clear();
    feedbackDelay_.setDelay(22050.0f);
    glideStep_ = 0.0f;
    glidePos_ = 500.0f;
    glideTarget_ = 500.0f;
    glideRemaining_ = 0;
    feedbackKey_ = -1;
    dcOffset_ = 1e-7f;
}

void ResonatorEngine::copyKeySettings() noexcept {
    for (int k = 0; k < kNumKeys; ++k) {
        const LagrangeTap& tap = settings_.comb[k];
        const float* p = settings_.keys[k].slot;
        bank_.intDelay[k] = static_cast<std::int32_t>(tap.intDelay);
        bank_.c0[k] = tap.coef[0];
        bank_.c1[k] = tap.coef[1];
        bank_.c2[k] = tap.coef[2];
        bank_.c3[k] = tap.coef[3];
        bank_.decay[k] = p[kSlotDecay];
        bank_.level[k] = p[kSlotLevel];
        bank_.envToLevel[k] = p[kSlotEnvToLevel];
    }
}

void ResonatorEngine::take(const EngineSettings& settings) noexcept {
    settings_ = settings;
    copyKeySettings();
    for (int k = 0; k < kNumKeys; ++k) {
        bank_.readPos[k] = ringReadPos(bank_.writePos[k], settings_.comb[k].intDelay);
        lfo_[k].increment = settings_.lfoIncrement[k];
    }
}

void ResonatorEngine::resume() noexcept {
    std::memset(bank_.rings, 0, sizeof(float) * kRingFloats);
    for (int k = 0; k < kNumKeys; ++k) {
        bank_.combOut[k] = 0.0f;
        bank_.writePos[k] = 0;
        bank_.readPos[k] = ringReadPos(0, settings_.comb[k].intDelay);
        bank_.loopState[k] = 0.0f;
        envLevel_[k] = 0.0f;
        envStep_[k] = 0.0f;
    }
    feedbackDelay_.clear();
    envLevel_[kFeedbackVoice] = 0.0f;
    envStep_[kFeedbackVoice] = 0.0f;
    fbLow_ = 0.0f;
    fbBand_ = 0.0f;
}

void ResonatorEngine::scheduleNoteOn(int voice, std::int32_t frameOffset, float velocity) noexcept {
    pendingCount_[voice] = frameOffset;
    pendingVelocity_[voice] = velocity;
}

void ResonatorEngine::scheduleNoteOff(int voice) noexcept {
    pendingCount_[voice] = 1;
    pendingVelocity_[voice] = -1.0f;
}

void ResonatorEngine::silenceKeyVoices() noexcept {
    for (int k = 0; k < kNumKeys; ++k) envStage_[k] = kStageIdle;
}

float ResonatorEngine::feedbackDelayLength() const noexcept {
    return static_cast<float>(feedbackDelay_.intDelay);
}

void ResonatorEngine::buildKeySets() noexcept {
    activeKeys_.count = 0;
    lfoKeys_.count = 0;
    plainKeys_.count = 0;
    for (int k = 0; k < kNumKeys; ++k) {
        if (pendingCount_[k] >= 0 || envStage_[k] != kStageIdle) {
            activeKeys_.key[activeKeys_.count++] = k;
        }
        const float* p = settings_.keys[k].slot;
        if (p[kSlotLevel] > 0.0f) {
            if (p[kSlotLfoToBrightness] > 0.0f || p[kSlotLfoToPan] > 0.0f) {
                lfoKeys_.key[lfoKeys_.count++] = k;
            } else {
                plainKeys_.key[plainKeys_.count++] = k;
            }
        }
    }
}

// The sounding keys in the order of the sums, which of them run sample by
// sample, and what holds for the whole block: the plain keys' filter and pan,
// and the envelope factor of keys whose envelope does not run.
void ResonatorEngine::planBlock() noexcept {
    bank_.count = 0;
    bank_.longCount = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const KeySet& set = pass == 0 ? lfoKeys_ : plainKeys_;
        for (int i = 0; i < set.count; ++i) {
            const int k = set.key[i];
            bank_.order[bank_.count++] = static_cast<std::uint8_t>(k);
            const bool isShort = bank_.intDelay[k] < kShortDelay;
            bank_.isShort[k] = isShort;
            if (!isShort) bank_.longKeys[bank_.longCount++] = static_cast<std::uint8_t>(k);
            if (pass == 1) {
                const float* p = settings_.keys[k].slot;
                bank_.b[k] = p[kSlotBrightness];
                bank_.pan[k] = p[kSlotPan];
                bank_.panRight[k] = 1.0f - p[kSlotPan];
            }
            bank_.envMoves[k] = 0;
            bank_.factor[k] = 1.0f + bank_.envToLevel[k] * (envLevel_[k] - 1.0f);
        }
    }
    for (int i = 0; i < kChunkFrames; ++i) bank_.longKeys[bank_.longCount + i] = CombBank::kNoKey;
}

void ResonatorEngine::tickLfos() noexcept {
    for (int i = 0; i < lfoKeys_.count; ++i) {
        const int k = lfoKeys_.key[i];
        const float lv = lfo_[k].step();
        lfoValue_[k] = lv;
        const float* p = settings_.keys[k].slot;
        bank_.b[k] = p[kSlotBrightness] * (1.0f + 0.5f * p[kSlotLfoToBrightness] * (lv - 1.0f));
        const float pan = p[kSlotPan] + 0.5f * p[kSlotLfoToPan] * lv;
        bank_.pan[k] = pan;
        bank_.panRight[k] = 1.0f - pan;
    }
}

float ResonatorEngine::feedbackReturn(float g) noexcept {
    const float cut = settings_.globals[kFeedbackCutoff];
    const float lev = settings_.globals[kFeedbackLevel];
    fbLow_ = 0.05f * g + 0.95f * fbLow_ + dcOffset_;
    fbBand_ = cut * (g - fbLow_) + (1.0f - cut) * fbBand_ + dcOffset_;
    float c = fbBand_;
    if (c > kReturnClamp) c = kReturnClamp;
    if (c < -kReturnClamp) c = -kReturnClamp;
    return c * lev * lev * envLevel_[kFeedbackVoice];
}

// Everything of the chunk's samples that does not depend on this chunk's comb
// outputs: the feedback returns (read from the feedback delay before the chunk
// writes it), the excitations, the dcOffset of each sample and the feedback
// voice with its glide. The feedback voice steps after the combs of its sample
// in the straightforward order, but nothing it reads or writes comes from them.
//
// The return of sample j + 1 is the tick of sample j, which reads the ages
// D − 3 .. D. It may be read before the chunk's writes when all those ages
// reach back before the chunk, that is D − 3 > j. The feedback delay is set only
// by the glide, to lengths above 20 samples, so D ≥ 22 and a chunk of 16 always
// qualifies; should a shorter delay ever come up, the chunk ends after the
// sample whose tick needs this chunk's samples, and that tick is read after
// the writes, as the last of every chunk is.
int ResonatorEngine::beginChunk(const float* in0, const float* in1, std::int32_t first,
                                int frames) noexcept {
    CombChunk& c = chunk_;
    FeedbackLine& line = feedbackDelay_;
    float g = line.lastOutput;
    float dc = dcOffset_;
    int n = 0;
    for (bool last = false; !last;) {
        const float x0 = in0[first + n];
        const float x1 = in1[first + n];
        dcOffset_ = dc;
        const float fb = feedbackReturn(g);
        c.dc[n] = dc;
        c.x0[n] = x0;
        c.x1[n] = x1;
        c.e0[n] = kInputGain * x0 + fb;
        c.e1[n] = kInputGain * x1 + fb;

        stepFeedbackVoice();
        int r[4];
        line.taps(r);
        const int tick = n++;
        last = n == frames || line.intDelay - 3 <= tick;
        if (last) {
            for (int t = 0; t < 4; ++t) {
                lastTap_[t] = r[t];
                lastCoef_[t] = line.coef[t];
            }
        } else {
            g = line.read(r);
        }
        if (++line.writePos >= kFeedbackDelaySize) line.writePos = 0;
        line.readPos = r[1];
        dc = -dc;
    }
    dcOffset_ = dc;
    for (int j = n; j < kChunkFrames; ++j) {
        c.dc[j] = 0.0f;
        c.e0[j] = 0.0f;
        c.e1[j] = 0.0f;
        c.x0[j] = 0.0f;
        c.x1[j] = 0.0f;
    }
    c.frames = n;
    return n;
}

void ResonatorEngine::stepKeyEnvelope(int key) noexcept {
    const int v = key;
    if (pendingCount_[v] >= 0) {
        const bool fires = pendingCount_[v] == 0;
        --pendingCount_[v];
        if (fires) {
            envCount_[v] = 0;
            if (pendingVelocity_[v] > 0.0f) {
                envStage_[v] = kStageAttack;
                envStep_[v] = step(envLevel_[v], 1.0f, settings_.attackSamples[key]);
            } else {
                envStage_[v] = kStageRelease;
                envStep_[v] = step(envLevel_[v], 0.0f, settings_.releaseSamples[key]);
            }
        }
    }
    advanceStage(v, settings_.attackSamples[key], settings_.decaySamples[key],
                 settings_.releaseSamples[key], settings_.keys[key].slot[kSlotEnvSustain]);
}

// The key envelopes of the chunk, key by key: they depend on nothing but their
// own state and settings. A key that holds still (Sustain or Idle, no trigger
// due in the chunk) only counts its pending trigger down.
void ResonatorEngine::stepEnvelopes(int frames) noexcept {
    for (int i = 0; i < activeKeys_.count; ++i) {
        const int k = activeKeys_.key[i];
        const std::int32_t stage = envStage_[k];
        const std::int32_t pending = pendingCount_[k];
        if ((stage == kStageSustain || stage == kStageIdle) && (pending < 0 || pending >= frames)) {
            if (pending >= 0) pendingCount_[k] = pending - frames;
            bank_.envMoves[k] = 0;
            bank_.factor[k] = 1.0f + bank_.envToLevel[k] * (envLevel_[k] - 1.0f);
            continue;
        }
        float* env = bank_.env[k];
        for (int j = 0; j < frames; ++j) {
            stepKeyEnvelope(k);
            env[j] = envLevel_[k];
        }
        for (int j = frames; j < kChunkFrames; ++j) env[j] = envLevel_[k];
        bank_.envMoves[k] = 1;
    }
}

// Keys whose delay is shorter than a chunk plus the three later taps read
// samples of the chunk itself: they run sample by sample, as written.
void ResonatorEngine::runShortKeys(int frames) noexcept {
    const CombChunk& c = chunk_;
    for (int i = 0; i < bank_.count; ++i) {
        const int k = bank_.order[i];
        if (!bank_.isShort[k]) continue;
        float* ring = bank_.rings + static_cast<std::ptrdiff_t>(k) * kRingStride;
        const float b = bank_.b[k];
        const float decay = bank_.decay[k];
        const float c0 = bank_.c0[k];
        const float c1 = bank_.c1[k];
        const float c2 = bank_.c2[k];
        const float c3 = bank_.c3[k];
        float s = bank_.loopState[k];
        float y = bank_.combOut[k];
        int w = bank_.writePos[k];
        int r = bank_.readPos[k];
        float* out = bank_.y[k];
        for (int j = 0; j < frames; ++j) {
            s = s + b * (y - s) + c.dc[j];
            const float v = decay * s + c.e1[j] + c.e0[j];
            ring[w] = v;
            if (w < kRingGuard) ring[kRingSize + w] = v;
            y = c3 * ring[r] + c2 * ring[(r + 1) & kRingMask] + c1 * ring[(r + 2) & kRingMask] +
                c0 * ring[(r + 3) & kRingMask];
            out[j] = y;
            w = (w + 1) & kRingMask;
            r = (r + 1) & kRingMask;
        }
        for (int j = frames; j < kChunkFrames; ++j) out[j] = y;
        bank_.loopState[k] = s;
        bank_.combOut[k] = y;
        bank_.writePos[k] = w;
        bank_.readPos[k] = r;
    }
}

// The shaped sums go into the feedback delay; its last tick of the chunk reads
// after them. Then the outputs.
void ResonatorEngine::endChunk(float* out0, float* out1, std::int32_t first, int frames) noexcept {
    const CombChunk& c = chunk_;
    FeedbackLine& line = feedbackDelay_;
    float* buffer = line.buffer.get();
    int w = line.writePos - frames;
    if (w < 0) w += kFeedbackDelaySize;
    for (int j = 0; j < frames; ++j) {
        buffer[w] = c.u[j];
        if (++w >= kFeedbackDelaySize) w = 0;
    }
    const float* b = buffer;
    line.lastOutput = lastCoef_[3] * b[lastTap_[0]] + lastCoef_[2] * b[lastTap_[1]] +
                      lastCoef_[1] * b[lastTap_[2]] + lastCoef_[0] * b[lastTap_[3]];

    if (c.replace) {
        for (int j = 0; j < frames; ++j) {
            out0[first + j] = c.o0[j];
            out1[first + j] = c.o1[j];
        }
    } else {
        for (int j = 0; j < frames; ++j) {
            out0[first + j] += c.o0[j];
            out1[first + j] += c.o1[j];
        }
    }
}

void ResonatorEngine::stepFeedbackVoice() noexcept {
    constexpr int v = kFeedbackVoice;
    const float* g = settings_.globals;
    const double attack = g[kFeedbackAttack] * kFeedbackSeconds;
    const double decay = g[kFeedbackDecay] * kFeedbackSeconds;
    const double release = g[kFeedbackRelease] * kFeedbackSeconds;

    if (pendingCount_[v] >= 0) {
        const bool fires = pendingCount_[v] == 0;
        --pendingCount_[v];
        if (fires && feedbackKey_ >= 0) {
            const float d = settings_.keys[feedbackKey_].slot[kSlotDelayLength];
            if (pendingVelocity_[v] > 0.0f) {
                if (d > 20.0f && d < static_cast<float>(kFeedbackDelaySize)) {
                    envStage_[v] = kStageAttack;
                    envCount_[v] = 0;
                    envStep_[v] = step(envLevel_[v], 1.0f, attack);
                    // A linear glide from the length in use to d, landing exactly on d.
                    glideTarget_ = d;
                    glideRemaining_ = glideSamples(g[kPortamento]);
                    if (glideRemaining_ == 1) {
                        glidePos_ = d;
                        glideStep_ = 0.0f;
                    } else {
                        glideStep_ = static_cast<float>(
                            static_cast<double>(d - glidePos_) /
                            static_cast<double>(glideRemaining_ - 1));
                    }
                }
            } else if (d == glideTarget_) {
                // The sounding key: its length is where the glide ends.
                envStage_[v] = kStageRelease;
                envCount_[v] = 0;
                envStep_[v] = step(envLevel_[v], 0.0f, release);
            }
        }
    }

    // The glide runs its full length once started, whatever the envelope does meanwhile.
    if (glideRemaining_ > 0) {
        feedbackDelay_.setDelay(glidePos_);
        --glideRemaining_;
        if (glideRemaining_ == 1) {
            glidePos_ = glideTarget_;
        } else if (glideRemaining_ > 1) {
            glidePos_ += glideStep_;
        }
    }

    advanceStage(v, attack, decay, release, g[kFeedbackSustain]);
}

void ResonatorEngine::advanceStage(int v, double attack, double decay, double release,
                                   float sustain) noexcept {
    const std::int64_t m = envCount_[v];
    const double md = static_cast<double>(m);
    switch (envStage_[v]) {
        case kStageAttack:
            envCount_[v] = m + 1;
            if (md > attack) {
                envStage_[v] = kStageDecay;
                envStep_[v] = step(envLevel_[v], sustain, decay);
                envCount_[v] = 0;
            } else {
                envLevel_[v] += envStep_[v];
            }
            break;
        case kStageDecay:
            envCount_[v] = m + 1;
            if (md > decay) {
                envStage_[v] = kStageSustain;
                envStep_[v] = 0.0f;
                envCount_[v] = 0;
            } else {
                envLevel_[v] += envStep_[v];
            }
            break;
        case kStageRelease:
            envCount_[v] = m + 1;
            if (md > release || envLevel_[v] < kReleaseFloor) {
                envStage_[v] = kStageIdle;
                envCount_[v] = 0;
                envStep_[v] = 0.0f;
                envLevel_[v] = 0.0f;
            } else {
                envLevel_[v] += envStep_[v];
            }
            break;
        default:  // Idle and Sustain hold
            break;
    }
}

// Chunks of 16 samples from the start of the block (the LFOs tick once per
// chunk). Within a chunk: the feedback returns, excitations and the feedback
// voice first, then the key envelopes, the short keys sample by sample, the
// vector kernel for the other keys, the sums, the shaper and the outputs, then
// the feedback delay's writes.
void ResonatorEngine::processBlock(const float* const* inputs, float* const* outputs,
                                   std::int32_t frames, bool replace) noexcept {
    buildKeySets();
    if (frames <= 0) return;
    planBlock();

    chunk_.vol = settings_.globals[kVolume];
    chunk_.mix = settings_.globals[kMix];
    const float dst = settings_.globals[kFeedbackDistortion];
    chunk_.shape = 10.0f * dst * dst;
    chunk_.replace = replace;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];

    for (std::int32_t start = 0; start < frames; start += kChunkFrames) {
        const int length = frames - start > kChunkFrames ? kChunkFrames : static_cast<int>(frames - start);
        tickLfos();
        for (int done = 0; done < length;) {
            const std::int32_t first = start + done;
            const int n = beginChunk(in0, in1, first, length - done);
            stepEnvelopes(n);
            runShortKeys(n);
            kernel_(bank_, chunk_);
            endChunk(out0, out1, first, n);
            done += n;
        }
    }
}

}  // namespace korvelin
