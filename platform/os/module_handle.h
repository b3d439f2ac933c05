// The library's module instance handle, recorded when the system loads the
// library. On Windows the toolkit loads the bitmap resources from it; where no
// load-time hook records one it stays null.
#pragma once

namespace platform {

// Any thread. The handle as given to the load-time hook (an HINSTANCE on Windows).
void* moduleHandle() noexcept;

// Called once by the load-time hook, before any entry call.
void setModuleHandle(void* handle) noexcept;

}  // namespace platform
