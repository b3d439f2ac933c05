#include "platform/os/file_dialog.h"

namespace platform {

namespace {

// Where no dialog can be shown the user is taken to have cancelled, so a host
// restoring a session never waits on a window that cannot appear.
class NoFileDialog final : public FileDialog {
public:
    bool chooseFile(const FileDialogRequest&, char* path, std::size_t size) override {
        if (path != nullptr && size > 0) path[0] = '\0';
        return false;
    }
};

}  // namespace

FileDialog& systemFileDialog() {
    static NoFileDialog dialog;
    return dialog;
}

}  // namespace platform
