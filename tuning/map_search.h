// Where a program's tuning file is looked for when the program names it by its
// bare file name, as the factory programs do: the working folder (a bank's own
// folder when the host hands the bank over from there, as vst-render does),
// then the installed factory presets and examples, then the per-user tunings
// folder. A name with a folder in it is used as it stands.
#pragma once

#include <string>
#include <vector>

namespace korvelin {

// The per-user tunings folder: $XDG_CACHE_HOME/korvelin/tunings or
// ~/.cache/korvelin/tunings; on Windows %LOCALAPPDATA%\Korvelin\tunings. Empty
// when the system names no home for it.
std::string userTuningsFolder();

// The folders after the working folder, in order: the installed presets and
// examples ($XDG_DATA_HOME/korvelin or ~/.local/share/korvelin; on Windows
// %APPDATA%\Korvelin), then userTuningsFolder().
std::vector<std::string> mapSearchFolders();

struct MapSearch {
    std::string path;                 // what to read: the first place found, else the name
    bool found = false;               // a regular file is there (or the name has a folder)
    std::vector<std::string> looked;  // the folders tried, the working folder by its path
};

// Any control thread; touches the disk only to look. Never used for an empty name.
MapSearch findMap(const std::string& name);

}  // namespace korvelin
