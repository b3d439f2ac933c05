// The comb kernel on four SSE2 lanes: the baseline of every x86 processor the
// plug-in runs on, 64-bit and 32-bit alike.
#include <emmintrin.h>

#include "engine/comb_kernel_body.h"

namespace korvelin {
namespace {

// Wraps SSE2 intrinsics as four-lane operations for CombKernelBody and gathers the instantiated
// entry points in one table. Callers reach the template through plain forwarding functions, which
// hold no state of their own and pass the bank on by reference.
struct Sse2Lanes {
    using V = __m128;
    static constexpr int kLanes = 4;
    static V zero() noexcept { return _mm_setzero_ps(); }
    static V set1(float x) noexcept { return _mm_set1_ps(x); }
    static V load(const float* p) noexcept { return _mm_load_ps(p); }
    static V loadu(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm_store_ps(p, v); }
    static void storeu(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
    static V add(V a, V b) noexcept { return _mm_add_ps(a, b); }
    static V sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
    static V div(V a, V b) noexcept { return _mm_div_ps(a, b); }
    static V abs(V a) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    // The macro writes its results back into its four arguments, so r is transposed in place.
    static void transpose(V* r) noexcept { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }

    using VI = __m128i;
    // Needs p on a 16-byte boundary, as storei, load and store do.
    static VI loadi(const void* p) noexcept {
        return _mm_load_si128(static_cast<const __m128i*>(p));
    }
    static void storei(void* p, VI v) noexcept { _mm_store_si128(static_cast<__m128i*>(p), v); }
    static VI set1i(int x) noexcept { return _mm_set1_epi32(x); }
    static VI addi(VI a, VI b) noexcept { return _mm_add_epi32(a, b); }
    static VI andi(VI a, VI b) noexcept { return _mm_and_si128(a, b); }
    static VI topByte(VI v) noexcept { return _mm_srli_epi32(v, 24); }
    // The low 24 bits, exactly (they fit a float's significand).
    static V lowBitsToFloat(VI v) noexcept {
        // Masking first leaves 0 to 16777215, so the signed conversion never sees a negative lane.
        return _mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(0xFFFFFF)));
    }
    // Whether any of the group's lanes is set.
    static bool anyByte(const std::uint8_t* p) noexcept {
        // Reads exactly four bytes, one per lane.
        std::uint32_t x;
        __builtin_memcpy(&x, p, sizeof x);
        return x != 0;
    }
    // Whether every lane lies in lo .. hi.
    static bool allWithin(VI v, int lo, int hi) noexcept {
        const VI out = _mm_or_si128(_mm_cmplt_epi32(v, _mm_set1_epi32(lo)),
                                    _mm_cmpgt_epi32(v, _mm_set1_epi32(hi)));
        // A failed compare leaves a lane all zeros, so a zero byte mask means no lane was below lo
        // or above hi.
        return _mm_movemask_epi8(out) == 0;
    }
    // table[i] and table[i + 1] for each lane.
    static void gatherPair(const float* table, VI index, V* t0, V* t1) noexcept {
        // SSE2 has no gather instruction, so the indices go through memory and the lanes are read
        // singly. An index i needs both table[i] and table[i + 1] to be readable, so the last
        // table entry cannot be an index.
        alignas(16) std::int32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        *t0 = _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
        *t1 = _mm_setr_ps(table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]);
    }
};

void tickLfosSse2(CombBank& bank) noexcept { CombKernelBody<Sse2Lanes>::tickLfos(bank); }
void runChunkSse2(CombBank& bank, CombChunk& chunk) noexcept {
    CombKernelBody<Sse2Lanes>::runChunk(bank, chunk);
}

void rampEnvelopesSse2(CombBank& bank, int frames) noexcept {
    CombKernelBody<Sse2Lanes>::rampEnvelopes(bank, frames);
}

}  // namespace

// Positional, like the initialiser of any aggregate: swapping entries would break the match with
// the fields of BankKernels.
const BankKernels kSse2Kernels = {tickLfosSse2, runChunkSse2, rampEnvelopesSse2, "sse2"};

}  // namespace korvelin
