// The presets of a CLAP plug-in through the host library's preset calls, for
// the package test: lists them as a host indexes them, or loads one by name and
// prints the program it made current, with each key's pitch, so that a key's
// delay can be compared with what the VST 2 build gives for the same program.
//
//   clap-presets PLUGIN.clap          each preset: its load key, a tab, its name
//   clap-presets PLUGIN.clap NAME     loads the preset called NAME; prints the program
//   clap-presets --program FILE.fxp   prints a program file's program the same way
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effect/program_record.h"
#include "host/clap_host.h"

namespace {

using korvelin::ProgramRecord;

// The program's name, its tuning field and each key's frequency, from its pitch
// value (the key's delay is the sample rate over that frequency).
void printProgram(const ProgramRecord& record) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--program") == 0) {
        // A program file: a 60-byte header, then the program chunk.
        const std::vector<std::uint8_t> bytes = fileBytes(argv[2]);
        if (bytes.size() != 60 + sizeof(ProgramRecord)) {
            std::fprintf(stderr, "clap-presets: %s is no program file of this plug-in\n", argv[2]);
            return 1;
        }
        ProgramRecord record;
        std::memcpy(&record, bytes.data() + 60, sizeof record);
        printProgram(record);
        return 0;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: clap-presets PLUGIN.clap [NAME]\n"
                     "       clap-presets --program FILE.fxp\n");
        return 2;
    }
    std::string error;
    auto plugin = korvelin::host::ClapPlugin::load(argv[1], &error);
    if (!plugin) {
        std::fprintf(stderr, "clap-presets: %s\n", error.c_str());
        return 1;
    }
    std::vector<korvelin::host::ClapPreset> presets;
    if (!plugin->discoverPresets(&presets, &error)) {
        std::fprintf(stderr, "clap-presets: the preset discovery breaks a rule: %s\n",
                     error.c_str());
        return 1;
    }
    if (argc == 2) {
        for (const auto& preset : presets) {
            std::printf("%s\t%s\n", preset.loadKey.c_str(), preset.name.c_str());
        }
        return 0;
    }
    for (const auto& preset : presets) {
        if (preset.name != argv[2]) continue;
        if (!plugin->loadPreset(preset)) {
            const auto reports = plugin->presetLoadReports();
            std::fprintf(stderr, "clap-presets: \"%s\" does not load: %s\n", argv[2],
                         reports.empty() ? "no report" : reports.back().message.c_str());
            return 1;
        }
        // The state: "KRVC", its version, the bank section's tag and length, the
        // 32 records, then the current program's section.
        std::vector<std::uint8_t> state;
        constexpr std::size_t kBankAt = 16;
        constexpr std::size_t kProgramAt = kBankAt + korvelin::kBankChunkSize + 8;
        if (!plugin->saveState(&state) || state.size() < kProgramAt + 4) {
            std::fprintf(stderr, "clap-presets: no state after loading \"%s\"\n", argv[2]);
            return 1;
        }
        const int program = state[kProgramAt];
        ProgramRecord record;
        std::memcpy(&record, state.data() + kBankAt + program * sizeof record, sizeof record);
        std::printf("program\t%d\n", program);
        printProgram(record);
        return 0;
    }
    std::fprintf(stderr, "clap-presets: no preset is called \"%s\"\n", argv[2]);
    return 1;
}
