#pragma once

#include <cstdint>

namespace korvelin {

// Truncates x towards zero, then wraps it modulo 2^32 into an int32, exactly even for huge
// values; NaN and infinities give 0. For |x| < 2^31 this is (int32)x.
std::int32_t wrapToInt32(double x) noexcept;

// Table oscillator with a 32-bit phase: bits 31..24 pick the table point, bits 23..0 the
// fraction towards the next one. The engine sets the fields directly and ticks it once per
// chunk of samples.
class Lfo {
public:
    static constexpr int kTablePoints = 256;
    enum Kind { kTriangle = 0, kSinus = 1, kSawtooth = 2, kSquare = 3, kExponent = 4 };
    // Names the programs store for the kinds, in kind order.
    static const char* const kKindNames[5];

    // Triangle at one cycle per second of 44100 ticks per second, phase 0.
    Lfo();
    virtual ~Lfo() = default;

    // Fills one period of the waveform of the given kind plus the closing point table[256];
    // any other kind leaves the table as it was. Phase and increment stay.
    void fillTable(int kind) noexcept;

    // increment for hz cycles per second at tickRate ticks per second; out-of-range results
    // wrap like the phase (a negative frequency runs the table backwards).
    void setFrequency(double hz) noexcept;

    // increment from a key's rate setting v: 20 * v^3 cycles per second at tickRate ticks.
    void setRate(float v) noexcept;

    // Audio thread, never allocates: returns the table interpolated at the current phase, then
    // advances the phase, wrapping modulo 2^32.
    float step() noexcept;

    float tickRate;
    std::uint32_t phase;
    std::int32_t increment;
    float table[kTablePoints + 1];
    float value;
};

// The increment that a key's rate setting v gives at tickRate ticks per second.
std::int32_t rateIncrement(float v, float tickRate) noexcept;

}  // namespace korvelin
