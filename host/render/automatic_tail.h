// The automatic tail: after the input ends, the render goes on until the
// output has stayed below -90 dBFS for half a second, and the file ends at its
// last sound. Quiet frames are held back: written when sound follows, dropped
// when the quiet lasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvelin::render {

class AutomaticTail {
public:
    static constexpr double kSilenceLevel = 3.1622776601683795e-5;  // -90 dBFS
    static constexpr double kSilenceSeconds = 0.5;

    // Writes interleaved frames; false when the writing failed.
    using Emit = std::function<bool(const float* interleaved, std::int64_t frames)>;

    // width channels at `rate`, in blocks of at most `block` frames.
    AutomaticTail(int rate, std::size_t width, int block);

    // Frames of the tail (after the input), interleaved: what leads up to the
    // last sound among them goes out through emit, the held frames first; the
    // quiet rest is held. False when emit failed.
    bool take(const float* interleaved, int frames, const Emit& emit);
    // The held frames have been quiet long enough: the render may end.
    bool quietLongEnough() const;

private:
    std::size_t width_;
    std::int64_t quietNeeded_;
    std::vector<float> held_;
};

}  // namespace korvelin::render
