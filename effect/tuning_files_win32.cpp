// The tuning copies' folders on Windows. Paths are in the
// system's ANSI code page, as the program records and the file dialog keep them.
#include <windows.h>

#include <cstdlib>

#include "effect/tuning_files.h"
#include "tuning/map_search.h"

namespace korvelin::tuning_files {

namespace {

bool isFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::vector<std::string> copyFolders() {
    std::vector<std::string> folders;
    if (std::string tunings = userTuningsFolder(); !tunings.empty()) folders.push_back(tunings);
    char temporary[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof temporary, temporary);
    if (length > 0 && length < sizeof temporary) {
        std::string folder(temporary, length);
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
        folders.push_back(folder + "\\korvelin-tunings");
    }
    return folders;
}

bool makeFolders(const std::string& folder) {
    // Each level in turn; a level that cannot be made (a drive, a share) may
    // still exist, and only the whole folder has to.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/' && folder[at] != '\\') continue;
        const std::string part = folder.substr(0, at);
        if (!isFolder(part)) ::CreateDirectoryA(part.c_str(), nullptr);
    }
    return isFolder(folder);
}

}  // namespace korvelin::tuning_files
