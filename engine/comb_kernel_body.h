// The body of the comb kernels, written once over a lane type and built once
// per instruction set: the including file defines its lane type (the width, and
// loads, stores, arithmetic and a square transpose) and instantiates
// runCombChunk with it. Everything here has internal linkage, so that code
// built for one instruction set is never linked into a caller of another.
//
// Each key's arithmetic is the one of the straightforward block routine, in its
// order: the Lagrange read c3 r0 + c2 r1 + c1 r2 + c0 r3, yk = combOut × level ×
// (1 + envToLevel × (env − 1)), the sums W0, W1 in list order, the loop filter
// loopState + b (combOut − loopState) + dcOffset and decay × loopState + e1 + e0.
// Only the order of independent work differs: the reads of a chunk come first
// (the ring's delay is at least kShortDelay, so they only see samples written
// before the chunk), then the sums with the lanes over samples, then the loop
// filters with the lanes over keys, which hides the filter's latency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/comb_bank.h"

namespace korvelin {
namespace {

template <class S>
struct CombKernelBody {
    using V = typename S::V;
    static constexpr int kLanes = S::kLanes;
    static constexpr int kVectors = kChunkFrames / kLanes;  // vectors per key and chunk
    static constexpr int kBatch = S::kBatch;                // lane groups in flight
    static_assert(kChunkFrames % kLanes == 0);

    // Reads the chunk's comb outputs of the keys that are not short, and adds
    // every key's panned output into the sums, in list order.
    static void readAndSum(CombBank& bank, V* w0, V* w1) noexcept {
        for (int q = 0; q < kVectors; ++q) {
            w0[q] = S::zero();
            w1[q] = S::zero();
        }
        const V one = S::set1(1.0f);
        for (int i = 0; i < bank.count; ++i) {
            const int k = bank.order[i];
            float* y = bank.y[k];
            V yv[kVectors];
            if (!bank.isShort[k]) {
                const float* r = bank.rings + static_cast<std::ptrdiff_t>(k) * kRingStride +
                                 bank.readPos[k];
                const V c0 = S::set1(bank.c0[k]);
                const V c1 = S::set1(bank.c1[k]);
                const V c2 = S::set1(bank.c2[k]);
                const V c3 = S::set1(bank.c3[k]);
                for (int q = 0; q < kVectors; ++q) {
                    const float* t = r + q * kLanes;
                    yv[q] = S::add(S::add(S::add(S::mul(c3, S::loadu(t)), S::mul(c2, S::loadu(t + 1))),
                                          S::mul(c1, S::loadu(t + 2))),
                                   S::mul(c0, S::loadu(t + 3)));
                    S::store(y + q * kLanes, yv[q]);
                }
            } else {
                for (int q = 0; q < kVectors; ++q) yv[q] = S::load(y + q * kLanes);
            }
            const V level = S::set1(bank.level[k]);
            const V pan = S::set1(bank.pan[k]);
            const V panRight = S::set1(bank.panRight[k]);
            if (bank.envMoves[k]) {
                const V depth = S::set1(bank.envToLevel[k]);
                const float* env = bank.env[k];
                for (int q = 0; q < kVectors; ++q) {
                    const V factor = S::add(one, S::mul(depth, S::sub(S::load(env + q * kLanes), one)));
                    const V yk = S::mul(S::mul(yv[q], level), factor);
                    w0[q] = S::add(w0[q], S::mul(pan, yk));
                    w1[q] = S::add(w1[q], S::mul(panRight, yk));
                }
            } else {
                const V factor = S::set1(bank.factor[k]);
                for (int q = 0; q < kVectors; ++q) {
                    const V yk = S::mul(S::mul(yv[q], level), factor);
                    w0[q] = S::add(w0[q], S::mul(pan, yk));
                    w1[q] = S::add(w1[q], S::mul(panRight, yk));
                }
            }
        }
    }

    // Loop filters and ring writes of G lane groups at once, lanes over keys.
    template <int G>
    static void loopGroups(CombBank& bank, const CombChunk& chunk, const std::uint8_t* keys) noexcept {
        alignas(64) static const float kSilent[kChunkFrames] = {};
        V yt[G][kChunkFrames];  // comb output of sample j, one lane per key
        V vt[G][kChunkFrames];  // ring input of sample j
        V s[G], yp[G], b[G], decay[G];
        const int n = chunk.frames;

        for (int g = 0; g < G; ++g) {
            alignas(64) float lane[4][kLanes];
            const float* rows[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const int k = keys[g * kLanes + l];
                if (k == CombBank::kNoKey) {
                    lane[0][l] = lane[1][l] = lane[2][l] = lane[3][l] = 0.0f;
                    rows[l] = kSilent;
                } else {
                    lane[0][l] = bank.loopState[k];
                    lane[1][l] = bank.combOut[k];
                    lane[2][l] = bank.b[k];
                    lane[3][l] = bank.decay[k];
                    rows[l] = bank.y[k];
                }
            }
            s[g] = S::load(lane[0]);
            yp[g] = S::load(lane[1]);
            b[g] = S::load(lane[2]);
            decay[g] = S::load(lane[3]);
            for (int q = 0; q < kVectors; ++q) {
                V r[kLanes];
                for (int l = 0; l < kLanes; ++l) r[l] = S::load(rows[l] + q * kLanes);
                S::transpose(r);
                for (int l = 0; l < kLanes; ++l) yt[g][q * kLanes + l] = r[l];
            }
        }

        for (int j = 0; j < n; ++j) {
            const V dc = S::set1(chunk.dc[j]);
            const V e1 = S::set1(chunk.e1[j]);
            const V e0 = S::set1(chunk.e0[j]);
            for (int g = 0; g < G; ++g) {
                s[g] = S::add(S::add(s[g], S::mul(b[g], S::sub(yp[g], s[g]))), dc);
                vt[g][j] = S::add(S::add(S::mul(decay[g], s[g]), e1), e0);
                yp[g] = yt[g][j];
            }
        }

        for (int g = 0; g < G; ++g) {
            alignas(64) float state[kLanes];
            S::store(state, s[g]);
            float* ring[kLanes];
            bool whole[kLanes] = {};
            for (int l = 0; l < kLanes; ++l) {
                const int k = keys[g * kLanes + l];
                ring[l] = nullptr;
                if (k == CombBank::kNoKey) continue;
                bank.loopState[k] = state[l];
                bank.combOut[k] = bank.y[k][n - 1];
                ring[l] = bank.rings + static_cast<std::ptrdiff_t>(k) * kRingStride;
                whole[l] = n == kChunkFrames && bank.writePos[k] + kChunkFrames <= kBankRingSize;
            }
            alignas(64) float rest[kLanes][kChunkFrames];
            for (int q = 0; q < kVectors; ++q) {
                V r[kLanes];
                for (int l = 0; l < kLanes; ++l) r[l] = vt[g][q * kLanes + l];
                S::transpose(r);
                for (int l = 0; l < kLanes; ++l) {
                    if (ring[l] == nullptr) continue;
                    const int k = keys[g * kLanes + l];
                    if (whole[l]) {
                        const int w = bank.writePos[k] + q * kLanes;
                        S::storeu(ring[l] + w, r[l]);
                        if (bank.writePos[k] < kRingGuard) S::storeu(ring[l] + kBankRingSize + w, r[l]);
                    } else {
                        S::store(rest[l] + q * kLanes, r[l]);
                    }
                }
            }
            for (int l = 0; l < kLanes; ++l) {
                if (ring[l] == nullptr) continue;
                const int k = keys[g * kLanes + l];
                const int w = bank.writePos[k];
                if (!whole[l]) {
                    for (int j = 0; j < n; ++j) {
                        const int p = (w + j) & kBankRingMask;
                        ring[l][p] = rest[l][j];
                        if (p < kRingGuard) ring[l][kBankRingSize + p] = rest[l][j];
                    }
                }
                bank.writePos[k] = (w + n) & kBankRingMask;
                bank.readPos[k] = (bank.readPos[k] + n) & kBankRingMask;
            }
        }
    }

    static void run(CombBank& bank, CombChunk& chunk) noexcept {
        V w0[kVectors];
        V w1[kVectors];
        readAndSum(bank, w0, w1);

        const int groups = (bank.longCount + kLanes - 1) / kLanes;
        int g = 0;
        for (; g + kBatch <= groups; g += kBatch) {
            loopGroups<kBatch>(bank, chunk, bank.longKeys + g * kLanes);
        }
        for (; g < groups; ++g) loopGroups<1>(bank, chunk, bank.longKeys + g * kLanes);

        const V one = S::set1(1.0f);
        const V gain = S::set1(1.0f + chunk.shape);
        const V shape = S::set1(chunk.shape);
        const V vol = S::set1(chunk.vol);
        for (int q = 0; q < kVectors; ++q) {
            const V t = S::add(w0[q], w1[q]);
            const V u = S::add(S::div(S::mul(gain, t), S::add(one, S::mul(shape, S::abs(t)))),
                               S::load(chunk.dc + q * kLanes));
            S::store(chunk.u + q * kLanes, u);
        }
        if (chunk.replace) {
            const V mix = S::set1(chunk.mix);
            const V dry = S::set1(1.0f - chunk.mix);
            for (int q = 0; q < kVectors; ++q) {
                const V x0 = S::load(chunk.x0 + q * kLanes);
                const V x1 = S::load(chunk.x1 + q * kLanes);
                S::store(chunk.o0 + q * kLanes, S::mul(vol, S::add(S::mul(dry, x0), S::mul(mix, w0[q]))));
                S::store(chunk.o1 + q * kLanes, S::mul(vol, S::add(S::mul(dry, x1), S::mul(mix, w1[q]))));
            }
        } else {
            for (int q = 0; q < kVectors; ++q) {
                S::store(chunk.o0 + q * kLanes, S::mul(vol, w0[q]));
                S::store(chunk.o1 + q * kLanes, S::mul(vol, w1[q]));
            }
        }
    }
};

}  // namespace
}  // namespace korvelin
