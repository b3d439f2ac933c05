// The MTS-ESP client through the built plug-in: a test build that finds our stand-in master
// where the shipped one looks for the library, and one that finds no library at all.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/mts/stand_in.h"
#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kMiddleC = 48;  // key of MIDI note 60
constexpr int kBlock = 1024;

std::unique_ptr<host::Plugin> loadFrom(const char* path) {
    std::string error;
    auto plugin = host::Plugin::load(path, &error);
    EXPECT_NE(plugin, nullptr) << path << ": " << error;
    return plugin;
}

// A plug-in whose key of note 60 alone rings, long and plainly.
std::unique_ptr<host::Plugin> ringingMiddleC(const char* path) {
    auto plugin = loadFrom(path);
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(kRate);
    plugin->resume();
    Chunk program(plugin->getChunk(true));
    ringingSoloKey(program, kMiddleC);
    EXPECT_EQ(plugin->setChunk(program.bytes(), true), 1);
    return plugin;
}

// Clears the rings, then sends an impulse in the next block: the period of the ring that
// answers it, from that block and the one after.
double ringAfterImpulse(host::Plugin& plugin) {
    plugin.resume();
    StereoBuffer in(kBlock);
    StereoBuffer block(kBlock);
    in.left[0] = 1.0f;
    std::vector<float> out;
    for (int b = 0; b < 2; ++b) {
        plugin.processReplacing(in.get(), block.get(), kBlock);
        out.insert(out.end(), block.left.begin(), block.left.end());
        in.left[0] = 0.0f;
    }
    return ringPeriod(out);
}

double periodOf(double hz) { return kRate / hz + 1.0; }

TEST(MtsEsp, EachInstanceRegistersForItsLife) {
    StandInMaster master;
    ASSERT_EQ(master.clientCount(), 0);
    auto first = loadFrom(KORVELIN_MASTER_PLUGIN);
    EXPECT_EQ(master.clientCount(), 1);
    auto second = loadFrom(KORVELIN_MASTER_PLUGIN);
    EXPECT_EQ(master.clientCount(), 2);
    auto elsewhere = loadFrom(KORVELIN_NO_LIBRARY_PLUGIN);
    EXPECT_EQ(master.clientCount(), 2) << "a build that finds no library registers nowhere";
    first.reset();
    EXPECT_EQ(master.clientCount(), 1);
    second.reset();
    EXPECT_EQ(master.clientCount(), 0);
    // The library was let go with the last instance; the next one finds it again.
    auto third = loadFrom(KORVELIN_MASTER_PLUGIN);
    EXPECT_EQ(master.clientCount(), 1);
}

TEST(MtsEsp, KeysFollowTheMastersTableFromTheNextBlock) {
    StandInMaster master;
    auto plugin = ringingMiddleC(KORVELIN_MASTER_PLUGIN);
    ASSERT_NE(plugin, nullptr);
    const double program = standardFrequency(kMiddleC);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        bool connected;
        double hz;        // the master's note 60
        double expected;  // what the key rings at in the next block
    } steps[] = {
        {"no master yet", false, 300.0, program},
        {"a master connects", true, 300.0, 300.0},
        {"the master retunes", true, 350.0, 350.0},
        {"a value that is no frequency keeps the last one", true, nan, 350.0},
        {"so does zero", true, 0.0, 350.0},
        {"and infinity", true, inf, 350.0},
        {"the master goes away: the program's tuning", false, 400.0, program},
        {"a master with nothing usable leaves the program's tuning", true, -5.0, program},
        {"and then retunes", true, 275.0, 275.0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        master.setFrequency(60, step.hz);
        master.connect(step.connected);
        EXPECT_NEAR(ringAfterImpulse(*plugin), periodOf(step.expected), 0.01);
    }
    // What a program saves is its own tuning, whatever the master did.
    EXPECT_NEAR(Chunk(plugin->getChunk(true)).key(kMiddleC, kPitch),
                std::log(program / 12.0) / std::log(682.0), 1e-6);
}

TEST(MtsEsp, AProgramChangeWhileFollowingKeepsFollowing) {
    StandInMaster master;
    auto plugin = ringingMiddleC(KORVELIN_MASTER_PLUGIN);
    ASSERT_NE(plugin, nullptr);
    master.setFrequency(60, 320.0);
    master.connect(true);
    EXPECT_NEAR(ringAfterImpulse(*plugin), periodOf(320.0), 0.01);
    // The chunk re-tunes every key to the program's tuning; the master's comes straight back.
    ASSERT_EQ(plugin->setChunk(plugin->getChunk(true), true), 1);
    EXPECT_NEAR(ringAfterImpulse(*plugin), periodOf(320.0), 0.01);
    master.connect(false);
    EXPECT_NEAR(ringAfterImpulse(*plugin), periodOf(standardFrequency(kMiddleC)), 0.01);
}

// Noise and notes for a few blocks: what a plug-in gives back, sample for sample.
std::vector<float> session(host::Plugin& plugin) {
    plugin.setSampleRate(kRate);
    plugin.setBlockSize(256);
    plugin.resume();
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    StereoBuffer in(256);
    StereoBuffer out(256);
    std::vector<float> all;
    for (int b = 0; b < 40; ++b) {
        for (int n = 0; n < 256; ++n) in.left[n] = in.right[n] = noise(random);
        if (b % 10 == 0) {
            plugin.processEvents({{3, 0x90, static_cast<std::uint8_t>(48 + b / 10), 100}});
        }
        plugin.processReplacing(in.get(), out.get(), 256);
        all.insert(all.end(), out.left.begin(), out.left.end());
        all.insert(all.end(), out.right.begin(), out.right.end());
    }
    return all;
}

TEST(MtsEsp, WithoutALibraryOrAMasterNothingChanges) {
    StandInMaster master;  // there, but no master connected
    auto shipped = loadFrom(KORVELIN_PLUGIN_PATH);
    ASSERT_NE(shipped, nullptr);
    const std::vector<float> expected = session(*shipped);
    for (const char* path : {KORVELIN_NO_LIBRARY_PLUGIN, KORVELIN_MASTER_PLUGIN}) {
        SCOPED_TRACE(path);
        auto plugin = loadFrom(path);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(session(*plugin), expected);
    }
}

// Every tuning source passes one rule on its way to the combs: a master's table far above
// the rate sounds exactly as a tuning file with the same frequencies, every key sounding.
TEST(MtsEsp, AMasterPastTheRateSoundsAsATuningFileThere) {
    const std::string map =
        (std::filesystem::temp_directory_path() / "korvelin-mts-40k.tun").string();
    {
        std::ofstream file(map, std::ios::binary);
        file << "[Exact Tuning]\nbasefreq = 40000\n";
        for (int n = 0; n < 128; ++n) file << "note " << n << " = 0\n";
    }
    auto everyKey = [](host::Plugin& plugin, const std::string& path) {
        plugin.setSampleRate(kRate);
        Chunk program(plugin.getChunk(true));
        program.setAllKeys(kLevel, 1.0f);
        std::uint8_t* field = program.bytes().data() + kPathOffset;
        std::memset(field, 0, 200);
        std::memcpy(field, path.data(), path.size());
        EXPECT_EQ(plugin.setChunk(program.bytes(), true), 1);
    };
    StandInMaster master;
    for (int note = 0; note < 128; ++note) master.setFrequency(note, 40000.0);
    master.connect(true);
    auto following = loadFrom(KORVELIN_MASTER_PLUGIN);
    ASSERT_NE(following, nullptr);
    everyKey(*following, "");
    auto fromFile = loadFrom(KORVELIN_NO_LIBRARY_PLUGIN);
    ASSERT_NE(fromFile, nullptr);
    everyKey(*fromFile, map);
    const std::vector<float> expected = session(*fromFile);
    for (float v : expected) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(session(*following) == expected);
    std::filesystem::remove(map);
}

// The audio path with a master connected, changing its table and coming and going between
// blocks: what the realtime checker runs.
TEST(MtsRealtime, AudioFollowsAMasterThatComesGoesAndRetunes) {
    StandInMaster master;
    master.setScaleName("a scale of the test's");
    auto plugin = loadFrom(KORVELIN_MASTER_PLUGIN);
    ASSERT_NE(plugin, nullptr);
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(128);
    plugin->resume();
    StereoBuffer in(128);
    StereoBuffer out(128);
    for (int n = 0; n < 128; ++n) in.left[n] = in.right[n] = (n % 9 == 0) ? 0.4f : -0.05f;
    for (int b = 0; b < 400; ++b) {
        if (b % 50 == 0) master.connect(b % 100 == 0);
        master.setFrequency(12 + b % 88, 100.0 + b);
        if (b % 40 == 0) plugin->processEvents({{5, 0x90, 60, 90}});
        plugin->processReplacing(in.get(), out.get(), 128);
        plugin->process(in.get(), out.get(), 128);
        for (int n = 0; n < 128; ++n) {
            ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << b;
        }
    }
}

}  // namespace
}  // namespace korvelin::testing
