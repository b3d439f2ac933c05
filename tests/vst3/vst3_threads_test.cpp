// The user-interface thread saves and loads states, chooses programs and reads
// and sets parameters while another thread processes with notes and parameter
// changes, as hosts do: the thread checker's case.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "effect/parameters.h"
#include "host/vst3_host.h"
#include "tests/clap/clap_fixture.h"

namespace korvelin::testing {
namespace {

using namespace vst3;

// Runs two loops against one plug-in instance at the same time. The audio thread processes
// 256-frame blocks of noise with notes and parameter changes, while this thread loads states,
// saves them and calls the controller. They share the plug-in and two atomics: `stop` ends the
// audio loop and `bad` counts failed blocks and non-finite samples.
TEST(Vst3Concurrency, StateProgramAndParameterCallsWhileAnotherThreadProcesses) {
    std::string error;
    auto module = host::Vst3Module::open(KORVELIN_VST3_BUNDLE, &error);
    ASSERT_NE(module, nullptr) << error;
    auto plugin = host::Vst3Plugin::create(*module, &error);
    ASSERT_NE(plugin, nullptr) << error;
    IEditController* c = plugin->controller();

    // Two states to alternate between, of different volumes.
    std::vector<std::uint8_t> loud, quiet, none;
    ASSERT_TRUE(plugin->saveState(&loud, &none));
    c->vtbl->setParamNormalized(c, kVolume, 0.2);
    ASSERT_TRUE(plugin->saveState(&quiet, &none));
    ASSERT_TRUE(plugin->start(44100.0, 256));

    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::thread audio([&] {
        Noise noise(4);
        Stereo in(256), out(256);
        // At least 50 blocks run even if `stop` is already set when the thread begins.
        for (int block = 0; !stop.load() || block < 50; ++block) {
            in.fillNoise(noise, 0.5f);
            host::Vst3ParameterChanges changes;
            host::Vst3EventList events;
            changes.add(kFeedbackCutoff, block % 256, (block % 10) / 10.0);
            if (block % 7 == 0) changes.add(1000, 0, (block % 32) / 31.0);  // a program
            events.noteOn(block % 200, 40 + block % 30, 0.8f, block % 3);
            // Ends the note begun 15 blocks earlier: block 0 starts key 40, and block 15 gives 40
            // + 30 % 30 = 40, with the same `block % 3`.
            events.noteOff(255, 40 + (block + 15) % 30, block % 3);
            if (plugin->process(in.channels(), out.channels(), 256, &changes, &events) !=
                kResultOk) {
                ++bad;
            }
            for (float s : out.left) {
                if (!std::isfinite(s)) ++bad;
            }
        }
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(plugin->loadState(i % 2 == 0 ? quiet : loud, none, 1000));
        std::vector<std::uint8_t> saved, ctrl;
        ASSERT_TRUE(plugin->saveState(&saved, &ctrl));
        c->vtbl->setParamNormalized(c, kMix, (i % 5) / 4.0);
        c->vtbl->getParamNormalized(c, kVolume);
        c->vtbl->getParamNormalized(c, 1000);
        c->vtbl->setParamNormalized(c, 1000, (i % 4) / 31.0);
    }
    stop = true;
    // The join comes before `bad` is judged and before the plug-in stops, so no process call
    // overlaps the shutdown.
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    plugin->stop();
}

}  // namespace
}  // namespace korvelin::testing
