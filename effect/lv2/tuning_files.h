// Where the LV2 state's restored tuning maps go: the host's folder for this
// instance's files when it offers one (state:makePath) and it answers with an
// absolute path, else the places every format uses (effect/tuning_files.h).
// Control side only, never the audio thread.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstddef>
#include <string>

#include "effect/tuning_files.h"

namespace korvelin::lv2 {

using tuning_files::fileIsReadable;
using tuning_files::placeMissingMaps;
using tuning_files::readTuningMaps;
using tuning_files::readWholeFile;
using tuning_files::setTuningPath;
using tuning_files::TuningMapContents;
using tuning_files::tuningPathOf;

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

}  // namespace korvelin::lv2
