// Each factory program as a host plays it: the bank file loaded into the built
// plug-in, a fixed excitation rendered through it, and what the program claims
// measured in the output. The test runs in examples/presets/, as a host started
// there would, so that the programs find their maps by file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect/parameters.h"
#include "effect/program_record.h"
#include "engine/rate.h"
#include "host/plugin_host.h"
#include "host/render/preset_file.h"
#include "tools/factory/factory_bank.h"

namespace korvelin::factory {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr double kNoiseSeconds = 1.0;  // the input stops here
constexpr double kHoldSeconds = 3.0;   // the notes are released here
constexpr double kTotalSeconds = 3.5;
constexpr int kTuningWindow = 1 << 16;  // 1.49 s of the tail, from 0.1 s after the input
constexpr double kCentsTolerance = 6.0;

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<ProgramRecord> bank;  // as the plug-in holds it after the render
};

// The bank file, loaded into a fresh instance as one bank chunk, then program p
// made current and played: -12 dBFS RMS white noise (a seed of the test's own,
// not the generator's) with the program's notes held.
enum class Input { kNoise, kPhrase };

Render render(int p, float rate = kRate, Input input = Input::kNoise) {
    render::PresetFile bank;
    std::string error;
    EXPECT_TRUE(render::readPresetFile("korvelin-factory.fxb", &bank, &error)) << error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    Render out;
    if (plugin == nullptr || bank.chunk.size() != kBankChunkSize) return out;
    plugin->open();
    plugin->setSampleRate(rate);
    plugin->setBlockSize(kBlock);
    plugin->resume();
    EXPECT_EQ(plugin->setChunk(bank.chunk, false), 1);
    plugin->setProgram(p);

    const Program& program = programs()[p];
    std::mt19937 random(20261218);
    const float half = kNoiseRms * std::sqrt(3.0f);
    std::uniform_real_distribution<float> noise(-half, half);
    const std::vector<float> phrase =
        input == Input::kPhrase ? pluckedPhrase(rate) : std::vector<float>{};
    const double hold = input == Input::kPhrase ? kPhraseSeconds : kHoldSeconds;
    const long noiseEnd = input == Input::kNoise ? std::lround(kNoiseSeconds * rate) : 0;
    const long holdEnd = std::lround(hold * rate);
    const long total =
        std::lround((input == Input::kPhrase ? kPhraseSeconds + 1.0 : kTotalSeconds) * rate);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    for (long start = 0; start < total; start += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            const long n = start + i;
            const bool on = n < noiseEnd;
            inL[i] = on ? noise(random) : 0.0f;
            inR[i] = on ? noise(random) : 0.0f;
            if (n < static_cast<long>(phrase.size())) inL[i] = inR[i] = phrase[n];
        }
        std::vector<host::MidiMessage> events;
        const auto all = [&](std::uint8_t status, int offset) {
            for (int note : program.notes) {
                events.push_back({offset, status, static_cast<std::uint8_t>(note), 100});
            }
            if (program.feedbackNote >= 0) {
                events.push_back({offset, static_cast<std::uint8_t>(status | 1),
                                  static_cast<std::uint8_t>(program.feedbackNote), 100});
            }
        };
        if (start == 0) all(0x90, 0);
        if (start <= holdEnd && holdEnd < start + kBlock)
            all(0x80, static_cast<int>(holdEnd - start));
        if (!events.empty()) plugin->processEvents(events);
        plugin->processReplacing(in, outs, kBlock);
        out.left.insert(out.left.end(), outL.begin(), outL.end());
        out.right.insert(out.right.end(), outR.begin(), outR.end());
    }
    const std::vector<std::uint8_t> chunk = plugin->getChunk(false);
    EXPECT_EQ(chunk.size(), kBankChunkSize);
    out.bank.resize(kNumPrograms);
    if (chunk.size() == kBankChunkSize) std::memcpy(out.bank.data(), chunk.data(), kBankChunkSize);
    return out;
}

const Render& rendered(int p) {
    static std::map<int, Render> renders;
    auto found = renders.find(p);
    if (found == renders.end()) found = renders.emplace(p, render(p)).first;
    return found->second;
}

double rms(const std::vector<float>& x, long from, long to) {
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}
double dB(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// ---------------------------------------------------------------------------
// The map as its file states it, read here on its own: cents over BaseFreq for
// the notes the [Exact Tuning] section gives, the span from note 0 to the
// highest one repeated upward.
std::vector<double> mapFrequencies(const std::string& file) {
    std::vector<double> cents(128);
    for (int n = 0; n < 128; ++n) cents[n] = 100.0 * n;
    double base = 8.175798915643707;
    if (file.empty()) {
        std::vector<double> hz(128);
        for (int n = 0; n < 128; ++n) hz[n] = base * std::pow(2.0, cents[n] / 1200.0);
        return hz;
    }
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    std::string line;
    int highest = -1;
    while (std::getline(in, line)) {
        int note = 0;
        double value = 0.0;
        if (std::sscanf(line.c_str(), "BaseFreq = %lf", &value) == 1) base = value;
        if (std::sscanf(line.c_str(), "note %d = %lf", &note, &value) == 2) {
            cents.at(note) = value;
            highest = std::max(highest, note);
        }
    }
    const double span = cents[highest];
    for (int k = 0; highest + k < 128; ++k) cents[highest + k] = span + cents[k];
    std::vector<double> hz(128);
    for (int n = 0; n < 128; ++n) hz[n] = base * std::pow(2.0, cents[n] / 1200.0);
    return hz;
}

// Where the comb of a key of frequency f, with the one-pole brightness b in its
// loop, rings near its h-th harmonic: where the loop's phase is a whole number
// of turns. The plug-in sets the loop, the one sample of the ring's write
// before its read and the filter's own delay at the fundamental included, to
// the key's period with the brightness `tuned`; at another brightness the
// filter's delay, and so the partial, moves.
double filterPhase(double b, double w) {
    return std::atan2((1.0 - b) * std::sin(w), 1.0 - (1.0 - b) * std::cos(w));
}
double combPartial(double f, int h, double b, double tuned) {
    // The ring's read as the plug-in sets it, with its own delay at each frequency.
    const LagrangeTap tap = combTap(kRate / f, static_cast<float>(tuned), kRingSize);
    double w = 2.0 * M_PI * h * f / kRate;
    for (int i = 0; i < 20; ++i) {
        w = (2.0 * M_PI * h - filterPhase(b, w)) / (1.0 + tapPhaseDelay(tap, w));
    }
    return w * kRate / (2.0 * M_PI);
}

std::size_t powerOfTwoAtMost(std::size_t n) {
    std::size_t p = 1;
    while (2 * p <= n) p *= 2;
    return p;
}

// The radix-2 transform of the first n samples of x (n a power of two).
std::vector<std::complex<double>> transform(const std::vector<float>& x, std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = x[i];
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t j = 0; j < len / 2; ++j, w *= step) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
    return a;
}

std::vector<double> magnitudeSpectrum(const std::vector<float>& x, long from) {
    std::vector<std::complex<double>> a(kTuningWindow);
    for (int i = 0; i < kTuningWindow; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kTuningWindow);
        a[i] = x[from + i] * window;
    }
    // Radix 2, in place.
    for (int i = 1, j = 0; i < kTuningWindow; ++i) {
        int bit = kTuningWindow >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= kTuningWindow; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / len);
        for (int i = 0; i < kTuningWindow; i += len) {
            std::complex<double> w = 1.0;
            for (int j = 0; j < len / 2; ++j, w *= step) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
    std::vector<double> m(kTuningWindow / 2);
    for (int i = 0; i < kTuningWindow / 2; ++i) m[i] = std::abs(a[i]);
    return m;
}

// The strongest spectral peaks between 60 Hz and 1 kHz, each a local maximum
// placed between bins by a parabola through its log magnitudes, none within
// 3 % of a stronger one, none weaker than the strongest by 30 dB or more.
std::vector<double> strongestPeaks(const std::vector<double>& m, int count) {
    const double binHz = kRate / kTuningWindow;
    std::vector<std::pair<double, double>> found;  // magnitude, Hz
    for (int i = static_cast<int>(60.0 / binHz); i < static_cast<int>(1000.0 / binHz); ++i) {
        if (m[i] > m[i - 1] && m[i] >= m[i + 1] && m[i] > 0.0) {
            const double l = std::log(m[i - 1] + 1e-30), c = std::log(m[i]),
                         r = std::log(m[i + 1] + 1e-30);
            const double offset = 0.5 * (l - r) / (l - 2.0 * c + r);
            found.push_back({m[i], (i + offset) * binHz});
        }
    }
    std::sort(found.rbegin(), found.rend());
    std::vector<double> peaks;
    for (const auto& peak : found) {
        if (peak.first < found.front().first * 0.0316) break;
        const double hz = peak.second;
        const bool apart = std::all_of(peaks.begin(), peaks.end(),
                                       [&](double p) { return std::fabs(hz / p - 1.0) > 0.03; });
        if (apart) peaks.push_back(hz);
        if (static_cast<int>(peaks.size()) == count) break;
    }
    return peaks;
}

// The distance in cents from `hz` to the nearest partial of a sounding key. A
// key whose LFO moves its brightness rings anywhere between the partials of
// its brightest and its darkest moment.
double centsToNearestPartial(double hz, const ProgramRecord& record, const Program& program,
                             const std::vector<double>& frequencies) {
    double best = 1e9;
    for (int k = 0; k < kNumKeys; ++k) {
        const float* s = record.keys[k].slot;
        if (!(s[kSlotLevel] > 0.0f)) continue;
        const bool played =
            std::find(program.notes.begin(), program.notes.end(), k + 12) != program.notes.end();
        if (s[kSlotEnvToLevel] >= 1.0f && !played) continue;  // its envelope stays shut
        // The LFO multiplies the brightness by 1 − lfoToBrightness (1 − L) / 2,
        // L from −1 to 1; the key is tuned at the mean, L = 0.
        const double b = s[kSlotBrightness];
        const double depth = s[kSlotLfoToBrightness];
        const bool lfo = depth > 0.0 || s[kSlotLfoToPan] > 0.0;
        const double tuned = lfo ? b * (1.0 - 0.5 * depth) : b;
        const double bright = b;
        const double dark = lfo ? std::max(0.05, b * (1.0 - depth)) : b;
        for (int h = 1; h <= 16; ++h) {
            const double high = combPartial(frequencies[k + 12], h, bright, tuned);
            const double low = combPartial(frequencies[k + 12], h, dark, tuned);
            const double cents = hz > high  ? 1200.0 * std::log2(hz / high)
                                 : hz < low ? 1200.0 * std::log2(low / hz)
                                            : 0.0;
            best = std::min(best, cents);
        }
    }
    return best;
}

class FactoryProgram : public ::testing::TestWithParam<int> {};

TEST_P(FactoryProgram, LoadsWithItsMapAndStaysWithinFullScale) {
    const int p = GetParam();
    const Render& out = rendered(p);
    ASSERT_FALSE(out.left.empty());
    // The map was found by its name: a failed read would have emptied the path.
    EXPECT_STREQ(out.bank[p].tuningPath, programs()[p].tuning);
    EXPECT_STREQ(out.bank[p].programName, programs()[p].name);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "frame " << i;
        peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    }
    EXPECT_LE(peak, 1.0f) << "over full scale on -12 dBFS noise";
    // The volume was chosen for at most -6 dBFS on the generator's noise (and
    // on the phrase): another noise lands near it or below.
    EXPECT_GT(peak, 0.0f);
    EXPECT_LE(dB(peak), dB(kCalibratedPeak) + 1.5);
}

TEST_P(FactoryProgram, RingsAfterTheInputStops) {
    const int p = GetParam();
    const Render& out = rendered(p);
    ASSERT_FALSE(out.left.empty());
    const long from = std::lround((kNoiseSeconds + 0.1) * kRate);
    const long to = std::lround((kNoiseSeconds + 0.6) * kRate);
    const double input =
        rms(out.left, std::lround(0.5 * kRate), std::lround(kNoiseSeconds * kRate));
    const double tail = std::max(rms(out.left, from, to), rms(out.right, from, to));
    EXPECT_GT(dB(tail), -50.0) << "tail " << dB(tail) << " dBFS, " << dB(input)
                               << " dBFS while the noise played";
}

TEST_P(FactoryProgram, StrongestPartialsAreInTuneWithItsMap) {
    const int p = GetParam();
    const Program& program = programs()[p];
    const Render& out = rendered(p);
    ASSERT_FALSE(out.left.empty());
    const std::vector<double> map = mapFrequencies(program.tuning);
    const std::vector<double> standard = mapFrequencies("");
    const long from = std::lround((kNoiseSeconds + 0.1) * kRate);
    std::vector<float> mono(out.left.size());
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = out.left[i] + out.right[i];
    const std::vector<double> peaks = strongestPeaks(magnitudeSpectrum(mono, from), 8);
    ASSERT_FALSE(peaks.empty());
    double worstOffStandard = 0.0;
    for (double hz : peaks) {
        const double cents = centsToNearestPartial(hz, out.bank[p], program, map);
        EXPECT_LT(cents, kCentsTolerance) << hz << " Hz is " << cents << " cents from the map";
        worstOffStandard =
            std::max(worstOffStandard, centsToNearestPartial(hz, out.bank[p], program, standard));
    }
    // A map other than the standard one shows: some partial is out of place there.
    if (program.tuning[0] != '\0') {
        EXPECT_GT(worstOffStandard, kCentsTolerance);
    }
}

TEST(FactoryBank, ThePluckedPhraseIsAsTheTableSays) {
    const std::vector<float> phrase = pluckedPhrase(kRate);
    float peak = 0.0f;
    for (float v : phrase) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(dB(peak), -2.8, 0.01);
    const double level = dB(rms(phrase, 0, static_cast<long>(phrase.size())));
    std::printf("figure: the phrase's RMS %.1f dBFS\n", level);
    EXPECT_NEAR(level, -20.9, 0.5);
}

TEST_P(FactoryProgram, PeaksAtMostMinusSixDbfsOnThePluckedPhrase) {
    const int p = GetParam();
    const Render out = render(p, kRate, Input::kPhrase);
    ASSERT_FALSE(out.left.empty());
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    }
    EXPECT_LE(dB(peak), dB(kCalibratedPeak) + 0.01) << programs()[p].name;
    EXPECT_GT(dB(peak), -20.0) << programs()[p].name << " is far quieter than the rest";
}

// On the noise, at every rate: at most 1 % of the output's power lies below
// 20 Hz, and neither channel has a DC offset above -60 dBFS.
TEST_P(FactoryProgram, NoRumbleAndNoDcAtEveryRate) {
    const int p = GetParam();
    double worstShare = 0.0;
    double worstDc = -300.0;
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        const Render out = render(p, rate);
        ASSERT_FALSE(out.left.empty());
        double below = 0.0;
        double all = 0.0;
        for (const std::vector<float>* channel : {&out.left, &out.right}) {
            const std::size_t n = powerOfTwoAtMost(channel->size());
            const auto x = transform(*channel, n);
            const double binHz = rate / static_cast<double>(n);
            for (std::size_t i = 0; i <= n / 2; ++i) {
                const double power = std::norm(x[i]);
                all += power;
                if (i * binHz < 20.0) below += power;
            }
            double mean = 0.0;
            for (float v : *channel) mean += v;
            mean /= static_cast<double>(channel->size());
            EXPECT_LE(dB(std::fabs(mean)), -60.0) << "DC at " << rate << " Hz";
            worstDc = std::max(worstDc, dB(std::fabs(mean)));
        }
        EXPECT_LE(below / all, 0.01) << 100.0 * below / all << " % below 20 Hz at " << rate;
        worstShare = std::max(worstShare, below / all);
    }
    std::printf("figure: %s: at most %.2f %% below 20 Hz, DC at most %.0f dBFS\n",
                programs()[p].name, 100.0 * worstShare, worstDc);
}

INSTANTIATE_TEST_SUITE_P(Bank, FactoryProgram, ::testing::Range(0, kNumPrograms),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = fileStem(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return "p" + name;
                         });

TEST(FactoryBank, NoTwoProgramsRenderTheSame) {
    // Apart by more than -30 dB of difference against the louder one of each pair.
    for (int a = 0; a < kNumPrograms; ++a) {
        for (int b = a + 1; b < kNumPrograms; ++b) {
            const Render& x = rendered(a);
            const Render& y = rendered(b);
            ASSERT_EQ(x.left.size(), y.left.size());
            double difference = 0.0, louder = 0.0, ex = 0.0, ey = 0.0;
            for (std::size_t i = 0; i < x.left.size(); ++i) {
                const double dl = x.left[i] - y.left[i], dr = x.right[i] - y.right[i];
                difference += dl * dl + dr * dr;
                ex += x.left[i] * x.left[i] + x.right[i] * x.right[i];
                ey += y.left[i] * y.left[i] + y.right[i] * y.right[i];
            }
            louder = std::max(ex, ey);
            EXPECT_GT(10.0 * std::log10(difference / louder), -30.0)
                << programs()[a].name << " and " << programs()[b].name << " sound alike";
        }
    }
}

}  // namespace
}  // namespace korvelin::factory
