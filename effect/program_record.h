// One program: the 41 host parameters, the 19 values of each key, a name and
// the path of a tuning file. Its bytes are the program chunk; 32 of them back
// to back are the bank chunk. There is no header: the size tells them apart.
#pragma once

#include <cstddef>

#include "engine/key_params.h"

namespace korvelin {

constexpr int kNumPrograms = 32;
constexpr int kProgramNameBytes = 24;
constexpr int kTuningPathBytes = 200;

struct ProgramRecord {
    float globals[kNumGlobals];
    KeyParams keys[kNumKeys];
    char programName[kProgramNameBytes];
    char tuningPath[kTuningPathBytes];
};

static_assert(sizeof(ProgramRecord) == 7076);
static_assert(offsetof(ProgramRecord, keys) == 164);
static_assert(offsetof(ProgramRecord, programName) == 6852);
static_assert(offsetof(ProgramRecord, tuningPath) == 6876);

constexpr std::size_t kProgramChunkSize = sizeof(ProgramRecord);
constexpr std::size_t kBankChunkSize = kNumPrograms * sizeof(ProgramRecord);
static_assert(kBankChunkSize == 226432);

// Fills a record with the values of a new program: "Init", standard tuning.
void makeDefaultProgram(ProgramRecord& record);

}  // namespace korvelin
