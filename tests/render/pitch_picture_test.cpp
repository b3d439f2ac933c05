// The log-frequency spectrogram: a known tone's peak lands at its row, at the
// level a sine of its amplitude has, only in the columns where it sounds; and
// in the drawn picture the brightest pixel of a column is on that row.
#include "host/render/pitch_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

using render::FrequencyRange;
using render::LogSpectrogram;

std::vector<float> sine(double frequency, double amplitude, int rate, double seconds,
                        double from = 0.0) {
    std::vector<float> x(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = static_cast<std::size_t>(from * rate); i < x.size(); ++i) {
        x[i] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    }
    return x;
}

int loudestRow(const LogSpectrogram& s, int column) {
    int best = 0;
    for (int r = 1; r < s.rows(); ++r) {
        if (s.level(column, r) > s.level(column, best)) best = r;
    }
    return best;
}

TEST(LogSpectrogram, ToneLandsAtItsRowAtItsLevel) {
    struct Case {
        double frequency;
        int rate;
        FrequencyRange range;
    };
    const Case cases[] = {
        {440.0, 44100, {}},
        {30.0, 44100, {}},
        {8000.0, 44100, {}},
        {61.7354, 44100, {}},  // B1, between two C lines
        {55.0, 48000, {50.0, 5000.0}},
        {1000.0, 22050, {}},  // range cut at 11025 Hz
        {15000.0, 96000, {5000.0, 40000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        LogSpectrogram s;
        std::string error;
        ASSERT_TRUE(
            s.compute(sine(c.frequency, 0.5, c.rate, 2.0), c.rate, c.range, 20, 600, &error))
            << error;
        EXPECT_LE(s.range().high, c.rate / 2.0);
        const int expected = static_cast<int>(std::floor(s.rowPosition(c.frequency)));
        EXPECT_GE(expected, 0);
        EXPECT_LT(expected, s.rows());
        for (int column : {5, 10, 14}) {
            EXPECT_NEAR(loudestRow(s, column), expected, 1) << column;
            EXPECT_NEAR(s.level(column, loudestRow(s, column)), 20.0 * std::log10(0.5), 0.5);
        }
        // Two semitones away the tone is far down; below 100 Hz, where the
        // third of a second window cannot part semitones, an octave away.
        const double interval = c.frequency < 100.0 ? 12.0 : 2.0;
        const double away = s.rowPosition(c.frequency * std::pow(2.0, interval / 12.0));
        if (away < s.rows()) {
            EXPECT_LT(s.level(10, static_cast<int>(away)), -40.0);
        }
    }
}

TEST(LogSpectrogram, ColumnsFollowTimeAndSilenceIsAtTheFloor) {
    // Silent for the first second, then a tone. A column's window spans a
    // third of a second, so only columns whose window lies on one side count.
    LogSpectrogram s;
    std::string error;
    ASSERT_TRUE(s.compute(sine(1000.0, 0.25, 44100, 2.0, 1.0), 44100, {}, 40, 300, &error));
    EXPECT_DOUBLE_EQ(s.seconds(), 2.0);
    const int row = static_cast<int>(s.rowPosition(1000.0));
    for (int column = 0; column < 15; ++column) EXPECT_LT(s.level(column, row), -100.0) << column;
    for (int column = 25; column <= 35; ++column) {
        EXPECT_NEAR(s.level(column, row), 20.0 * std::log10(0.25), 0.5) << column;
    }
}

TEST(LogSpectrogram, RangesAndNoteNames) {
    struct Case {
        const char* text;
        bool good;
        double low, high;
    };
    const Case ranges[] = {
        {"20:20000", true, 20, 20000}, {"55.5:1e4", true, 55.5, 10000}, {"100:50", false, 0, 0},
        {"0:100", false, 0, 0},        {"-5:100", false, 0, 0},         {"100", false, 0, 0},
        {"100:", false, 0, 0},         {":100", false, 0, 0},           {"20:20k", false, 0, 0},
        {"50:50", false, 0, 0},        {"20:inf", false, 0, 0},         {"nan:100", false, 0, 0}};
    for (const Case& c : ranges) {
        FrequencyRange range;
        EXPECT_EQ(render::parseFrequencyRange(c.text, &range), c.good) << c.text;
        if (c.good) {
            EXPECT_DOUBLE_EQ(range.low, c.low) << c.text;
            EXPECT_DOUBLE_EQ(range.high, c.high) << c.text;
        }
    }
    const std::pair<int, const char*> notes[] = {{60, "C4"},  {69, "A4"},  {0, "C-1"},
                                                 {11, "B-1"}, {127, "G9"}, {42, "F#2"}};
    for (const auto& [note, name] : notes) EXPECT_EQ(render::noteName(note), name);

    LogSpectrogram s;
    std::string error;
    EXPECT_FALSE(s.compute(sine(100.0, 0.5, 8000, 0.5), 8000, {5000.0, 9000.0}, 10, 10, &error));
    EXPECT_NE(error.find("4000 Hz"), std::string::npos) << error;
}

int brightness(const Picture& picture, int x, int y) {
    const std::uint8_t* pixel = picture.at(x, y);
    return pixel[0] + pixel[1] + pixel[2];
}

TEST(LogSpectrogram, PictureShowsTheToneOnItsRow) {
    if (!programOnPath("gnuplot")) GTEST_SKIP() << "the picture needs gnuplot (Debian gnuplot-nox)";
    TempFolder folder;
    struct Case {
        double frequency;
        FrequencyRange range;
    };
    for (const Case& c : {Case{440.0, {}}, Case{3520.0, {100.0, 10000.0}}}) {
        SCOPED_TRACE(c.frequency);
        LogSpectrogram s;
        std::string error;
        ASSERT_TRUE(
            s.compute(sine(c.frequency, 0.5, 44100, 1.0), 44100, c.range, 200, 300, &error));
        const std::string path = folder.path("log.png");
        ASSERT_TRUE(render::drawLogSpectrogram(s, path, "tone", &error)) << error;
        const Picture picture = readPng(path);
        ASSERT_FALSE(picture.rgb.empty());
        const render::PicturePlotArea area = render::logSpectrogramPlotArea(s);
        ASSERT_LE(area.left + area.width, picture.width);
        ASSERT_LE(area.top + area.height, picture.height);
        // Row r is drawn r pixels up from the area's bottom edge.
        const int expected =
            area.top + area.height - 1 - static_cast<int>(std::floor(s.rowPosition(c.frequency)));
        for (int x : {area.left + 50, area.left + 100, area.left + 150}) {
            int brightest = area.top;
            for (int y = area.top; y < area.top + area.height; ++y) {
                if (brightness(picture, x, y) > brightness(picture, x, brightest)) brightest = y;
            }
            EXPECT_NEAR(brightest, expected, 2) << x;
        }
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"log.png"});  // the data file is gone
}

}  // namespace
}  // namespace korvelin::testing
