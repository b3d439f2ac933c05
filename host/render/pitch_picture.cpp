/*
 * Draws an audio file's spectrogram with rows spaced evenly in log frequency.
 * drawLogSpectrogramOf() runs the whole chain: readMonoMix() averages the channels, compute()
 * fills a grid of levels in dB from one windowed transform per column, and drawLogSpectrogram()
 * writes that grid to a temporary data file and has gnuplot draw it as an image. rowPosition() and
 * rowFrequency() are the shared mapping between rows and hertz, and they depend on the range and
 * row count that compute() stores, so it has to succeed before either is used.
 */
#include "host/render/pitch_picture.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "host/render/audio_file.h"
#include "host/render/pictures.h"
#include "host/render/subprocess.h"

namespace korvelin::render {

namespace {

// The analysis window is about a third of a second, enough to tell
// semitones apart from the second octave up; zero-padding it four times
// samples the spectrum finely enough for rows below that.
constexpr double kWindowSeconds = 1.0 / 3.0;
constexpr int kZeroPadding = 4;
// The lowest level stored, which also stands in for the logarithm of zero. It lies below the
// lowest level shown, so such cells take the darkest colour.
constexpr float kFloorDb = -150.0f;
constexpr double kLowestShownDb = -120.0;

// In pixels. The script's margins and logSpectrogramPlotArea() both use these, so that a reader of
// the picture finds the plot where gnuplot put it.
constexpr int kMarginLeft = 70;
constexpr int kMarginRight = 170;  // the hertz axis and the colour box
constexpr int kMarginTop = 40;
constexpr int kMarginBottom = 50;

const char* const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The smallest power of two that covers the window time: at 48000 Hz the target is 16000 frames
// and the result 16384. Powers of two transform quickly and halve exactly around a column's
// centre.
std::size_t windowFrames(int sampleRate) {
    std::size_t size = 1;
    while (static_cast<double>(size) < sampleRate * kWindowSeconds) size *= 2;
    return size;
}

// Owns an array from FFTW's allocator, which aligns it for the transform and needs fftwf_free
// rather than free. The size counts elements, and the contents start uninitialised.
struct FftwFloats {
    float* data;
    explicit FftwFloats(std::size_t n)
        : data(static_cast<float*>(fftwf_malloc(n * sizeof(float)))) {}
    ~FftwFloats() { fftwf_free(data); }
};
struct FftwComplex {
    fftwf_complex* data;
    explicit FftwComplex(std::size_t n)
        : data(static_cast<fftwf_complex*>(fftwf_malloc(n * sizeof(fftwf_complex)))) {}
    ~FftwComplex() { fftwf_free(data); }
};

}  // namespace

// Leaves *range untouched on failure. Only the first colon splits, so "1:2:3" fails on the ":3"
// left after the second number.
bool parseFrequencyRange(const std::string& text, FrequencyRange* range) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string lowText = text.substr(0, colon);
    const std::string highText = text.substr(colon + 1);
    char* end = nullptr;
    const double low = std::strtod(lowText.c_str(), &end);
    // An empty text needs its own test: strtod stops at once on the terminator, which looks like a
    // number read to its end.
    if (lowText.empty() || *end != '\0') return false;
    const double high = std::strtod(highText.c_str(), &end);
    if (highText.empty() || *end != '\0') return false;
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too. Infinity as the upper end is caught by isfinite.
    if (!(low > 0.0) || !(high > low) || !std::isfinite(high)) return false;
    *range = FrequencyRange{low, high};
    return true;
}

// Division and remainder round toward zero in C++, so negative notes need a shift to round down.
// Note -1 gives (-12) / 12 - 1 = -2 and pitch 11, hence "B-2"; note 60 gives 5 - 1 = 4 and pitch
// 0, hence "C4".
std::string noteName(int note) {
    const int octave = note >= 0 ? note / 12 - 1 : (note - 11) / 12 - 1;
    const int pitch = ((note % 12) + 12) % 12;
    return kNoteNames[pitch] + std::to_string(octave);
}

bool LogSpectrogram::compute(const std::vector<float>& samples, int sampleRate,
                             FrequencyRange range, int columns, int rows, std::string* error) {
    const double nyquist = sampleRate / 2.0;
    if (range.high > nyquist) range.high = nyquist;
    if (!(range.low < range.high)) {
        *error = "the frequency range lies above half the sample rate (" +
                 std::to_string(static_cast<int>(nyquist)) + " Hz)";
        return false;
    }
    // Stored before the row table is built, because rowFrequency() reads rows_ and range_. A
    // refused range returns earlier and leaves the previous result in place.
    columns_ = columns;
    rows_ = rows;
    range_ = range;
    seconds_ = static_cast<double>(samples.size()) / sampleRate;
    levels_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), kFloorDb);

    const std::size_t window = windowFrames(sampleRate);
    const std::size_t size = window * kZeroPadding;
    // A real signal's spectrum is symmetric, so FFTW returns just the bins from 0 to half the
    // sample rate, both included.
    const std::size_t bins = size / 2 + 1;
    FftwFloats in(size);
    FftwComplex out(bins);
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(static_cast<int>(size), in.data, out.data, FFTW_ESTIMATE);
    std::vector<float> hann(window);
    double windowSum = 0.0;
    for (std::size_t n = 0; n < window; ++n) {
        hann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / window));
        windowSum += hann[n];
    }
    // A sine of amplitude A gives A × windowSum / 2 at its bin.
    const double scale = 2.0 / windowSum;
    const double binHz = static_cast<double>(sampleRate) / static_cast<double>(size);

    // Each row takes the strongest bin inside it, or where it is narrower than
    // a bin, the magnitude interpolated at its centre.
    struct RowBins {
        std::size_t first, last;  // last < first: none inside
        double centreBin;
    };
    // Worked out once, since the rows are the same for every column. A row holds the bins from its
    // lower edge up to but not including its upper one, so a bin on an edge counts once. Edges at
    // bins 10.2 and 12.0 give first and last 11; edges at 10.2 and 10.8 give first 11 and last 10,
    // so none.
    std::vector<RowBins> rowBins(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const double low = range.low * std::pow(range.high / range.low, double(r) / rows);
        const double high = range.low * std::pow(range.high / range.low, double(r + 1) / rows);
        rowBins[static_cast<std::size_t>(r)] = {
            static_cast<std::size_t>(std::ceil(low / binHz)),
            static_cast<std::size_t>(std::max(0.0, std::ceil(high / binHz) - 1.0)),
            rowFrequency(r) / binHz};
    }

    std::vector<double> magnitude(bins);
    const auto frames = static_cast<std::int64_t>(samples.size());
    for (int c = 0; c < columns; ++c) {
        const auto centre =
            static_cast<std::int64_t>((c + 0.5) * static_cast<double>(frames) / columns);
        const std::int64_t start = centre - static_cast<std::int64_t>(window / 2);
        // Clears the whole buffer, not just the padding: near the ends of the signal the loop
        // below skips positions outside it, and those would keep samples from the previous column.
        // They count as silence.
        std::fill(in.data, in.data + size, 0.0f);
        for (std::size_t n = 0; n < window; ++n) {
            const std::int64_t at = start + static_cast<std::int64_t>(n);
            if (at >= 0 && at < frames)
                in.data[n] = samples[static_cast<std::size_t>(at)] * hann[n];
        }
        fftwf_execute(plan);
        for (std::size_t k = 0; k < bins; ++k) {
            magnitude[k] = std::hypot(out.data[k][0], out.data[k][1]) * scale;
        }
        for (int r = 0; r < rows; ++r) {
            const RowBins& b = rowBins[static_cast<std::size_t>(r)];
            double value = 0.0;
            if (b.last >= b.first && b.last < bins) {
                value =
                    *std::max_element(magnitude.begin() + static_cast<std::ptrdiff_t>(b.first),
                                      magnitude.begin() + static_cast<std::ptrdiff_t>(b.last + 1));
            } else {
                // A centre at bin 10.25 takes three quarters of bin 10 and one quarter of bin 11.
                // The last bin has no upper neighbour and is used alone.
                const auto k = static_cast<std::size_t>(b.centreBin);
                const double t = b.centreBin - static_cast<double>(k);
                value =
                    k + 1 < bins ? magnitude[k] * (1.0 - t) + magnitude[k + 1] * t : magnitude[k];
            }
            const double db = value > 0.0 ? 20.0 * std::log10(value) : kFloorDb;
            // Row by row with columns running fastest, the order level() and the image data both
            // rely on.
            levels_[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                    static_cast<std::size_t>(c)] =
                static_cast<float>(std::max<double>(db, kFloorDb));
        }
    }
    fftwf_destroy_plan(plan);
    return true;
}

// The inverse of rowFrequency(), except that a row's centre comes back as row + 0.5. With 600 rows
// from 50 to 5000 Hz, 500 Hz lies at 300, halfway up. The frequency has to be above 0.
double LogSpectrogram::rowPosition(double frequency) const {
    return rows_ * std::log(frequency / range_.low) / std::log(range_.high / range_.low);
}

double LogSpectrogram::rowFrequency(int row) const {
    return range_.low * std::pow(range_.high / range_.low, (row + 0.5) / rows_);
}

// Averages rather than sums, so the mix cannot exceed the loudest channel; channels in opposite
// phase cancel. On a read error *samples keeps what was read up to then.
bool readMonoMix(const std::string& path, std::vector<float>* samples, int* sampleRate,
                 std::string* error) {
    AudioReader reader;
    if (!reader.open(path, error)) return false;
    const int channels = reader.channels();
    *sampleRate = reader.sampleRate();
    samples->clear();
    // Only a capacity: the length of the result follows from the frames that read() delivers.
    samples->reserve(static_cast<std::size_t>(reader.frames()));
    std::vector<float> block(4096 * static_cast<std::size_t>(channels));
    for (;;) {
        const long got = reader.read(block.data(), 4096, error);
        if (got < 0) return false;
        if (got == 0) break;
        for (long f = 0; f < got; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block[static_cast<std::size_t>(f * channels + c)];
            samples->push_back(sum / static_cast<float>(channels));
        }
    }
    return true;
}

PicturePlotArea logSpectrogramPlotArea(const LogSpectrogram& spectrogram) {
    return {kMarginLeft, kMarginTop, spectrogram.columns(), spectrogram.rows()};
}

bool drawLogSpectrogram(const LogSpectrogram& spectrogram, const std::string& pngPath,
                        const std::string& title, std::string* error) {
    // Sits beside the picture and is removed on each way out after this point. The inner block
    // closes the file, and so flushes it, before gnuplot opens it.
    const std::string dataPath = pngPath + ".levels";
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> data(std::fopen(dataPath.c_str(), "wb"),
                                                             &std::fclose);
        const std::vector<float>& levels = spectrogram.levels();
        if (!data ||
            std::fwrite(levels.data(), sizeof(float), levels.size(), data.get()) != levels.size()) {
            *error = "cannot write the spectrogram's data beside " + pngPath;
            std::remove(dataPath.c_str());
            return false;
        }
    }
    const int columns = spectrogram.columns();
    const int rows = spectrogram.rows();
    const int width = kMarginLeft + columns + kMarginRight;
    const int height = kMarginTop + rows + kMarginBottom;
    // An empty signal still gets a time axis of one second, since gnuplot needs a range with some
    // width.
    const double seconds = spectrogram.seconds() > 0.0 ? spectrogram.seconds() : 1.0;
    const FrequencyRange& range = spectrogram.range();

    std::string script;
    char line[512];
    std::snprintf(line, sizeof line, "set terminal pngcairo size %d,%d font 'sans,9'\n", width,
                  height);
    script += line;
    script += "set output " + gnuplotQuoted(pngPath) + "\n";
    script += "set title " + gnuplotQuoted(title + " (log frequency, channels averaged)") + "\n";
    // Margins in exact pixels, so the plot area is one pixel a row and a column.
    std::snprintf(line, sizeof line,
                  "set lmargin at screen %.9g\nset rmargin at screen %.9g\n"
                  "set tmargin at screen %.9g\nset bmargin at screen %.9g\n",
                  double(kMarginLeft) / width, double(kMarginLeft + columns) / width,
                  1.0 - double(kMarginTop) / height, 1.0 - double(kMarginTop + rows) / height);
    script += line;
    std::snprintf(line, sizeof line, "set xrange [0:%.9g]\nset yrange [0:%d]\nset y2range [0:%d]\n",
                  seconds, rows, rows);
    script += line;
    script += "set xlabel 'seconds'\nset ylabel 'note'\nset y2label 'Hz'\n";
    std::snprintf(line, sizeof line, "set cbrange [%g:0]\n", kLowestShownDb);
    script += line;
    script += "set cblabel 'dBFS'\nset colorbox user origin screen ";
    // The colour box starts 70 pixels right of the plot, leaving room for the hertz labels, and is
    // 18 pixels wide and as tall as the plot. Screen positions count from the bottom, hence the
    // subtraction from 1.
    std::snprintf(line, sizeof line, "%.9g,%.9g size screen %.9g,%.9g\n",
                  double(kMarginLeft + columns + 70) / width,
                  1.0 - double(kMarginTop + rows) / height, 18.0 / width, double(rows) / height);
    script += line;
    // Brightness rises with level, so the loudest row is the brightest.
    script +=
        "set palette defined (-120 '#000000', -90 '#1c0f4a', -60 '#7a1d6e', "
        "-30 '#e0533a', -10 '#fbb13c', 0 '#fffbe0')\n";
    script += "set tics out\nset ytics nomirror\nset y2tics nomirror\nset ytics (";
    // Tracks whether a label has been written, not the loop's first turn, because notes below the
    // range are skipped and must not leave a leading comma.
    bool first = true;
    for (int note = 0; note < 140; note += 12) {  // every C
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        if (f < range.low || f > range.high) continue;
        std::snprintf(line, sizeof line, "%s'%s' %.6g", first ? "" : ", ", noteName(note).c_str(),
                      spectrogram.rowPosition(f));
        script += line;
        first = false;
    }
    script += ")\nset y2tics (";
    first = true;
    // Labels at 1, 2 and 5 in each decade: a range of 50 to 5000 Hz gets 50, 100, 200, 500, 1k, 2k
    // and 5k.
    for (double decade = 1.0; decade < 1e6; decade *= 10.0) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double f = m * decade;
            if (f < range.low || f > range.high) continue;
            std::snprintf(line, sizeof line, "%s'%s' %.6g", first ? "" : ", ",
                          f >= 1000.0 ? (std::to_string(static_cast<int>(f / 1000)) + "k").c_str()
                                      : std::to_string(static_cast<int>(f)).c_str(),
                          spectrogram.rowPosition(f));
            script += line;
            first = false;
        }
    }
    script += ")\n";
    // The origin is the centre of the first cell, half a cell in from both axes. Ten seconds over
    // 1000 columns give dx 0.01 and a start at 0.005; in height, row r covers r to r + 1, matching
    // rowPosition().
    std::snprintf(line, sizeof line,
                  "plot %s binary array=(%d,%d) format='%%float' origin=(%.9g,0.5) dx=%.9g dy=1 "
                  "with image notitle\n",
                  gnuplotQuoted(dataPath).c_str(), columns, rows, seconds / columns / 2.0,
                  seconds / columns);
    script += line;
    const bool drawn = runProgram({"gnuplot"}, script, "gnuplot-nox", error);
    std::remove(dataPath.c_str());
    return drawn;
}

bool drawLogSpectrogramOf(const std::string& audioPath, FrequencyRange range,
                          const std::string& pngPath, const std::string& title,
                          std::string* error) {
    constexpr int kColumns = 1000;
    constexpr int kRows = 600;
    std::vector<float> samples;
    int rate = 0;
    LogSpectrogram spectrogram;
    // Each step needs the one before it, so the chain stops at the first failure, and *error is
    // left as that step set it.
    return readMonoMix(audioPath, &samples, &rate, error) &&
           spectrogram.compute(samples, rate, range, kColumns, kRows, error) &&
           drawLogSpectrogram(spectrogram, pngPath, title, error);
}

}  // namespace korvelin::render
