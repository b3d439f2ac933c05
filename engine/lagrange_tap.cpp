#include "engine/lagrange_tap.h"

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

}  // namespace korvelin
