/*
 * Turns format names and path extensions into enum values, and moves interleaved float frames
 * between callers and libsndfile. A reader opens a path, or first copies standard input to a
 * temporary file, checks the header's values and then hands out blocks. A writer takes over a
 * descriptor and sends 16-bit audio through its own dither and rounding, while the other formats
 * go to libsndfile as floats. Reading or writing needs a successful open first, and the writer's
 * close is where errors from finishing the file come back.
 */
#include "host/render/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/render/file_bytes.h"

namespace korvelin::render {

namespace {

constexpr long kConvertedFrames = 1024;  // 16-bit frames converted at a time

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// libsndfile's message, without its closing full stop.
std::string sndfileError(SNDFILE* file) {
    // A null handle asks for the error of the last failed open, the only source when there is no
    // file to ask.
    const char* text = sf_strerror(file);
    std::string message = text != nullptr ? text : "unknown error";
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    return message;
}

}  // namespace

// Compares the whole name and writes *format only on a match, so a caller's earlier value survives
// a false return.
bool fileFormatFromName(const std::string& name, FileFormat* format) {
    const std::string text = lower(name);
    if (text == "wav") {
        *format = FileFormat::kWav;
    } else if (text == "aiff" || text == "aif") {
        *format = FileFormat::kAiff;
    } else if (text == "flac") {
        *format = FileFormat::kFlac;
    } else {
        return false;
    }
    return true;
}

bool fileFormatFromPath(const std::string& path, FileFormat* format) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "takes/v1.2/kick" the dot is at 8 and
    // the slash at 10, so there is no extension. "kick.old.FLAC" yields "FLAC", which matches
    // regardless of case.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return fileFormatFromName(path.substr(dot + 1), format);
}

bool sampleFormatFromName(const std::string& name, SampleFormat* format) {
    const std::string text = lower(name);
    if (text == "16") {
        *format = SampleFormat::kPcm16;
    } else if (text == "24") {
        *format = SampleFormat::kPcm24;
    } else if (text == "32") {
        *format = SampleFormat::kPcm32;
    } else if (text == "float") {
        *format = SampleFormat::kFloat;
    } else {
        return false;
    }
    return true;
}

bool formatSupports(FileFormat file, SampleFormat sample) {
    // FLAC holds integer samples of up to 24 bits.
    return file != FileFormat::kFlac || sample == SampleFormat::kPcm16 ||
           sample == SampleFormat::kPcm24;
}

std::string describe(FileFormat file, SampleFormat sample) {
    std::string text = file == FileFormat::kWav    ? "WAV"
                       : file == FileFormat::kAiff ? "AIFF"
                                                   : "FLAC";
    switch (sample) {
        case SampleFormat::kPcm16:
            return text + ", 16-bit";
        case SampleFormat::kPcm24:
            return text + ", 24-bit";
        case SampleFormat::kPcm32:
            return text + ", 32-bit";
        case SampleFormat::kFloat:
            return text + ", 32-bit float";
    }
    // Reached only by a value outside the enum. Having no default case lets the compiler warn when
    // a new sample format is not handled above.
    return text;
}

// ---------------------------------------------------------------------------

AudioReader::~AudioReader() {
    if (file_ != nullptr) sf_close(file_);
}

bool AudioReader::open(const std::string& path, std::string* error) {
    // libsndfile wants the format field to be zero when opening for reading, hence the cleared
    // record.
    SF_INFO info{};
    if (path == "-") {
        // Standard input is copied to a file first: a pipe cannot be
        // searched, and a WAV header may give its length only at the end.
        std::FILE* copy = std::tmpfile();
        if (copy == nullptr) {
            *error = std::string("cannot keep standard input: ") + std::strerror(errno);
            return false;
        }
        char buffer[65536];
        bool ok = true;
        std::uint64_t kept = 0;
        while (true) {
            // A pipe may give fewer bytes than asked for, so only zero counts as the end; a call
            // interrupted by a signal is simply repeated.
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0)
                *error = std::string("cannot read standard input: ") + std::strerror(errno);
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            // Counted before it is written, so the piece that crosses the limit never reaches the
            // temporary file. Input of exactly kAudioFileLimit bytes is still accepted.
            kept += static_cast<std::uint64_t>(got);
            if (kept > kAudioFileLimit) {
                *error = "standard input holds more than " + sizeText(kAudioFileLimit) +
                         ", more than this tool reads";
                ok = false;
                break;
            }
            if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), copy) !=
                static_cast<std::size_t>(got)) {
                *error = std::string("cannot keep standard input: ") + std::strerror(errno);
                ok = false;
                break;
            }
        }
        // The flush brings out what stdio still buffers and shows a full disk while that can still
        // be reported. The duplicate shares its file position with the original, which stands at
        // the end after the writing, so it has to be moved back to the start before libsndfile
        // reads the header.
        const int fd = ok && std::fflush(copy) == 0 ? ::dup(fileno(copy)) : -1;
        std::fclose(copy);  // the copy lives on through `fd` alone
        if (fd < 0) {
            // When ok is false the loop has already stored a more exact message, which must not be
            // overwritten.
            if (ok) *error = std::string("cannot keep standard input: ") + std::strerror(errno);
            return false;
        }
        ::lseek(fd, 0, SEEK_SET);
        // libsndfile closes the descriptor it is given, whether or not the open succeeds.
        file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    } else {
        // The one guarded open: a regular file only, and never a wait.
        const int fd = openInputFile(path, kAudioFileLimit, error);
        if (fd < 0) return false;
        file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // the descriptor is libsndfile's now
    }
    if (file_ == nullptr) {
        *error = "not audio that libsndfile reads (" + sndfileError(nullptr) + ")";
        return false;
    }
    // From here on a refusal leaves file_ open for the destructor to close, and the channel count,
    // rate and length keep their old values, since they are set only after the last check.
    if (info.channels <= 0 || info.samplerate <= 0) {
        *error = "the file gives no channels or no sample rate";
        return false;
    }
    // The range --rate takes: a rate beyond it is a damaged or hostile header.
    if (info.samplerate > kMaxSampleRate) {
        *error = "the file gives a sample rate of " + std::to_string(info.samplerate) +
                 " Hz; rates from 1 to " + std::to_string(kMaxSampleRate) + " Hz are read";
        return false;
    }
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames;
    return true;
}

// Gives fewer frames than asked for at the end of the file, and zero once nothing is left. An
// error discards the frames that came with it: the caller sees only -1.
long AudioReader::read(float* interleaved, long frames, std::string* error) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        *error = sndfileError(file_);
        return -1;
    }
    return static_cast<long>(got);
}

// ---------------------------------------------------------------------------

AudioWriter::~AudioWriter() {
    // Finishes a file that was never closed explicitly, but has no way to report an error; a
    // caller that needs to know must call close.
    if (file_ != nullptr) sf_close(file_);
}

// Uses up fd on every path: the early refusal closes it here, and after that it belongs to
// libsndfile. The caller must not close it, even when false comes back.
bool AudioWriter::open(int fd, FileFormat file, SampleFormat sample, int channels, int sampleRate,
                       std::string* error, bool dither) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    const int major = file == FileFormat::kWav    ? SF_FORMAT_WAV
                      : file == FileFormat::kAiff ? SF_FORMAT_AIFF
                                                  : SF_FORMAT_FLAC;
    const int minor = sample == SampleFormat::kPcm16   ? SF_FORMAT_PCM_16
                      : sample == SampleFormat::kPcm24 ? SF_FORMAT_PCM_24
                      : sample == SampleFormat::kPcm32 ? SF_FORMAT_PCM_32
                                                       : SF_FORMAT_FLOAT;
    info.format = major | minor;
    // Asked before opening so that the message can name the format and channel count.
    if (!sf_format_check(&info)) {
        ::close(fd);
        *error = "libsndfile cannot write " + describe(file, sample) + " with " +
                 std::to_string(channels) + " channels";
        return false;
    }
    // libsndfile closes the descriptor it is given, whether or not the open succeeds.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        *error = sndfileError(nullptr);
        return false;
    }
    // Clip at full scale instead of letting integer samples wrap around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The clipping set above serves the integer formats libsndfile converts itself; 16-bit samples
    // are clamped in writeSixteenBits. Resetting the generator here gives each opened file the
    // same noise sequence.
    sixteenBits_ = sample == SampleFormat::kPcm16;
    dither_ = dither;
    channels_ = channels;
    noise_ = 0x9E3779B9u;
    if (sixteenBits_) converted_.resize(static_cast<std::size_t>(kConvertedFrames) * channels);
    return true;
}

// Converts and writes in pieces that fit converted_. The generator advances twice per sample in
// sample order and keeps its state between calls, so the result does not depend on how the caller
// divides the audio into blocks.
bool AudioWriter::writeSixteenBits(const float* interleaved, long frames, std::string* error) {
    // Full scale is 32768 steps each way, as libsndfile reads 16-bit samples back.
    constexpr double kSteps = 32768.0;
    // For stereo the buffer holds 2048 samples, so this is 1024 frames; a call with 2500 frames is
    // written as 1024, 1024 and 452.
    const auto framesPerPiece = static_cast<long>(converted_.size()) / channels_;
    short* const converted = converted_.data();
    for (long done = 0; done < frames;) {
        const long n = std::min(framesPerPiece, frames - done);
        const long samples = n * channels_;
        const float* from = interleaved + done * channels_;
        for (long i = 0; i < samples; ++i) {
            double value = static_cast<double>(from[i]) * kSteps;
            if (dither_) {
                // Two uniform values from -0.5 to 0.5 steps: their sum is triangular.
                auto uniform = [this] {
                    noise_ = noise_ * 1664525u + 1013904223u;
                    // The upper 24 bits divided by 2 to the 24th give a value from 0 to just under
                    // 1, which the subtraction centres on zero.
                    return static_cast<double>(noise_ >> 8) / 16777216.0 - 0.5;
                };
                const double first = uniform();
                value += first + uniform();
            }
            // The positive side has one step less: 1.0 becomes 32768 and is held at 32767, while
            // -1.0 fits exactly as -32768. Clamping after the dither also catches noise that
            // pushes a loud sample over the edge.
            converted[i] =
                static_cast<short>(std::clamp(std::nearbyint(value), -kSteps, kSteps - 1));
        }
        if (sf_writef_short(file_, converted, n) != n) {
            *error = sndfileError(file_);
            return false;
        }
        done += n;
    }
    return true;
}

bool AudioWriter::write(const float* interleaved, long frames, std::string* error) {
    // Dither applies on this path alone; the other formats ignore the dither setting.
    if (sixteenBits_) return writeSixteenBits(interleaved, frames, error);
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        *error = sndfileError(file_);
        return false;
    }
    return true;
}

// Returns true when nothing is open, so a second call does no harm.
bool AudioWriter::close(std::string* error) {
    if (file_ == nullptr) return true;
    sf_write_sync(file_);
    const int status = sf_close(file_);
    // Cleared before the status is looked at, because the handle is gone even when closing failed
    // and the destructor must not close it again.
    file_ = nullptr;
    if (status != 0) {
        *error = sf_error_number(status);
        return false;
    }
    return true;
}

}  // namespace korvelin::render
