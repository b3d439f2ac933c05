// The wet signal's high-pass, which takes out DC and what lies below hearing:
// a sixth-order Butterworth high-pass at kDcCorner hertz (engine/rate.h), three
// trapezoidal state-variable sections in a row (well conditioned at a corner a
// ten-thousandth of the rate, where a direct-form biquad in floats is not).
// Both channels run side by side in the lanes of one vector, each lane with
// the arithmetic of its own channel alone; both engines run this same code, so
// that their outputs agree bit for bit.
#pragma once

#include "engine/key_params.h"

namespace korvelin {

class DcBlocker {
public:
    // Silent state.
    void clear() noexcept { *this = DcBlocker{}; }
    // Whether every integrator holds a finite value.
    bool finiteState() const noexcept {
        for (int s = 0; s < kDcSections; ++s) {
            const Lanes d = (ic1_[s] - ic1_[s]) + (ic2_[s] - ic2_[s]);  // NaN where not finite
            for (int l = 0; l < 2; ++l) {
                if (!(d[l] == 0.0f)) return false;
            }
        }
        return true;
    }

    // `frames` samples of both channels, from in0/in1 to out0/out1 (which may
    // be the same arrays). Audio thread; never allocates.
    void run(const float* in0, const float* in1, float* out0, float* out1, int frames,
             const DcBlockerCoefficients& c) noexcept {
        Lanes k[kDcSections], a1[kDcSections], a2[kDcSections], a3[kDcSections];
        Lanes ic1[kDcSections], ic2[kDcSections];
        for (int s = 0; s < kDcSections; ++s) {
            k[s] = Lanes{c.k[s], c.k[s], 0.0f, 0.0f};
            a1[s] = Lanes{c.a1[s], c.a1[s], 0.0f, 0.0f};
            a2[s] = Lanes{c.a2[s], c.a2[s], 0.0f, 0.0f};
            a3[s] = Lanes{c.a3[s], c.a3[s], 0.0f, 0.0f};
            ic1[s] = ic1_[s];
            ic2[s] = ic2_[s];
        }
        const Lanes two = {2.0f, 2.0f, 2.0f, 2.0f};
        for (int j = 0; j < frames; ++j) {
            Lanes x = {in0[j], in1[j], 0.0f, 0.0f};
            for (int s = 0; s < kDcSections; ++s) {
                const Lanes v3 = x - ic2[s];
                const Lanes v1 = a1[s] * ic1[s] + a2[s] * v3;
                const Lanes v2 = ic2[s] + a2[s] * ic1[s] + a3[s] * v3;
                ic1[s] = two * v1 - ic1[s];
                ic2[s] = two * v2 - ic2[s];
                x = x - k[s] * v1 - v2;
            }
            out0[j] = x[0];
            out1[j] = x[1];
        }
        for (int s = 0; s < kDcSections; ++s) {
            ic1_[s] = ic1[s];
            ic2_[s] = ic2[s];
        }
    }

private:
    // Lanes 0 and 1: left and right; 2 and 3 idle.
    using Lanes = float __attribute__((vector_size(16)));
    Lanes ic1_[kDcSections] = {};
    Lanes ic2_[kDcSections] = {};
};

}  // namespace korvelin
