#include "engine/fractional_delay.h"

#include <cmath>

namespace korvelin {

LagrangeTap lagrangeTap(float d, int ringSize) noexcept {
    // Everything stays in double until D is known to lie inside the ring: a huge, infinite or
    // NaN delay must never reach a float-to-int conversion.
    const double ceiled = std::ceil(static_cast<double>(d));
    const double phi = ceiled - static_cast<double>(d);
    const double f = 2.0 - phi;  // the point of age d, counted from the youngest tap

    LagrangeTap tap;
    tap.coef[0] = static_cast<float>(-(f - 1.0) * (f - 2.0) * (f - 3.0) / 6.0);
    tap.coef[1] = static_cast<float>(f * (f - 2.0) * (f - 3.0) / 2.0);
    tap.coef[2] = static_cast<float>(-f * (f - 1.0) * (f - 3.0) / 2.0);
    tap.coef[3] = static_cast<float>(f * (f - 1.0) * (f - 2.0) / 6.0);

    const double size = static_cast<double>(ringSize);
    double intDelay = ceiled + 1.0;
    double fraction = phi;
    if (std::isnan(d) || intDelay >= size) {
        intDelay = size - 1.0;
        fraction = 0.0;
    }
    if (intDelay < 0.0) {
        intDelay = 0.0;
    }
    tap.intDelay = static_cast<float>(intDelay);
    tap.fraction = static_cast<float>(fraction);
    return tap;
}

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
