// What the sample rate in force makes of the settings: the 0 .. 1 coefficients
// of the one-pole filters are values at 44100 Hz, and every other rate gets the
// coefficient with the same corner in hertz; the comb and feedback delays are
// set so that the whole loop, its one sample of write-before-read, its filter
// and the interpolator's own delay at the key's fundamental included, lasts the
// key's period; the rings are as long as the lowest key needs at the rate.
// Pure functions of their arguments: the same on every thread and build.
#pragma once

#include "engine/key_params.h"
#include "engine/lagrange_tap.h"

namespace korvelin {

constexpr double kNominalRate = 44100.0;

// The coefficient a of a one-pole low-pass s += a (x − s) at `rate` whose
// response matches the one of `a` at 44100 Hz in hertz: 1/|H|² − 1 grows as
// k ω² at low frequencies, k = 2 (1 − a) / a², and the corner 1 / (2π √k)
// cycles per sample times the rate stays where it is. Exactly `a` at 44100 Hz;
// values outside 0 < a ≤ 1 (a frozen or an overshooting filter) stay as they
// are.
float onePoleAt(float a, double rate) noexcept;

// The loop coefficient a key's filter runs at on average at `rate`: its
// brightness at the rate, for a key with an LFO times the triangle's mean
// factor 1 − lfoToBrightness / 2.
float meanLoopCoef(const KeyParams& key, double rate) noexcept;

// The phase delay, in samples, of s[n] = s[n−1] + a (x[n] − s[n−1]) at ω
// radians per sample (0 for a = 1).
double onePolePhaseDelay(double a, double w) noexcept;

// The phase delay, in samples, of the four-point read of `tap` at ω.
double tapPhaseDelay(const LagrangeTap& tap, double w) noexcept;

// The comb tap of a key with a period of `period` samples whose loop filter
// has the coefficient `loopCoef` (as the block routine runs it): the ring
// delay d for which d's read, one sample and the filter's delay at the
// fundamental make the period. d stays at least 1 sample (a period shorter
// than the loop's fixed part rings at that length) and the ring's clamp holds.
LagrangeTap combTap(double period, float loopCoef, int ringSize) noexcept;

// The feedback line's delay for a key of `period` samples: the return reads
// the line's previous tick (one sample) and the interpolator has its own delay
// at the fundamental; at least 1 sample. The band filters' phase is left as it
// is: their high-pass corner lies among the keys, where its phase turns fast
// with frequency, so that a line shortened for it at the fundamental would
// pull the drone's upper partials off the combs' (which are in tune).
double feedbackLineDelay(double period) noexcept;

// The wet signal's high-pass at `rate`: sixth-order Butterworth at
// kDcCorner hertz (engine/dc_blocker.h): -0.04 dB at 32.7 Hz (C1), -0.8 dB at
// 25 Hz, -6 dB at 20 Hz, -17 dB at 16 Hz.
constexpr double kDcCorner = 22.0;
DcBlockerCoefficients dcBlockerAt(double rate) noexcept;

// Ring length for the rate: the smallest power of two from 4096 on that holds
// the delay of a 12 Hz key, at most kLongestRing (192 kHz).
constexpr int kShortestRing = 4096;
constexpr int kLongestRing = 16384;
int ringSizeFor(double rate) noexcept;

}  // namespace korvelin
