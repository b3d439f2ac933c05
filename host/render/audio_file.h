// Audio files through libsndfile: reading any file it knows, block by block,
// and writing WAV, AIFF or FLAC at a chosen sample format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace korvelin::render {

// The sample rates this tool takes, from the options and from input files alike.
constexpr int kMaxSampleRate = 768000;

enum class FileFormat { kWav, kAiff, kFlac };
enum class SampleFormat { kPcm16, kPcm24, kPcm32, kFloat };

// "wav", "aiff" (or "aif"), "flac"; case does not matter.
bool fileFormatFromName(const std::string& name, FileFormat* format);
// From the extension of a path.
bool fileFormatFromPath(const std::string& path, FileFormat* format);
// "16", "24", "32" (integer PCM) or "float" (32-bit float).
bool sampleFormatFromName(const std::string& name, SampleFormat* format);
bool formatSupports(FileFormat file, SampleFormat sample);
std::string describe(FileFormat file, SampleFormat sample);  // "WAV, 24-bit"

class AudioReader {
public:
    AudioReader() = default;
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;
    ~AudioReader();

    // False with *error (without the path) when the file cannot be read as
    // audio, is not a regular file of at most kAudioFileLimit bytes, or gives a
    // rate outside 1 to kMaxSampleRate. "-" reads standard input (to its end,
    // before the first frame, and no more than kAudioFileLimit bytes of it).
    bool open(const std::string& path, std::string* error);
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    std::int64_t frames() const { return frames_; }
    // Reads up to `frames` interleaved frames; returns how many came, or -1 on a read error.
    long read(float* interleaved, long frames, std::string* error);

private:
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::int64_t frames_ = 0;
};

class AudioWriter {
public:
    AudioWriter() = default;
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;
    ~AudioWriter();

    // Writes into an open file descriptor, which the writer then owns. 16-bit
    // samples are rounded to the nearest step after triangular (TPDF) dither of
    // one step peak, from a generator seeded the same for every file, so that a
    // render is reproducible; `dither` false rounds alone.
    bool open(int fd, FileFormat file, SampleFormat sample, int channels, int sampleRate,
              std::string* error, bool dither = true);
    bool write(const float* interleaved, long frames, std::string* error);
    bool close(std::string* error);

private:
    bool writeSixteenBits(const float* interleaved, long frames, std::string* error);

    sf_private_tag* file_ = nullptr;
    bool sixteenBits_ = false;
    bool dither_ = true;
    int channels_ = 0;
    std::uint32_t noise_ = 0;  // the dither generator's state
    std::vector<short> converted_;
};

// Integer samples stop at full scale; float samples keep any value.
inline bool clipsAtFullScale(SampleFormat sample) { return sample != SampleFormat::kFloat; }

}  // namespace korvelin::render
