/*
 * Divides each block at its last sound, passing on what comes before and keeping the quiet rest in
 * a buffer that lasts across take calls and whose length decides when the render may end.
 */
#include "host/render/automatic_tail.h"

#include <cmath>

namespace korvelin::render {

AutomaticTail::AutomaticTail(int rate, std::size_t width, int block)
    : width_(width), quietNeeded_(static_cast<std::int64_t>(std::ceil(kSilenceSeconds * rate))) {
    // At 44100 Hz 22050 quiet frames are needed; the extra block leaves room for the one that
    // crosses that mark.
    held_.reserve(static_cast<std::size_t>(quietNeeded_ + block) * width_);
}

bool AutomaticTail::take(const float* interleaved, int frames, const Emit& emit) {
    // The last frame with sound among these.
    int lastSound = -1;
    for (int f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < width_; ++c) {
            if (std::fabs(interleaved[static_cast<std::size_t>(f) * width_ + c]) >= kSilenceLevel) {
                lastSound = f;
                break;
            }
        }
    }
    if (lastSound >= 0) {
        // With nothing held, emit is called with zero frames and must accept that.
        if (!emit(held_.data(), static_cast<std::int64_t>(held_.size() / width_)) ||
            !emit(interleaved, lastSound + 1)) {
            return false;
        }
        held_.clear();
    }
    const int quietFrom = lastSound + 1;
    held_.insert(held_.end(), interleaved + static_cast<std::size_t>(quietFrom) * width_,
                 interleaved + static_cast<std::size_t>(frames) * width_);
    return true;
}

bool AutomaticTail::quietLongEnough() const {
    return static_cast<std::int64_t>(held_.size() / width_) >= quietNeeded_;
}

}  // namespace korvelin::render
