// The open-file dialog on Windows: the system's common dialog, modal, owned by
// no window.
#include <windows.h>

#include <commdlg.h>

#include <cstring>
#include <string>

#include "platform/os/file_dialog.h"

namespace platform {

namespace {

std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

class CommonFileDialog final : public FileDialog {
public:
    bool chooseFile(const FileDialogRequest& request, char* path, std::size_t size) override {
        if (path == nullptr || size == 0) return false;
        // The name box starts with the path the caller had, cut to the buffer.
        const std::string start = text(request.initialPath);
        const std::size_t length = start.size() < size - 1 ? start.size() : size - 1;
        std::memcpy(path, start.data(), length);
        path[length] = '\0';

        // One filter: its name, its pattern, and the empty pair that ends the list.
        std::string filter = text(request.filterName);
        filter.push_back('\0');
        filter += text(request.pattern);
        filter.push_back('\0');
        filter.push_back('\0');

        OPENFILENAMEA dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = nullptr;
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = path;
        dialog.nMaxFile = static_cast<DWORD>(size);
        dialog.lpstrInitialDir = nullptr;  // the system's default folder
        dialog.lpstrTitle = request.title;
        // The host's working folder stays as it was.
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        // False on cancel, and on a choice longer than the buffer.
        if (::GetOpenFileNameA(&dialog) == 0) {
            path[0] = '\0';
            return false;
        }
        path[size - 1] = '\0';
        return true;
    }
};

}  // namespace

FileDialog& systemFileDialog() {
    static CommonFileDialog dialog;
    return dialog;
}

}  // namespace platform
