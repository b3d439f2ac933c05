#include "platform/os/module_handle.h"

#include <atomic>

namespace platform {

namespace {

// Written by the loader's thread, read by whichever thread opens the editor.
std::atomic<void*> gModuleHandle{nullptr};

}  // namespace

void* moduleHandle() noexcept { return gModuleHandle.load(std::memory_order_acquire); }

void setModuleHandle(void* handle) noexcept {
    gModuleHandle.store(handle, std::memory_order_release);
}

}  // namespace platform
