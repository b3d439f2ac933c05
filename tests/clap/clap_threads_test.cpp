// The main thread saves and loads states and reads parameters while another
// thread processes with notes and value events: the thread checker's case.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "effect/parameters.h"
#include "tests/clap/clap_fixture.h"

namespace korvelin::testing {
namespace {

TEST(ClapConcurrency, StateAndParameterCallsWhileAnotherThreadProcesses) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->activate(44100.0, 1, 256));

    // Two states to alternate between, of different volumes.
    std::vector<std::uint8_t> loud, quiet;
    ASSERT_TRUE(plugin->saveState(&loud));
    {
        auto other = loadClap();
        ASSERT_NE(other, nullptr);
        host::ClapEventList events;
        events.paramValue(0, kVolume, 0.2);
        other->flush(events);
        ASSERT_TRUE(other->saveState(&quiet));
    }

    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::thread audio([&] {
        plugin->setAudioThread(std::this_thread::get_id());
        ASSERT_TRUE(plugin->startProcessing());
        Noise noise(4);
        Stereo in(256), out(256);
        for (int block = 0; !stop.load() || block < 50; ++block) {
            in.fillNoise(noise, 0.5f);
            host::ClapEventList events;
            if (block % 8 == 0) events.noteOn(3, 40 + block % 30, 0.8, block % 3);
            if (block % 8 == 5) events.noteOff(100, 40 + (block - 5) % 30, (block - 5) % 3);
            if (block % 4 == 1) events.paramValue(17, kFeedbackLevel, (block % 10) / 10.0);
            plugin->process(in.channels(), out.channels(), 256, &events);
            if (firstBadSample(out.left) >= 0) ++bad;
        }
        plugin->stopProcessing();
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(plugin->loadState(i % 2 == 0 ? quiet : loud));
        std::vector<std::uint8_t> saved;
        ASSERT_TRUE(plugin->saveState(&saved, 4096));
        double v = -1;
        ASSERT_TRUE(plugin->paramValue(kMix, &v));
        std::string text;
        ASSERT_TRUE(plugin->valueToText(kMix, v, &text));
    }
    stop = true;
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    // The saving thread's view is the main thread's: a save off it is refused.
    std::vector<std::uint8_t> offMain;
    bool refused = false;
    std::thread([&] { refused = !plugin->saveState(&offMain); }).join();
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace korvelin::testing
