// The system's open-file dialog behind a small interface, so that the effect
// needs no window system of its own and tests can answer in its place.
#pragma once

#include <cstddef>

namespace platform {

struct FileDialogRequest {
    const char* title;
    const char* filterName;   // e.g. "TUN files (*.tun)"
    const char* pattern;      // e.g. "*.tun"
    const char* initialPath;  // the path the dialog starts from; may be empty
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Modal: blocks the calling thread until the user decides. Writes the chosen
    // path, cut to fit and zero-terminated, and returns true; false on cancel or
    // when no dialog can be shown.
    virtual bool chooseFile(const FileDialogRequest& request, char* path, std::size_t size) = 0;
};

// The platform's dialog; a process-wide object that lives as long as the library.
FileDialog& systemFileDialog();

}  // namespace platform
