// Platforms whose window backend is not written yet: the editor opens only
// where the host gives no window (headless).
#include "platform/vstgui/display.h"
#include "platform/vstgui/window_backend.h"

namespace vstgui {

std::unique_ptr<WindowBackend> createPlatformWindow(void* /*parent*/, int /*width*/,
                                                    int /*height*/) {
    return nullptr;
}

double displayDpi(void* /*parent*/) { return 0.0; }

}  // namespace vstgui
