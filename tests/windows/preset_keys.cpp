// The factory programs as a plug-in's keys play them, for the package test:
// loads them through the host library as a host would (CLAP presets through the
// preset calls, a VST 2 bank through its chunk and program changes, a program
// file as it is) and prints each program's name, its tuning field and each
// key's pitch, so that the keys of every format and package can be compared.
//
//   preset-keys PLUGIN.clap            each preset: its load key, a tab, its name
//   preset-keys PLUGIN.clap NAME       loads the preset called NAME and prints it
//   preset-keys PLUGIN.clap --all      loads every preset in turn and prints each
//   preset-keys --bank PLUGIN BANK.fxb loads a VST 2 bank and prints each program
//   preset-keys --program FILE.fxp     prints a program file's program
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effect/program_record.h"
#include "host/clap_host.h"
#include "host/plugin_host.h"

namespace {

using korvelin::ProgramRecord;

// The program's name, its tuning field and each key's frequency, from its pitch
// value (the key's delay is the sample rate over that frequency).
void printProgram(int program, const ProgramRecord& record) {
    std::printf("program\t%d\n", program);
    std::printf("name\t%.*s\n", static_cast<int>(strnlen(record.programName, 24)),
                record.programName);
    std::printf("tuning\t%.*s\n", static_cast<int>(strnlen(record.tuningPath, 200)),
                record.tuningPath);
    for (int k = 0; k < korvelin::kNumKeys; ++k) {
        const float pitch = record.keys[k].slot[0];
        std::printf("key %d\t%.9g\t%.6f Hz\n", k, static_cast<double>(pitch),
                    12.0 * std::pow(682.0, static_cast<double>(pitch)));
    }
}

std::vector<std::uint8_t> fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

int fail(const std::string& what) {
    std::fprintf(stderr, "preset-keys: %s\n", what.c_str());
    return 1;
}

// A program file: a 60-byte header, then the program chunk.
int printProgramFile(const char* path) {
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    if (bytes.size() != 60 + sizeof(ProgramRecord)) {
        return fail(std::string(path) + " is no program file of this plug-in");
    }
    ProgramRecord record;
    std::memcpy(&record, bytes.data() + 60, sizeof record);
    printProgram(0, record);
    return 0;
}

// A bank file: a 160-byte header, then the bank chunk; each program chosen in turn.
int printBank(const char* pluginPath, const char* bankPath) {
    const std::vector<std::uint8_t> bank = fileBytes(bankPath);
    if (bank.size() != 160 + korvelin::kBankChunkSize) {
        return fail(std::string(bankPath) + " is no bank file of this plug-in");
    }
    std::string error;
    auto plugin = korvelin::host::Plugin::load(pluginPath, &error);
    if (!plugin) return fail(error);
    if (plugin->setChunk(bank.data() + 160, korvelin::kBankChunkSize, false) != 1) {
        return fail("the plug-in refuses the bank");
    }
    for (int p = 0; p < korvelin::kNumPrograms; ++p) {
        plugin->setProgram(p);
        const std::vector<std::uint8_t> chunk = plugin->getChunk(true);
        if (chunk.size() != sizeof(ProgramRecord)) return fail("no program chunk");
        ProgramRecord record;
        std::memcpy(&record, chunk.data(), sizeof record);
        printProgram(p, record);
    }
    return 0;
}

// The current program of a CLAP instance, from its state: "KRVC", its version,
// the bank section's tag and length, the 32 records, then the current program's section.
bool printCurrent(korvelin::host::ClapPlugin& plugin) {
    std::vector<std::uint8_t> state;
    constexpr std::size_t kBankAt = 16;
    constexpr std::size_t kProgramAt = kBankAt + korvelin::kBankChunkSize + 8;
    if (!plugin.saveState(&state) || state.size() < kProgramAt + 4) return false;
    const int program = state[kProgramAt];
    ProgramRecord record;
    std::memcpy(&record, state.data() + kBankAt + program * sizeof record, sizeof record);
    printProgram(program, record);
    return true;
}

int clapPresets(const char* pluginPath, const char* which) {
    std::string error;
    auto plugin = korvelin::host::ClapPlugin::load(pluginPath, &error);
    if (!plugin) return fail(error);
    std::vector<korvelin::host::ClapPreset> presets;
    if (!plugin->discoverPresets(&presets, &error)) {
        return fail("the preset discovery breaks a rule: " + error);
    }
    if (which == nullptr) {
        for (const auto& preset : presets) {
            std::printf("%s\t%s\n", preset.loadKey.c_str(), preset.name.c_str());
        }
        return 0;
    }
    const bool all = std::strcmp(which, "--all") == 0;
    bool found = false;
    for (const auto& preset : presets) {
        if (!all && preset.name != which) continue;
        found = true;
        if (!plugin->loadPreset(preset)) {
            const auto reports = plugin->presetLoadReports();
            return fail("\"" + preset.name + "\" does not load: " +
                        (reports.empty() ? "no report" : reports.back().message));
        }
        if (!printCurrent(*plugin)) return fail("no state after loading \"" + preset.name + "\"");
    }
    return found ? 0 : fail(std::string("no preset is called \"") + which + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return printProgramFile(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--bank") == 0) return printBank(argv[2], argv[3]);
    if ((argc == 2 || argc == 3) && argv[1][0] != '-') {
        return clapPresets(argv[1], argc == 3 ? argv[2] : nullptr);
    }
    std::fprintf(stderr,
                 "usage: preset-keys PLUGIN.clap [NAME | --all]\n"
                 "       preset-keys --bank PLUGIN BANK.fxb\n"
                 "       preset-keys --program FILE.fxp\n");
    return 2;
}
