// A spectrogram on a logarithmic frequency axis, where a resonator's pitches
// stand as evenly spaced lines: short-time spectra computed with FFTW, sampled
// on rows spaced evenly in log frequency, drawn by gnuplot with note names on
// one side and hertz on the other.
#pragma once

#include <string>
#include <vector>

namespace korvelin::render {

struct FrequencyRange {
    double low = 20.0;
    double high = 20000.0;
};

// "LOW:HIGH" in hertz ("50:5000"), 0 < LOW < HIGH; false if not.
bool parseFrequencyRange(const std::string& text, FrequencyRange* range);

// "C4" for 60, "F#2", "A-1"; sharps only.
std::string noteName(int note);

class LogSpectrogram {
public:
    // Spectra of `samples` at `columns` evenly spaced times, each on `rows`
    // rows from range.low to range.high (cut at half the sample rate). False
    // with *error when the range holds nothing below half the sample rate.
    bool compute(const std::vector<float>& samples, int sampleRate, FrequencyRange range,
                 int columns, int rows, std::string* error);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    double seconds() const { return seconds_; }
    const FrequencyRange& range() const { return range_; }
    // The level at a column and row in dB relative to full scale: a sine of
    // amplitude 1 shows 0 at its row. Row 0 is the lowest frequency.
    float level(int column, int row) const {
        return levels_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                       static_cast<std::size_t>(column)];
    }
    const std::vector<float>& levels() const { return levels_; }  // row by row
    // The row a frequency falls in, and the centre of a row; rows are fractional
    // positions for the axis, 0 at range.low and rows() at range.high.
    double rowPosition(double frequency) const;
    double rowFrequency(int row) const;

private:
    int columns_ = 0;
    int rows_ = 0;
    double seconds_ = 0.0;
    FrequencyRange range_;
    std::vector<float> levels_;
};

// The channels of an audio file averaged into one, and its sample rate.
bool readMonoMix(const std::string& path, std::vector<float>* samples, int* sampleRate,
                 std::string* error);

// Where the picture's plot area lies, in pixels from the top left, so that a
// reader of the picture can find a row: the area is exactly one pixel a row.
struct PicturePlotArea {
    int left, top, width, height;
};
PicturePlotArea logSpectrogramPlotArea(const LogSpectrogram& spectrogram);

bool drawLogSpectrogram(const LogSpectrogram& spectrogram, const std::string& pngPath,
                        const std::string& title, std::string* error);

// Reads the audio file, computes its spectrogram and draws it.
bool drawLogSpectrogramOf(const std::string& audioPath, FrequencyRange range,
                          const std::string& pngPath, const std::string& title, std::string* error);

}  // namespace korvelin::render
