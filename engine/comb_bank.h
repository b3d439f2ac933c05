// The comb bank as the fast block routine holds it: one array per field across
// the 88 keys, the rings in one block, and the buffers of one chunk. Shared by
// the engine and its vector kernels (engine/comb_kernels_*.cpp), which are built
// for different instruction sets, so it includes no header with inline code
// (an inline function built for AVX2 must not be the one other files link to).
#pragma once

#include <cstdint>

namespace korvelin {

// The bank's dimensions (those of engine/key_params.h, which the engine checks).
constexpr int kBankKeys = 88;
constexpr int kBankRingSize = 4096;
constexpr int kBankRingMask = kBankRingSize - 1;

// The block routine works in chunks of up to 16 samples: the LFOs tick once
// per chunk, and the feedback path, whose delay is at least 20 samples, cannot
// return anything written inside the chunk (see processBlock).
constexpr int kChunkFrames = 16;

// Ring positions 0 .. kRingGuard-1 are mirrored right after position 4095, so
// that the 16 + 3 samples a chunk reads from any read position lie side by
// side in memory.
constexpr int kRingGuard = 32;
// Row length of one key's ring: the ring, room for a whole chunk written to the
// mirror, and padding that gives each row a different offset in the cache sets.
constexpr int kRingStride = 4176;
static_assert(kRingStride >= kBankRingSize + kRingGuard + kChunkFrames);
static_assert(kRingStride % 16 == 0);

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
    // Outputs: the shaped sum for the feedback delay, and the output samples
    // (replacing: the mix; accumulating: vol × wet, to be added).
    float u[kChunkFrames];
    float o0[kChunkFrames];
    float o1[kChunkFrames];
    // Inputs for the whole block.
    float vol;
    float mix;
    float shape;  // 10 × dst²
    int frames;   // 1 .. kChunkFrames
    bool replace;
};

struct CombBank {
    // kBankKeys rows of kRingStride floats, 64-byte aligned; owned by the engine.
    float* rings = nullptr;

    // Comb outputs of the current chunk, per key and sample.
    alignas(64) float y[kBankKeys][kChunkFrames];
    // Envelope levels per sample of the chunk, for the keys whose envelope
    // moves in it (envMoves); the others use `factor`.
    alignas(64) float env[kBankKeys][kChunkFrames];

    // Signal state.
    alignas(64) std::int32_t writePos[kBankKeys];
    alignas(64) std::int32_t readPos[kBankKeys];
    alignas(64) float combOut[kBankKeys];
    alignas(64) float loopState[kBankKeys];

    // Settings, copied at take().
    alignas(64) std::int32_t intDelay[kBankKeys];
    alignas(64) float c0[kBankKeys];
    alignas(64) float c1[kBankKeys];
    alignas(64) float c2[kBankKeys];
    alignas(64) float c3[kBankKeys];
    alignas(64) float decay[kBankKeys];
    alignas(64) float level[kBankKeys];
    alignas(64) float envToLevel[kBankKeys];

    // Per chunk: loop filter coefficient and pan of each key (the LFO moves
    // them), 1 − pan, and the envelope factor 1 + envToLevel × (env − 1) of a
    // key whose envelope holds still in the chunk.
    alignas(64) float b[kBankKeys];
    alignas(64) float pan[kBankKeys];
    alignas(64) float panRight[kBankKeys];
    alignas(64) float factor[kBankKeys];
    std::uint8_t envMoves[kBankKeys];

    // The sounding keys of the block in the order of the sums (LFO keys, then
    // the others, each in key order), and which of them run sample by sample.
    int count = 0;
    std::uint8_t order[kBankKeys];
    std::uint8_t isShort[kBankKeys];
    // The sounding keys that do not (the kernels' lanes), padded with kNoKey to
    // a whole number of lane groups.
    static constexpr std::uint8_t kNoKey = 0xFF;
    int longCount = 0;
    std::uint8_t longKeys[kBankKeys + 16];
};

// One chunk of the bank: for every key of `order` that is not short, reads the
// comb outputs of the chunk from its ring into y, runs its loop filter and
// writes its ring; for every key of `order` (short keys' y filled beforehand)
// adds the panned outputs into the sums in list order; then shapes the sum for
// the feedback delay and forms the outputs. Audio thread; never allocates.
using CombKernel = void (*)(CombBank& bank, CombChunk& chunk) noexcept;

void runCombChunkSse2(CombBank& bank, CombChunk& chunk) noexcept;
#if defined(__x86_64__) || defined(__i386__)
#define KORVELIN_HAS_AVX2_KERNEL 1
void runCombChunkAvx2(CombBank& bank, CombChunk& chunk) noexcept;
#endif

}  // namespace korvelin
