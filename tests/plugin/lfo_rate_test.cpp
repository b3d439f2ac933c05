// A program's LFO rates, as a host hears them: the rate of one key's LFO,
// measured from the pan it moves, after a program change and after a chunk is
// loaded into a fresh instance.
#include <functional>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;

// The "lfo freq" value whose LFO runs at `hz`: 20 × v³ Hz.
float lfoSetting(double hz) { return static_cast<float>(std::cbrt(hz / 20.0)); }

// `key` alone, its pan moved fully by its LFO at the rate `hz`.
void panByLfo(Chunk& c, int key, double hz, int program = 0) {
    c.soloKey(key, 0.0f, program);
    c.setKey(key, kLfoToPan, 1.0f, program);
    c.setKey(key, kLfoRate, lfoSetting(hz), program);
    c.setGlobal(kVolume, 1.0f, program);
    c.setGlobal(kMix, 1.0f, program);
}

// The LFO's rate in Hz, from `seconds` of output on a steady input: with the
// key's pan at 0.5 + 0.5 × the LFO's value, left − right follows the LFO's
// triangle, which rises through zero once per period.
double measuredLfoHz(host::Plugin& plugin, double seconds) {
    StereoBuffer in(kBlock);
    StereoBuffer out(kBlock);
    std::fill(in.left.begin(), in.left.end(), 1.0f);
    std::fill(in.right.begin(), in.right.end(), 1.0f);
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    long first = -1;
    long last = -1;
    int rises = 0;
    float before = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        plugin.processReplacing(in.get(), out.get(), kBlock);
        for (int n = 0; n < kBlock; ++n) {
            const float v = out.left[n] - out.right[n];
            const long at = static_cast<long>(b) * kBlock + n;
            // The first samples hold no ring yet; a rise counts once the ring is full.
            if (at > 8192 && before <= 0.0f && v > 0.0f) {
                if (first < 0) first = at;
                last = at;
                ++rises;
            }
            before = v;
        }
    }
    if (rises < 2) return 0.0;
    return kRate * (rises - 1) / static_cast<double>(last - first);
}

std::unique_ptr<host::Plugin> freshInstance() {
    auto plugin = loadPlugin();
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->resume();
    return plugin;
}

constexpr double kTolerance = 0.005;  // relative

TEST(LfoRates, AProgramChangeAppliesTheProgramsRates) {
    auto maker = freshInstance();
    ASSERT_NE(maker, nullptr);
    Chunk bank(maker->getChunk(false));
    panByLfo(bank, 57, 3.0, 0);
    panByLfo(bank, 57, 7.0, 1);
    panByLfo(bank, 20, 1.5, 2);

    auto plugin = freshInstance();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->setChunk(bank.bytes(), false), 1);
    EXPECT_NEAR(measuredLfoHz(*plugin, 2.0), 3.0, 3.0 * kTolerance) << "bank chunk, program 1";
    const struct {
        int program;
        double hz;
    } changes[] = {{1, 7.0}, {2, 1.5}, {0, 3.0}, {1, 7.0}};
    for (const auto& c : changes) {
        plugin->setProgram(c.program);
        EXPECT_NEAR(measuredLfoHz(*plugin, c.hz < 2.0 ? 3.5 : 2.0), c.hz, c.hz * kTolerance)
            << "program " << c.program + 1;
    }
}

TEST(LfoRates, AChunkLoadedIntoAFreshInstanceKeepsItsRates) {
    auto maker = freshInstance();
    ASSERT_NE(maker, nullptr);
    Chunk program(maker->getChunk(true));
    panByLfo(program, 40, 4.5);
    ASSERT_EQ(maker->setChunk(program.bytes(), true), 1);
    const double made = measuredLfoHz(*maker, 2.0);
    EXPECT_NEAR(made, 4.5, 4.5 * kTolerance);

    // Saved and opened again: a program chunk, and a bank chunk with another program current.
    auto reopened = freshInstance();
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(reopened->setChunk(maker->getChunk(true), true), 1);
    EXPECT_NEAR(measuredLfoHz(*reopened, 2.0), 4.5, 4.5 * kTolerance) << "program chunk";

    maker->setProgram(5);
    Chunk bank(maker->getChunk(false));
    panByLfo(bank, 40, 2.5, 5);
    auto fromBank = freshInstance();
    ASSERT_NE(fromBank, nullptr);
    fromBank->setProgram(5);
    ASSERT_EQ(fromBank->setChunk(bank.bytes(), false), 1);
    EXPECT_NEAR(measuredLfoHz(*fromBank, 2.0), 2.5, 2.5 * kTolerance) << "bank chunk, program 6";
    fromBank->setProgram(0);
    EXPECT_NEAR(measuredLfoHz(*fromBank, 2.0), 4.5, 4.5 * kTolerance) << "bank chunk, program 1";
}

}  // namespace
}  // namespace korvelin::testing
