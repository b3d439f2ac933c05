#pragma once

// A thread a test starts beside its own.
//
// In the Windows builds std::thread goes through the runtime's POSIX thread layer, and
// under Wine on a loaded machine a thread started that way was seen not to run for
// minutes (9 of 16 programs, each starting 200 threads, eight programs on two cores),
// while threads started with CreateThread always ran at once. A test whose helper thread
// never starts fails as a hang, so on Windows a test's threads are the system's own.

#include <functional>
#include <memory>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <thread>
#endif

namespace korvelin::testing {

class TestThread {
public:
    explicit TestThread(std::function<void()> body) {
#ifdef _WIN32
        auto owned = std::make_unique<std::function<void()>>(std::move(body));
        handle_ = ::CreateThread(nullptr, 0, &TestThread::run, owned.get(), 0, nullptr);
        if (handle_ != nullptr) owned.release();
#else
        thread_ = std::thread(std::move(body));
#endif
    }
    ~TestThread() { join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // Waits for the body to return.
    void join() {
#ifdef _WIN32
        if (handle_ == nullptr) return;
        ::WaitForSingleObject(handle_, INFINITE);
        ::CloseHandle(handle_);
        handle_ = nullptr;
#else
        if (thread_.joinable()) thread_.join();
#endif
    }

    // Lets the body run on alone: what it uses must stay alive.
    void detach() {
#ifdef _WIN32
        if (handle_ != nullptr) ::CloseHandle(handle_);
        handle_ = nullptr;
#else
        if (thread_.joinable()) thread_.detach();
#endif
    }

private:
#ifdef _WIN32
    static DWORD WINAPI run(void* body) {
        const std::unique_ptr<std::function<void()>> owned(
            static_cast<std::function<void()>*>(body));
        (*owned)();
        return 0;
    }
    HANDLE handle_ = nullptr;
#else
    std::thread thread_;
#endif
};

}  // namespace korvelin::testing
