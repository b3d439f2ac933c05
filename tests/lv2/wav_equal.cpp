// Compares two audio files sample for sample, bit for bit (both read as
// floats: exact for 32-bit float files). Prints the first difference.
//   wav_equal A B   (exit 0 when equal, 1 when not, 2 when unreadable)
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Fails when the file won't open or yields fewer frames than its header announces. On success
// samples holds the channels interleaved, so 100 stereo frames give 200 floats.
bool readAll(const char* path, SF_INFO* info, std::vector<float>* samples) {
    SNDFILE* file = sf_open(path, SFM_READ, info);
    if (file == nullptr) return false;
    samples->resize(static_cast<std::size_t>(info->frames * info->channels));
    const sf_count_t got = sf_readf_float(file, samples->data(), info->frames);
    sf_close(file);
    return got == info->frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wav_equal A B\n");
        return 2;
    }
    // Zeroed because sf_open expects the format field to be 0 when it opens a file for reading.
    SF_INFO a{}, b{};
    std::vector<float> sa, sb;
    if (!readAll(argv[1], &a, &sa) || !readAll(argv[2], &b, &sb)) {
        std::fprintf(stderr, "wav_equal: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    // Must come before the loop: equal channels and frames give sa and sb the same length, so one
    // index serves both.
    if (a.channels != b.channels || a.frames != b.frames || a.samplerate != b.samplerate) {
        std::printf("different shapes: %d ch %lld frames %d Hz against %d ch %lld frames %d Hz\n",
                    a.channels, static_cast<long long>(a.frames), a.samplerate, b.channels,
                    static_cast<long long>(b.frames), b.samplerate);
        return 1;
    }
    double peak = 0.0;
    for (std::size_t i = 0; i < sa.size(); ++i) {
        // Comparing bytes tells 0.0 from -0.0 and accepts identical NaNs, where == would do the
        // opposite.
        if (std::memcmp(&sa[i], &sb[i], sizeof(float)) != 0) {
            // In stereo, index 7 is frame 3, channel 1. Nine significant digits keep any two
            // different finite floats distinct in print.
            std::printf("first difference at frame %zu channel %zu: %.9g against %.9g\n",
                        i / a.channels, i % a.channels, sa[i], sb[i]);
            return 1;
        }
        // Tracks the largest magnitude of either sign; a NaN fails both tests and leaves peak
        // alone.
        if (sa[i] > peak) peak = sa[i];
        if (-sa[i] > peak) peak = -sa[i];
    }
    std::printf("equal: %lld frames of %d channels, peak %.6f\n", static_cast<long long>(a.frames),
                a.channels, peak);
    return 0;
}
