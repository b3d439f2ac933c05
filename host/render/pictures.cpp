#include "host/render/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/render/subprocess.h"

namespace korvelin::render {

namespace {

constexpr int kPictureWidth = 1200;
constexpr int kChannelHeight = 220;

// Quotes a text for a gnuplot string in single quotes.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

WaveformEnvelope::WaveformEnvelope(int channels, std::int64_t totalFrames, int columns)
    : channels_(channels),
      totalFrames_(totalFrames),
      columns_(columns),
      minimum_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns), 0.0f),
      maximum_(minimum_) {}

void WaveformEnvelope::add(const float* const* channels, int frames) {
    for (int i = 0; i < frames && position_ < totalFrames_; ++i, ++position_) {
        const int column = static_cast<int>(position_ * columns_ / totalFrames_);
        for (int c = 0; c < channels_; ++c) {
            const float v = channels[c][i];
            if (!std::isfinite(v)) continue;
            float& low = minimum_[index(c, column)];
            float& high = maximum_[index(c, column)];
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
}

float WaveformEnvelope::peak() const {
    float peak = 0.0f;
    for (float v : minimum_) peak = std::max(peak, -v);
    for (float v : maximum_) peak = std::max(peak, v);
    return peak;
}

bool drawSpectrogram(const std::string& audioPath, const std::string& soxType,
                     const std::string& pngPath, const std::string& title, std::string* error) {
    // sox reads the file itself and draws every channel, with time and
    // frequency axes and a decibel scale.
    return runProgram({"sox", "-V1", "-t", soxType, audioPath, "-n", "spectrogram", "-o", pngPath,
                       "-t", title, "-x", std::to_string(kPictureWidth - 200), "-Y", "600"},
                      "", "sox", error);
}

bool drawWaveform(const WaveformEnvelope& envelope, int sampleRate, const std::string& pngPath,
                  const std::string& title, std::string* error) {
    const int channels = envelope.channels();
    const double seconds = static_cast<double>(envelope.totalFrames()) / sampleRate;
    // Scaled to the peak, so that quiet renders show their shape; the title
    // gives the peak's level.
    const double peak = envelope.peak();
    const double range = peak > 0.0 ? peak * 1.1 : 1.0;
    char peakText[64];
    if (peak > 0.0) {
        std::snprintf(peakText, sizeof peakText, " (peak %.1f dBFS)", 20.0 * std::log10(peak));
    } else {
        std::snprintf(peakText, sizeof peakText, " (silent)");
    }

    std::string script;
    char line[256];
    std::snprintf(line, sizeof line, "set terminal pngcairo size %d,%d font 'sans,9'\n",
                  kPictureWidth, 60 + kChannelHeight * channels);
    script += line;
    script += "set output " + quoted(pngPath) + "\n";
    script += "set multiplot layout " + std::to_string(channels) + ",1 title " +
              quoted(title + peakText) + "\n";
    std::snprintf(line, sizeof line, "set xrange [0:%.9g]\nset yrange [%.6g:%.6g]\n",
                  seconds > 0 ? seconds : 1.0, -range, range);
    script += line;
    script += "set grid\nset xlabel 'seconds'\n";
    for (int c = 0; c < channels; ++c) {
        script += "set ylabel " + quoted("channel " + std::to_string(c + 1)) + "\n";
        script += "plot '-' using 1:2:3 with filledcurves lc rgb '#2b5d8a' notitle\n";
        for (int column = 0; column < envelope.columns(); ++column) {
            const double t = seconds * (column + 0.5) / envelope.columns();
            std::snprintf(line, sizeof line, "%.9g %.7g %.7g\n", t, envelope.minimum(c, column),
                          envelope.maximum(c, column));
            script += line;
        }
        script += "e\n";
    }
    script += "unset multiplot\n";
    return runProgram({"gnuplot"}, script, "gnuplot-nox", error);
}

}  // namespace korvelin::render
