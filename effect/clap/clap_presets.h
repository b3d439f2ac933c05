// The factory programs as the CLAP plug-in's presets: a preset-discovery factory
// that lists the 32 programs of the factory bank, which the binary carries with
// the tuning maps they name, and the state an instance takes when the host loads
// one of them through the preset-load extension. Any thread for the discovery
// (it reads only constant data), the main thread for a load.
#pragma once

#include <cstddef>

#include "effect/core/state_container.h"
#include "effect/program_record.h"
#include "platform/clap/clap_abi.h"

namespace korvelin::clap_presets {

inline constexpr const char* kPluginId = "korvelin.comb-resonator";

// The factory bank's records and the maps beside it (factory_data.cpp, made at build time).
struct FactoryMap {
    const char* name;  // the bare file name the programs give
    const unsigned char* bytes;
    std::size_t size;
};
extern const unsigned char kFactoryBankChunk[kBankChunkSize];
extern const FactoryMap kFactoryMaps[];
extern const int kFactoryMapCount;

// What clap_entry.get_factory answers for either preset-discovery id.
const clap::PresetDiscoveryFactory* discoveryFactory();

// The factory program a load key names ("0" to "31"), -1 for any other key.
int programOfKey(const char* key);

// Puts factory program `program` into its own slot of the state's bank and makes
// it current; the maps it names go with it as saved contents, so that a map not
// found where the program says is written where the restore can read it.
void applyFactoryProgram(int program, state_container::State* state);

}  // namespace korvelin::clap_presets
