// The tuning maps a saved state carries: finding a program's map, reading its
// bytes, and writing them back where a restored session can read them.
// Control side only (state save and restore), never the audio thread.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effect/program_record.h"

namespace korvelin::lv2 {

// The record's path field as text (it may lack its zero byte).
std::string tuningPathOf(const ProgramRecord& record);
// Stores a path of fewer than kTuningPathBytes bytes, zero-filled behind it.
void setTuningPath(ProgramRecord& record, const std::string& path);
// The first program of the bank whose map is `path`.
int firstProgramWithPath(const ProgramRecord* bank, const std::string& path);

bool fileIsReadable(const std::string& path);
// The whole file, when it can be read and holds at most maxBytes.
bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<char>* contents);

// Where restored maps go: the host's folder for this instance's files when it
// offers one (state:makePath), else the user's cache folder.
class TuningFilePlace {
public:
    TuningFilePlace(const LV2_Feature* const* restoreFeatures, const LV2_State_Make_Path* makePath,
                    const LV2_State_Free_Path* freePath);
    // Writes the contents under a name made of their hash and the old file's
    // name, and answers the new path; empty when no place would take them or
    // the path would not fit a program record.
    std::string write(const std::string& originalPath, const void* contents,
                      std::size_t size) const;

private:
    std::string hostPath(const std::string& name) const;
    const LV2_State_Make_Path* makePath_;
    const LV2_State_Free_Path* freePath_;
};

std::uint64_t contentHash(const void* data, std::size_t size);

// What a saved state carries of the maps (the LV2 state and the CLAP state
// alike): each path's bytes once, filed under the first program naming it.
struct TuningMapContents {
    int program;
    std::vector<char> bytes;
};

// The bank's maps read from disk, in program order; a map that cannot be read
// or holds more than maxBytes is left out.
std::vector<TuningMapContents> readTuningMaps(const ProgramRecord* bank, std::size_t maxBytes);

// Answers the saved bytes filed under a program, false when the state holds none.
using SavedTuningMap = std::function<bool(int program, const void** data, std::size_t* size)>;

// Each program of the bank whose map is not readable where it says is pointed
// at a copy that `place` writes from the saved contents (filed under the first
// program naming that path, as the bank was saved).
void placeMissingMaps(ProgramRecord* bank, const TuningFilePlace& place,
                      const SavedTuningMap& savedContents);

}  // namespace korvelin::lv2
