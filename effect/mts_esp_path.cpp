// Where the MTS-ESP library is installed, on each system. In a file of its own: a test build
// of the plug-in links another definition of libraryPath(), and then this one is never linked.
#include "effect/mts_esp_client.h"

#if defined(_WIN32)
#include <windows.h>
// The shell's header after the system's: it needs the full Windows headers.
#include <shlobj.h>
#endif

namespace korvelin::mts {

#if defined(_WIN32)
// <Common Program Files>\MTS-ESP\LIBMTS.dll: for a 32-bit process on 64-bit Windows the folder
// is "Program Files (x86)\Common Files", where the 32-bit library is installed.
std::wstring libraryPath() {
    PWSTR folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &folder)) &&
        folder != nullptr) {
        path.assign(folder, ::wcsnlen(folder, MAX_PATH));
        path += L"\\MTS-ESP\\LIBMTS.dll";
    }
    ::CoTaskMemFree(folder);
    return path;
}
#else
std::string libraryPath() { return "/usr/local/lib/libMTS.so"; }
#endif

}  // namespace korvelin::mts
