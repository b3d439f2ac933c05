#pragma once

// How long a test waits for a call that must return before it calls it a hang.
//
// A guard is there to turn a call that never returns into a failure instead of a
// frozen run; it is no measure of speed. On a loaded two-core machine, under Wine,
// a test whose calls take milliseconds alone took 26 seconds. Two minutes stays
// well inside ctest's own five-minute limit and far beyond any call that returns.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/test_thread.h"

namespace korvelin::testing {

inline constexpr std::chrono::seconds kHangDeadline{120};

// Runs `call` on a thread of its own and waits for it for kHangDeadline at most.
// A call that never returns is left running: what it uses must then stay alive.
inline bool returnsBeforeDeadline(const std::function<void()>& call) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    TestThread([call, done] {
        call();
        done->store(true, std::memory_order_release);
    }).detach();
    const auto end = std::chrono::steady_clock::now() + kHangDeadline;
    while (!done->load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace korvelin::testing
