/*
 * Shows the text through MessageBoxA, putting an empty string where a pointer is null.
 */
#include "platform/os/message_box.h"

#include <windows.h>

namespace platform {

void showAboutBox(const char* caption, const char* text) {
    ::MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_OK);
}

}  // namespace platform
