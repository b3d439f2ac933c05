// The comb kernel on sixteen AVX-512 lanes. This file alone is built with
// -mavx512f -mavx512dq -mavx512bw -mavx512vl, and the engine calls it only on
// processors that report all four and run 512-bit operations at full width
// (see kernelFor in resonator_engine.cpp). Never a fused multiply-add, which
// would round differently: GCC builds it without FMA; clang's AVX-512 cannot
// leave FMA out, and there -ffp-contract=off keeps every multiply and add
// apart (engine_has_no_fused_multiply_add checks the built library).
#include "engine/comb_bank.h"

#if defined(KORVELIN_HAS_AVX512_KERNEL)

// GCC 12's AVX-512 intrinsics give their unused operands a self-initialised
// value, which its warnings about uninitialised values report at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "engine/comb_kernel_body.h"

#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512BW__) || \
    !defined(__AVX512VL__)
#error "comb_kernels_avx512.cpp is built with -mavx512f -mavx512dq -mavx512bw -mavx512vl"
#endif
#if defined(__FMA__) && !defined(__clang__)
#error "the comb kernels must not be built with fused multiply-adds"
#endif

namespace korvelin {
namespace {

struct Avx512Lanes {
    using V = __m512;
    static constexpr int kLanes = 16;
    static V zero() noexcept { return _mm512_setzero_ps(); }
    static V set1(float x) noexcept { return _mm512_set1_ps(x); }
    static V load(const float* p) noexcept { return _mm512_load_ps(p); }
    static V loadu(const float* p) noexcept { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm512_store_ps(p, v); }
    static void storeu(float* p, V v) noexcept { _mm512_storeu_ps(p, v); }
    static V add(V a, V b) noexcept { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) noexcept { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) noexcept { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) noexcept { return _mm512_div_ps(a, b); }
    static V abs(V a) noexcept { return _mm512_andnot_ps(_mm512_set1_ps(-0.0f), a); }
    // 16 × 16 transpose: rows in, columns out. The 4 × 4 blocks within each
    // 128-bit quarter first, then the quarters themselves.
    static void transpose(V* r) noexcept {
        V t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
        }
        // u[4g + k], quarter b: column 4b + k of rows 4g .. 4g + 3.
        V u[16];
        for (int g = 0; g < 4; ++g) {
            const V* s = t + 4 * g;
            u[4 * g + 0] = _mm512_shuffle_ps(s[0], s[2], _MM_SHUFFLE(1, 0, 1, 0));
            u[4 * g + 1] = _mm512_shuffle_ps(s[0], s[2], _MM_SHUFFLE(3, 2, 3, 2));
            u[4 * g + 2] = _mm512_shuffle_ps(s[1], s[3], _MM_SHUFFLE(1, 0, 1, 0));
            u[4 * g + 3] = _mm512_shuffle_ps(s[1], s[3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        // Column 4b + k: quarter b of u[k], u[4 + k], u[8 + k], u[12 + k].
        for (int k = 0; k < 4; ++k) {
            const V v0 = _mm512_shuffle_f32x4(u[k], u[4 + k], 0x44);
            const V v1 = _mm512_shuffle_f32x4(u[k], u[4 + k], 0xEE);
            const V v2 = _mm512_shuffle_f32x4(u[8 + k], u[12 + k], 0x44);
            const V v3 = _mm512_shuffle_f32x4(u[8 + k], u[12 + k], 0xEE);
            r[k] = _mm512_shuffle_f32x4(v0, v2, 0x88);
            r[4 + k] = _mm512_shuffle_f32x4(v0, v2, 0xDD);
            r[8 + k] = _mm512_shuffle_f32x4(v1, v3, 0x88);
            r[12 + k] = _mm512_shuffle_f32x4(v1, v3, 0xDD);
        }
    }

    // The taps r, r + 1, r + 2, r + 3 from two loads: the vector at r and the
    // one after it, shifted in by one, two and three lanes (half the loads,
    // which bound this loop). The second load reaches r + 31, within the row.
    static_assert(kRingPadding >= 2 * kLanes);
    static void shiftedTaps(const float* r, V* t) noexcept {
        const __m512i a = _mm512_castps_si512(_mm512_loadu_ps(r));
        const __m512i b = _mm512_castps_si512(_mm512_loadu_ps(r + 16));
        t[0] = _mm512_castsi512_ps(a);
        t[1] = _mm512_castsi512_ps(_mm512_alignr_epi32(b, a, 1));
        t[2] = _mm512_castsi512_ps(_mm512_alignr_epi32(b, a, 2));
        t[3] = _mm512_castsi512_ps(_mm512_alignr_epi32(b, a, 3));
    }

    using VI = __m512i;
    // The first `count` (1 .. 15) lanes only, by a masked store.
    static void storeFirst(float* p, V v, int count) noexcept {
        _mm512_mask_store_ps(p, static_cast<__mmask16>((1u << count) - 1), v);
    }
    static void storeFirsti(void* p, VI v, int count) noexcept {
        _mm512_mask_store_epi32(p, static_cast<__mmask16>((1u << count) - 1), v);
    }
    static VI loadi(const void* p) noexcept { return _mm512_load_si512(p); }
    static void storei(void* p, VI v) noexcept { _mm512_store_si512(p, v); }
    static VI set1i(int x) noexcept { return _mm512_set1_epi32(x); }
    static VI addi(VI a, VI b) noexcept { return _mm512_add_epi32(a, b); }
    static VI andi(VI a, VI b) noexcept { return _mm512_and_si512(a, b); }
    static VI subi(VI a, VI b) noexcept { return _mm512_sub_epi32(a, b); }
    static VI mini(VI a, VI b) noexcept { return _mm512_min_epi32(a, b); }
    static VI maxi(VI a, VI b) noexcept { return _mm512_max_epi32(a, b); }
    static V toFloat(VI v) noexcept { return _mm512_cvtepi32_ps(v); }
    static VI topByte(VI v) noexcept { return _mm512_srli_epi32(v, 24); }
    // The low 24 bits, exactly (they fit a float's significand).
    static V lowBitsToFloat(VI v) noexcept {
        return _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(0xFFFFFF)));
    }
    // Whether any of the group's lanes is set.
    static bool anyByte(const std::uint8_t* p) noexcept {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_testz_si128(x, x) == 0;
    }
    // Whether every lane lies in lo .. hi.
    static bool allWithin(VI v, int lo, int hi) noexcept {
        return (_mm512_cmplt_epi32_mask(v, _mm512_set1_epi32(lo)) |
                _mm512_cmpgt_epi32_mask(v, _mm512_set1_epi32(hi))) == 0;
    }
    // table[i] and table[i + 1] for each lane: each pair read with one 64-bit
    // load (faster here than the gather instructions), then parted into the
    // two vectors.
    static void gatherPair(const float* table, VI index, V* t0, V* t1) noexcept {
        alignas(64) std::int32_t i[16];
        _mm512_store_si512(i, index);
        __m128 q[8];
        for (int k = 0; k < 8; ++k) {
            const __m128 a = _mm_castsi128_ps(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i[2 * k])));
            q[k] = _mm_loadh_pi(a, reinterpret_cast<const __m64*>(table + i[2 * k + 1]));
        }
        const __m512 lo = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(q[0]), q[1], 1), q[2], 2),
            q[3], 3);
        const __m512 hi = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(q[4]), q[5], 1), q[6], 2),
            q[7], 3);
        const __m512i even =
            _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd =
            _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        *t0 = _mm512_permutex2var_ps(lo, even, hi);
        *t1 = _mm512_permutex2var_ps(lo, odd, hi);
    }
};

// 32-bit Windows keeps the stack aligned to 4 bytes only; these entries
// realign it for the 64-byte vectors they spill.
#if defined(__i386__)
#define KORVELIN_REALIGN __attribute__((force_align_arg_pointer))
#else
#define KORVELIN_REALIGN
#endif

KORVELIN_REALIGN void tickLfosAvx512(CombBank& bank) noexcept {
    CombKernelBody<Avx512Lanes>::tickLfos(bank);
}
KORVELIN_REALIGN void runChunkAvx512(CombBank& bank, CombChunk& chunk) noexcept {
    CombKernelBody<Avx512Lanes>::runChunk(bank, chunk);
}

KORVELIN_REALIGN void rampEnvelopesAvx512(CombBank& bank, int frames) noexcept {
    CombKernelBody<Avx512Lanes>::rampEnvelopes(bank, frames);
}

}  // namespace

const BankKernels kAvx512Kernels = {tickLfosAvx512, runChunkAvx512, rampEnvelopesAvx512, "avx512"};

}  // namespace korvelin

#endif  // KORVELIN_HAS_AVX512_KERNEL
