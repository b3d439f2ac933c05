// The body of the comb kernels, written once over a lane type and built once
// per instruction set: the including file defines its lane type (the width,
// loads, stores, arithmetic, a square transpose and the few integer operations
// of an LFO tick) and instantiates CombKernelBody with it. Everything here has
// internal linkage, so that code built for one instruction set is never linked
// into a caller of another.
//
// Each key's arithmetic is the one of the straightforward block routine, in its
// order: the LFO tick table[i] + x (table[i + 1] − table[i]), the Lagrange read
// c3 r0 + c2 r1 + c1 r2 + c0 r3, yk = combOut × level × (1 + envToLevel ×
// (env − 1)), the sums W0, W1 in list order, the loop filter loopState +
// b (combOut − loopState) + dcOffset and decay × loopState + e1 + e0. Only the
// order of independent work differs: the reads of a chunk come first (a ring's
// delay is at least kShortDelay, so they only see samples written before the
// chunk), then the sums with the lanes over samples, then the loop filters with
// the lanes over keys, several lane groups at once to hide the filter's latency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/comb_bank.h"

namespace korvelin {
namespace {

template <class S>
struct CombKernelBody {
    using V = typename S::V;
    using VI = typename S::VI;
    static constexpr int kLanes = S::kLanes;
    static constexpr int kVectors = kChunkFrames / kLanes;  // vectors per key and chunk
    static_assert(kChunkFrames % kLanes == 0 && kBankSlots % kLanes == 0);

    // Point i (0 .. 256) of the triangle table, computed: i / 64 up to 64,
    // (128 − i) / 64 up to 192, (i − 256) / 64 after; exactly the table's
    // float (a small whole number scaled by a power of two), and cheaper than
    // two reads of the table per lane where the lane type has integer minimum
    // and maximum (SSE2 has none, and reads the table).
    static constexpr bool kComputesTriangle = requires(VI v) { S::mini(v, v); };
    static V trianglePoint(VI i) noexcept {
        if constexpr (kComputesTriangle) {
            const VI fold = S::maxi(S::subi(S::set1i(128), i), S::subi(i, S::set1i(256)));
            return S::mul(S::toFloat(S::mini(i, fold)), S::set1(1.0f / 64.0f));
        } else {
            return S::zero();
        }
    }

    // The ramps of a chunk, a lane group of ramps at a time: the levels of
    // sample j side by side, turned into one row of samples per ramp.
    static void rampEnvelopes(CombBank& bank, int frames) noexcept {
        for (int i = 0; i < bank.rampCount; i += kLanes) {
            V level = S::load(bank.rampLevel + i);
            const V step = S::load(bank.rampStep + i);
            V before = level;
            S::store(bank.rampStart + i, level);
            V rows[kChunkFrames];
            for (int j = 0; j < kChunkFrames; ++j) {
                if (j < frames) {
                    before = level;
                    level = S::add(level, step);
                }
                rows[j] = level;
            }
            S::store(bank.rampLevel + i, level);
            S::store(bank.rampBefore + i, before);
            for (int q = 0; q < kVectors; ++q) {
                V r[kLanes];
                for (int l = 0; l < kLanes; ++l) r[l] = rows[q * kLanes + l];
                S::transpose(r);
                for (int l = 0; l < kLanes; ++l) S::storeu(bank.rampRow[i + l] + q * kLanes, r[l]);
            }
        }
    }

    static void tickLfos(CombBank& bank) noexcept {
        const int n = bank.lfoCount;
        const V one = S::set1(1.0f);
        const V scale = S::set1(1.0f / 16777216.0f);
        for (int p = 0; p < n; p += kLanes) {
            const VI phase = S::loadi(bank.lfoPhase + p);
            V t0, t1;
            if (kComputesTriangle && bank.lfoTriangle) {
                const VI i = S::topByte(phase);
                t0 = trianglePoint(i);
                t1 = trianglePoint(S::addi(i, S::set1i(1)));
            } else {
                S::gatherPair(bank.lfoTable, S::topByte(phase), &t0, &t1);
            }
            const V x = S::mul(S::lowBitsToFloat(phase), scale);
            const V value = S::add(t0, S::mul(x, S::sub(t1, t0)));
            const VI next = S::addi(phase, S::loadi(bank.lfoIncrement + p));
            const V b = S::mul(
                S::load(bank.brightness + p),
                S::add(one, S::mul(S::load(bank.halfLfoToBrightness + p), S::sub(value, one))));
            const V pan =
                S::add(S::load(bank.panCentre + p), S::mul(S::load(bank.halfLfoToPan + p), value));
            const V panRight = S::sub(one, pan);
            if (p + kLanes <= n) {
                S::storei(bank.lfoPhase + p, next);
                S::store(bank.lfoValue + p, value);
                S::store(bank.b + p, b);
                S::store(bank.pan + p, pan);
                S::store(bank.panRight + p, panRight);
            } else if constexpr (requires { S::storeFirst(bank.b, b, n); }) {
                // The positions after the last LFO key are plain keys: leave them.
                const int count = n - p;
                S::storeFirsti(bank.lfoPhase + p, next, count);
                S::storeFirst(bank.lfoValue + p, value, count);
                S::storeFirst(bank.b + p, b, count);
                S::storeFirst(bank.pan + p, pan, count);
                S::storeFirst(bank.panRight + p, panRight, count);
            } else {
                alignas(64) std::uint32_t nextPhase[kLanes];
                alignas(64) float lane[4][kLanes];
                S::storei(nextPhase, next);
                S::store(lane[0], value);
                S::store(lane[1], b);
                S::store(lane[2], pan);
                S::store(lane[3], panRight);
                for (int l = 0; p + l < n; ++l) {
                    bank.lfoPhase[p + l] = nextPhase[l];
                    bank.lfoValue[p + l] = lane[0][l];
                    bank.b[p + l] = lane[1][l];
                    bank.pan[p + l] = lane[2][l];
                    bank.panRight[p + l] = lane[3][l];
                }
            }
        }
    }

    // Keys of one batch: their rings' lines and the batch's buffers stay in a
    // 32 KiB first-level cache together.
    static constexpr int kBatchKeys = 48;
    static constexpr int kMaxBatch = kBatchKeys / kLanes;
    static constexpr int kPrefetchAhead = 4 * kChunkFrames;  // floats

    // The panned output of one key goes into the sums, lanes over samples.
    static void sumKey(const CombBank& bank, int p, const V* y, V* w0, V* w1) noexcept {
        const V level = S::set1(bank.level[p]);
        const V pan = S::set1(bank.pan[p]);
        const V panRight = S::set1(bank.panRight[p]);
        if (bank.envMoves[p]) {
            const V one = S::set1(1.0f);
            const V depth = S::set1(bank.envToLevel[p]);
            for (int q = 0; q < kVectors; ++q) {
                const V env = S::load(bank.env[p] + q * kLanes);
                const V factor = S::add(one, S::mul(depth, S::sub(env, one)));
                const V yk = S::mul(S::mul(y[q], level), factor);
                w0[q] = S::add(w0[q], S::mul(pan, yk));
                w1[q] = S::add(w1[q], S::mul(panRight, yk));
            }
        } else {
            const V factor = S::set1(bank.factor[p]);
            for (int q = 0; q < kVectors; ++q) {
                const V yk = S::mul(S::mul(y[q], level), factor);
                w0[q] = S::add(w0[q], S::mul(pan, yk));
                w1[q] = S::add(w1[q], S::mul(panRight, yk));
            }
        }
    }

    // The chunk's comb outputs of a key that is not short, read from its ring
    // (and kept in y for the loop filters).
    static void readKey(CombBank& bank, int p, V* y) noexcept {
        const float* t = bank.ring[p] + bank.readPos[p];
        __builtin_prefetch(t + kPrefetchAhead, 0, 2);
        const V c0 = S::set1(bank.c0[p]);
        const V c1 = S::set1(bank.c1[p]);
        const V c2 = S::set1(bank.c2[p]);
        const V c3 = S::set1(bank.c3[p]);
        for (int q = 0; q < kVectors; ++q) {
            V r[4];
            taps(t + q * kLanes, r);
            y[q] = S::add(S::add(S::add(S::mul(c3, r[0]), S::mul(c2, r[1])), S::mul(c1, r[2])),
                          S::mul(c0, r[3]));
            S::store(bank.y[p] + q * kLanes, y[q]);
        }
    }

    // The four taps of a vector of outputs: the samples from r, r + 1, r + 2
    // and r + 3. A lane type that shifts faster than it loads says how.
    static void taps(const float* r, V* t) noexcept {
        if constexpr (requires { S::shiftedTaps(r, t); }) {
            S::shiftedTaps(r, t);
        } else {
            for (int k = 0; k < 4; ++k) t[k] = S::loadu(r + k);
        }
    }

    // The straight path: a key read from its ring whose envelope holds still.
    static void plainKey(CombBank& bank, int p, V* w0, V* w1) noexcept {
        V y[kVectors];
        readKey(bank, p, y);
        const V level = S::set1(bank.level[p]);
        const V factor = S::set1(bank.factor[p]);
        const V pan = S::set1(bank.pan[p]);
        const V panRight = S::set1(bank.panRight[p]);
        for (int q = 0; q < kVectors; ++q) {
            const V yk = S::mul(S::mul(y[q], level), factor);
            w0[q] = S::add(w0[q], S::mul(pan, yk));
            w1[q] = S::add(w1[q], S::mul(panRight, yk));
        }
    }

    // Whether none of the eight positions from p is short or has a moving envelope.
    static bool eightPlain(const CombBank& bank, int p) noexcept {
        std::uint64_t a, b;
        __builtin_memcpy(&a, bank.isShort + p, sizeof a);
        __builtin_memcpy(&b, bank.envMoves + p, sizeof b);
        return (a | b) == 0;
    }

    // Whether none of the eight positions from p is short.
    static bool eightRead(const CombBank& bank, int p) noexcept {
        std::uint64_t a;
        __builtin_memcpy(&a, bank.isShort + p, sizeof a);
        return a == 0;
    }

    // Reads the chunk's comb outputs of positions first .. end − 1 that are not
    // short into y, and adds every key's panned output into the sums, in list
    // order. The common key (read from its ring, envelope holding still) takes
    // the straight path, eight at a time where eight in a row do.
    static void readAndSum(CombBank& bank, int first, int end, V* w0, V* w1) noexcept {
        int p = first;
        while (p < end) {
            if (p + 8 <= end && eightPlain(bank, p)) {
                for (const int stop = p + 8; p < stop; ++p) plainKey(bank, p, w0, w1);
                continue;
            }
            if (p + 8 <= end && eightRead(bank, p)) {
                // Keys of a played instrument: read from their rings, some
                // envelopes moving.
                for (const int stop = p + 8; p < stop; ++p) {
                    V y[kVectors];
                    readKey(bank, p, y);
                    sumKey(bank, p, y, w0, w1);
                }
                continue;
            }
            if (__builtin_expect((bank.isShort[p] | bank.envMoves[p]) != 0, 0)) {
                V y[kVectors];
                if (bank.isShort[p]) {
                    for (int q = 0; q < kVectors; ++q) y[q] = S::load(bank.y[p] + q * kLanes);
                } else {
                    readKey(bank, p, y);
                }
                sumKey(bank, p, y, w0, w1);
            } else {
                plainKey(bank, p, w0, w1);
            }
            ++p;
        }
    }

    // Whether a lane group can write its chunk with whole vectors: a full
    // chunk, no short key, and no ring that wraps or reaches the mirrored
    // positions within it.
    static bool wholeChunk(const CombBank& bank, int base, int n) noexcept {
        return n == kChunkFrames && !S::anyByte(bank.isShort + base) &&
               S::allWithin(S::loadi(bank.writePos + base), kRingGuard,
                            bank.ringSize - kChunkFrames);
    }

    // Loop filters and ring writes of G lane groups from position `first`,
    // lanes over keys, the groups in flight together to hide the latency.
    template <int G>
    static void loopGroups(CombBank& bank, const CombChunk& chunk, int first) noexcept {
        V yt[G][kChunkFrames];  // comb output of sample j, one lane per key
        V vt[G][kChunkFrames];  // ring input of sample j
        V s[G], yp[G];
        const int n = chunk.frames;

        for (int g = 0; g < G; ++g) {
            const int base = first + g * kLanes;
            s[g] = S::load(bank.loopState + base);
            yp[g] = S::load(bank.combOut + base);
            for (int q = 0; q < kVectors; ++q) {
                V r[kLanes];
                for (int l = 0; l < kLanes; ++l) r[l] = S::load(bank.y[base + l] + q * kLanes);
                S::transpose(r);
                for (int l = 0; l < kLanes; ++l) yt[g][q * kLanes + l] = r[l];
            }
        }

        for (int j = 0; j < n; ++j) {
            const V dc = S::set1(chunk.dc[j]);
            const V e1 = S::set1(chunk.e1[j]);
            const V e0 = S::set1(chunk.e0[j]);
            for (int g = 0; g < G; ++g) {
                const int base = first + g * kLanes;
                s[g] =
                    S::add(S::add(s[g], S::mul(S::load(bank.b + base), S::sub(yp[g], s[g]))), dc);
                vt[g][j] = S::add(S::add(S::mul(S::load(bank.decay + base), s[g]), e1), e0);
                yp[g] = yt[g][j];
            }
        }

        for (int g = 0; g < G; ++g) {
            const int base = first + g * kLanes;
            if (wholeChunk(bank, base, n)) {
                S::store(bank.loopState + base, s[g]);
                S::store(bank.combOut + base, yp[g]);
                float* at[kLanes];
                for (int l = 0; l < kLanes; ++l) {
                    at[l] = bank.ring[base + l] + bank.writePos[base + l];
                    // The ring ahead was last written 4096 samples ago: fetch it
                    // some chunks early (a hint; past the row's end is harmless).
                    __builtin_prefetch(at[l] + kPrefetchAhead, 1, 2);
                }
                for (int q = 0; q < kVectors; ++q) {
                    V r[kLanes];
                    for (int l = 0; l < kLanes; ++l) r[l] = vt[g][q * kLanes + l];
                    S::transpose(r);
                    for (int l = 0; l < kLanes; ++l) S::storeu(at[l] + q * kLanes, r[l]);
                }
                const VI step = S::set1i(kChunkFrames);
                const VI mask = S::set1i(bank.ringMask);
                S::storei(bank.writePos + base,
                          S::andi(S::addi(S::loadi(bank.writePos + base), step), mask));
                S::storei(bank.readPos + base,
                          S::andi(S::addi(S::loadi(bank.readPos + base), step), mask));
            } else {
                writeLaneByLane(bank, base, n, s[g], yp[g], vt[g]);
            }
        }
    }

    // Short keys (which ran on their own) keep what they have; the others
    // write with wrap and mirror.
    static void writeLaneByLane(CombBank& bank, int base, int n, V s, V yp, const V* vt) noexcept {
        alignas(64) float state[2][kLanes];
        alignas(64) float v[kLanes][kChunkFrames];
        S::store(state[0], s);
        S::store(state[1], yp);
        for (int q = 0; q < kVectors; ++q) {
            V r[kLanes];
            for (int l = 0; l < kLanes; ++l) r[l] = vt[q * kLanes + l];
            S::transpose(r);
            for (int l = 0; l < kLanes; ++l) S::store(v[l] + q * kLanes, r[l]);
        }
        const int mask = bank.ringMask;
        for (int l = 0; l < kLanes; ++l) {
            const int p = base + l;
            if (bank.isShort[p]) continue;
            bank.loopState[p] = state[0][l];
            bank.combOut[p] = state[1][l];
            float* ring = bank.ring[p];
            const int w = bank.writePos[p];
            for (int j = 0; j < n; ++j) {
                const int at = (w + j) & mask;
                ring[at] = v[l][j];
                if (at < kRingGuard) ring[mask + 1 + at] = v[l][j];
            }
            bank.writePos[p] = (w + n) & mask;
            bank.readPos[p] = (bank.readPos[p] + n) & mask;
        }
    }

    static void loopBatch(CombBank& bank, const CombChunk& chunk, int first, int groups) noexcept {
        switch (groups) {
            case 1:
                loopGroups<1>(bank, chunk, first);
                break;
            case 2:
                loopGroups<2>(bank, chunk, first);
                break;
            case 3:
                loopGroups<3>(bank, chunk, first);
                break;
            case 4:
                loopGroups<4>(bank, chunk, first);
                break;
            case 5:
                loopGroups<5>(bank, chunk, first);
                break;
            case 6:
                loopGroups<6>(bank, chunk, first);
                break;
            case 7:
                loopGroups<7>(bank, chunk, first);
                break;
            case 8:
                loopGroups<8>(bank, chunk, first);
                break;
            case 9:
                loopGroups<9>(bank, chunk, first);
                break;
            case 10:
                loopGroups<10>(bank, chunk, first);
                break;
            case 11:
                loopGroups<11>(bank, chunk, first);
                break;
            case 12:
                loopGroups<12>(bank, chunk, first);
                break;
            default:
                break;
        }
    }

    static void runChunk(CombBank& bank, CombChunk& chunk) noexcept {
        V w0[kVectors];
        V w1[kVectors];
        for (int q = 0; q < kVectors; ++q) {
            w0[q] = S::zero();
            w1[q] = S::zero();
        }
        // Lane groups in as few batches as the batch size allows, evenly; the
        // batches in list order, so that the sums keep it.
        const int groups = (bank.count + kLanes - 1) / kLanes;
        const int batches = (groups + kMaxBatch - 1) / kMaxBatch;
        for (int i = 0, first = 0; i < batches; ++i) {
            const int size = (groups - first) / (batches - i);
            const int end = (first + size) * kLanes;
            readAndSum(bank, first * kLanes, end < bank.count ? end : bank.count, w0, w1);
            loopBatch(bank, chunk, first * kLanes, size);
            first += size;
        }

        const V one = S::set1(1.0f);
        const V gain = S::set1(1.0f + chunk.shape);
        const V shape = S::set1(chunk.shape);
        for (int q = 0; q < kVectors; ++q) {
            const V t = S::add(w0[q], w1[q]);
            const V u = S::add(S::div(S::mul(gain, t), S::add(one, S::mul(shape, S::abs(t)))),
                               S::load(chunk.dc + q * kLanes));
            S::store(chunk.u + q * kLanes, u);
            S::store(chunk.w0 + q * kLanes, w0[q]);
            S::store(chunk.w1 + q * kLanes, w1[q]);
        }
    }
};

}  // namespace
}  // namespace korvelin
