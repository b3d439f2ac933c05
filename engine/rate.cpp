#include "engine/rate.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/key_params.h"

namespace korvelin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds of the delay's correction: each leaves the loop's error a small
// fraction of the one before (the read's delay moves with d at a slope near 1).
constexpr int kRounds = 6;

}  // namespace

float onePoleAt(float a, double rate) noexcept {
    if (rate == kNominalRate || !(a > 0.0f && a < 1.0f) || !(rate > 0.0)) return a;
    const double p = 1.0 - static_cast<double>(a);
    const double k = 2.0 * p / (static_cast<double>(a) * a);
    const double ratio = rate / kNominalRate;
    const double kk = k * ratio * ratio;
    // The pole q of the coefficient 1 − q with 2q / (1 − q)² = kk, the root in 0 .. 1.
    const double q = kk < 1e-9 ? 0.5 * kk : ((kk + 1.0) - std::sqrt(2.0 * kk + 1.0)) / kk;
    return static_cast<float>(1.0 - q);
}

float meanLoopCoef(const KeyParams& key, double rate) noexcept {
    const float* s = key.slot;
    float b = onePoleAt(s[kSlotBrightness], rate);
    if (s[kSlotLfoToBrightness] > 0.0f || s[kSlotLfoToPan] > 0.0f) {
        b *= 1.0f - 0.5f * s[kSlotLfoToBrightness];
    }
    return b;
}

double onePolePhaseDelay(double a, double w) noexcept {
    if (!(w > 0.0)) return 0.0;
    const double p = 1.0 - a;
    return std::atan2(p * std::sin(w), 1.0 - p * std::cos(w)) / w;
}

double tapPhaseDelay(const LagrangeTap& tap, double w) noexcept {
    // Measured from the middle of the four ages D − 3 .. D, near which the
    // point lies, so that the residual phase stays well inside ±π.
    const double centre = static_cast<double>(tap.intDelay) - 1.5;
    std::complex<double> h = 0.0;
    for (int t = 0; t < 4; ++t) {
        const double age = static_cast<double>(tap.intDelay) - 3.0 + t;  // coef[t] reads D − 3 + t
        h += static_cast<double>(tap.coef[t]) * std::polar(1.0, -w * (age - centre));
    }
    if (!(w > 0.0)) return centre;
    return centre - std::arg(h) / w;
}

LagrangeTap combTap(double period, float loopCoef, int ringSize) noexcept {
    if (!(period > 0.0) || !std::isfinite(period)) {
        return lagrangeTap(static_cast<float>(period), ringSize);
    }
    const double w = 2.0 * kPi / period;
    const double fixed = 1.0 + onePolePhaseDelay(loopCoef, w);
    double d = period - fixed;
    LagrangeTap tap{};
    for (int round = 0; round < kRounds; ++round) {
        if (!(d >= 1.0)) d = 1.0;
        tap = lagrangeTap(static_cast<float>(d), ringSize);
        if (tap.fraction == 0.0f && static_cast<double>(tap.intDelay) < d) break;  // clamped
        d += period - (fixed + tapPhaseDelay(tap, w));
    }
    if (!(d >= 1.0)) d = 1.0;
    return lagrangeTap(static_cast<float>(d), ringSize);
}

double feedbackLineDelay(double period) noexcept {
    if (!(period > 0.0) || !std::isfinite(period)) return period;
    const double w = 2.0 * kPi / period;
    double d = period - 1.0;
    for (int round = 0; round < kRounds; ++round) {
        if (!(d >= 1.0)) d = 1.0;
        const LagrangeTap tap = lagrangeTap(static_cast<float>(d), kFeedbackDelaySize);
        if (tap.fraction == 0.0f && static_cast<double>(tap.intDelay) < d) break;
        d += period - (1.0 + tapPhaseDelay(tap, w));
    }
    return d >= 1.0 ? d : 1.0;
}

DcBlockerCoefficients dcBlockerAt(double rate) noexcept {
    if (!(rate > 0.0)) rate = kNominalRate;
    const double corner = std::min(kDcCorner, 0.25 * rate);
    const double g = std::tan(kPi * corner / rate);
    // The Butterworth poles of order six: Q = 1 / (2 cos((2s + 1) π / 12)).
    DcBlockerCoefficients c;
    for (int s = 0; s < kDcSections; ++s) {
        const double k = 2.0 * std::cos((2 * s + 1) * kPi / 12.0);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        c.k[s] = static_cast<float>(k);
        c.a1[s] = static_cast<float>(a1);
        c.a2[s] = static_cast<float>(g * a1);
        c.a3[s] = static_cast<float>(g * g * a1);
    }
    return c;
}

void EngineSettings::derive() noexcept {
    const double rate = sampleRate > 0.0f ? static_cast<double>(sampleRate) : kNominalRate;
    for (int k = 0; k < kNumKeys; ++k) loopCoef[k] = onePoleAt(keys[k].slot[kSlotBrightness], rate);
    feedbackLow = onePoleAt(0.05f, rate);
    feedbackCut = onePoleAt(globals[kFeedbackCutoff], rate);
    dcBlocker = dcBlockerAt(rate);
    glideStart = static_cast<float>(500.0 * rate / kNominalRate);
}

int ringSizeFor(double rate) noexcept {
    const double longest = rate / 12.0 + 4.0;  // a 12 Hz key's delay and its taps
    int size = kShortestRing;
    while (size < kLongestRing && static_cast<double>(size) < longest) size *= 2;
    return size;
}

}  // namespace korvelin
