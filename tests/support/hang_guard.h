#pragma once

// How long a test waits for a call that must return before it calls it a hang.
//
// A guard is there to turn a call that never returns into a failure instead of a
// frozen run; it is no measure of speed. On a loaded two-core machine a call that
// takes a millisecond alone has been seen to take over 20 seconds under Wine, when
// four test programs and their Wine servers share the cores. Two minutes stays
// well inside ctest's own five-minute limit and far beyond any call that returns.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace korvelin::testing {

inline constexpr std::chrono::seconds kHangDeadline{120};

// Runs `call` on a thread of its own and waits for it for kHangDeadline at most.
// A call that never returns is left running: what it uses must then stay alive.
inline bool returnsBeforeDeadline(const std::function<void()>& call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(kHangDeadline) == std::future_status::ready;
}

}  // namespace korvelin::testing
