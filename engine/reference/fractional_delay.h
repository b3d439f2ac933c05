// The straightforward delay line the reference engine reads its feedback
// delay from; the fast engine keeps the same arithmetic in its own layout.
#pragma once

#include <memory>

#include "engine/lagrange_tap.h"

namespace korvelin {

// Circular delay line of float samples with a four-point Lagrange fractional read.
// The sample written by the current tick has age 0; a delay of d samples returns the input
// interpolated at age d. Only the constructor allocates.
class FractionalDelay {
public:
    // size >= 1 samples, all zero. The owner calls setDelay before the first tick; until then
    // the weights are zero and every tick returns 0.
    explicit FractionalDelay(int size);
    virtual ~FractionalDelay();

    FractionalDelay(const FractionalDelay&) = delete;
    FractionalDelay& operator=(const FractionalDelay&) = delete;

    // Sets the delay for the next tick on, without a crossfade; the ring contents and writePos
    // stay. A delay longer than the ring holds is clamped to intDelay = size - 1.
    void setDelay(float d) noexcept;

    // Audio thread: writes x, then returns (and keeps as lastOutput) the sample of age d.
    float tick(float x) noexcept;

    // Silences the ring and lastOutput; positions, intDelay and weights stay.
    void clear() noexcept;

    float lastOutput() const noexcept { return lastOutput_; }
    int writePos() const noexcept { return writePos_; }
    int readPos() const noexcept { return readPos_; }
    int intDelay() const noexcept { return intDelay_; }
    int size() const noexcept { return size_; }
    const float* coef() const noexcept { return coef_; }  // c0, c1, c2, c3

private:
    int writePos_;
    int readPos_;  // oldest of the four taps: (writePos - intDelay) mod size
    int size_;
    int intDelay_ = 0;
    float coef_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::unique_ptr<float[]> buffer_;
    float lastOutput_ = 0.0f;
};

}  // namespace korvelin
