/*
 * Turns frequencies into 32-bit phase increments and plays a 256-point wavetable with them.
 * fillTable writes one period plus a closing point, setFrequency and setRate derive the signed
 * increment from tickRate, and step reads the table and moves the phase on. The increment is not
 * recomputed when tickRate changes, so tickRate must be set before either setter is called.
 */
#include "engine/lfo.h"

#include <cmath>

namespace korvelin {

namespace {

constexpr double kTwoTo24 = 16777216.0;
constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo32 = 4294967296.0;

}  // namespace

std::int32_t wrapToInt32(double x) noexcept {
    // Converting a NaN or an out-of-range double to an integer is undefined, so both are dealt
    // with before the casts.
    if (!std::isfinite(x)) {
        return 0;
    }
    double t = std::trunc(x);
    if (t >= -kTwoTo31 && t < kTwoTo31) {
        return static_cast<std::int32_t>(t);
    }
    // t is an integer, so fmod and the shifts by 2^32 below are exact.
    t = std::fmod(t, kTwoTo32);
    if (t < 0.0) {
        t += kTwoTo32;
    }
    // Brings the upper half down to negative values: 3000000000 becomes 3000000000 - 4294967296 =
    // -1294967296.
    if (t >= kTwoTo31) {
        t -= kTwoTo32;
    }
    return static_cast<std::int32_t>(t);
}

std::int32_t rateIncrement(float v, float tickRate) noexcept {
    // 5120 is 20 cycles times 256 table points: v = 0.5 gives 2.5 cycles, or 640 points, per
    // second. The leading cast keeps the whole product in double.
    return wrapToInt32(static_cast<double>(v) / tickRate * v * v * 5120.0 * kTwoTo24);
}

const char* const Lfo::kKindNames[5] = {"triangle", "sinus", "sawtooth", "square", "exponent"};

Lfo::Lfo() : tickRate(44100.0f), phase(0), increment(0), table{}, value(0.0f) {
    fillTable(kTriangle);
    increment = wrapToInt32(256.0 / tickRate * kTwoTo24);
}

void Lfo::fillTable(int kind) noexcept {
    switch (kind) {
        case kTriangle:
            for (int i = 0; i < 64; ++i) {
                table[i] = static_cast<float>(i) / 64.0f;
                table[64 + i] = static_cast<float>(64 - i) / 64.0f;
                table[128 + i] = static_cast<float>(-i) / 64.0f;
                table[192 + i] = static_cast<float>(i - 64) / 64.0f;
            }
            table[256] = 0.0f;
            break;
        case kSinus: {
            const double pi = 4.0 * std::atan(1.0);
            // The closing point is computed as well: sin(2 pi), a hair off zero.
            for (int i = 0; i <= kTablePoints; ++i) {
                table[i] = static_cast<float>(std::sin(2.0 * pi * i / 256.0));
            }
            break;
        }
        case kSawtooth: {
            const float step = 1.0f / 255.0f;  // the float nearest 1/255
            for (int i = 0; i < kTablePoints; ++i) {
                table[i] = 2.0f * static_cast<float>(i) * step - 1.0f;
            }
            // The closing point equals point 0, so the drop from 1 to -1 is spread over the last
            // table interval.
            table[256] = -1.0f;
            break;
        }
        case kSquare:
            for (int i = 0; i < 128; ++i) {
                table[i] = 1.0f;
                table[128 + i] = -1.0f;
            }
            table[256] = 1.0f;
            break;
        case kExponent: {
            const double e = std::exp(1.0);
            for (int i = 0; i < 128; ++i) {
                table[i] = static_cast<float>(2.0 * (std::exp(i / 128.0) - 1.0) / (e - 1.0) - 1.0);
                table[128 + i] =
                    static_cast<float>(2.0 * (std::exp((128 - i) / 128.0) - 1.0) / (e - 1.0) - 1.0);
            }
            table[256] = -1.0f;
            break;
        }
        default:
            break;
    }
}

void Lfo::setFrequency(double hz) noexcept {
    increment = wrapToInt32(hz / tickRate * 256.0 * kTwoTo24);
}

void Lfo::setRate(float v) noexcept { increment = rateIncrement(v, tickRate); }

float Lfo::step() noexcept {
    // The index is at most 255, so table[i + 1] reaches no further than the closing point and
    // needs no wrap.
    const std::uint32_t i = phase >> 24;
    const float x = static_cast<float>(phase & 0xFFFFFFu) * (1.0f / 16777216.0f);
    value = table[i] + x * (table[i + 1] - table[i]);
    // Unsigned addition wraps by definition; a negative increment, cast to unsigned, steps the
    // phase back.
    phase += static_cast<std::uint32_t>(increment);
    return value;
}

}  // namespace korvelin
