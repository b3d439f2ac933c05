// The program (.fxp) and bank (.fxb) container files that hosts exchange:
// big-endian headers around either parameter values or the plug-in's opaque
// chunk. Pure format code: checks and builds bytes, knows no plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

enum class PresetKind {
    kProgramParameters,  // .fxp, 'FxCk'
    kProgramChunk,       // .fxp, 'FPCh'
    kBankPrograms,       // .fxb, 'FxBk': one 'FxCk' record per program
    kBankChunk,          // .fxb, 'FBCh'
};

bool isBank(PresetKind kind);

// One program record: its name and parameter values.
struct PresetProgram {
    std::string name;  // at most 27 characters are stored
    std::vector<float> parameters;
};

struct PresetFile {
    PresetKind kind = PresetKind::kProgramChunk;
    std::int32_t fxId = 0;
    std::int32_t fxVersion = 0;
    // Banks: version 2 carries currentProgram; version 1 does not (-1 then).
    std::int32_t bankVersion = 2;
    std::int32_t currentProgram = -1;
    // A program file holds one program, a parameter bank numPrograms of them.
    // A chunk program file uses only the first one's name.
    std::vector<PresetProgram> programs;
    std::int32_t numParams = 0;       // a chunk program file's numParams field
    std::int32_t numPrograms = 0;     // a chunk bank file's numPrograms field
    std::vector<std::uint8_t> chunk;  // the two chunk kinds
};

// Checks magic numbers, versions and that every size fits inside the data,
// and fills *preset. On failure *error is one short sentence.
bool parsePreset(const std::vector<std::uint8_t>& bytes, PresetFile* preset, std::string* error);
bool readPresetFile(const std::string& path, PresetFile* preset, std::string* error);

std::vector<std::uint8_t> serializePreset(const PresetFile& preset);

}  // namespace korvelin::render
