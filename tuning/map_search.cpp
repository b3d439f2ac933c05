/*
 * Resolves a tuning file's name to a path by testing a fixed list of folders, where the first
 * regular file wins. Each platform branch supplies the same small helpers, and the code after the
 * #endif is built on them alone. A folder helper returns an empty string when the environment
 * gives no absolute path, and that place then drops out of the search. Nothing is cached: each
 * search reads the environment and the working folder again.
 */
#include "tuning/map_search.h"

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvelin {
namespace {

#ifdef _WIN32

constexpr char kSeparator = '\\';

// Takes a null pointer, so getenv results go in directly. "C:\maps", "C:/maps" and "\\server\maps"
// pass; "C:maps" and "\maps" do not, since both depend on the current drive or folder.
bool isAbsolute(const char* path) {
    return path != nullptr && path[0] != '\0' &&
           ((path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
            (path[0] == '\\' && path[1] == '\\'));
}

bool isFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::string workingFolder() {
    char folder[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryA(sizeof folder, folder);
    // When the buffer is too small the call returns the size it needs, so only a length below the
    // buffer's size means the text was stored; 0 is a failure.
    return length > 0 && length < sizeof folder ? std::string(folder, length) : ".";
}

std::string dataFolder() {
    const char* roaming = std::getenv("APPDATA");
    return isAbsolute(roaming) ? std::string(roaming) + "\\Korvelin" : "";
}

std::string cacheFolder() {
    const char* local = std::getenv("LOCALAPPDATA");
    return isAbsolute(local) ? std::string(local) + "\\Korvelin" : "";
}

#else

constexpr char kSeparator = '/';

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

bool isFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string workingFolder() {
    char folder[4096];
    return ::getcwd(folder, sizeof folder) != nullptr ? folder : ".";
}

// The folder an XDG variable names, else its usual place under the home folder.
std::string xdgFolder(const char* variable, const char* underHome) {
    // A relative value is treated as unset: XDG_DATA_HOME=data with HOME=/h gives /h/.local/share.
    if (const char* xdg = std::getenv(variable); isAbsolute(xdg)) return xdg;
    if (const char* home = std::getenv("HOME"); isAbsolute(home)) {
        return std::string(home) + "/" + underHome;
    }
    return "";
}

std::string dataFolder() {
    const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? "" : data + "/korvelin";
}

std::string cacheFolder() {
    const std::string cache = xdgFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? "" : cache + "/korvelin";
}

#endif

bool isBare(const std::string& name) {
#ifdef _WIN32
    // The colon counts because "C:map.tun" already names a drive; joining it to a folder would
    // give no valid path.
    return name.find_first_of("/\\:") == std::string::npos;
#else
    return name.find('/') == std::string::npos;
#endif
}

}  // namespace

std::string userTuningsFolder() {
    const std::string cache = cacheFolder();
    return cache.empty() ? "" : cache + kSeparator + "tunings";
}

std::vector<std::string> mapSearchFolders() {
    std::vector<std::string> folders;
    if (const std::string data = dataFolder(); !data.empty()) {
        folders.push_back(data + kSeparator + "presets");
        folders.push_back(data + kSeparator + "examples");
    }
    if (const std::string tunings = userTuningsFolder(); !tunings.empty()) {
        folders.push_back(tunings);
    }
    return folders;
}

MapSearch findMap(const std::string& name) {
    MapSearch search;
    search.path = name;
    if (!isBare(name)) {
        // No disk check here: a missing file shows up only when the caller reads it, and `looked`
        // stays empty.
        search.found = true;  // the name says where it is
        return search;
    }
    // Each folder is recorded before it is tested, so after a miss `looked` holds the whole
    // search.
    search.looked.push_back(workingFolder());
    if (isFile(name)) {
        search.found = true;
        return search;
    }
    for (const std::string& folder : mapSearchFolders()) {
        search.looked.push_back(folder);
        const std::string path = folder + kSeparator + name;
        if (isFile(path)) {
            search.path = path;
            search.found = true;
            return search;
        }
    }
    return search;
}

}  // namespace korvelin
