/*
 * Offers the programs of the constant factory bank to a CLAP host as presets, and turns a chosen
 * preset back into plug-in state. The factory hands out a single provider, whose init declares one
 * location and whose metadata call reports each program with its name and load key. A load goes
 * the other way: programOfKey turns the key into an index, and applyFactoryProgram writes that
 * program, with its map's contents, into a state. Both directions read the same listing, built on
 * first use and constant afterwards.
 */
#include "effect/clap/clap_presets.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "effect/tuning_files.h"

namespace korvelin::clap_presets {

namespace {

using tuning_files::TuningRole;

// Copies the record out because the chunk is a plain byte array, with no alignment promised for a
// ProgramRecord. The index is not checked: callers keep it from 0 to kNumPrograms - 1.
ProgramRecord factoryRecord(int program) {
    ProgramRecord record;
    std::memcpy(&record, kFactoryBankChunk + static_cast<std::size_t>(program) * sizeof record,
                sizeof record);
    return record;
}

// The program names and load keys, made once from the constant bank.
struct Listing {
    // The extra zeroed byte ends a name that fills its whole field.
    char names[kNumPrograms][kProgramNameBytes + 1] = {};
    char keys[kNumPrograms][4] = {};
    Listing() {
        for (int p = 0; p < kNumPrograms; ++p) {
            const ProgramRecord record = factoryRecord(p);
            std::memcpy(names[p], record.programName, kProgramNameBytes);
            std::snprintf(keys[p], sizeof keys[p], "%d", p);
        }
    }
};

const Listing& listing() {
    static const Listing instance;  // thread-safe initialisation
    return instance;
}

const clap::PresetDiscoveryProviderDescriptor kProviderDescriptor = {
    clap::kVersion,
    "korvelin.factory-programs",
    "Korvelin factory programs",
    "Korvelin Audio",
};

bool providerInit(const clap::PresetDiscoveryProvider* provider) {
    const auto* indexer = static_cast<const clap::PresetDiscoveryIndexer*>(provider->providerData);
    // The programs live inside the binary: one location, of that kind, with no path.
    clap::PresetDiscoveryLocation location{};
    location.flags = clap::kPresetIsFactoryContent;
    location.name = "Factory";
    location.kind = clap::kPresetLocationPlugin;
    location.location = nullptr;
    return indexer->declareLocation != nullptr && indexer->declareLocation(indexer, &location);
}

bool providerMetadata(const clap::PresetDiscoveryProvider*, std::uint32_t kind,
                      const char* location, const clap::PresetDiscoveryMetadataReceiver* r) {
    // Answers only for the location providerInit declared: the plug-in kind with a null path.
    if (kind != clap::kPresetLocationPlugin || location != nullptr || r == nullptr) return false;
    const clap::UniversalPluginId id = {"clap", kPluginId};
    for (int p = 0; p < kNumPrograms; ++p) {
        // A false return from the receiver ends the listing early, yet the call still succeeds.
        // The strings passed are static, so they outlive the call.
        if (!r->beginPreset(r, listing().names[p], listing().keys[p])) break;
        r->addPluginId(r, &id);
        r->addFeature(r, "audio-effect");
    }
    return true;
}

const clap::PresetDiscoveryProvider* createProvider(const clap::PresetDiscoveryFactory*,
                                                    const clap::PresetDiscoveryIndexer* indexer,
                                                    const char* providerId) {
    if (indexer == nullptr || providerId == nullptr ||
        std::strcmp(providerId, kProviderDescriptor.id) != 0) {
        return nullptr;
    }
    // A failed allocation becomes a null return instead of an exception crossing into the host.
    // The caller owns the result and gives it back through destroy.
    auto* provider = new (std::nothrow) clap::PresetDiscoveryProvider{};
    if (provider == nullptr) return nullptr;
    provider->desc = &kProviderDescriptor;
    // The field is a non-const pointer, hence the cast; providerInit reads it back as const.
    provider->providerData = const_cast<clap::PresetDiscoveryIndexer*>(indexer);
    provider->init = providerInit;
    provider->destroy = [](const clap::PresetDiscoveryProvider* p) { delete p; };
    provider->getMetadata = providerMetadata;
    provider->getExtension = [](const clap::PresetDiscoveryProvider*, const char*) -> const void* {
        return nullptr;
    };
    return provider;
}

const clap::PresetDiscoveryFactory kFactory = {
    [](const clap::PresetDiscoveryFactory*) -> std::uint32_t { return 1; },
    [](const clap::PresetDiscoveryFactory*,
       std::uint32_t index) -> const clap::PresetDiscoveryProviderDescriptor* {
        return index == 0 ? &kProviderDescriptor : nullptr;
    },
    createProvider,
};

const FactoryMap* mapNamed(const std::string& name) {
    for (int m = 0; m < kFactoryMapCount; ++m) {
        if (name == kFactoryMaps[m].name) return &kFactoryMaps[m];
    }
    return nullptr;
}

}  // namespace

const clap::PresetDiscoveryFactory* discoveryFactory() { return &kFactory; }

// Compares whole strings, so "7" gives 7 while "07" gives -1.
int programOfKey(const char* key) {
    if (key == nullptr) return -1;
    for (int p = 0; p < kNumPrograms; ++p) {
        if (std::strcmp(key, listing().keys[p]) == 0) return p;
    }
    return -1;
}

void applyFactoryProgram(int program, state_container::State* state) {
    // Must come before the search below, which reads the bank with this record already in its
    // slot.
    state->bank[static_cast<std::size_t>(program)] = factoryRecord(program);
    state->program = program;
    state->tunings.clear();
    // The contents go under the first program naming the file, where the restore
    // looks for them; the other programs' files are where they were.
    const std::string map = tuning_files::tuningFileOf(
        state->bank[static_cast<std::size_t>(program)], TuningRole::kMap);
    // A map the binary does not carry leaves the tunings empty, and the state then holds only the
    // file's name.
    if (const FactoryMap* m = mapNamed(map)) {
        // If slots 3 and 9 name the same map, applying program 9 files the contents under 3.
        const int first =
            tuning_files::firstProgramWithFile(state->bank.data(), TuningRole::kMap, map);
        state->tunings.push_back(
            {first, std::vector<char>(m->bytes, m->bytes + m->size), TuningRole::kMap});
    }
}

}  // namespace korvelin::clap_presets
