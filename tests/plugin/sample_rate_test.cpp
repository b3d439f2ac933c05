// The host's sample rate, as a host sets it: the keys ring at their pitch at
// every rate from the first block on, and a preset saved and loaded again
// sounds the same as before.
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "engine/rate.h"
#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr int kImpulseAt = 10;
constexpr int kHighestDefaultKey = 49;  // the shortest delay of the default program
constexpr int kA440Key = 57;

// Only `key` sounds, once: no decay, no filtering, no envelope, no LFO.
void soloKey(Chunk& program, int key) {
    program.setAllKeys(kLevel, 0.0f);
    program.setKey(key, kLevel, 1.0f);
    program.setKey(key, kDecay, 0.0f);
    program.setKey(key, kBrightness, 1.0f);
    program.setKey(key, kEnvToLevel, 0.0f);
    program.setKey(key, kLfoToPan, 0.0f);
    program.setKey(key, kLfoToBrightness, 0.0f);
}

// Renders a unit impulse at frame kImpulseAt in blocks of 512 and returns the
// left plus right output (the sum does not depend on the pan or its LFO).
std::vector<float> impulseResponse(host::Plugin& plugin, int frames) {
    StereoBuffer in(frames);
    StereoBuffer out(frames);
    in.left[kImpulseAt] = 1.0f;
    for (int start = 0; start < frames; start += 512) {
        const int n = std::min(512, frames - start);
        float* i[2] = {in.left.data() + start, in.right.data() + start};
        float* o[2] = {out.left.data() + start, out.right.data() + start};
        plugin.processReplacing(i, o, n);
    }
    std::vector<float> sum(frames);
    for (int n = 0; n < frames; ++n) sum[n] = out.left[n] + out.right[n];
    return sum;
}

// Where a key's first arrival lies, in samples after the impulse: the centre
// of its four interpolation taps (their weights sum to 1 and their moment is
// the delay), which must be the first sound after the impulse. NaN when that
// is not so.
double firstArrival(const std::vector<float>& response, double expectedDelay) {
    const int first = kImpulseAt + static_cast<int>(std::ceil(expectedDelay)) - 2;
    for (int n = kImpulseAt + 1; n < first; ++n) {
        if (std::fabs(response[n]) > 1e-5f) return std::nan("early");
    }
    double weight = 0.0;
    double moment = 0.0;
    for (int n = first; n < first + 4; ++n) {
        weight += response[n];
        moment += (n - kImpulseAt) * static_cast<double>(response[n]);
    }
    return std::fabs(weight) > 1e-4 ? moment / weight : std::nan("silent");
}

constexpr double kArrivalNear = 0.06;  // samples

TEST(SampleRate, KeysArriveAtTheirDelayAtTheHostsRate) {
    const struct {
        const char* what;
        float rate;
        bool soloRestoredFirst;  // a session restored at the default rate, then the rate
        int key;
    } cases[] = {
        {"fresh instance, default program", 48000.0f, false, kHighestDefaultKey},
        {"fresh instance, default program", 96000.0f, false, kHighestDefaultKey},
        {"fresh instance, default program", 44100.0f, false, kHighestDefaultKey},
        {"fresh instance, default program", 22050.0f, false, kHighestDefaultKey},
        {"session restored before the rate", 48000.0f, true, kA440Key},
        {"session restored before the rate", 96000.0f, true, kA440Key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.rate));
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        if (c.soloRestoredFirst) {
            Chunk program(plugin->getChunk(true));
            soloKey(program, c.key);
            ASSERT_EQ(plugin->setChunk(program.bytes(), true), 1);
        }
        plugin->setSampleRate(c.rate);
        plugin->setBlockSize(512);
        plugin->resume();
        // The ring's delay: the period less the sample between the comb's read
        // and its output's entry into the ring and less the loop filter's delay
        // at the key's pitch (its brightness is a corner in hertz, the same at
        // every rate). The output's high-pass moves the arrival's centre by
        // less than kArrivalNear.
        const Chunk program(plugin->getChunk(true));
        const double period = c.rate / standardFrequency(c.key);
        const double b = onePoleAt(program.key(c.key, kBrightness), c.rate);
        const double delay = period - 1.0 - onePolePhaseDelay(b, 6.283185307179586 / period);
        EXPECT_NEAR(firstArrival(impulseResponse(*plugin, 2048), delay), delay, kArrivalNear);
    }
}

// A tuning map stays in force: the new rate re-derives the keys from the map
// read when the program was restored, without reading the file again.
std::string copiedTuningMap(const std::string& dir) {
    const std::string path = dir + "/just.tun";
    std::filesystem::copy_file(std::string(KORVELIN_PLUGIN_DATA) + "/just.tun", path);
    return path;
}

void setTuningPath(Chunk& program, const std::string& path) {
    std::memset(program.bytes().data() + kPathOffset, 0, 200);
    std::memcpy(program.bytes().data() + kPathOffset, path.data(), path.size());
}

// Impulse and noise, the same for every instance.
std::vector<float> render(host::Plugin& plugin) {
    const int frames = 8192;
    StereoBuffer in(frames);
    StereoBuffer out(frames);
    std::uint32_t state = 0x2545F491u;
    for (int n = 0; n < frames; ++n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        in.left[n] =
            n == 7 ? 1.0f
                   : (n > 3000 && n < 3400 ? static_cast<float>(state >> 9) / 8388608.0f - 0.5f
                                           : 0.0f);
        in.right[n] = in.left[n] * 0.5f;
    }
    for (int start = 0; start < frames; start += 256) {
        float* i[2] = {in.left.data() + start, in.right.data() + start};
        float* o[2] = {out.left.data() + start, out.right.data() + start};
        plugin.processReplacing(i, o, 256);
    }
    std::vector<float> both(out.left);
    both.insert(both.end(), out.right.begin(), out.right.end());
    return both;
}

TEST(SampleRate, SavingAndLoadingAPresetChangesNothingHeard) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("korvelin-rate-" + std::to_string(std::random_device{}())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string map = copiedTuningMap(dir);
    for (const bool withMap : {false, true}) {
        SCOPED_TRACE(withMap ? "with a tuning map" : "standard tuning");
        // As a host creates the effect and then tells it the session's rate.
        auto played = loadPlugin();
        auto reloaded = loadPlugin();
        ASSERT_TRUE(played != nullptr && reloaded != nullptr);
        if (withMap) {
            Chunk program(played->getChunk(true));
            setTuningPath(program, map);
            ASSERT_EQ(played->setChunk(program.bytes(), true), 1);
        }
        // The same preset, saved and loaded at the session's rate.
        reloaded->setSampleRate(48000.0f);
        ASSERT_EQ(reloaded->setChunk(played->getChunk(true), true), 1);
        ASSERT_EQ(reloaded->getChunk(true), played->getChunk(true));
        if (withMap) std::filesystem::remove(map);  // the rate change reads no file
        played->setSampleRate(48000.0f);
        EXPECT_EQ(played->getChunk(true), reloaded->getChunk(true));
        for (auto* plugin : {played.get(), reloaded.get()}) {
            plugin->setBlockSize(256);
            plugin->resume();
        }
        const std::vector<float> before = render(*played);
        EXPECT_TRUE(before == render(*reloaded)) << "the loaded preset sounds different";
        if (withMap) {
            auto standard = loadPlugin();
            ASSERT_NE(standard, nullptr);
            standard->setSampleRate(48000.0f);
            standard->resume();
            EXPECT_FALSE(before == render(*standard)) << "the tuning map changes nothing heard";
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvelin::testing
