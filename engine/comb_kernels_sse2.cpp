// The comb kernel on four SSE2 lanes: the baseline of every x86 processor the
// plug-in runs on, 64-bit and 32-bit alike.
#include <emmintrin.h>

#include "engine/comb_kernel_body.h"

namespace korvelin {
namespace {

struct Sse2Lanes {
    using V = __m128;
    static constexpr int kLanes = 4;
    static constexpr int kBatch = 4;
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
    static void transpose(V* r) noexcept { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
};

}  // namespace

void runCombChunkSse2(CombBank& bank, CombChunk& chunk) noexcept {
    CombKernelBody<Sse2Lanes>::run(bank, chunk);
}

}  // namespace korvelin
