// Pictures of a render: a spectrogram drawn by sox from the audio file, and a
// waveform drawn by gnuplot from a per-column minimum and maximum that the
// renderer collects as the samples go by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

// The lowest and highest sample of every channel in each of `columns` equal
// stretches of a signal whose length is known in advance.
class WaveformEnvelope {
public:
    WaveformEnvelope(int channels, std::int64_t totalFrames, int columns);
    // The next `frames` frames of planar channels.
    void add(const float* const* channels, int frames);

    int channels() const { return channels_; }
    int columns() const { return columns_; }
    std::int64_t totalFrames() const { return totalFrames_; }
    float minimum(int channel, int column) const { return minimum_[index(channel, column)]; }
    float maximum(int channel, int column) const { return maximum_[index(channel, column)]; }
    float peak() const;  // the largest magnitude seen

private:
    std::size_t index(int channel, int column) const {
        return static_cast<std::size_t>(channel) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }
    int channels_;
    std::int64_t totalFrames_;
    int columns_;
    std::int64_t position_ = 0;
    std::vector<float> minimum_;
    std::vector<float> maximum_;
};

// `soxType` is the file type sox is to read the audio as ("wav", "aiff", "flac"),
// since the file may still carry its temporary name.
bool drawSpectrogram(const std::string& audioPath, const std::string& soxType,
                     const std::string& pngPath, const std::string& title, std::string* error);

bool drawWaveform(const WaveformEnvelope& envelope, int sampleRate, const std::string& pngPath,
                  const std::string& title, std::string* error);

}  // namespace korvelin::render
