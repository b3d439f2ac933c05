#pragma once

// How long a test waits for a call that must return before it calls it a hang.
//
// A guard is there to turn a call that never returns into a failure instead of a
// frozen run; it is no measure of speed. On a loaded two-core machine, under Wine,
// a test whose calls take milliseconds alone took 26 seconds. Two minutes stays
// well inside ctest's own five-minute limit and far beyond any call that returns.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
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

// Watches a call made on this thread (the plug-in takes state calls on the main thread only):
// when it has not returned by kHangDeadline, `release` is to let a waiting call go, and the call
// counts as hung; one that still waits ends the run, so that a hang fails instead of freezing it.
class HangGuard {
public:
    explicit HangGuard(std::function<void()> release)
        : watcher_([this, release = std::move(release)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, kHangDeadline, [this] { return done_; })) {
                  return;
              }
              hung_ = true;
              release();
              if (!ended_.wait_for(lock, kHangDeadline, [this] { return done_; })) {
                  std::fprintf(stderr, "the call still waits after its release: ending the run\n");
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~HangGuard() { returned(); }
    // True when the call returned before the deadline.
    bool returned() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        return !hung_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool hung_ = false;
    std::thread watcher_;
};

}  // namespace korvelin::testing
