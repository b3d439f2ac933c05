/*
 * Draws two PNG pictures of a render by running outside programs. For the waveform, add() folds
 * each block into a bounded set of columns, and waveformScript() later turns those columns into a
 * gnuplot program with its data inline, which drawWaveform() runs. The spectrogram shares none of
 * this state: sox gets the path of the audio file. Blocks have to be added in order and before the
 * script is built, since the time axis comes from the frame count.
 */
#include "host/render/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/render/subprocess.h"

namespace korvelin::render {

namespace {

constexpr int kPictureWidth = 1200;
constexpr int kChannelHeight = 220;

}  // namespace

// Doubling a quote keeps it inside the string, so it's becomes 'it''s'. A line break would end the
// gnuplot command in the middle of the string, so it is dropped. Titles and paths go through here
// before they enter a script.
std::string gnuplotQuoted(const std::string& text) {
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

// Allocates kMaxColumns columns a channel up front, so add() never allocates. maximum_ and
// clipped_ take their size from minimum_, which works because the class declares minimum_ before
// them.
WaveformEnvelope::WaveformEnvelope(int channels, float fullScale)
    : channels_(channels),
      fullScale_(fullScale),
      minimum_(static_cast<std::size_t>(channels) * kMaxColumns, 0.0f),
      maximum_(minimum_.size(), 0.0f),
      clipped_(minimum_.size(), 0) {}

// Merges in place, going upward: column 3 takes columns 6 and 7, which no earlier step has
// written, so nothing is lost before it is read. Expects all kMaxColumns columns to be in use.
void WaveformEnvelope::halve() {
    for (int c = 0; c < channels_; ++c) {
        for (int column = 0; column < kMaxColumns / 2; ++column) {
            const std::size_t to = index(c, column);
            const std::size_t a = index(c, 2 * column);
            const std::size_t b = a + 1;
            minimum_[to] = std::min(minimum_[a], minimum_[b]);
            maximum_[to] = std::max(maximum_[a], maximum_[b]);
            clipped_[to] = clipped_[a] | clipped_[b];
        }
        // The clip flags have to be cleared because add() only sets them; a stale one would mark a
        // later column as clipped.
        for (int column = kMaxColumns / 2; column < kMaxColumns; ++column) {
            minimum_[index(c, column)] = maximum_[index(c, column)] = 0.0f;
            clipped_[index(c, column)] = 0;
        }
    }
    columns_ = kMaxColumns / 2;
    framesPerColumn_ *= 2;
}

void WaveformEnvelope::add(const float* interleaved, int frames) {
    for (int i = 0; i < frames; ++i, ++frames_) {
        // frames_ runs on across calls, so block sizes do not affect the columns. At one frame a
        // column, frame 4096 finds them full: halving leaves 2048 columns of two frames, and the
        // frame opens column 2048.
        if (frames_ % framesPerColumn_ == 0) {
            if (columns_ == kMaxColumns) halve();
            // A new column, unless halving left this frame inside the last one.
            if (frames_ / framesPerColumn_ >= columns_) ++columns_;
        }
        const int column = columns_ - 1;
        const bool first = frames_ % framesPerColumn_ == 0;
        for (int c = 0; c < channels_; ++c) {
            const float raw = interleaved[static_cast<std::size_t>(i) * channels_ + c];
            const float magnitude = std::fabs(raw);
            if (!(magnitude <= fullScale_)) {  // NaN is not; the renderer replaces those first
                ++clippedSamples_;
                clipped_[index(c, column)] = 1;
            }
            if (magnitude > 1.0f) ++beyondFullScale_;
            const float v = std::clamp(raw, -fullScale_, fullScale_);
            signalPeak_ = std::max(signalPeak_, magnitude);
            peak_ = std::max(peak_, std::fabs(v));
            float& low = minimum_[index(c, column)];
            float& high = maximum_[index(c, column)];
            // The first frame replaces the stored zero, which would otherwise pull the minimum of
            // an all-positive column down to 0.
            low = first ? v : std::min(low, v);
            high = first ? v : std::max(high, v);
        }
    }
}

bool drawSpectrogram(const std::string& audioPath, const std::string& soxType,
                     const std::string& pngPath, const std::string& title, std::string* error) {
    // sox reads the file itself and draws every channel, with time and
    // frequency axes and a decibel scale.
    return runProgram({"sox", "-V1", "-t", soxType, audioPath, "-n", "spectrogram", "-o", pngPath,
                       "-t", title, "-x", std::to_string(kPictureWidth - 200), "-Y", "600"},
                      "", "sox", error);
}

std::string waveformScript(const WaveformEnvelope& envelope, int sampleRate,
                           const std::string& pngPath, const std::string& title) {
    const int channels = envelope.channels();
    const double seconds = static_cast<double>(envelope.frames()) / sampleRate;
    const double columnSeconds = static_cast<double>(envelope.framesPerColumn()) / sampleRate;
    // Scaled to the peak of what was written, so that quiet renders show their
    // shape and a clipped one shows full scale; the title gives the figures.
    const double peak = envelope.peak();
    // A peak of 0.5 gives an axis from -0.55 to 0.55 and a title of -6.0 dBFS. Silence needs its
    // own range, since an axis from 0 to 0 has no height.
    const double range = peak > 0.0 ? peak * 1.1 : 1.0;
    std::string figures;
    char text[160];
    if (peak > 0.0) {
        std::snprintf(text, sizeof text, " (peak %.1f dBFS", 20.0 * std::log10(peak));
        figures = text;
        if (envelope.clippedSamples() > 0) {
            std::snprintf(text, sizeof text, "; %lld samples clipped, in red, from %+.1f dBFS",
                          static_cast<long long>(envelope.clippedSamples()),
                          20.0 * std::log10(static_cast<double>(envelope.signalPeak())));
            figures += text;
        }
        figures += ")";
    } else {
        figures = " (silent)";
    }

    std::string script;
    char line[256];
    std::snprintf(line, sizeof line, "set terminal pngcairo size %d,%d font 'sans,9'\n",
                  kPictureWidth, 60 + kChannelHeight * channels);
    script += line;
    script += "set output " + gnuplotQuoted(pngPath) + "\n";
    script += "set multiplot layout " + std::to_string(channels) + ",1 title " +
              gnuplotQuoted(title + figures) + "\n";
    std::snprintf(line, sizeof line, "set xrange [0:%.9g]\nset yrange [%.6g:%.6g]\n",
                  seconds > 0 ? seconds : 1.0, -range, range);
    script += line;
    script += "set grid\nset xlabel 'seconds'\n";
    for (int c = 0; c < channels; ++c) {
        // gnuplot keeps objects from one plot to the next, so the bands of the previous channel
        // are removed first.
        script += "unset object\n";
        // Each clipped stretch as a red band behind the waveform.
        for (int column = 0; column < envelope.columns();) {
            if (!envelope.clipped(c, column)) {
                ++column;
                continue;
            }
            int end = column;
            while (end < envelope.columns() && envelope.clipped(c, end)) ++end;
            // A run over columns 3 to 5 leaves end at 6, so the band reaches the end of column 5.
            // The last column may be partly filled, hence the cap at the signal's length.
            std::snprintf(line, sizeof line,
                          "set object rect from %.9g,%.6g to %.9g,%.6g behind fillcolor rgb "
                          "'#e03030' fillstyle solid 0.35 noborder\n",
                          column * columnSeconds, -range, std::min(end * columnSeconds, seconds),
                          range);
            script += line;
            column = end;
        }
        script += "set ylabel " + gnuplotQuoted("channel " + std::to_string(c + 1)) + "\n";
        script += "plot '-' using 1:2:3 with filledcurves lc rgb '#2b5d8a' notitle\n";
        for (int column = 0; column < envelope.columns(); ++column) {
            const double t = std::min((column + 0.5) * columnSeconds, seconds);
            std::snprintf(line, sizeof line, "%.9g %.7g %.7g\n", t, envelope.minimum(c, column),
                          envelope.maximum(c, column));
            script += line;
        }
        // Ends the inline data, so that gnuplot reads the next channel's lines as commands again.
        script += "e\n";
    }
    script += "unset multiplot\n";
    return script;
}

bool drawWaveform(const WaveformEnvelope& envelope, int sampleRate, const std::string& pngPath,
                  const std::string& title, std::string* error) {
    return runProgram({"gnuplot"}, waveformScript(envelope, sampleRate, pngPath, title),
                      "gnuplot-nox", error);
}

}  // namespace korvelin::render
