/*
 * Keeps pitches as cents above a base frequency and turns them into Hz on request: with the
 * standard values, note 69 gives 8.1758 × 2^(6900 / 1200), about 440 Hz.
 */
#include "tuning/tuning_scale.h"

#include <cmath>
#include <cstring>

namespace korvelin {

TuningScale::TuningScale() { reset(); }

void TuningScale::reset() {
    for (int n = 0; n < kNoteCount; ++n) cents_[n] = 100.0 * n;
    baseFrequency_ = kStandardBase;
    std::memset(name_, 0, sizeof name_);
    // Copies the eight letters only; the memset above supplies the terminator.
    std::memcpy(name_, "standard", 8);
    std::memset(errorText_, 0, sizeof errorText_);
}

double TuningScale::noteFrequency(int note) {
    const double c = (note >= 0 && note < kNoteCount) ? cents_[note] : 100.0 * note;
    errorText_[0] = '\0';
    return baseFrequency_ * std::pow(2.0, c / 1200.0);
}

}  // namespace korvelin
