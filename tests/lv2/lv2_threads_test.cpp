// State saved and restored on one thread while run() processes on another,
// as hosts that declare thread-safe restore do. The thread checker runs it.
#include <gtest/gtest.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "effect/lv2/control_ports.h"
#include "tests/lv2/lv2_host.h"

namespace korvelin::testing {
namespace {

const std::string kPrefix = lv2::kStatePrefix;

TEST(Lv2Concurrency, StateSaveAndRestoreWhileRunProcesses) {
    Lv2Plugin plugin(KORVELIN_LV2_BINARY, 44100.0, 1024);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    for (int port = lv2::kFirstControlPort; port < lv2::kNumPorts; ++port) {
        plugin.setControl(port, 0.5f);
    }
    SavedState first;
    ASSERT_EQ(plugin.save(&first), LV2_STATE_SUCCESS);
    // A second state: another program current and other levels in the bank.
    SavedState second = first;
    const std::int32_t three = 3;
    std::memcpy(second.at(kPrefix + "program").bytes.data(), &three, 4);
    const float level = 0.8f;
    for (int p = 0; p < 32; ++p) {
        std::memcpy(second.at(kPrefix + "bank").bytes.data() + p * 7076 + 4 * 18, &level, 4);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    bool finite = true;
    // The audio thread owns the plug-in's ports: it runs, and moves a knob now and then.
    std::thread audio([&] {
        std::vector<float> in(256, 0.0f), outL(256), outR(256);
        for (std::size_t i = 0; i < in.size(); i += 37) in[i] = 0.5f;
        long n = 0;
        while (!stop.load(std::memory_order_acquire) || n < 200) {
            std::vector<TimedMidi> midi;
            if (n % 8 == 0)
                midi.push_back({n % 256, static_cast<std::uint8_t>(0x90 | (n % 3)), 57, 100});
            if (n % 16 == 5) plugin.setControl(lv2::kFirstControlPort, 0.1f * (n % 10));
            plugin.run(in.data(), in.data(), outL.data(), outR.data(), 256, midi);
            for (float v : outL) finite = finite && std::isfinite(v);
            blocks.store(++n, std::memory_order_release);
        }
    });
    SavedState saved;
    for (int round = 0; round < 60; ++round) {
        ASSERT_EQ(plugin.restore(round % 2 == 0 ? second : first), LV2_STATE_SUCCESS);
        ASSERT_EQ(plugin.save(&saved), LV2_STATE_SUCCESS);
        ASSERT_EQ(saved.at(kPrefix + "bank").bytes.size(), 226432u);
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(blocks.load(), 200);
}

}  // namespace
}  // namespace korvelin::testing
