// The system's message box behind a small interface, for the editor's about box.
#pragma once

namespace platform {

// User-interface thread. Modal: shows the text under the caption with an OK
// button only, owned by no window, and returns when the user closes it.
void showAboutBox(const char* caption, const char* text);

}  // namespace platform
