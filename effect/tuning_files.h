// The tuning files a saved state carries, for every plug-in format: finding the
// files a program's field names (a .tun map, or a Scala scale and its keyboard
// mapping), reading their bytes, and writing copies back where a restored
// session can read them. Control side only (state save and restore), never the
// audio thread. The folders and the file replacement are each system's own
// (tuning_files_posix.cpp, tuning_files_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effect/program_record.h"

namespace korvelin::tuning_files {

// The record's path field as text (it may lack its zero byte).
std::string tuningPathOf(const ProgramRecord& record);
// Stores a path of fewer than kTuningPathBytes bytes, zero-filled behind it.
void setTuningPath(ProgramRecord& record, const std::string& path);
// Which file of a program's field a saved entry holds: the field's first text
// (a .tun map or a Scala scale), or the keyboard mapping that follows it in a
// Scala field.
enum class TuningRole { kMap, kMapping };
// The file a field names in that role, as the effect reads it (a mapping given
// by its bare name lies in the scale's folder); empty when it names none.
std::string tuningFileOf(const ProgramRecord& record, TuningRole role);
// The first program of the bank whose field names `path` in that role.
int firstProgramWithFile(const ProgramRecord* bank, TuningRole role, const std::string& path);

bool fileIsReadable(const std::string& path);
// The whole file, when it can be read and holds at most maxBytes.
bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<char>* contents);

std::uint64_t contentHash(const void* data, std::size_t size);

// The file name of a copy: the contents' hash and the old file's name, in
// characters every file system takes.
std::string copyName(const std::string& originalPath, const void* contents, std::size_t size);

// Writes the contents to the first of the paths that takes them (empty paths
// and paths too long for a program record are passed over), then to the user's
// cache folder and the temporary folder under copyName, and answers the path
// written; empty when no place would take them. A file that already holds the
// same bytes is left as it is.
std::string storeCopy(const std::vector<std::string>& preferredPaths,
                      const std::string& originalPath, const void* contents, std::size_t size);

// What a saved state carries of the files (the LV2 state and the CLAP state
// alike): each file's bytes once per role, filed under the first program whose
// field names it in that role.
struct TuningMapContents {
    int program;
    std::vector<char> bytes;
    TuningRole role = TuningRole::kMap;
};

// The bank's files read from disk, in program order, a program's map or scale
// before its mapping; a file that cannot be read or holds more than maxBytes is
// left out.
std::vector<TuningMapContents> readTuningMaps(const ProgramRecord* bank, std::size_t maxBytes);

// Answers the saved bytes filed under a program in a role, false when the state holds none.
using SavedTuningMap =
    std::function<bool(int program, TuningRole role, const void** data, std::size_t* size)>;
// Writes a copy of a map's saved bytes and answers its path, empty when none was written.
using TuningCopyWriter =
    std::function<std::string(const std::string& originalPath, const void* data, std::size_t size)>;

// Each program of the bank whose map is not readable where it says is pointed
// at a copy that `writeCopy` makes from the saved contents (filed under the
// first program naming that path, as the bank was saved). Contents that the
// file's reader would refuse (too large, or unreadable as that kind of file) are
// never written: the program keeps the path it names. In a Scala field the
// scale and the mapping are each replaced so, the other file kept, and the
// field written anew; a field the copies' paths would not fit is left as it was.
void placeMissingMaps(ProgramRecord* bank, const TuningCopyWriter& writeCopy,
                      const SavedTuningMap& savedContents);

// Each system's part (every file itself is read and written through
// tuning/tuning_file.h) ---------------------------------------------------------

// The folders copies go to when the host names none, most wanted first.
std::vector<std::string> copyFolders();
// Creates the folder and those above it that are missing; true when it exists.
bool makeFolders(const std::string& folder);

}  // namespace korvelin::tuning_files
