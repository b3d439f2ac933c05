// Pictures of a render: a spectrogram drawn by sox from the audio file, and a
// waveform drawn by gnuplot from a per-column minimum and maximum that the
// renderer collects from what it writes, with the clipped stretches marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

// The lowest and highest sample of every channel in equal stretches of a
// signal of any length: a stretch doubles (and neighbours merge) whenever
// the columns run out, so memory stays bounded. It also measures the signal:
// the peak of what the file holds after clipping at `fullScale`, the peak the
// plug-in gave, and how many samples were beyond full scale.
class WaveformEnvelope {
public:
    static constexpr int kMaxColumns = 4096;

    // `fullScale` is where the file clips (1 for integer samples, infinity
    // for float ones).
    WaveformEnvelope(int channels, float fullScale);
    // The next `frames` frames, interleaved, as the plug-in gave them.
    void add(const float* interleaved, int frames);

    int channels() const { return channels_; }
    int columns() const { return columns_; }
    std::int64_t framesPerColumn() const { return framesPerColumn_; }
    std::int64_t frames() const { return frames_; }
    // Of the samples as written, so within full scale where the file clips.
    float minimum(int channel, int column) const { return minimum_[index(channel, column)]; }
    float maximum(int channel, int column) const { return maximum_[index(channel, column)]; }
    bool clipped(int channel, int column) const { return clipped_[index(channel, column)] != 0; }

    float peak() const { return peak_; }              // the largest magnitude written
    float signalPeak() const { return signalPeak_; }  // the largest the plug-in gave
    std::int64_t clippedSamples() const { return clippedSamples_; }    // cut to full scale
    std::int64_t beyondFullScale() const { return beyondFullScale_; }  // above 1 in magnitude

private:
    std::size_t index(int channel, int column) const {
        return static_cast<std::size_t>(channel) * kMaxColumns + static_cast<std::size_t>(column);
    }
    void halve();

    int channels_;
    float fullScale_;
    int columns_ = 0;
    std::int64_t framesPerColumn_ = 1;
    std::int64_t frames_ = 0;
    std::vector<float> minimum_;
    std::vector<float> maximum_;
    std::vector<std::uint8_t> clipped_;
    float peak_ = 0.0f;
    float signalPeak_ = 0.0f;
    std::int64_t clippedSamples_ = 0;
    std::int64_t beyondFullScale_ = 0;
};

// `soxType` is the file type sox is to read the audio as ("wav", "aiff", "flac"),
// since the file may still carry its temporary name.
bool drawSpectrogram(const std::string& audioPath, const std::string& soxType,
                     const std::string& pngPath, const std::string& title, std::string* error);

// A text as a gnuplot string in single quotes (line breaks left out).
std::string gnuplotQuoted(const std::string& text);

// The gnuplot program that draws the waveform (its data inline).
std::string waveformScript(const WaveformEnvelope& envelope, int sampleRate,
                           const std::string& pngPath, const std::string& title);
bool drawWaveform(const WaveformEnvelope& envelope, int sampleRate, const std::string& pngPath,
                  const std::string& title, std::string* error);

}  // namespace korvelin::render
