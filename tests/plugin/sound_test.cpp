// The sound as designed, measured in hertz, decibels and seconds on what the
// built plug-in renders: every key rings at its tuned frequency at every rate
// and brightness, and 48 to 192 kHz sound as 44.1 kHz does (harmonics, decay,
// LFO rate, the feedback voice's envelope and its band).
#include <cstdio>
#include <string>

#include "tests/plugin/sound_measure.h"

namespace korvelin::testing {
namespace {

constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};

// The frequency a record's pitch slot names: 12 × 682^v.
double pitchHz(float v) { return std::exp(v * std::log(682.0) + std::log(12.0)); }

// The loop filter's gain at 44100 Hz for a brightness b at f hertz.
double loopFilterGain(double b, double f) {
    const double w = kTwoPi * f / 44100.0;
    return b / std::abs(1.0 - (1.0 - b) * std::polar(1.0, -w));
}

// Only `key` sounds, with its brightness, a loop gain that holds its
// fundamental (the harmonics die away), no envelope, no LFO, no feedback.
void holdingSolo(Chunk& c, int key) {
    const double f = pitchHz(c.key(key, kPitch));
    const double b = c.key(key, kBrightness);
    c.setAllKeys(kLevel, 0.0f);
    c.setKey(key, kLevel, 1.0f);
    c.setKey(key, kDecay, static_cast<float>(std::min(1.5, 0.9995 / loopFilterGain(b, f))));
    c.setKey(key, kEnvToLevel, 0.0f);
    c.setKey(key, kPan, 0.5f);
    c.setKey(key, kLfoToPan, 0.0f);
    c.setKey(key, kLfoToBrightness, 0.0f);
    c.setGlobal(kFeedbackLevel, 0.0f);
    c.setGlobal(kMix, 1.0f);
}

struct Tuning {
    const char* name;
    float brightness;   // every key's; 0: the program's own
    const char* scale;  // a Scala file of the test data, or null
};

// Every key's ring from an impulse, its frequency against its tuning, in cents.
// Keys whose tuning lies outside 12 .. 8184 Hz (the pitch range) are left out.
std::vector<double> keyErrors(float rate, const Tuning& t) {
    std::vector<double> errors;
    auto plugin = instanceAt(rate);
    if (plugin == nullptr) return errors;
    Chunk base(plugin->getChunk(true));
    if (t.brightness > 0.0f) base.setAllKeys(kBrightness, t.brightness);
    if (t.scale != nullptr) {
        const std::string path = std::string(KORVELIN_PLUGIN_DATA) + "/" + t.scale;
        std::memset(base.bytes().data() + kPathOffset, 0, 200);
        std::memcpy(base.bytes().data() + kPathOffset, path.data(), path.size());
    }
    EXPECT_EQ(plugin->setChunk(base.bytes(), true), 1);
    const Chunk tuned(plugin->getChunk(true));  // the pitches the tuning gave
    for (int key = 0; key < kNumKeys; ++key) {
        const double f = pitchHz(tuned.key(key, kPitch));
        if (!(f >= 12.0 && f <= 8184.0)) continue;
        Chunk solo = tuned;
        holdingSolo(solo, key);
        EXPECT_EQ(plugin->setChunk(solo.bytes(), true), 1);
        plugin->suspend();
        plugin->resume();
        // A burst of eight periods at the tuned frequency excites the key's
        // fundamental alone (an impulse would also wake the loop's response at
        // 0 Hz, which the loop gain that holds the fundamental lets grow).
        const double period = rate / f;
        const int burst = static_cast<int>(8.0 * period);
        const int frames = static_cast<int>(38.0 * period) + 1024;
        const auto out = sumOf(renderFrames(*plugin, frames, [&](int n, float* l, float*) {
            if (n >= burst) return;
            const double window = 0.5 - 0.5 * std::cos(kTwoPi * n / burst);
            *l = static_cast<float>(window * std::sin(kTwoPi * n / period));
        }));
        const double measured = toneFrequency(out, static_cast<int>(11.0 * period), 1.0 / period);
        errors.push_back(cents(measured * rate, f));
    }
    return errors;
}

TEST(InTune, EveryKeyRingsAtItsTunedFrequencyAtEveryRateAndBrightness) {
    const Tuning tunings[] = {
        {"default program", 0.0f, nullptr},
        {"dark (brightness 0.3)", 0.3f, nullptr},
        {"bright (brightness 1)", 1.0f, nullptr},
        {"Scala scale just7.scl", 0.0f, "just7.scl"},
    };
    for (const Tuning& t : tunings) {
        for (float rate : kRates) {
            const std::vector<double> errors = keyErrors(rate, t);
            ASSERT_GE(errors.size(), 40u) << t.name;
            double worst = 0.0;
            for (double e : errors) worst = std::fabs(e) > std::fabs(worst) ? e : worst;
            std::printf("figure: tuning %s at %.0f Hz: worst key %+.2f cents\n", t.name, rate,
                        worst);
            EXPECT_LE(std::fabs(worst), 1.0) << t.name << " at " << rate << " Hz";
        }
    }
}

// ---------------------------------------------------------------------------
// The same sound at every rate.

constexpr int kMidKey = 45;    // note 57, 220 Hz
constexpr int kUpperKey = 80;  // note 92, 1661 Hz

// One key of program 0 sounding with its own brightness and `decay`, no LFO,
// no envelope, no feedback.
Chunk soloAsIs(host::Plugin& plugin, int key, float decay) {
    Chunk c(plugin.getChunk(true));
    c.setAllKeys(kLevel, 0.0f);
    c.setKey(key, kLevel, 1.0f);
    c.setKey(key, kDecay, decay);
    c.setKey(key, kEnvToLevel, 0.0f);
    c.setKey(key, kPan, 0.5f);
    c.setKey(key, kLfoToPan, 0.0f);
    c.setKey(key, kLfoToBrightness, 0.0f);
    c.setGlobal(kFeedbackLevel, 0.0f);
    c.setGlobal(kMix, 1.0f);
    return c;
}

std::vector<double> impulseResponse(float rate, Chunk program, double seconds) {
    auto plugin = instanceAt(rate);
    if (plugin == nullptr) return {};
    EXPECT_EQ(plugin->setChunk(program.bytes(), true), 1);
    return sumOf(
        renderFrames(*plugin, static_cast<int>(seconds * rate), [](int n, float* l, float*) {
            if (n == 0) *l = 1.0f;
        }));
}

// The energy of harmonics 1 .. count of a key's ring, in dB: its spectrum
// summed over the band of each, scaled to energy per hertz so that rates
// compare.
std::vector<double> harmonicLevels(float rate, double f, int count) {
    auto plugin = instanceAt(rate);
    if (plugin == nullptr) return {};
    const Chunk program = soloAsIs(*plugin, kMidKey, 0.96f);
    const std::vector<double> x = impulseResponse(rate, program, 1.5);
    const std::size_t n = powerOfTwoAtLeast(x.size());
    const auto X = spectrum(x, n);
    const double binHz = rate / static_cast<double>(n);
    std::vector<double> levels;
    for (int h = 1; h <= count; ++h) {
        double energy = 0.0;
        for (std::size_t i = static_cast<std::size_t>((h - 0.5) * f / binHz);
             i < static_cast<std::size_t>((h + 0.5) * f / binHz); ++i) {
            energy += std::norm(X[i]);
        }
        levels.push_back(10.0 * std::log10(energy * binHz));
    }
    return levels;
}

TEST(SameSound, HarmonicsOfAKeyMatchTheirLevelsAt44100) {
    const double f = standardFrequency(kMidKey);
    const std::vector<double> nominal = harmonicLevels(44100.0f, f, 10);
    ASSERT_EQ(nominal.size(), 10u);
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        const std::vector<double> levels = harmonicLevels(rate, f, 10);
        ASSERT_EQ(levels.size(), 10u);
        double worst = 0.0;
        for (int h = 0; h < 10; ++h) {
            const double d = levels[h] - nominal[h];
            worst = std::fabs(d) > std::fabs(worst) ? d : worst;
        }
        std::printf("figure: harmonics 1-10 of 220 Hz at %.0f Hz: worst %+.2f dB\n", rate, worst);
        EXPECT_LE(std::fabs(worst), 0.5) << rate;
    }
}

// T60 of the fundamental: its level in two windows a quarter second apart.
double t60(float rate, int key) {
    auto plugin = instanceAt(rate);
    if (plugin == nullptr) return 0.0;
    const Chunk program = soloAsIs(*plugin, key, 0.99f);
    const double f = standardFrequency(key);
    const std::vector<double> x = impulseResponse(rate, program, 0.45);
    const int length = static_cast<int>(std::lround(8.0 * rate / f));
    const int first = static_cast<int>(0.05 * rate);
    const int second = static_cast<int>(0.30 * rate);
    const double a = std::abs(phasorAt(x, first, length, f / rate));
    const double b = std::abs(phasorAt(x, second, length, f / rate));
    return 60.0 * (second - first) / rate / (20.0 * std::log10(a / b));
}

TEST(SameSound, AnUpperKeyDecaysAsAt44100) {
    for (int key : {kMidKey, kUpperKey}) {
        const double nominal = t60(44100.0f, key);
        ASSERT_GT(nominal, 0.0);
        for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
            const double t = t60(rate, key);
            std::printf("figure: T60 of key %d at %.0f Hz: %.3f s against %.3f s (%+.1f %%)\n", key,
                        rate, t, nominal, 100.0 * (t / nominal - 1.0));
            EXPECT_NEAR(t / nominal, 1.0, 0.03) << "key " << key << " at " << rate;
        }
    }
}

// A key's LFO (its program's rate) swings its pan: (L − R) / (L + R) is the LFO's
// value on a steady tone; its rate from the times of its rising zero crossings.
double lfoHz(float rate) {
    constexpr int kKey = 52;
    auto plugin = instanceAt(rate);
    if (plugin == nullptr) return 0.0;
    Chunk c = soloAsIs(*plugin, kKey, 0.0f);
    c.setKey(kKey, kBrightness, 1.0f);
    c.setKey(kKey, kLfoToPan, 1.0f);
    c.setKey(kKey, kLfoRate, 0.5f);  // 20 × 0.5³ = 2.5 Hz
    EXPECT_EQ(plugin->setChunk(c.bytes(), true), 1);
    const int frames = static_cast<int>(4.0 * rate);
    const StereoBuffer out = renderFrames(*plugin, frames, [&](int n, float* l, float* r) {
        *l = *r = 0.5f * static_cast<float>(std::sin(kTwoPi * 1000.0 * n / rate));
    });
    // A rising crossing counts once the value has been well below zero.
    std::vector<double> crossings;
    bool armed = false;
    for (int n = frames / 8; n < frames; ++n) {
        const double sum = double(out.left[n]) + out.right[n];
        if (std::fabs(sum) < 0.05) continue;
        const double value = (double(out.left[n]) - out.right[n]) / sum;
        if (value < -0.2) armed = true;
        if (armed && value >= 0.0) {
            crossings.push_back(n);
            armed = false;
        }
    }
    if (crossings.size() < 3) return 0.0;
    return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

TEST(SameSound, LfoRatesAreTheSameInHertz) {
    const double nominal = lfoHz(44100.0f);
    ASSERT_GT(nominal, 0.0);
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        const double hz = lfoHz(rate);
        std::printf("figure: LFO at %.0f Hz: %.3f Hz against %.3f Hz (%+.2f %%)\n", rate, hz,
                    nominal, 100.0 * (hz / nominal - 1.0));
        EXPECT_NEAR(hz / nominal, 1.0, 0.005) << rate;
    }
}

// The feedback voice, measured by what it adds: one key as a plain delay on a
// steady sine, rendered with and without a channel-2 note; the difference is
// the return, whose level follows the voice's envelope and the band.
constexpr int kDelayKey = 57;  // note 69
constexpr std::uint8_t kDelayNote = 69;

struct Voice {
    float attack = 0.0f, release = 0.0f, cut = 1.0f, level = 0.1f, portamento = 0.0f;
    double on = 0.1, off = 1.0, seconds = 1.6, sineHz = 1000.0;
    std::uint8_t note = kDelayNote;  // the channel-2 note: the key the line is tuned to
};

std::vector<double> feedbackReturn(float rate, const Voice& v) {
    std::vector<double> parts[2];
    for (int withNote = 0; withNote < 2; ++withNote) {
        auto plugin = instanceAt(rate);
        if (plugin == nullptr) return {};
        Chunk c = soloAsIs(*plugin, kDelayKey, 0.0f);
        c.setKey(kDelayKey, kBrightness, 1.0f);
        c.setGlobal(kFeedbackLevel, v.level);
        c.setGlobal(kFeedbackDistortion, 0.0f);
        c.setGlobal(kFeedbackCutoff, v.cut);
        c.setGlobal(kPortamento, v.portamento);
        c.setGlobal(kFeedbackAttack, v.attack);
        c.setGlobal(kFeedbackDecay, 0.0f);
        c.setGlobal(kFeedbackSustain, 1.0f);
        c.setGlobal(kFeedbackRelease, v.release);
        EXPECT_EQ(plugin->setChunk(c.bytes(), true), 1);
        const int on = static_cast<int>(v.on * rate);
        const int off = static_cast<int>(v.off * rate);
        parts[withNote] = sumOf(renderFrames(
            *plugin, static_cast<int>(v.seconds * rate),
            [&](int n, float* l, float* r) {
                *l = *r = 0.5f * static_cast<float>(std::sin(kTwoPi * v.sineHz * n / rate));
            },
            [&](int first) {
                // Each event at the start of a block of its own.
                if (withNote && first == on) plugin->processEvents({{0, 0x91, v.note, 100}});
                if (withNote && first == off) plugin->processEvents({{0, 0x81, v.note, 0}});
            },
            {on, off}));
    }
    std::vector<double> difference(parts[0].size());
    for (std::size_t i = 0; i < difference.size(); ++i) difference[i] = parts[1][i] - parts[0][i];
    return difference;
}

// The return's amplitude at every millisecond: the sine's phasor over a Hann
// window of four of its periods centred there.
std::vector<double> amplitudeByMillisecond(const std::vector<double>& x, float rate,
                                           double sineHz) {
    const int length = static_cast<int>(std::lround(4.0 * rate / sineHz));
    std::vector<double> a;
    for (int ms = 0;; ++ms) {
        const int start = static_cast<int>(ms * rate / 1000.0) - length / 2;
        if (start + length > static_cast<int>(x.size())) break;
        a.push_back(start < 0 ? 0.0 : std::abs(phasorAt(x, start, length, sineHz / rate)));
    }
    return a;
}

// When the amplitude first passes half of its peak, rising, after `from`
// seconds, or falling (in seconds, interpolated between milliseconds).
double halfway(const std::vector<double>& a, double from, bool rising) {
    const double peak = *std::max_element(a.begin(), a.end());
    for (std::size_t i = static_cast<std::size_t>(from * 1000.0) + 1; i < a.size(); ++i) {
        const bool passed = rising ? a[i] >= 0.5 * peak : a[i] <= 0.5 * peak;
        if (!passed) continue;
        const double t = (0.5 * peak - a[i - 1]) / (a[i] - a[i - 1]);
        return (static_cast<double>(i) - 1.0 + t) / 1000.0;
    }
    return std::nan("never");
}

TEST(SameSound, TheFeedbackVoicesEnvelopeTakesItsTimeInSeconds) {
    Voice v;
    v.attack = 0.5f;
    v.release = 0.4f;
    double nominal[2] = {0.0, 0.0};
    for (float rate : kRates) {
        const std::vector<double> a =
            amplitudeByMillisecond(feedbackReturn(rate, v), rate, v.sineHz);
        const double times[2] = {halfway(a, v.on, true) - v.on, halfway(a, v.off, false) - v.off};
        if (rate == 44100.0f) {
            nominal[0] = times[0];
            nominal[1] = times[1];
            ASSERT_GT(nominal[0], 0.1);
            ASSERT_GT(nominal[1], 0.1);
            continue;
        }
        std::printf("figure: feedback envelope at %.0f Hz: attack %+.2f %%, release %+.2f %%\n",
                    rate, 100.0 * (times[0] / nominal[0] - 1.0),
                    100.0 * (times[1] / nominal[1] - 1.0));
        EXPECT_NEAR(times[0] / nominal[0], 1.0, 0.01) << "attack at " << rate;
        EXPECT_NEAR(times[1] / nominal[1], 1.0, 0.01) << "release at " << rate;
    }
}

// The first glide, from where the line starts (11.3 ms) to the key of note 57
// (4.5 ms) over 0.4 s: the return's phase against a steady 300 Hz sine (a
// whole number of samples per period at every rate) turns while the line's
// length moves, at a steady pace (the glide is linear). The whole turn is the
// length it glided; the turn over its pace in the glide's middle, its time.
struct Glide {
    double seconds = 0.0;
    double turn = 0.0;  // radians
};

Glide firstGlide(float rate) {
    Voice v;
    v.portamento = 0.4f;
    v.note = 57;
    v.on = 0.05;
    v.off = 10.0;
    v.seconds = 0.7;
    v.sineHz = 300.0;
    const std::vector<double> x = feedbackReturn(rate, v);
    const int period = static_cast<int>(rate / 300.0f);
    std::vector<double> steps;
    double previous = 0.0;
    for (int p = static_cast<int>(v.on * 300.0) + 2; (p + 4) * period <= static_cast<int>(x.size());
         ++p) {
        const double phase = std::arg(phasorAt(x, p * period, 4 * period, 1.0 / period));
        if (p > static_cast<int>(v.on * 300.0) + 2) {
            steps.push_back(std::remainder(phase - previous, kTwoPi));
        }
        previous = phase;
    }
    Glide g;
    for (double step : steps) g.turn += step;
    // The pace over the periods from 0.1 s to 0.3 s into the glide.
    double pace = 0.0;
    for (int i = 30; i < 90; ++i) pace += steps[i] / 60.0;
    g.seconds = g.turn / pace / 300.0;
    return g;
}

TEST(SameSound, TheFirstGlideStartsAndLastsAsAt44100) {
    const Glide nominal = firstGlide(44100.0f);
    ASSERT_GT(nominal.seconds, 0.3);
    ASSERT_GT(std::fabs(nominal.turn), 5.0);
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        const Glide g = firstGlide(rate);
        std::printf(
            "figure: first glide at %.0f Hz: %.3f s against %.3f s, turn %+.2f against "
            "%+.2f rad\n",
            rate, g.seconds, nominal.seconds, g.turn, nominal.turn);
        EXPECT_NEAR(g.seconds / nominal.seconds, 1.0, 0.01) << rate;
        EXPECT_NEAR(g.turn / nominal.turn, 1.0, 0.01) << rate;
    }
}

// The band the return passes: its level against the sine's frequency, and the
// two frequencies where it is 3 dB below its top (on a grid of sixth-octaves,
// interpolated in the log of the frequency).
std::pair<double, double> feedbackBand(float rate) {
    Voice v;
    v.cut = 0.3f;
    v.on = 0.0;
    v.off = 10.0;
    v.seconds = 0.25;
    std::vector<double> hz, level;
    for (double f = 40.0; f < 16000.0; f *= std::pow(2.0, 1.0 / 6.0)) {
        v.sineHz = f;
        const std::vector<double> a =
            amplitudeByMillisecond(feedbackReturn(rate, v), rate, v.sineHz);
        double sum = 0.0;
        for (std::size_t i = 150; i < a.size(); ++i) sum += a[i];
        hz.push_back(f);
        level.push_back(20.0 * std::log10(sum / (a.size() - 150)));
    }
    const double top = *std::max_element(level.begin(), level.end());
    const auto at = [&](std::size_t i) {  // where level − (top − 3) changes sign after i − 1
        const double t = (top - 3.0 - level[i - 1]) / (level[i] - level[i - 1]);
        return std::exp(std::log(hz[i - 1]) + t * (std::log(hz[i]) - std::log(hz[i - 1])));
    };
    double low = 0.0, high = 0.0;
    for (std::size_t i = 1; i < hz.size(); ++i) {
        if (low == 0.0 && level[i - 1] < top - 3.0 && level[i] >= top - 3.0) low = at(i);
        if (level[i - 1] >= top - 3.0 && level[i] < top - 3.0) high = at(i);
    }
    return {low, high};
}

TEST(SameSound, TheFeedbackBandHasItsCornersInHertz) {
    const auto nominal = feedbackBand(44100.0f);
    ASSERT_GT(nominal.first, 0.0);
    ASSERT_GT(nominal.second, nominal.first);
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        const auto band = feedbackBand(rate);
        std::printf("figure: feedback band at %.0f Hz: %.0f-%.0f Hz against %.0f-%.0f Hz\n", rate,
                    band.first, band.second, nominal.first, nominal.second);
        EXPECT_NEAR(band.first / nominal.first, 1.0, 0.03) << rate;
        EXPECT_NEAR(band.second / nominal.second, 1.0, 0.03) << rate;
    }
}

}  // namespace
}  // namespace korvelin::testing
