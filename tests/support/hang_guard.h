// A guard for a call that once waited for ever: the test fails instead of freezing the run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace korvelin::testing {

// Watches a call made on this thread (the plug-in takes state calls on the main thread only):
// when it has not returned by a generous deadline (a guard against a hang, never a speed
// check), `release` is to let a waiting call go, and the call counts as hung; one that still
// waits ends the run, so that a hang fails instead of freezing it.
class HangGuard {
public:
    explicit HangGuard(std::function<void()> release)
        : watcher_([this, release = std::move(release)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
                  return;
              }
              hung_ = true;
              release();
              if (!ended_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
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
