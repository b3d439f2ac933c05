// The wet signal's high-pass, which takes out DC and what lies below hearing:
// a sixth-order Butterworth high-pass at kDcCorner hertz (engine/rate.h), three
// trapezoidal state-variable sections in a row (well conditioned at a corner a
// ten-thousandth of the rate, where a direct-form biquad in floats is not).
// Both channels run side by side, each with the arithmetic of its own alone;
// both engines run this same code, so that their outputs agree bit for bit.
#pragma once

#include <cmath>

#include "engine/key_params.h"

namespace korvelin {

class DcBlocker {
public:
    // Silent state.
    void clear() noexcept { *this = DcBlocker{}; }
    // Whether every integrator holds a finite value.
    bool finiteState() const noexcept {
        for (int s = 0; s < kDcSections; ++s) {
            for (int ch = 0; ch < 2; ++ch) {
                const float d = (ic1_[s][ch] - ic1_[s][ch]) + (ic2_[s][ch] - ic2_[s][ch]);
                if (!(d == 0.0f)) return false;  // NaN where not finite
            }
        }
        return true;
    }

    // Whether every integrator holds less than `level` (an engine at rest).
    bool quietBelow(float level) const noexcept {
        for (int s = 0; s < kDcSections; ++s) {
            for (int ch = 0; ch < 2; ++ch) {
                if (!(std::fabs(ic1_[s][ch]) < level && std::fabs(ic2_[s][ch]) < level))
                    return false;
            }
        }
        return true;
    }

    // `frames` samples of both channels, from in0/in1 to out0/out1 (which may
    // be the same arrays). Audio thread; never allocates.
    void run(const float* in0, const float* in1, float* out0, float* out1, int frames,
             const DcBlockerCoefficients& c) noexcept {
        // State and coefficients in locals: the outputs may be any floats.
        float k[kDcSections], a1[kDcSections], a2[kDcSections], a3[kDcSections];
        float l1[kDcSections], l2[kDcSections], r1[kDcSections], r2[kDcSections];
        for (int s = 0; s < kDcSections; ++s) {
            k[s] = c.k[s];
            a1[s] = c.a1[s];
            a2[s] = c.a2[s];
            a3[s] = c.a3[s];
            l1[s] = ic1_[s][0];
            l2[s] = ic2_[s][0];
            r1[s] = ic1_[s][1];
            r2[s] = ic2_[s][1];
        }
        for (int j = 0; j < frames; ++j) {
            float x = in0[j];
            float y = in1[j];
            for (int s = 0; s < kDcSections; ++s) {
                section(x, l1[s], l2[s], k[s], a1[s], a2[s], a3[s]);
                section(y, r1[s], r2[s], k[s], a1[s], a2[s], a3[s]);
            }
            out0[j] = x;
            out1[j] = y;
        }
        for (int s = 0; s < kDcSections; ++s) {
            ic1_[s][0] = l1[s];
            ic2_[s][0] = l2[s];
            ic1_[s][1] = r1[s];
            ic2_[s][1] = r2[s];
        }
    }

private:
    // One trapezoidal state-variable section's high-pass output, in place of its input.
    [[gnu::always_inline]] static inline void section(float& x, float& ic1, float& ic2, float k,
                                                      float a1, float a2, float a3) noexcept {
        const float v3 = x - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        x = x - k * v1 - v2;
    }

    float ic1_[kDcSections][2] = {};  // per section, left and right
    float ic2_[kDcSections][2] = {};
};

}  // namespace korvelin
