// The tuning copies' folders on POSIX systems.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "effect/tuning_files.h"
#include "tuning/map_search.h"

namespace korvelin::tuning_files {

std::vector<std::string> copyFolders() {
    std::vector<std::string> folders;
    if (std::string tunings = userTuningsFolder(); !tunings.empty()) folders.push_back(tunings);
    // The only folder when the user's is empty, otherwise the second choice.
    folders.push_back("/tmp/korvelin-tunings");
    return folders;
}

bool makeFolders(const std::string& folder) {
    // For "/a/b" this makes "/a", then "/a/b"; starting at 1 skips the root. Existing levels pass
    // through EEXIST, and an empty name makes nothing and answers true.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace korvelin::tuning_files
