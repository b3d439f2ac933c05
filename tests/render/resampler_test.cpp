// Sample-rate conversion: a reference tone keeps its frequency, level and
// phase through the reader and the writer, the length is exact, and a tone
// above the new rate's Nyquist frequency is removed rather than folded down.
#include "host/render/resampler.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

// Builds sine tones in memory, sends them through a rate converter and compares the result with
// the same sine computed at the new rate. The reader tests write the input to a temporary file,
// open it with an AudioReader that moves into a ResamplingReader, and drain that with readAll. The
// writer test pushes blocks through a ResamplingWriter whose callback feeds an AudioWriter, then
// loads the finished file. Every tone starts at phase zero on frame 0, so the ideal value follows
// from the frame index alone.
Audio tone(int rate, std::size_t frames, std::vector<std::pair<double, double>> channels) {
    Audio audio;
    audio.sampleRate = rate;
    for (const auto& [frequency, amplitude] : channels) {
        std::vector<float> x(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            x[i] = static_cast<float>(amplitude *
                                      std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        }
        audio.channels.push_back(std::move(x));
    }
    return audio;
}

// Reads all of it in blocks of changing size, as the render does.
std::vector<std::vector<float>> readAll(render::ResamplingReader& reader) {
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(reader.channels()));
    // Room for 5000 interleaved frames; the requests below count frames, so none of them may
    // exceed that.
    std::vector<float> block(5000 * channels.size());
    const long sizes[] = {512, 1, 4999, 64, 3000};
    std::string error;
    for (std::size_t n = 0;; ++n) {
        const long got = reader.read(block.data(), sizes[n % std::size(sizes)], &error);
        // An ASSERT would not compile in a function that returns a value, so the line below ends
        // the loop on an error as well as at the end of the data.
        EXPECT_GE(got, 0) << error;
        if (got <= 0) break;
        for (long f = 0; f < got; ++f) {
            for (std::size_t c = 0; c < channels.size(); ++c) {
                // Undoes the interleaving: with two channels, frame 3 of the second one sits at
                // index 3 * 2 + 1 = 7.
                channels[c].push_back(block[static_cast<std::size_t>(f) * channels.size() + c]);
            }
        }
    }
    return channels;
}

// The largest difference from the ideal tone at `rate`, away from the ends.
double phaseError(const std::vector<float>& x, double frequency, double amplitude, int rate) {
    double worst = 0.0;
    for (std::size_t i = x.size() / 4; i < x.size() * 3 / 4; ++i) {
        // A delay shows up here as an error: one frame late at 1000 Hz, 48000 Hz and amplitude 0.5
        // is off by up to about 0.065, far above the 1e-4 that expectTone allows.
        const double ideal = amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
        worst = std::max(worst, std::abs(x[i] - ideal));
    }
    return worst;
}

// The spectrum's peak near the tone, then the level, then the waveform itself:
// the last holds the frequency, level and phase to a hundredth of a percent.
void expectTone(const std::vector<float>& x, double frequency, double amplitude, int rate) {
    const std::size_t start = x.size() / 4;
    const std::size_t length = x.size() / 2;
    const std::size_t window = std::min<std::size_t>(length, 16384);
    // Two passes: for 1000 Hz the first covers 900 to 1100 Hz in steps of 5 Hz, the second 5 Hz to
    // either side of that peak in steps of 0.25 Hz, and the result may be 0.5 Hz off.
    const double step = frequency / 200.0;
    const double coarse =
        peakFrequency(x, start, window, frequency * 0.9, frequency * 1.1, step, rate);
    EXPECT_NEAR(peakFrequency(x, start, window, coarse - step, coarse + step, step / 20.0, rate),
                frequency, step / 10.0);
    // A sine's RMS is its amplitude divided by the square root of 2, so the right level gives a
    // ratio of 1, which is 0 dB.
    const double levelDb = 20.0 * std::log10(rms(x, start, length) * std::sqrt(2.0) / amplitude);
    EXPECT_NEAR(levelDb, 0.0, 0.01);
    EXPECT_LT(phaseError(x, frequency, amplitude, rate), 1e-4);  // aligned, not delayed
}

TEST(Resampler, ReaderKeepsAToneFrequencyLevelAndPhase) {
    struct Case {
        int from, to;
        double frequency;
    };
    const Case cases[] = {{44100, 48000, 1000.0}, {48000, 44100, 5000.0}, {44100, 96000, 440.0},
                          {96000, 22050, 3000.0}, {22050, 44100, 7000.0}, {8000, 192000, 220.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        TempFolder folder;
        // One and a half seconds plus 7 frames, so that the converted length needs rounding: 66157
        // frames at 44100 Hz become 72007.62 at 48000 Hz, and 72008 are expected.
        const std::size_t frames = static_cast<std::size_t>(c.from) * 3 / 2 + 7;
        // The channels differ in frequency and level, so swapped or mixed channels fail. Both
        // tones stay below half of the lower rate in every case.
        writeAudio(folder.path("in.wav"),
                   tone(c.from, frames, {{c.frequency, 0.5}, {c.frequency * 1.25, 0.25}}));
        auto file = std::make_unique<render::AudioReader>();
        std::string error;
        ASSERT_TRUE(file->open(folder.path("in.wav"), &error)) << error;
        render::ResamplingReader reader;
        // The reader takes over the opened file; `file` is null from here on.
        ASSERT_TRUE(reader.open(std::move(file), c.to, &error)) << error;
        EXPECT_EQ(reader.sampleRate(), c.to);
        EXPECT_EQ(reader.fileSampleRate(), c.from);
        const auto expectedFrames =
            static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * c.to / c.from));
        EXPECT_EQ(reader.frames(), expectedFrames);
        const auto channels = readAll(reader);
        ASSERT_EQ(channels.size(), 2u);
        EXPECT_EQ(static_cast<std::int64_t>(channels[0].size()), expectedFrames);
        expectTone(channels[0], c.frequency, 0.5, c.to);
        expectTone(channels[1], c.frequency * 1.25, 0.25, c.to);
    }
}

TEST(Resampler, ReaderAtTheFilesOwnRateHandsTheSamplesThrough) {
    TempFolder folder;
    const Audio in = tone(48000, 10007, {{1234.5, 0.7}});
    writeAudio(folder.path("in.wav"), in);
    auto file = std::make_unique<render::AudioReader>();
    std::string error;
    ASSERT_TRUE(file->open(folder.path("in.wav"), &error)) << error;
    render::ResamplingReader reader;
    ASSERT_TRUE(reader.open(std::move(file), 48000, &error)) << error;
    EXPECT_EQ(reader.frames(), 10007);
    // Compares floats for equality, so neither the file nor the reader may change a single sample.
    EXPECT_EQ(readAll(reader), in.channels);  // bit for bit
}

TEST(Resampler, ToneAboveTheNewNyquistFrequencyIsRemoved) {
    TempFolder folder;
    // 15 kHz and 1 kHz at 44.1 kHz, down to 22.05 kHz: a fold-down would put
    // the 15 kHz tone at 7.05 kHz.
    Audio in = tone(44100, 44100, {{15000.0, 0.5}});
    const Audio low = tone(44100, 44100, {{1000.0, 0.25}});
    // tone() gives each pair its own channel, so the two tones are summed by hand into one; the
    // peak stays within 0.75.
    for (std::size_t i = 0; i < in.frames(); ++i) in.channels[0][i] += low.channels[0][i];
    writeAudio(folder.path("in.wav"), in);
    auto file = std::make_unique<render::AudioReader>();
    std::string error;
    ASSERT_TRUE(file->open(folder.path("in.wav"), &error)) << error;
    render::ResamplingReader reader;
    ASSERT_TRUE(reader.open(std::move(file), 22050, &error)) << error;
    const auto out = readAll(reader);
    ASSERT_EQ(out[0].size(), 22050u);
    // The waveform check covers the mixture too: a remainder of the 15 kHz tone above 1e-4 in the
    // middle half fails it.
    expectTone(out[0], 1000.0, 0.25, 22050);
    // 22050 - 15000 = 7050 Hz. The 11025 frames last half a second, in which both measured
    // frequencies complete whole cycles, 3525 and 500.
    const double folded = magnitudeAt(out[0], 5000, 11025, 7050.0, 22050);
    const double kept = magnitudeAt(out[0], 5000, 11025, 1000.0, 22050);
    EXPECT_LT(20.0 * std::log10(folded / kept), -100.0);
}

TEST(Resampler, WriterConvertsBackToTheFileRateWithTheExactLength) {
    struct Case {
        int from, to;
        double frequency;
    };
    const Case cases[] = {{96000, 44100, 1000.0}, {44100, 48000, 2500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        TempFolder folder;
        const std::string path = folder.path("out.wav");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        render::AudioWriter file;
        std::string error;
        ASSERT_TRUE(
            file.open(fd, render::FileFormat::kWav, render::SampleFormat::kFloat, 1, c.to, &error))
            << error;
        render::ResamplingWriter writer;
        // The callback holds `file` by reference, so `file` must outlive the writer's last call.
        // It also passes the file's error text and result back through the writer.
        ASSERT_TRUE(writer.open(
            [&file](const float* x, long n, std::string* why) { return file.write(x, n, why); }, 1,
            c.from, c.to, &error))
            << error;
        // The extra 333 frames make the length inexact: 96333 frames at 96000 Hz come to 44252.97
        // at 44100 Hz, rounded to 44253.
        const std::size_t frames = static_cast<std::size_t>(c.from) + 333;
        const Audio in = tone(c.from, frames, {{c.frequency, 0.5}});
        for (std::size_t done = 0, n = 0; done < frames; ++n) {
            // Alternates blocks of 700 frames and 1 frame, cutting the last to what is left: 96333
            // frames are 137 such pairs and a final 296.
            const std::size_t size = std::min<std::size_t>(n % 2 == 0 ? 700 : 1, frames - done);
            ASSERT_TRUE(writer.write(in.channels[0].data() + done, static_cast<long>(size), &error))
                << error;
            done += size;
        }
        // Must come before the file is closed, since anything finish() still delivers goes through
        // the callback into it.
        ASSERT_TRUE(writer.finish(&error)) << error;
        ASSERT_TRUE(file.close(&error)) << error;
        const Audio out = readAudio(path);
        ASSERT_EQ(out.channels.size(), 1u);
        EXPECT_EQ(out.sampleRate, c.to);
        EXPECT_EQ(static_cast<std::int64_t>(out.frames()),
                  std::llround(static_cast<double>(frames) * c.to / c.from));
        EXPECT_EQ(writer.framesWritten(), static_cast<std::int64_t>(out.frames()));
        expectTone(out.channels[0], c.frequency, 0.5, c.to);
    }
}

}  // namespace
}  // namespace korvelin::testing
