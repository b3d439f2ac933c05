// The comb bank as the fast block routine holds it during a block: one array
// per field, indexed by the key's position in the block's list of sounding keys
// (the LFO keys, then the others, each in key order: the order of the sums),
// so that a vector lane is a list position and a chunk's state moves with
// whole-vector loads and stores. Shared by the engine and its vector kernels
// (engine/comb_kernels_*.cpp), which are built for different instruction sets,
// so it includes no header with inline code (an inline function built for AVX2
// or AVX-512 must not be the one other files link to).
#pragma once

#include <cstdint>

namespace korvelin {

// The bank's dimensions (those of engine/key_params.h, which the engine checks).
// The rings are a power of two long, from kBankRingSize (the length for rates
// up to 48 kHz) to kBankLongestRing, chosen with the rate (engine/rate.h).
constexpr int kBankKeys = 88;
constexpr int kBankRingSize = 4096;
constexpr int kBankLongestRing = 16384;

// The block routine works in chunks of up to 16 samples: the LFOs tick once
// per chunk, and the feedback path, whose delay is at least 20 samples, cannot
// return anything written inside the chunk (see processBlock).
constexpr int kChunkFrames = 16;

// List positions, padded to whole groups of the widest lanes (kWidestLanes):
// 88 keys fill 5.5 groups of 16. Padding lanes run on a scratch ring and are
// never read; a narrower kernel stops at its own last group.
constexpr int kWidestLanes = 16;
constexpr int kBankSlots = 96;
constexpr int kScratchRing = kBankKeys;  // ring row of the padding lanes
constexpr int kBankRings = kBankKeys + 1;

// Ring positions 0 .. kRingGuard-1 are mirrored right after the ring's last
// position, so that the 16 + 3 samples a chunk reads from any read position
// lie side by side in memory.
constexpr int kRingGuard = 32;
// Row length of one key's ring of `size` samples: the ring, room for a whole
// chunk written to the mirror, and padding that gives each row a different
// offset in the cache sets.
constexpr int kRingPadding = 80;
constexpr int ringStride(int size) { return size + kRingPadding; }
static_assert(kRingPadding >= kRingGuard + kChunkFrames && kRingPadding % 16 == 0);

// A key whose integer delay D is below this reads, inside one chunk, samples
// written in the same chunk; such a key runs sample by sample.
constexpr int kShortDelay = kChunkFrames + 3;

// Per-chunk input and output of the comb kernels.
struct alignas(64) CombChunk {
    // Inputs, for the first `frames` samples (the rest is zero).
    float dc[kChunkFrames];  // the sample's dcOffset
    float e0[kChunkFrames];  // excitations of the two channels
    float e1[kChunkFrames];
    float x0[kChunkFrames];  // the dry input
    float x1[kChunkFrames];
    // Outputs: the shaped sum for the feedback delay, and the wet sums of the
    // two channels (the engine takes their DC out and forms the outputs).
    float u[kChunkFrames];
    float w0[kChunkFrames];
    float w1[kChunkFrames];
    // Inputs for the whole block.
    float vol;
    float mix;
    float shape;  // 10 × dst²
    int frames;   // 1 .. kChunkFrames
    bool replace;
};

// Everything below is indexed by list position unless said otherwise.
struct CombBank {
    // kBankRings rows of ringStride(ringSize) floats by key, 64-byte aligned;
    // owned by the engine.
    float* rings = nullptr;
    int ringSize = kBankRingSize;
    int ringMask = kBankRingSize - 1;
    // The triangle table all LFOs share (257 points).
    const float* lfoTable = nullptr;

    int count = 0;     // sounding keys
    int lfoCount = 0;  // positions 0 .. lfoCount-1 tick their LFOs
    int shortCount = 0;
    std::uint8_t shortPos[kBankSlots];  // the positions of short keys
    alignas(64) std::uint8_t isShort[kBankSlots];
    alignas(64) float* ring[kBankSlots];  // the ring row of each position

    // Comb outputs and envelope levels of the current chunk, per sample.
    alignas(64) float y[kBankSlots][kChunkFrames];
    alignas(64) float env[kBankSlots][kChunkFrames];  // where envMoves

    // Signal state, taken from the keys at the start of a block and given back at its end.
    alignas(64) std::int32_t writePos[kBankSlots];
    alignas(64) std::int32_t readPos[kBankSlots];
    alignas(64) float combOut[kBankSlots];
    alignas(64) float loopState[kBankSlots];

    // Settings of the block.
    alignas(64) float c0[kBankSlots];
    alignas(64) float c1[kBankSlots];
    alignas(64) float c2[kBankSlots];
    alignas(64) float c3[kBankSlots];
    alignas(64) float decay[kBankSlots];
    alignas(64) float level[kBankSlots];
    alignas(64) float envToLevel[kBankSlots];

    // Per chunk: loop filter coefficient and pan (the LFO moves them), 1 − pan,
    // and the envelope factor 1 + envToLevel × (env − 1) of a key whose
    // envelope holds still in the chunk.
    alignas(64) float b[kBankSlots];
    alignas(64) float pan[kBankSlots];
    alignas(64) float panRight[kBankSlots];
    alignas(64) float factor[kBankSlots];
    alignas(64) std::uint8_t envMoves[kBankSlots];

    // LFOs of positions 0 .. lfoCount-1: phase, increment, the value of the
    // last tick, and what turns it into b and pan.
    alignas(64) std::uint32_t lfoPhase[kBankSlots];
    alignas(64) std::int32_t lfoIncrement[kBankSlots];
    alignas(64) float lfoValue[kBankSlots];
    alignas(64) float brightness[kBankSlots];
    alignas(64) float halfLfoToBrightness[kBankSlots];  // 0.5 × lfoToBrightness
    alignas(64) float panCentre[kBankSlots];
    alignas(64) float halfLfoToPan[kBankSlots];  // 0.5 × lfoToPan
    // Whether the LFO table is the triangle, which the kernels then compute.
    bool lfoTriangle = false;

    // The envelopes that only take their step in every sample of the chunk
    // (an attack, decay or release with no trigger and no stage end in it), by
    // ramp index: level and step, the row that receives the chunk's levels (a
    // key's env, or the scratch row of a key that is not sounding), and the
    // level before the chunk's last step. rampCount is padded to whole groups
    // of the widest lanes with step 0 on the scratch row.
    int rampCount = 0;
    alignas(64) float rampLevel[kBankSlots];
    alignas(64) float rampStep[kBankSlots];
    alignas(64) float rampBefore[kBankSlots];
    alignas(64) float rampStart[kBankSlots];  // the level at the chunk's start
    float* rampRow[kBankSlots];
    alignas(64) float rampScratch[kChunkFrames];
};

// One tick of the LFOs of positions 0 .. lfoCount-1, and their b, pan and
// 1 − pan for the chunk.
using LfoKernel = void (*)(CombBank& bank) noexcept;

// One chunk of the bank: for every position that is not short, reads the
// comb outputs of the chunk from its ring into y, runs its loop filter and
// writes its ring; for every position (short keys' y filled beforehand) adds
// the panned outputs into the sums in list order; then shapes the sum for the
// feedback delay and hands over the sums. Audio thread; never allocates.
using CombKernel = void (*)(CombBank& bank, CombChunk& chunk) noexcept;

// The ramps of the chunk: `frames` steps level += step of every ramp, lanes
// over ramps, each level after its step into its row (the rest of the row
// holds the last), the level at the start into rampStart, the level before
// the last step into rampBefore and the last into rampLevel.
using RampKernel = void (*)(CombBank& bank, int frames) noexcept;

struct BankKernels {
    LfoKernel tickLfos;
    CombKernel runChunk;
    RampKernel rampEnvelopes;
    const char* name;
};

extern const BankKernels kSse2Kernels;
#if defined(__x86_64__) || defined(__i386__)
#define KORVELIN_HAS_AVX2_KERNEL 1
extern const BankKernels kAvx2Kernels;
#define KORVELIN_HAS_AVX512_KERNEL 1
extern const BankKernels kAvx512Kernels;
#endif

}  // namespace korvelin
