// The integer delay and four-point Lagrange weights of a fractional delay: the
// arithmetic the comb rings and the feedback line share with the reference
// engine's FractionalDelay.
#pragma once

namespace korvelin {

// Integer part and four-point Lagrange weights of a delay of d samples. The comb lines of the
// keys share this arithmetic with FractionalDelay, on their own rings.
struct LagrangeTap {
    float intDelay;  // D = ceil(d) + 1, held as a float, clamped into 0 .. ringSize - 1
    float fraction;  // phi = ceil(d) - d; 0 when D was clamped at the top
    float coef[4];   // c0, c1, c2, c3: the weights at f = 2 - phi, computed in double
};

// D = ceil(d) + 1 and the weights of phi = ceil(d) - d. A D of ringSize or more, and a d that is
// not a number, give D = ringSize - 1 with fraction 0; the weights stay as computed (a NaN d
// gives NaN weights, but the ring position stays valid). A negative D (from absurd negative
// delays) gives D = 0. ringSize >= 1. Never allocates; safe on the audio thread.
LagrangeTap lagrangeTap(float d, int ringSize) noexcept;

}  // namespace korvelin
