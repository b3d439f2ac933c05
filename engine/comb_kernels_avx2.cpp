// The comb kernel on eight AVX2 lanes. This file alone is built with -mavx2
// (never with FMA: a fused multiply-add would round differently), and the
// engine calls it only on processors that report AVX2 (see kernelFor in
// resonator_engine.cpp).
#include "engine/comb_bank.h"

#if defined(KORVELIN_HAS_AVX2_KERNEL)

#include <immintrin.h>

#include "engine/comb_kernel_body.h"

#if !defined(__AVX2__)
#error "comb_kernels_avx2.cpp is built with -mavx2"
#endif
#if defined(__FMA__)
#error "the comb kernels must not be built with fused multiply-adds"
#endif

namespace korvelin {
namespace {

// Wraps AVX intrinsics as the vector operations CombKernelBody is instantiated with, and gathers
// the three resulting entry points in one table. A call through the table reaches a thin wrapper,
// which forwards its arguments unchanged to the template. The struct holds no data and the
// wrappers keep nothing between calls; the caller's CombBank and CombChunk go through by
// reference.
struct Avx2Lanes {
    using V = __m256;
    static constexpr int kLanes = 8;
    static V zero() noexcept { return _mm256_setzero_ps(); }
    static V set1(float x) noexcept { return _mm256_set1_ps(x); }
    // Needs p on a 32-byte boundary and may fault otherwise, while loadu takes any address; store
    // and storeu differ in the same way.
    static V load(const float* p) noexcept { return _mm256_load_ps(p); }
    static V loadu(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm256_store_ps(p, v); }
    static void storeu(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
    static V add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) noexcept { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) noexcept { return _mm256_div_ps(a, b); }
    // -0.0f has only the sign bit set, so andnot clears that bit and keeps the rest: -2.5 becomes
    // 2.5.
    static V abs(V a) noexcept { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    // 8 × 8 transpose: rows in, columns out.
    static void transpose(V* r) noexcept {
        // Unpack interleaves within each 128-bit half. Writing rc for row r, column c, t0 holds 00
        // 10 01 11 in its low half and 04 14 05 15 in its high half.
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]);
        const V t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps(r[2], r[3]);
        const V t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const V t4 = _mm256_unpacklo_ps(r[4], r[5]);
        const V t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const V t6 = _mm256_unpacklo_ps(r[6], r[7]);
        const V t7 = _mm256_unpackhi_ps(r[6], r[7]);
        // Pairs become fours: u0 holds column 0 of rows 0 to 3 in its low half and column 4 in its
        // high half; u4 holds the same columns of rows 4 to 7.
        const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const V u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const V u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const V u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const V u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        // 0x20 joins two low halves (columns 0 to 3), 0x31 below two high halves (columns 4 to 7).
        // The rows are overwritten only now, when t and u no longer need them.
        r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }

    using VI = __m256i;
    static VI loadi(const void* p) noexcept {
        return _mm256_load_si256(static_cast<const __m256i*>(p));
    }
    static void storei(void* p, VI v) noexcept { _mm256_store_si256(static_cast<__m256i*>(p), v); }
    static VI set1i(int x) noexcept { return _mm256_set1_epi32(x); }
    static VI addi(VI a, VI b) noexcept { return _mm256_add_epi32(a, b); }
    static VI andi(VI a, VI b) noexcept { return _mm256_and_si256(a, b); }
    static VI subi(VI a, VI b) noexcept { return _mm256_sub_epi32(a, b); }
    static VI mini(VI a, VI b) noexcept { return _mm256_min_epi32(a, b); }
    static VI maxi(VI a, VI b) noexcept { return _mm256_max_epi32(a, b); }
    static V toFloat(VI v) noexcept { return _mm256_cvtepi32_ps(v); }
    // The shift brings in zeros, so a negative lane still gives 0 to 255: 0xFF000000 becomes 255,
    // not -1.
    static VI topByte(VI v) noexcept { return _mm256_srli_epi32(v, 24); }
    // The low 24 bits, exactly (they fit a float's significand).
    static V lowBitsToFloat(VI v) noexcept {
        return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFFFF)));
    }
    // Whether any of the group's lanes is set.
    static bool anyByte(const std::uint8_t* p) noexcept {
        // Eight flag bytes, one per lane, tested as one integer; memcpy puts no alignment demand
        // on p.
        std::uint64_t x;
        __builtin_memcpy(&x, p, sizeof x);
        return x != 0;
    }
    // Whether every lane lies in lo .. hi.
    static bool allWithin(VI v, int lo, int hi) noexcept {
        // Signed compares that set a lane's bits when it is outside. Both bounds count as inside:
        // for 0 .. 10, a lane of 10 stays clear and 11 is set.
        const VI out = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(lo), v),
                                       _mm256_cmpgt_epi32(v, _mm256_set1_epi32(hi)));
        return _mm256_testz_si256(out, out) != 0;
    }
    // table[i] and table[i + 1] for each lane.
    static void gatherPair(const float* table, VI index, V* t0, V* t1) noexcept {
        *t0 = _mm256_i32gather_ps(table, index, 4);
        *t1 = _mm256_i32gather_ps(table + 1, index, 4);
    }
};

// 32-bit Windows keeps the stack aligned to 4 bytes only; these entries
// realign it for the 32-byte vectors they spill.
#if defined(__i386__)
#define KORVELIN_REALIGN __attribute__((force_align_arg_pointer))
#else
#define KORVELIN_REALIGN
#endif

KORVELIN_REALIGN void tickLfosAvx2(CombBank& bank) noexcept {
    CombKernelBody<Avx2Lanes>::tickLfos(bank);
}
KORVELIN_REALIGN void runChunkAvx2(CombBank& bank, CombChunk& chunk) noexcept {
    CombKernelBody<Avx2Lanes>::runChunk(bank, chunk);
}

KORVELIN_REALIGN void rampEnvelopesAvx2(CombBank& bank, int frames) noexcept {
    CombKernelBody<Avx2Lanes>::rampEnvelopes(bank, frames);
}

}  // namespace

// Filled by position, so the order must follow the fields of BankKernels.
const BankKernels kAvx2Kernels = {tickLfosAvx2, runChunkAvx2, rampEnvelopesAvx2, "avx2"};

}  // namespace korvelin

#endif  // KORVELIN_HAS_AVX2_KERNEL
