// The factory bank's files as committed: what the generator writes, byte for
// byte, every program file the bank's own record, and the guide's table (docs/guide.md).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "effect/program_record.h"
#include "host/render/preset_file.h"
#include "host/text.h"
#include "tools/factory/factory_bank.h"

namespace korvelin::factory {
namespace {

// Builds the factory files in memory and holds the committed ones in examples/presets to them,
// byte for byte and by file name. The generated bank and program files are then parsed and matched
// with each other and with programs(). The last test looks for the generated README's program
// table in the guide. The tests share one generated set, built on first use.
const std::string kPresets = KORVELIN_SOURCE_DIR "/examples/presets";

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, not as an error.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

const std::map<std::string, std::vector<std::uint8_t>>& generated() {
    static const auto files = factoryFiles(kPresets);
    return files;
}

TEST(FactoryFiles, CommittedFilesAreWhatTheGeneratorWrites) {
    for (const auto& [name, bytes] : generated()) {
        const std::string path = kPresets + "/" + name;
        // Checked before reading, so that a missing file is reported as missing and not as
        // different.
        ASSERT_TRUE(std::filesystem::exists(path))
            << name << " is missing: run tools/make_factory_bank.sh";
        // Compared inside EXPECT_TRUE so that a failure prints the message and not both byte
        // vectors.
        EXPECT_TRUE(readBytes(path) == bytes) << name << " differs: run tools/make_factory_bank.sh";
    }
    // Nothing stale: every bank, program and text file there is one the generator writes.
    for (const auto& entry : std::filesystem::directory_iterator(kPresets)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        // Other extensions are passed over, so files such as tuning maps can lie here without
        // being generated.
        if (extension == ".fxp" || extension == ".fxb" || extension == ".md") {
            EXPECT_EQ(generated().count(name), 1u) << name << " is not the generator's";
        }
    }
    // The programs, the bank, the README, and the LV2 bundle's manifest and presets.
    EXPECT_EQ(generated().size(), 32u + 2u + 2u);
}

TEST(FactoryFiles, EachProgramFileHoldsItsRecordOfTheBank) {
    render::PresetFile bank;
    std::string error;
    ASSERT_TRUE(render::parsePreset(generated().at("korvelin-factory.fxb"), &bank, &error))
        << error;
    ASSERT_EQ(bank.kind, render::PresetKind::kBankChunk);
    ASSERT_EQ(bank.chunk.size(), kBankChunkSize);
    EXPECT_EQ(bank.numPrograms, kNumPrograms);
    EXPECT_EQ(host::fourCharacters(bank.fxId), "QZRB");

    std::set<std::string> names;
    for (int p = 0; p < kNumPrograms; ++p) {
        render::PresetFile program;
        ASSERT_TRUE(render::parsePreset(generated().at(fileStem(p) + ".fxp"), &program, &error))
            << error;
        ASSERT_EQ(program.kind, render::PresetKind::kProgramChunk);
        ASSERT_EQ(program.chunk.size(), kProgramChunkSize);
        // Records lie back to back in the bank, program p's starting at p times the record size.
        // std::equal checks no bounds, so the sizes are asserted first.
        EXPECT_TRUE(std::equal(program.chunk.begin(), program.chunk.end(),
                               bank.chunk.begin() + p * kProgramChunkSize))
            << fileStem(p);
        // A view into program.chunk, valid only within this pass of the loop.
        const auto* record = reinterpret_cast<const ProgramRecord*>(program.chunk.data());
        EXPECT_EQ(program.programs.at(0).name, record->programName);
        EXPECT_EQ(std::string(record->programName), programs()[p].name);
        names.insert(record->programName);

        // A map is named by a bare file name that ships beside the bank.
        const std::string map = record->tuningPath;
        // The string ends at the field's first zero, so bytes after it are not compared here.
        EXPECT_EQ(map, programs()[p].tuning);
        if (!map.empty()) {
            EXPECT_EQ(map.find_first_of("/\\:"), std::string::npos) << map;
            EXPECT_TRUE(std::filesystem::exists(kPresets + "/" + map)) << map;
        }
    }
    // The set drops duplicates, so a repeated name leaves fewer than 32.
    EXPECT_EQ(names.size(), 32u) << "every program has a name of its own";
}

TEST(FactoryFiles, TheReadmeShowsTheProgramTable) {
    const auto& text = generated().at("README.md");
    const std::string presetsReadme(text.begin(), text.end());
    const std::size_t table = presetsReadme.find("| # | Program |");
    // Must be fatal: substr below throws when given npos.
    ASSERT_NE(table, std::string::npos);
    const std::vector<std::uint8_t> readme = readBytes(KORVELIN_SOURCE_DIR "/docs/guide.md");
    const std::string main(readme.begin(), readme.end());
    // The text from the table's header to the README's end must appear in the guide as one
    // unbroken run.
    EXPECT_NE(main.find(presetsReadme.substr(table)), std::string::npos)
        << "docs/guide.md's program table is not the generator's: copy it from "
           "examples/presets/README.md";
}

}  // namespace
}  // namespace korvelin::factory
