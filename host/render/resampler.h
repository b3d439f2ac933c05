// Sample-rate conversion of interleaved float audio with libsoxr at its high
// quality setting: a streaming converter, a reader that hands out an audio
// file at another rate, and a writer that writes a file at another rate. The
// converted signal is aligned with the original (the filter's delay is taken
// off) and has exactly round(frames × output rate / input rate) frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/render/audio_file.h"

struct soxr;

namespace korvelin::render {

// The length of `frames` frames at `inputRate` once converted to `outputRate`.
std::int64_t convertedFrames(std::int64_t frames, double inputRate, double outputRate);

class Resampler {
public:
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    // False with *error when libsoxr refuses the rates or channel count.
    bool open(double inputRate, double outputRate, int channels, std::string* error);
    // Converts `frames` interleaved frames and appends what comes out to *out.
    bool process(const float* interleaved, std::size_t frames, std::vector<float>* out,
                 std::string* error);
    // Appends the rest, once the input has ended.
    bool finish(std::vector<float>* out, std::string* error);
    int channels() const { return channels_; }

private:
    soxr* converter_ = nullptr;
    int channels_ = 0;
    double ratio_ = 1.0;
};

// An audio file read at a chosen sample rate: converted when the file's rate
// differs, handed through untouched when it is the same.
class ResamplingReader {
public:
    // Takes an open reader; false with *error if the conversion cannot be set up.
    bool open(std::unique_ptr<AudioReader> reader, int sampleRate, std::string* error);
    int channels() const { return reader_->channels(); }
    int sampleRate() const { return sampleRate_; }
    int fileSampleRate() const { return reader_->sampleRate(); }
    std::int64_t frames() const { return frames_; }
    // As AudioReader::read: up to `frames` interleaved frames, or -1 on a read error.
    long read(float* interleaved, long frames, std::string* error);

private:
    bool fill(std::size_t wanted, std::string* error);

    std::unique_ptr<AudioReader> reader_;
    bool converting_ = false;
    Resampler resampler_;
    int sampleRate_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t given_ = 0;
    bool inputEnded_ = false;
    std::vector<float> block_;    // read from the file
    std::vector<float> pending_;  // converted, not handed out yet
    std::size_t pendingStart_ = 0;
};

// Takes interleaved frames; false with *error when they cannot be written.
using FrameSink = std::function<bool(const float* interleaved, long frames, std::string* error)>;

// Converts frames given at one rate to another and passes them to a sink
// (an AudioWriter's write, say) as they come.
class ResamplingWriter {
public:
    bool open(FrameSink sink, int channels, int inputRate, int fileRate, std::string* error);
    bool write(const float* interleaved, long frames, std::string* error);
    // Converts the rest and passes it on; the caller then closes the file.
    bool finish(std::string* error);
    std::int64_t framesWritten() const { return written_; }

private:
    bool emit(std::string* error);

    FrameSink sink_;
    Resampler resampler_;
    int channels_ = 0;
    int inputRate_ = 0;
    int fileRate_ = 0;
    std::int64_t taken_ = 0;
    std::int64_t written_ = 0;
    std::vector<float> converted_;
};

}  // namespace korvelin::render
