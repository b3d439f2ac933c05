#include "engine/resonator_engine.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/finite.h"
#include "engine/rate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace korvelin {

static_assert(kBankKeys == kNumKeys && kBankRingSize == kRingSize &&
              kBankRingSize == kShortestRing && kBankLongestRing == kLongestRing);
static_assert(kNumKeys < 256 &&
              kBankSlots >= (kNumKeys + kWidestLanes - 1) / kWidestLanes * kWidestLanes);

namespace {

// Whether a table holds the triangle point for point, bit for bit (the comb
// kernels then compute its points in place of reading them).
bool isTriangleTable(const float* table) noexcept {
    for (int i = 0; i <= Lfo::kTablePoints; ++i) {
        const int t = i < 64 ? i : i < 192 ? 128 - i : i - 256;
        const float point = static_cast<float>(t) / 64.0f;
        if (std::memcmp(&point, table + i, sizeof point) != 0) return false;
    }
    return true;
}

constexpr float kInputGain = 0.1f;
std::size_t ringFloats(int size) noexcept {
    return static_cast<std::size_t>(kBankRings) * static_cast<std::size_t>(ringStride(size));
}

// Whether every input sample of a block lies below the rest level (a
// non-finite one counts as silence, as the block routine takes it).
bool inputQuiet(const float* in0, const float* in1, std::int32_t frames) noexcept {
    constexpr float kLargest = std::numeric_limits<float>::max();
    bool loud = false;
    for (std::int32_t j = 0; j < frames; ++j) {
        const float a = std::fabs(in0[j]);
        const float b = std::fabs(in1[j]);
        loud |= (a >= ResonatorEngine::kRestLevel && a <= kLargest) ||
                (b >= ResonatorEngine::kRestLevel && b <= kLargest);
    }
    return !loud;
}
constexpr int kPaddingWritePos = 64;  // where padding lanes start on the scratch ring
constexpr std::align_val_t kRingAlignment{64};

// The chunk's input: the host's samples, or a copy in which the non-finite
// ones are silence.
struct ChunkInput {
    const float* x0;
    const float* x1;
    float quiet0[kChunkFrames];
    float quiet1[kChunkFrames];

    ChunkInput(const float* in0, const float* in1, int frames) noexcept : x0(in0), x1(in1) {
        if (frames == kChunkFrames ? allFinite<kChunkFrames>(in0, in1)
                                   : leadingFinite<kChunkFrames>(in0, frames) &&
                                         leadingFinite<kChunkFrames>(in1, frames)) {
            return;
        }
        for (int j = 0; j < frames; ++j) {
            quiet0[j] = finite(in0[j]) ? in0[j] : 0.0f;
            quiet1[j] = finite(in1[j]) ? in1[j] : 0.0f;
        }
        x0 = quiet0;
        x1 = quiet1;
    }
};

// A feedback return that made one of a sample's excitations non-finite counts
// as silence in that sample, as a non-finite input sample does: the rings only
// ever receive finite excitations.
// `any` holds the carries of the excitations as they were formed.
void settleExcitations(CombChunk& c, int frames, std::uint32_t any) noexcept {
    if (carriesFinite(any)) return;
    for (int j = 0; j < frames; ++j) {
        if (finite(c.e0[j]) && finite(c.e1[j])) continue;
        c.e0[j] = kInputGain * c.x0[j];
        c.e1[j] = kInputGain * c.x1[j];
    }
}

// The kernels of this build, by name; null where the build has none.
const BankKernels* builtKernels(ResonatorEngine::Kernel kernel) noexcept {
    switch (kernel) {
        case ResonatorEngine::Kernel::kSse2:
            return &kSse2Kernels;
#if defined(KORVELIN_HAS_AVX2_KERNEL)
        case ResonatorEngine::Kernel::kAvx2:
            return &kAvx2Kernels;
#endif
#if defined(KORVELIN_HAS_AVX512_KERNEL)
        case ResonatorEngine::Kernel::kAvx512:
            return &kAvx512Kernels;
#endif
        default:
            return nullptr;
    }
}

bool runs(const ResonatorEngine::ProcessorFacts& facts, ResonatorEngine::Kernel kernel) noexcept {
    switch (kernel) {
        case ResonatorEngine::Kernel::kSse2:
            return true;
        case ResonatorEngine::Kernel::kAvx2:
            return facts.avx2;
        case ResonatorEngine::Kernel::kAvx512:
            return facts.avx512;
        default:
            return false;
    }
}

// Chosen once per process, from the processor's facts alone.
const BankKernels* bestKernels() noexcept {
    static const BankKernels* kernels =
        builtKernels(ResonatorEngine::kernelFor(ResonatorEngine::thisProcessor()));
    return kernels;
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

ResonatorEngine::Rings ResonatorEngine::Rings::make(int size) {
    Rings r;
    r.size = size;
    const std::size_t floats = ringFloats(size);
    r.data.reset(static_cast<float*>(::operator new[](sizeof(float) * floats, kRingAlignment)));
    std::memset(r.data.get(), 0, sizeof(float) * floats);
    return r;
}

// Read position of a ring for a delay: (write − D) modulo the ring.
int ResonatorEngine::ringReadPos(int writePos, float intDelay) const noexcept {
    const auto d = static_cast<std::int64_t>(intDelay);  // lagrangeTap keeps D inside the ring
    return static_cast<int>((static_cast<std::int64_t>(writePos) - d) & (ringSize_ - 1));
}

ResonatorEngine::ResonatorEngine() : rings_(Rings::make(kRingSize).data), kernels_(bestKernels()) {
    bank_.rings = rings_.get();
    bank_.lfoTable = lfoTable_;
    // Positions past the list hold finite state, so that the checks at the end
    // of a block may run over all of them.
    for (int p = 0; p < kBankSlots; ++p) {
        bank_.loopState[p] = 0.0f;
        bank_.combOut[p] = 0.0f;
    }
    init(44100.0f / kChunkFrames);
}

ResonatorEngine::~ResonatorEngine() = default;

ResonatorEngine::ProcessorFacts ResonatorEngine::thisProcessor() noexcept {
    ProcessorFacts facts;
#if defined(__x86_64__) || defined(__i386__)
    // These checks include the operating system's saving of the vector registers.
    __builtin_cpu_init();
    facts.avx2 = __builtin_cpu_supports("avx2");
    facts.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        facts.amd = b == 0x68747541u && d == 0x69746e65u && c == 0x444d4163u;  // AuthenticAMD
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        const int base = static_cast<int>((a >> 8) & 0xFu);
        facts.family = base == 0xF ? base + static_cast<int>((a >> 20) & 0xFFu) : base;
    }
#endif
    return facts;
}

// AMD's family 0x19 processors run a 512-bit operation as two 256-bit halves:
// there a 512-bit kernel ran slower than the AVX2 one, which they keep.
ResonatorEngine::Kernel ResonatorEngine::kernelFor(const ProcessorFacts& facts) noexcept {
    const bool splits512 = facts.amd && facts.family == 0x19;
    if (facts.avx512 && !splits512 && builtKernels(Kernel::kAvx512)) return Kernel::kAvx512;
    if (facts.avx2 && builtKernels(Kernel::kAvx2)) return Kernel::kAvx2;
    return Kernel::kSse2;
}

bool ResonatorEngine::useKernel(Kernel kernel) noexcept {
    if (kernel == Kernel::kBest) {
        kernels_ = bestKernels();
        return true;
    }
    const BankKernels* k = builtKernels(kernel);
    if (!k || !runs(thisProcessor(), kernel)) return false;
    kernels_ = k;
    return true;
}

const char* ResonatorEngine::kernelName() const noexcept { return kernels_->name; }

ResonatorEngine::Rings ResonatorEngine::adoptRings(Rings rings) noexcept {
    settleBank();
    Rings old;
    old.size = ringSize_;
    old.data = std::move(rings_);
    rings_ = std::move(rings.data);
    ringSize_ = rings.size;
    bank_.rings = rings_.get();
    bank_.ringSize = ringSize_;
    bank_.ringMask = ringSize_ - 1;
    for (int k = 0; k < kNumKeys; ++k) {
        writePos_[k] = 0;
        readPos_[k] = ringReadPos(0, settings_.comb[k].intDelay);
        combOut_[k] = 0.0f;
        loopState_[k] = 0.0f;
    }
    return old;
}

void ResonatorEngine::init(float lfoTickRate) {
    planned_ = false;  // the keys' own state is set here
    std::memset(rings_.get(), 0, sizeof(float) * ringFloats(ringSize_));
    for (int k = 0; k < kNumKeys; ++k) {
        writePos_[k] = 0;
        readPos_[k] = ringReadPos(0, settings_.comb[k].intDelay);
        combOut_[k] = 0.0f;
        loopState_[k] = 0.0f;
        lfoValue_[k] = 0.0f;
        lfo_[k].tickRate = lfoTickRate;
        lfo_[k].phase = 0;
        lfo_[k].fillTable(Lfo::kTriangle);
    }
    // Nothing fills another table into the keys' LFOs, so they tick on one copy.
    for (int i = 0; i <= Lfo::kTablePoints; ++i) lfoTable_[i] = lfo_[0].table[i];
    bank_.lfoTriangle = isTriangleTable(lfoTable_);
    for (int k = 0; k < kNumKeys; ++k) {
        env_.level[k] = 0.0f;
        env_.step[k] = 0.0f;
        env_.stage[k] = kStageIdle;
        env_.count[k] = 0;
        pendingCount_[k] = -1;
        pendingVelocity_[k] = 0.0f;
    }
    notes_.clear();
    nextNote_ = 0;
    feedback_.init();
    dcBlocker_.clear();
    dcOffset_ = 1e-7f;
    resting_ = false;
    quietSamples_ = 0;
    nextRestCheck_ = ringSize_;
}

void ResonatorEngine::take(const EngineSettings& settings) noexcept {
    settleBank();
    // A resting engine cleared only the rings that sounded, and rests only
    // with decays below 1: a key that starts sounding, or a decay that rings
    // for ever, wakes it.
    for (int k = 0; resting_ && k < kNumKeys; ++k) {
        const float* now = settings.keys[k].slot;
        const bool wasSounding = settings_.keys[k].slot[kSlotLevel] > 0.0f;
        if ((now[kSlotLevel] > 0.0f && !wasSounding) || !(std::fabs(now[kSlotDecay]) < 1.0f)) {
            resting_ = false;
            quietSamples_ = 0;
            nextRestCheck_ = ringSize_;
        }
    }
    settings_ = settings;
    settings_.derive();
    for (int k = 0; k < kNumKeys; ++k) {
        readPos_[k] = ringReadPos(writePos_[k], settings_.comb[k].intDelay);
        lfo_[k].increment = settings_.lfoIncrement[k];
    }
}

void ResonatorEngine::retuneKey(int key, const LagrangeTap& tap, float delayLength) noexcept {
    if (key < 0 || key >= kNumKeys) return;
    settings_.comb[key] = tap;
    settings_.keys[key].slot[kSlotDelayLength] = delayLength;
    // A sounding key whose delay stays on the same side of kShortDelay is
    // retuned where the bank holds it; one that crosses it changes the bank's
    // list of short keys, which is then made again.
    const int p = bankPosition(key);
    CombBank& b = bank_;
    if (p >= 0 && (static_cast<int>(tap.intDelay) < kShortDelay) == (b.isShort[p] != 0)) {
        b.c0[p] = tap.coef[0];
        b.c1[p] = tap.coef[1];
        b.c2[p] = tap.coef[2];
        b.c3[p] = tap.coef[3];
        b.readPos[p] = ringReadPos(b.writePos[p], tap.intDelay);
        return;
    }
    if (p >= 0) settleBank();
    readPos_[key] = ringReadPos(writePos_[key], tap.intDelay);
}

void ResonatorEngine::resume() noexcept {
    settleBank();
    std::memset(rings_.get(), 0, sizeof(float) * ringFloats(ringSize_));
    for (int k = 0; k < kNumKeys; ++k) {
        combOut_[k] = 0.0f;
        writePos_[k] = 0;
        readPos_[k] = ringReadPos(0, settings_.comb[k].intDelay);
        loopState_[k] = 0.0f;
        env_.level[k] = 0.0f;
        env_.step[k] = 0.0f;
    }
    feedback_.reset();
    dcBlocker_.clear();
    resting_ = false;
    quietSamples_ = 0;
    nextRestCheck_ = ringSize_;
}

bool ResonatorEngine::scheduleNoteOn(int voice, std::int32_t frame, float velocity,
                                     int key) noexcept {
    return scheduleNote(voice, frame, velocity, key);
}

bool ResonatorEngine::scheduleNoteOff(int voice, std::int32_t frame, int key) noexcept {
    return scheduleNote(voice, frame, -1.0f, key);
}

bool ResonatorEngine::scheduleNote(int voice, std::int32_t frame, float velocity,
                                   int key) noexcept {
    if (voice < 0 || voice > kFeedbackVoice || key < 0 || key >= kNumKeys) return false;
    return notes_.push({frame > 0 ? frame : 0, voice, key, velocity});
}

void ResonatorEngine::takeNotes(std::int32_t at) noexcept {
    for (; nextNote_ < notes_.size() && notes_[nextNote_].frame <= at; ++nextNote_) {
        const NoteEvent& e = notes_[nextNote_];
        if (e.voice == kFeedbackVoice) {
            feedback_.trigger(settings_, e.key, e.velocity);
        } else {
            pendingCount_[e.voice] = 0;
            pendingVelocity_[e.voice] = e.velocity;
        }
    }
}

void ResonatorEngine::silenceKeyVoices() noexcept {
    for (int k = 0; k < kNumKeys; ++k) env_.stage[k] = kStageIdle;
}

void ResonatorEngine::buildKeySets() noexcept {
    lfoKeys_.count = 0;
    plainKeys_.count = 0;
    for (int k = 0; k < kNumKeys; ++k) {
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

// The sounding keys in the order of the sums, their state and settings by
// list position, which of them run sample by sample, and what holds while the
// settings do: the plain keys' filter and pan, and the envelope factor while
// the envelope holds. The bank then keeps the keys' signal state from block to
// block until settleBank gives it back.
void ResonatorEngine::planBank() noexcept {
    buildKeySets();
    CombBank& b = bank_;
    b.count = 0;
    b.shortCount = 0;
    b.lfoCount = lfoKeys_.count;
    bool decaysFinite = true;
    for (int k = 0; k < kNumKeys; ++k) positionOf_[k] = -1;
    for (int pass = 0; pass < 2; ++pass) {
        const KeySet& set = pass == 0 ? lfoKeys_ : plainKeys_;
        for (int i = 0; i < set.count; ++i) {
            const int k = set.key[i];
            const int p = b.count++;
            const float* s = settings_.keys[k].slot;
            const LagrangeTap& tap = settings_.comb[k];
            keyAt_[p] = static_cast<std::uint8_t>(k);
            positionOf_[k] = p;
            b.ring[p] = ringRow(k);
            b.writePos[p] = writePos_[k];
            b.readPos[p] = readPos_[k];
            b.combOut[p] = combOut_[k];
            b.loopState[p] = loopState_[k];
            const bool isShort = static_cast<int>(tap.intDelay) < kShortDelay;
            b.isShort[p] = isShort;
            if (isShort) b.shortPos[b.shortCount++] = static_cast<std::uint8_t>(p);
            b.c0[p] = tap.coef[0];
            b.c1[p] = tap.coef[1];
            b.c2[p] = tap.coef[2];
            b.c3[p] = tap.coef[3];
            b.decay[p] = s[kSlotDecay];
            decaysFinite &= finite(s[kSlotDecay]);
            b.level[p] = s[kSlotLevel];
            b.envToLevel[p] = s[kSlotEnvToLevel];
            if (pass == 0) {
                b.lfoPhase[p] = lfo_[k].phase;
                b.lfoIncrement[p] = lfo_[k].increment;
                b.brightness[p] = settings_.loopCoef[k];
                b.halfLfoToBrightness[p] = 0.5f * s[kSlotLfoToBrightness];
                b.panCentre[p] = s[kSlotPan];
                b.halfLfoToPan[p] = 0.5f * s[kSlotLfoToPan];
            } else {
                b.b[p] = settings_.loopCoef[k];
                b.pan[p] = s[kSlotPan];
                b.panRight[p] = 1.0f - s[kSlotPan];
            }
            b.envMoves[p] = 0;
            b.factor[p] = 1.0f + b.envToLevel[p] * (env_.level[k] - 1.0f);
        }
    }
    decaysFinite_ = decaysFinite;
    // Padding lanes up to the widest lane group: silent, on the scratch ring.
    const int padded = (b.count + kWidestLanes - 1) / kWidestLanes * kWidestLanes;
    for (int p = b.count; p < padded; ++p) {
        b.ring[p] = ringRow(kScratchRing);
        b.isShort[p] = 0;
        b.b[p] = 0.0f;
        b.decay[p] = 0.0f;
        for (float& y : b.y[p]) y = 0.0f;
    }
    movingKeys_.count = 0;
    blockRamps_.count = 0;
    planned_ = true;
}

// What changes from block to block: the keys whose envelope moved in the last
// block take their factor again, the padding lanes start afresh, and the keys
// whose envelope may move in this one are listed. A key envelope that holds
// still for the whole block (Sustain or Idle, no trigger due in it) only
// counts its trigger down.
void ResonatorEngine::planBlock(std::int32_t frames) noexcept {
    CombBank& b = bank_;
    if (refreshFactors_) {
        for (int p = 0; p < b.count; ++p) {
            b.envMoves[p] = 0;
            b.factor[p] = 1.0f + b.envToLevel[p] * (env_.level[keyAt_[p]] - 1.0f);
        }
        refreshFactors_ = false;
    }
    // A key whose envelope moved in the last block and holds still in this one
    // takes its factor again (below); one that moves again keeps its rows.
    blockRamps_.count = 0;
    rampsDone_ = 0;
    const int padded = (b.count + kWidestLanes - 1) / kWidestLanes * kWidestLanes;
    for (int p = b.count; p < padded; ++p) {
        b.writePos[p] = kPaddingWritePos;
        b.readPos[p] = 0;
        b.combOut[p] = 0.0f;
        b.loopState[p] = 0.0f;
    }

    // Mostly every envelope holds still: then all that moves is the count of
    // the triggers due later (both loops run on vector lanes). A key with a note
    // due in the block moves.
    std::uint8_t noteDue[kNumKeys] = {};
    std::uint32_t anyMoves = 0;
    for (int i = 0; i < notes_.size() && notes_[i].frame < frames; ++i) {
        const int v = notes_[i].voice;
        if (v == kFeedbackVoice) continue;
        noteDue[v] = 1;
        anyMoves = 1;
    }
    for (int k = 0; k < kNumKeys; ++k) {
        anyMoves |= static_cast<std::uint32_t>(
            !Envelopes::holdsStill(env_.stage[k], pendingCount_[k], frames));
    }
    movingKeys_.count = 0;
    if (!anyMoves) {
        for (int k = 0; k < kNumKeys; ++k) {
            pendingCount_[k] = Envelopes::countedDown(pendingCount_[k], frames);
        }
        for (int p = 0; p < b.count; ++p) {
            if (!b.envMoves[p]) continue;
            b.envMoves[p] = 0;
            b.factor[p] = 1.0f + b.envToLevel[p] * (env_.level[keyAt_[p]] - 1.0f);
        }
        return;
    }
    // A key that ramps through the whole block takes its steps on the ramp
    // lanes chunk after chunk (stepEnvelopes adds the others that ramp through
    // a chunk); the rest of the moving keys are looked at chunk by chunk.
    int ramps = 0;
    int moving = 0;
    for (int k = 0; k < kNumKeys; ++k) {
        const std::int32_t pending = pendingCount_[k];
        const int p = positionOf_[k];
        if (!noteDue[k] && Envelopes::holdsStill(env_.stage[k], pending, frames)) {
            pendingCount_[k] = Envelopes::countedDown(pending, frames);
            if (p >= 0 && b.envMoves[p]) {
                b.envMoves[p] = 0;
                b.factor[p] = 1.0f + b.envToLevel[p] * (env_.level[k] - 1.0f);
            }
        } else if (!noteDue[k] && rampsThrough(k, frames)) {
            blockRamps_.key[ramps] = k;
            b.rampLevel[ramps] = env_.level[k];
            b.rampStep[ramps] = env_.step[k];
            b.rampRow[ramps] = p >= 0 ? b.env[p] : b.rampScratch;
            // Only a release ends at a level; no level lies below -infinity.
            rampFloor_[ramps] = env_.stage[k] == kStageRelease
                                    ? Envelopes::kReleaseFloor
                                    : -std::numeric_limits<float>::infinity();
            ++ramps;
            if (p >= 0) b.envMoves[p] = 1;
        } else {
            movingKeys_.key[moving++] = k;
        }
    }
    blockRamps_.count = ramps;
    movingKeys_.count = moving;
}

// The block's ramps hand their levels, counts and triggers' counts back to
// the keys.
void ResonatorEngine::finishRamps(std::int32_t frames) noexcept {
    const CombBank& b = bank_;
    for (int i = 0; i < blockRamps_.count; ++i) {
        const int k = blockRamps_.key[i];
        env_.level[k] = b.rampLevel[i];
        env_.count[k] += frames;
        pendingCount_[k] = Envelopes::countedDown(pendingCount_[k], frames);
    }
}

// Gives the bank's state back to the keys, before anything changes the keys'
// own state or the settings the bank was planned from.
void ResonatorEngine::settleBank() noexcept {
    if (!planned_) return;
    planned_ = false;
    const CombBank& b = bank_;
    for (int p = 0; p < b.count; ++p) {
        const int k = keyAt_[p];
        writePos_[k] = b.writePos[p];
        readPos_[k] = b.readPos[p];
        combOut_[k] = b.combOut[p];
        loopState_[k] = b.loopState[p];
    }
    for (int p = 0; p < b.lfoCount; ++p) {
        const int k = keyAt_[p];
        lfo_[k].phase = b.lfoPhase[p];
        lfo_[k].value = b.lfoValue[p];
        lfoValue_[k] = b.lfoValue[p];
    }
}

int ResonatorEngine::bankPosition(int key) const noexcept {
    return planned_ ? positionOf_[key] : -1;
}

float ResonatorEngine::loopState(int key) const noexcept {
    const int p = bankPosition(key);
    return p >= 0 ? bank_.loopState[p] : loopState_[key];
}

float ResonatorEngine::combOut(int key) const noexcept {
    const int p = bankPosition(key);
    return p >= 0 ? bank_.combOut[p] : combOut_[key];
}

int ResonatorEngine::writePos(int key) const noexcept {
    const int p = bankPosition(key);
    return p >= 0 ? bank_.writePos[p] : writePos_[key];
}

int ResonatorEngine::readPos(int key) const noexcept {
    const int p = bankPosition(key);
    return p >= 0 ? bank_.readPos[p] : readPos_[key];
}

float ResonatorEngine::lfoValue(int key) const noexcept {
    const int p = bankPosition(key);
    return p >= 0 && p < bank_.lfoCount ? bank_.lfoValue[p] : lfoValue_[key];
}

Lfo ResonatorEngine::lfo(int key) const noexcept {
    Lfo l = lfo_[key];
    const int p = bankPosition(key);
    if (p >= 0 && p < bank_.lfoCount) {
        l.phase = bank_.lfoPhase[p];
        l.value = bank_.lfoValue[p];
    }
    return l;
}

// A non-finite value stays in a recursive state for good, so what the block
// left non-finite is cleared before the next block. The excitations are always
// finite (see settleExcitations); a key's ring then receives a non-finite value only when
// its decay is not finite, or when its loop filter has gone non-finite, which
// it stays once it has. A ring value that overflows from finite state reaches
// the loop filter when the comb reads it, and is cleared at the end of that
// block. The feedback path checks its line at every write and heals itself.
void ResonatorEngine::heal() noexcept {
    CombBank& b = bank_;
    // Positions past the list hold finite values (padding lanes and unused ones).
    const bool keysFinite = decaysFinite_ && allFinite<kBankSlots>(b.loopState, b.combOut);
    for (int p = 0; p < (keysFinite ? 0 : b.count); ++p) {
        if (finite(b.loopState[p]) && finite(b.combOut[p]) && finite(b.decay[p])) continue;
        const int k = keyAt_[p];
        std::memset(ringRow(k), 0, sizeof(float) * ringStride(ringSize_));
        b.combOut[p] = 0.0f;
        b.loopState[p] = 0.0f;
    }
    feedback_.heal();
    if (!dcBlocker_.finiteState()) dcBlocker_.clear();
    if (allFinite<kNumKeys>(env_.level, env_.step)) return;
    refreshFactors_ = true;  // a level set to 0 here changes its key's factor
    for (int k = 0; k < kNumKeys; ++k) {
        if (finite(env_.level[k]) && finite(env_.step[k])) continue;
        env_.level[k] = 0.0f;
        env_.step[k] = 0.0f;
    }
}

// The chunk's dcOffsets, the feedback path's returns for them, and the
// excitations, which carry the return on both channels. The feedback voice
// steps after the combs of its sample in the straightforward order, but
// nothing it reads or writes comes from them, so it steps here with the returns.
int ResonatorEngine::beginChunk(const float* in0, const float* in1, std::int32_t first,
                                int frames) noexcept {
    CombChunk& c = chunk_;
    float dc = dcOffset_;
    for (int j = 0; j < frames; ++j) {
        c.dc[j] = dc;
        dc = -dc;
    }
    float fb[kChunkFrames];
    const int n = feedback_.beginChunk(settings_, c.dc, fb, frames);
    if (n % 2 != 0) dcOffset_ = -dcOffset_;

    const ChunkInput x(in0 + first, in1 + first, n);
    std::uint32_t any = 0;
    for (int j = 0; j < n; ++j) {
        const float x0 = x.x0[j];
        const float x1 = x.x1[j];
        c.x0[j] = x0;
        c.x1[j] = x1;
        const float e0 = kInputGain * x0 + fb[j];
        const float e1 = kInputGain * x1 + fb[j];
        c.e0[j] = e0;
        c.e1[j] = e1;
        any |= carry(e0) | carry(e1);
    }
    for (int j = n; j < kChunkFrames; ++j) {
        c.dc[j] = 0.0f;
        c.e0[j] = 0.0f;
        c.e1[j] = 0.0f;
        c.x0[j] = 0.0f;
        c.x1[j] = 0.0f;
    }
    settleExcitations(c, n, any);
    c.frames = n;
    return n;
}

void ResonatorEngine::stepKeyEnvelope(int key) noexcept {
    const int v = key;
    if (Envelopes::triggerFires(pendingCount_[v])) {
        if (pendingVelocity_[v] > 0.0f) {
            env_.fireAttack(v, settings_.attackSamples[key]);
        } else {
            env_.fireRelease(v, settings_.releaseSamples[key]);
        }
    }
    env_.advance(v, settings_.attackSamples[key], settings_.decaySamples[key],
                 settings_.releaseSamples[key], settings_.keys[key].slot[kSlotEnvSustain]);
}

// Whether a key envelope only takes its step in each of the chunk's `frames`
// samples: no trigger fires in them and its attack, decay or release runs past
// them (a release's level floor is checked after the ramp).
bool ResonatorEngine::rampsThrough(int key, int frames) const noexcept {
    const std::int32_t pending = pendingCount_[key];
    if (static_cast<std::uint32_t>(pending) < static_cast<std::uint32_t>(frames)) return false;
    // The stage ends in the sample whose count before it exceeds the length.
    const std::int64_t last = env_.count[key] + frames - 1;
    switch (env_.stage[key]) {
        case kStageAttack:
            return last <= settings_.attackSamples[key];
        case kStageDecay:
            return last <= settings_.decaySamples[key];
        case kStageRelease:
            // A release steps down or stays: its level before the last step is
            // then its lowest before a step.
            return last <= settings_.releaseSamples[key] && env_.step[key] <= 0.0f;
        default:
            return false;
    }
}

// The key envelopes of the chunk, key by key: they depend on nothing but their
// own state and settings. A key that holds still in the chunk (Sustain or
// Idle, no trigger due in it) only counts its trigger down; one that only
// ramps takes its steps with the others on vector lanes; the rest step sample
// by sample through their stage machine.
void ResonatorEngine::stepEnvelopes(int frames) noexcept {
    CombBank& b = bank_;
    const int blockRamps = blockRamps_.count;
    std::uint8_t rampKey[kBankSlots];
    int ramps = blockRamps;
    for (int i = 0; i < movingKeys_.count; ++i) {
        const int k = movingKeys_.key[i];
        const int p = positionOf_[k];
        const std::int32_t stage = env_.stage[k];
        const std::int32_t pending = pendingCount_[k];
        if (Envelopes::holdsStill(stage, pending, frames)) {
            pendingCount_[k] = Envelopes::countedDown(pending, frames);
            if (p >= 0) {
                b.envMoves[p] = 0;
                b.factor[p] = 1.0f + b.envToLevel[p] * (env_.level[k] - 1.0f);
            }
            continue;
        }
        if (rampsThrough(k, frames)) {
            rampKey[ramps] = static_cast<std::uint8_t>(k);
            b.rampLevel[ramps] = env_.level[k];
            b.rampStep[ramps] = env_.step[k];
            b.rampRow[ramps] = p >= 0 ? b.env[p] : b.rampScratch;
            ++ramps;
            if (p >= 0) b.envMoves[p] = 1;
            continue;
        }
        stepKeyEnvelopeChunk(k, frames);
    }
    if (ramps == 0) return;
    const int padded = (ramps + kWidestLanes - 1) / kWidestLanes * kWidestLanes;
    for (int i = ramps; i < padded; ++i) {
        b.rampLevel[i] = 0.0f;
        b.rampStep[i] = 0.0f;
        b.rampRow[i] = b.rampScratch;
    }
    b.rampCount = padded;
    kernels_->rampEnvelopes(b, frames);
    for (int i = blockRamps; i < ramps; ++i) {
        const int k = rampKey[i];
        if (env_.stage[k] == kStageRelease && b.rampBefore[i] < Envelopes::kReleaseFloor) {
            // The release ends in the chunk: its samples again, one by one.
            stepKeyEnvelopeChunk(k, frames);
            continue;
        }
        env_.level[k] = b.rampLevel[i];
        env_.count[k] += frames;
        pendingCount_[k] = Envelopes::countedDown(pendingCount_[k], frames);
    }
    // A block ramp whose release ends in this chunk takes the chunk again one
    // sample at a time from where it began, and the block's later chunks with
    // the keys looked at chunk by chunk.
    std::uint32_t low = 0;
    for (int i = 0; i < blockRamps_.count; ++i) low |= b.rampBefore[i] < rampFloor_[i];
    for (int i = 0; low && i < blockRamps_.count;) {
        const int k = blockRamps_.key[i];
        if (env_.stage[k] != kStageRelease || !(b.rampBefore[i] < Envelopes::kReleaseFloor)) {
            ++i;
            continue;
        }
        env_.level[k] = b.rampStart[i];
        env_.count[k] += rampsDone_;
        pendingCount_[k] = Envelopes::countedDown(pendingCount_[k], rampsDone_);
        stepKeyEnvelopeChunk(k, frames);
        movingKeys_.key[movingKeys_.count++] = k;
        const int last = --blockRamps_.count;
        blockRamps_.key[i] = blockRamps_.key[last];
        b.rampLevel[i] = b.rampLevel[last];
        b.rampStep[i] = b.rampStep[last];
        b.rampRow[i] = b.rampRow[last];
        b.rampBefore[i] = b.rampBefore[last];
        b.rampStart[i] = b.rampStart[last];
        rampFloor_[i] = rampFloor_[last];
    }
    rampsDone_ += frames;
}

// A key envelope's chunk, sample by sample, into its key's env where it sounds.
void ResonatorEngine::stepKeyEnvelopeChunk(int k, int frames) noexcept {
    const int p = positionOf_[k];
    if (p < 0) {  // not sounding: only the level moves
        for (int j = 0; j < frames; ++j) stepKeyEnvelope(k);
        return;
    }
    CombBank& b = bank_;
    float* env = b.env[p];
    for (int j = 0; j < frames; ++j) {
        stepKeyEnvelope(k);
        env[j] = env_.level[k];
    }
    for (int j = frames; j < kChunkFrames; ++j) env[j] = env_.level[k];
    b.envMoves[p] = 1;
}

// Keys whose delay is shorter than a chunk plus the three later taps read
// samples of the chunk itself: they run sample by sample, as written.
void ResonatorEngine::runShortKeys(int frames) noexcept {
    const CombChunk& c = chunk_;
    CombBank& bank = bank_;
    for (int i = 0; i < bank.shortCount; ++i) {
        const int p = bank.shortPos[i];
        float* ring = bank.ring[p];
        const float b = bank.b[p];
        const float decay = bank.decay[p];
        const float c0 = bank.c0[p];
        const float c1 = bank.c1[p];
        const float c2 = bank.c2[p];
        const float c3 = bank.c3[p];
        float s = bank.loopState[p];
        float y = bank.combOut[p];
        int w = bank.writePos[p];
        int r = bank.readPos[p];
        const int m = bank.ringMask;
        float* out = bank.y[p];
        for (int j = 0; j < frames; ++j) {
            s = s + b * (y - s) + c.dc[j];
            const float v = decay * s + c.e1[j] + c.e0[j];
            ring[w] = v;
            if (w < kRingGuard) ring[m + 1 + w] = v;
            y = c3 * ring[r] + c2 * ring[(r + 1) & m] + c1 * ring[(r + 2) & m] +
                c0 * ring[(r + 3) & m];
            out[j] = y;
            w = (w + 1) & m;
            r = (r + 1) & m;
        }
        for (int j = frames; j < kChunkFrames; ++j) out[j] = y;
        bank.loopState[p] = s;
        bank.combOut[p] = y;
        bank.writePos[p] = w;
        bank.readPos[p] = r;
    }
}

// The shaped sums go into the feedback path. Then the wet sums lose what lies
// below hearing (engine/dc_blocker.h, sample by sample) and the
// outputs are formed: replacing, vol × ((1 − mix) × dry + mix × wet);
// accumulating, vol × wet added.
void ResonatorEngine::endChunk(float* out0, float* out1, std::int32_t first, int frames) noexcept {
    const CombChunk& c = chunk_;
    feedback_.endChunk(c.u, frames);

    float wet[2][kChunkFrames];
    dcBlocker_.run(c.w0, c.w1, wet[0], wet[1], frames, settings_.dcBlocker);

    const float vol = c.vol;
    if (c.replace) {
        const float mix = c.mix;
        const float dry = 1.0f - c.mix;
        for (int j = 0; j < frames; ++j) {
            out0[first + j] = vol * (dry * c.x0[j] + mix * wet[0][j]);
            out1[first + j] = vol * (dry * c.x1[j] + mix * wet[1][j]);
        }
    } else {
        for (int j = 0; j < frames; ++j) {
            out0[first + j] += vol * wet[0][j];
            out1[first + j] += vol * wet[1][j];
        }
    }
}

// Chunks of 16 samples from the start of the block (the LFOs tick once per
// chunk), cut further where a note event falls. Within a chunk: the note
// events of its first sample, the feedback path's returns (it steps its voice
// with them) and the excitations, then the key envelopes, the short keys
// sample by sample, the vector kernel for the other keys, the sums and the
// shaper, then the shaped sums into the feedback path, and the outputs.
void ResonatorEngine::processBlock(const float* const* inputs, float* const* outputs,
                                   std::int32_t frames, bool replace) noexcept {
    if (frames <= 0) return;
    if (resting_) {
        if (notes_.size() == 0 && inputQuiet(inputs[0], inputs[1], frames)) {
            restBlock(outputs[0], outputs[1], frames, replace);
            return;
        }
        resting_ = false;  // the block runs from the cleared state
    }
    ++blocksRun_;
    if (!planned_) planBank();
    planBlock(frames);

    chunk_.vol = settings_.globals[kVolume];
    chunk_.mix = settings_.globals[kMix];
    chunk_.shape = FeedbackPath::shapeAmount(settings_.globals[kFeedbackDistortion]);
    chunk_.replace = replace;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];

    nextNote_ = 0;
    for (std::int32_t start = 0; start < frames; start += kChunkFrames) {
        const int length =
            frames - start > kChunkFrames ? kChunkFrames : static_cast<int>(frames - start);
        if (bank_.lfoCount > 0) kernels_->tickLfos(bank_);
        for (int done = 0; done < length;) {
            const std::int32_t first = start + done;
            // A note event starts a piece of the chunk at its sample.
            takeNotes(first);
            int room = length - done;
            if (nextNote_ < notes_.size() && notes_[nextNote_].frame - first < room) {
                room = static_cast<int>(notes_[nextNote_].frame - first);
            }
            const int n = beginChunk(in0, in1, first, room);
            stepEnvelopes(n);
            runShortKeys(n);
            kernels_->runChunk(bank_, chunk_);
            endChunk(out0, out1, first, n);
            done += n;
        }
    }
    finishRamps(frames);
    notes_.advance(nextNote_, frames);
    nextNote_ = 0;
    heal();
    watchForRest(in0, in1, frames);
}

void ResonatorEngine::watchForRest(const float* in0, const float* in1,
                                   std::int32_t frames) noexcept {
    bool still = notes_.size() == 0 && feedback_.idle();
    for (int k = 0; still && k < kNumKeys; ++k) {
        still = Envelopes::holdsStill(env_.stage[k], pendingCount_[k], 1) & (pendingCount_[k] < 0);
    }
    if (!still || !inputQuiet(in0, in1, frames)) {
        quietSamples_ = 0;
        nextRestCheck_ = ringSize_;
        return;
    }
    quietSamples_ += frames;
    if (quietSamples_ < nextRestCheck_) return;
    // Checked again a ring's length later where something still rings.
    nextRestCheck_ = quietSamples_ + ringSize_;
    if (bankQuiet()) startRest();
}

bool ResonatorEngine::bankQuiet() const noexcept {
    const CombBank& b = bank_;
    if (!decaysFinite_) return false;
    for (int p = 0; p < b.count; ++p) {
        if (!(std::fabs(b.decay[p]) < 1.0f && std::fabs(b.loopState[p]) < kRestLevel &&
              std::fabs(b.combOut[p]) < kRestLevel)) {
            return false;
        }
        const float* ring = b.ring[p];
        bool quiet = true;
        for (int i = 0; i < ringStride(ringSize_); ++i) quiet &= std::fabs(ring[i]) < kRestLevel;
        if (!quiet) return false;
    }
    // The line returns scaled by lev² after filters whose gain stays below 2:
    // what it holds counts only as far as it can reach the combs.
    // The wet signal's high-pass holds what came through it last.
    if (!dcBlocker_.quietBelow(kRestLevel)) return false;
    const float lev = settings_.globals[kFeedbackLevel];
    const float reach = 2.0f * lev * lev;
    return feedback_.quietBelow(reach > 0.0f ? kRestLevel / reach
                                             : std::numeric_limits<float>::infinity());
}

void ResonatorEngine::startRest() noexcept {
    CombBank& b = bank_;
    for (int p = 0; p < b.count; ++p) {
        std::memset(b.ring[p], 0, sizeof(float) * ringStride(ringSize_));
        b.loopState[p] = 0.0f;
        b.combOut[p] = 0.0f;
    }
    feedback_.rest();
    dcBlocker_.clear();
    resting_ = true;
}

// A resting block keeps time: the LFOs take the block's ticks (the last one
// through the kernel, which leaves their values as a running block does), and
// the dcOffset its sign. Nothing else moves while the engine rests.
void ResonatorEngine::restBlock(float* out0, float* out1, std::int32_t frames,
                                bool replace) noexcept {
    if (replace) {
        std::memset(out0, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out1, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    if (!planned_) planBank();
    CombBank& b = bank_;
    if (b.lfoCount > 0) {
        const auto ticks = static_cast<std::uint32_t>((frames + kChunkFrames - 1) / kChunkFrames);
        for (int p = 0; p < b.lfoCount; ++p) {
            b.lfoPhase[p] += (ticks - 1u) * static_cast<std::uint32_t>(b.lfoIncrement[p]);
        }
        kernels_->tickLfos(b);
    }
    if (frames % 2 != 0) dcOffset_ = -dcOffset_;
}

double ringTailSamples(const EngineSettings& settings) noexcept {
    double longest = 0.0;
    const double fall = std::log(static_cast<double>(ResonatorEngine::kRestLevel));
    for (int k = 0; k < kNumKeys; ++k) {
        const float* s = settings.keys[k].slot;
        if (!(s[kSlotLevel] > 0.0f)) continue;
        const double decay = std::fabs(static_cast<double>(s[kSlotDecay]));
        if (!(decay < 1.0)) return -1.0;
        if (decay == 0.0) continue;
        const double rounds = fall / std::log(decay);
        const double samples = rounds * static_cast<double>(s[kSlotDelayLength]);
        if (samples > longest) longest = samples;
    }
    return longest;
}

}  // namespace korvelin
