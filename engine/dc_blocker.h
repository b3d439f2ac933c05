// The wet signal's high-pass, which takes out DC and what lies below hearing:
// a sixth-order Butterworth high-pass at kDcCorner hertz, three trapezoidal
// state-variable sections in a row (well conditioned at a corner a ten-
// thousandth of the rate, where a direct-form biquad in floats is not). Both
// engines run this same code, so that their outputs agree bit for bit.
#pragma once

#include "engine/key_params.h"

namespace korvelin {

// One channel's state: the two integrators of each section.
struct DcBlockerState {
    float ic1[kDcSections] = {};
    float ic2[kDcSections] = {};

    void clear() noexcept { *this = DcBlockerState{}; }
    bool finiteState() const noexcept {
        for (int s = 0; s < kDcSections; ++s) {
            if (!(ic1[s] - ic1[s] == 0.0f) || !(ic2[s] - ic2[s] == 0.0f)) return false;
        }
        return true;
    }

    // One sample through both sections.
    float step(float x, const DcBlockerCoefficients& c) noexcept {
        for (int s = 0; s < kDcSections; ++s) {
            const float v3 = x - ic2[s];
            const float v1 = c.a1[s] * ic1[s] + c.a2[s] * v3;
            const float v2 = ic2[s] + c.a2[s] * ic1[s] + c.a3[s] * v3;
            ic1[s] = 2.0f * v1 - ic1[s];
            ic2[s] = 2.0f * v2 - ic2[s];
            x = x - c.k[s] * v1 - v2;
        }
        return x;
    }
};

}  // namespace korvelin
