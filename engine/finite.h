// Finiteness checks of the block routine: a non-finite value stays in a
// recursive state for good, so the engine and its feedback path look for one
// at every chunk and block. Every call is for the audio thread: noexcept, no
// allocation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace korvelin {

inline bool finite(float x) noexcept { return std::fabs(x) <= std::numeric_limits<float>::max(); }

// Non-finite values have an exponent of all ones, which the added unit carries
// into bit 31; otherwise bit 31 stays clear. Written for the compiler to turn
// into vector operations (fixed counts unroll completely).
inline std::uint32_t carry(const float* x) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, x, sizeof bits);
    return (bits & 0x7F800000u) + 0x00800000u;
}

inline std::uint32_t carry(float x) noexcept { return carry(&x); }

// Whether carries ORed together came from finite values only.
inline bool carriesFinite(std::uint32_t any) noexcept { return (any & 0x80000000u) == 0; }

template <int N>
bool allFinite(const float* x) noexcept {
    std::uint32_t any = 0;
    for (int i = 0; i < N; ++i) any |= carry(x + i);
    return carriesFinite(any);
}

template <int N>
bool allFinite(const float* x, const float* y) noexcept {
    std::uint32_t any = 0;
    for (int i = 0; i < N; ++i) any |= carry(x + i) | carry(y + i);
    return carriesFinite(any);
}

// The first `n` of up to `Max` values; a whole `Max` takes the unrolled form.
template <int Max>
bool leadingFinite(const float* x, int n) noexcept {
    if (n == Max) return allFinite<Max>(x);
    std::uint32_t any = 0;
    for (int i = 0; i < n; ++i) any |= carry(x + i);
    return carriesFinite(any);
}

}  // namespace korvelin
