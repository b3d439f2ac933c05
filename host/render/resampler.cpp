/*
 * Both directions run on one streaming converter whose output arrives late and in uneven amounts,
 * so each side keeps a buffer of converted frames and counts against a length computed by
 * rounding. Reading pulls: a request is served from the buffer, which is refilled from the file
 * when it runs short. Writing pushes: each block is converted at once, and what the count allows
 * goes to the sink. In both, `open` comes first, and ending the input flushes the converter, after
 * which silence fills a shortfall and surplus is dropped.
 */
#include "host/render/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace korvelin::render {

namespace {

// Frames asked of the file per refill; `block_` is sized from the same constant, so a read fits
// it.
constexpr std::size_t kReadFrames = 4096;
// Room for one call's output beyond the exact ratio: the filter may release
// what it held back from earlier calls.
constexpr std::size_t kOutputSlack = 1024;

}  // namespace

// Rounds to the nearest frame: 1000 frames from 44100 to 48000 Hz come to 1088.44, so 1088.
// Callers pass running totals, because rounding block by block would drift: 2000 frames give 2177,
// not twice 1088.
std::int64_t convertedFrames(std::int64_t frames, double inputRate, double outputRate) {
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(frames) * outputRate / inputRate));
}

// ---------------------------------------------------------------------------
// Resampler

Resampler::~Resampler() {
    if (converter_ != nullptr) soxr_delete(converter_);
}

bool Resampler::open(double inputRate, double outputRate, int channels, std::string* error) {
    soxr_error_t failure = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    converter_ = soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &failure, &io,
                             &quality, nullptr);
    if (converter_ == nullptr || failure != nullptr) {
        *error = std::string("cannot convert the sample rate: ") +
                 (failure != nullptr ? failure : "libsoxr gave no converter");
        return false;
    }
    channels_ = channels;
    // Used only to size the output room in `process`; the conversion itself follows the rates
    // given to libsoxr.
    ratio_ = outputRate / inputRate;
    return true;
}

// A null `interleaved` tells libsoxr that the input has ended, and the loop then runs until a call
// yields nothing. Otherwise it runs until all frames are consumed, since one call may take only
// part of them.
bool Resampler::process(const float* interleaved, std::size_t frames, std::vector<float>* out,
                        std::string* error) {
    const auto width = static_cast<std::size_t>(channels_);
    std::size_t consumed = 0;
    do {
        // For 4096 stereo frames from 44100 to 48000 Hz: 4458.23 rounds up to 4459, plus 1024
        // makes room for 5483 frames, or 10966 floats.
        const std::size_t room =
            static_cast<std::size_t>(std::ceil(static_cast<double>(frames - consumed) * ratio_)) +
            kOutputSlack;
        const std::size_t at = out->size();
        out->resize(at + room * width);
        std::size_t took = 0;
        std::size_t made = 0;
        const soxr_error_t failure = soxr_process(
            converter_, interleaved == nullptr ? nullptr : interleaved + consumed * width,
            frames - consumed, &took, out->data() + at, room, &made);
        // Trimmed before the error check, so even a failed call leaves no unfilled samples at the
        // end of *out.
        out->resize(at + made * width);
        if (failure != nullptr) {
            *error = std::string("cannot convert the sample rate: ") + failure;
            return false;
        }
        consumed += took;
        if (interleaved == nullptr && made == 0) break;  // drained
        // Without progress on either side another call would repeat the same state, so this keeps
        // the loop from spinning.
        if (took == 0 && made == 0) break;
    } while (consumed < frames || interleaved == nullptr);
    return true;
}

bool Resampler::finish(std::vector<float>* out, std::string* error) {
    return process(nullptr, 0, out, error);
}

// ---------------------------------------------------------------------------
// ResamplingReader

bool ResamplingReader::open(std::unique_ptr<AudioReader> reader, int sampleRate,
                            std::string* error) {
    reader_ = std::move(reader);
    sampleRate_ = sampleRate;
    converting_ = sampleRate != reader_->sampleRate();
    // At equal rates the converter and both buffers stay unused, and `read` goes straight to the
    // file.
    if (!converting_) {
        frames_ = reader_->frames();
        return true;
    }
    frames_ = convertedFrames(reader_->frames(), reader_->sampleRate(), sampleRate);
    block_.resize(kReadFrames * static_cast<std::size_t>(reader_->channels()));
    return resampler_.open(reader_->sampleRate(), sampleRate, reader_->channels(), error);
}

// Makes at least `wanted` frames pending, or as many as remain once the file has ended; the caller
// handles the shortage. `inputEnded_` ensures the converter is flushed only once.
bool ResamplingReader::fill(std::size_t wanted, std::string* error) {
    const auto width = static_cast<std::size_t>(channels());
    // Drop what was handed out before the buffer grows again.
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_ * width));
    pendingStart_ = 0;
    while (pending_.size() / width < wanted && !inputEnded_) {
        const long got = reader_->read(block_.data(), static_cast<long>(kReadFrames), error);
        if (got < 0) return false;
        if (got == 0) {
            inputEnded_ = true;
            if (!resampler_.finish(&pending_, error)) return false;
        } else if (!resampler_.process(block_.data(), static_cast<std::size_t>(got), &pending_,
                                       error)) {
            return false;
        }
    }
    return true;
}

long ResamplingReader::read(float* interleaved, long frames, std::string* error) {
    if (!converting_) return reader_->read(interleaved, frames, error);
    const auto width = static_cast<std::size_t>(channels());
    const std::int64_t left = frames_ - given_;
    // Capped by the exact length, so surplus converter output is never handed out, and a request
    // at the end returns 0.
    const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(frames, 0, left));
    if (pending_.size() / width - pendingStart_ < wanted && !fill(wanted, error)) return -1;
    const std::size_t available = pending_.size() / width - pendingStart_;
    const std::size_t from = std::min(wanted, available);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_ * width), from * width,
                interleaved);
    // The converter may give a frame or two less than the exact length: silence.
    std::fill(interleaved + from * width, interleaved + wanted * width, 0.0f);
    // Moving an index spares shifting the vector on each small read; `fill` erases the used part
    // later. `given_` counts the padded silence too, so the total reaches `frames_` exactly.
    pendingStart_ += from;
    given_ += static_cast<std::int64_t>(wanted);
    return static_cast<long>(wanted);
}

// ---------------------------------------------------------------------------
// ResamplingWriter

bool ResamplingWriter::open(FrameSink sink, int channels, int inputRate, int fileRate,
                            std::string* error) {
    sink_ = std::move(sink);
    channels_ = channels;
    inputRate_ = inputRate;
    fileRate_ = fileRate;
    return resampler_.open(inputRate, fileRate, channels, error);
}

bool ResamplingWriter::emit(std::string* error) {
    // Never beyond the exact length of what came in so far; anything past it
    // waits (and at the end is dropped).
    const auto width = static_cast<std::size_t>(channels_);
    const std::int64_t limit = convertedFrames(taken_, inputRate_, fileRate_);
    const auto frames = static_cast<long>(
        std::min<std::int64_t>(static_cast<std::int64_t>(converted_.size() / width),
                               std::max<std::int64_t>(0, limit - written_)));
    // On a sink failure the frames stay in `converted_` and `written_` is unchanged.
    if (frames > 0 && !sink_(converted_.data(), frames, error)) return false;
    written_ += frames;
    converted_.erase(
        converted_.begin(),
        converted_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(frames) * width));
    return true;
}

bool ResamplingWriter::write(const float* interleaved, long frames, std::string* error) {
    // Counted before `emit`, whose limit is derived from `taken_`; otherwise this block's output
    // would be held back.
    taken_ += frames;
    return resampler_.process(interleaved, static_cast<std::size_t>(frames), &converted_, error) &&
           emit(error);
}

bool ResamplingWriter::finish(std::string* error) {
    if (!resampler_.finish(&converted_, error) || !emit(error)) return false;
    // Whatever `emit` left lies past the exact length, and must go before the padding reuses the
    // buffer.
    converted_.clear();
    // Pad a frame or two the converter held back, so the length is exact.
    const std::int64_t missing = convertedFrames(taken_, inputRate_, fileRate_) - written_;
    if (missing > 0) {
        converted_.assign(static_cast<std::size_t>(missing) * static_cast<std::size_t>(channels_),
                          0.0f);
        // The limit still allows exactly `missing` frames, so all the silence passes.
        return emit(error);
    }
    return true;
}

}  // namespace korvelin::render
