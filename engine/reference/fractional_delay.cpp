#include "engine/reference/fractional_delay.h"

#include <cmath>

namespace korvelin {

FractionalDelay::FractionalDelay(int size)
    : writePos_(size - 1), readPos_(0), size_(size), buffer_(std::make_unique<float[]>(size)) {}

FractionalDelay::~FractionalDelay() = default;

void FractionalDelay::setDelay(float d) noexcept {
    const LagrangeTap tap = lagrangeTap(d, size_);
    intDelay_ = static_cast<int>(tap.intDelay);  // already inside 0 .. size - 1
    for (int k = 0; k < 4; ++k) {
        coef_[k] = tap.coef[k];
    }
    readPos_ = writePos_ - intDelay_;
    while (readPos_ < 0) {
        readPos_ += size_;
    }
}

float FractionalDelay::tick(float x) noexcept {
    buffer_[writePos_] = x;

    // Each tap is one past the previous one, so a single wrap keeps it inside any ring size.
    const int r0 = readPos_;
    int r1 = r0 + 1;
    if (r1 >= size_) r1 -= size_;
    int r2 = r1 + 1;
    if (r2 >= size_) r2 -= size_;
    int r3 = r2 + 1;
    if (r3 >= size_) r3 -= size_;

    // Oldest tap (age D) first; the comb lines sum in the same order.
    const float y = coef_[3] * buffer_[r0] + coef_[2] * buffer_[r1] + coef_[1] * buffer_[r2] +
                    coef_[0] * buffer_[r3];

    ++writePos_;
    if (writePos_ >= size_) writePos_ = 0;
    readPos_ = r1;
    lastOutput_ = y;
    return y;
}

void FractionalDelay::clear() noexcept {
    for (int i = 0; i < size_; ++i) {
        buffer_[i] = 0.0f;
    }
    lastOutput_ = 0.0f;
}

}  // namespace korvelin
